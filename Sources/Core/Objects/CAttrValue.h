// The value of one named attribute of an object, and of one entry of an event's argument map: a
// boolean, a double, a 32-bit integer, a text, an untyped pointer or nothing. A value converts on
// demand to the form a reader asks for and caches every form it computed, so an attribute read
// many times as a number is parsed once. It also carries the bookkeeping of its attribute: the
// cached change handler and the link of its owner's queue of deferred handler runs.
// Main thread: a value belongs to the tree that owns it; reads write caches, so nothing is locked.
#pragma once

#include "Core/Base/CMap.h"
#include "Core/Base/CString.h"

#include <cstdint>

namespace kel {

class CAttrValue;
class CError;
class CObject;

// The change handler of an attribute: called with the object and the attribute's value after the
// attribute was set; returns an error or null.
using CAttrHandlerFn = CError* (*)(CObject* object, CAttrValue& value);

class CAttrValue {
public:
    enum Type : uint8_t { kBool = 0, kDouble = 1, kInt = 2, kText = 3, kPointer = 4, kUnset = 5 };
    // Forms a reader may ask for; their codes equal the types that hold them.
    enum Form : uint8_t { kFormBool = 0, kFormDouble = 1, kFormInt = 2, kFormText = 3 };

    enum Flag : uint8_t {
        kBoolValid = 1 << 0,
        kDoubleValid = 1 << 1,
        kIntValid = 1 << 2,
        kTextValid = 1 << 3,
        kPointerValid = 1 << 4,
        kQueued = 1 << 5,          // on the owner's queue of deferred handler runs
        kHandlerResolved = 1 << 6, // the handler field holds the looked-up handler (null: none)
        kPropagating = 1 << 7,     // the value is being passed on to linked objects right now
    };
    static constexpr uint8_t kFormBits = 0x1F;
    // What belongs to the attribute rather than to the value: kept by every assignment.
    static constexpr uint8_t kAttrBits = kQueued | kHandlerResolved | kPropagating;

    // Unset, no form valid, no bookkeeping. [main thread]
    CAttrValue() noexcept = default;
    // The value and its cached forms; the bookkeeping starts clear (the handler and queue link
    // belong to the source's attribute). [main thread]
    CAttrValue(const CAttrValue& other);
    // Takes the other's type and cached forms; keeps this attribute's bookkeeping. [main thread]
    CAttrValue& operator=(const CAttrValue& other) {
        copyFrom(other);
        return *this;
    }

    // The same as the copy constructor, for call sites that read better with a name. [main thread]
    static CAttrValue initCopy(const CAttrValue& other) { return CAttrValue(other); }

    // --- Assignment ---------------------------------------------------------------------------

    // Assigns a text, inferring the type: a text that formats back to itself as a decimal integer
    // is an integer, exactly "true" or "false" a boolean, the empty text unsets the value, any
    // other text is a text. No text is inferred as a double. [main thread]
    void setText(const CString& text);
    // The same for a zero-terminated 8-bit text. [main thread]
    void setTextCStr(const char* text);
    // Typed assignment: the one form becomes valid, every other cached form invalid. [main thread]
    void setInt(int32_t value) {
        m_int = value;
        setType(kInt, kIntValid);
    }
    void setDouble(double value) {
        m_double = value;
        setType(kDouble, kDoubleValid);
    }
    void setPointer(void* value) {
        m_pointer = value;
        setType(kPointer, kPointerValid);
    }
    // Copy from another value: type and valid forms become the other's; bookkeeping is kept.
    // [main thread]
    void copyFrom(const CAttrValue& other);

    // --- Reading ------------------------------------------------------------------------------
    // A read yields the cached form or converts into it; a failed conversion caches nothing and
    // returns false (the reader then uses its own default). None of them allocates for numbers
    // and booleans. [main thread]
    bool readBool(bool& out) {
        if ((m_flags & kBoolValid) || convert(kFormBool)) {
            out = m_bool != 0;
            return true;
        }
        return false;
    }
    bool readInt(int32_t& out) {
        if ((m_flags & kIntValid) || convert(kFormInt)) {
            out = m_int;
            return true;
        }
        return false;
    }
    bool readDouble(double& out) {
        if ((m_flags & kDoubleValid) || convert(kFormDouble)) {
            out = m_double;
            return true;
        }
        return false;
    }
    // The text form, or null when the value has none (a pointer). The text stays valid until the
    // value is assigned again. [main thread]
    const CString* readText() {
        if ((m_flags & kTextValid) || convert(kFormText)) return &m_text;
        return nullptr;
    }
    // The pointer of a pointer value, else null; pointers are never converted. [main thread]
    void* pointer() const { return m_type == kPointer ? m_pointer : nullptr; }

    Type type() const { return Type(m_type); } // [main thread]
    uint8_t flags() const { return m_flags; }  // [main thread]
    bool isUnset() const { return m_type == kUnset; } // [main thread]

    // Converts into the requested form when the table has a conversion for it; false when it
    // has none or the conversion fails. [main thread]
    bool convert(Form form);

private:
    friend class CObject;
    friend struct CAttrValueConversions;

    void setType(Type type, uint8_t formBit) {
        m_type = type;
        m_flags = uint8_t((m_flags & kAttrBits) | formBit);
    }

    CAttrValue* m_nextQueued = nullptr; // owner's queue of deferred handler runs (kQueued)
    CAttrHandlerFn m_handler = nullptr; // the attribute's handler (kHandlerResolved)
    double m_double = 0.0;
    void* m_pointer = nullptr; // not owned
    int32_t m_int = 0;
    CString m_text;
    uint8_t m_bool = 0;
    uint8_t m_type = kUnset;
    uint8_t m_flags = 0;
};

// The attribute map of an object and the argument map of an event. Nodes never move, so a
// reference to a value stays valid while its entry lives (an object never removes attributes).
using CAttrMap = CMap<CString, CAttrValue>;

} // namespace kel
