// A host parameter's identifier and current value, copied out of a parameter for the host; and
// its float form. A value object is owned by whoever asked for it; not shared between threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

namespace kel {

class AAX_CString;

class AAX_IParameterValue {
public:
    virtual ~AAX_IParameterValue() = default;
    // [any thread] for every operation; a getter answers false when the value is of another type.
    virtual AAX_IParameterValue* clone() const = 0;
    virtual const char* identifier() const = 0;
    virtual bool readBool(bool* value) const = 0;
    virtual bool readInt32(int32_t* value) const = 0;
    virtual bool readFloat(float* value) const = 0;
    virtual bool readDouble(double* value) const = 0;
    virtual bool readText(AAX_CString* value) const = 0;
};

template <typename T>
class AAX_CParameterValue;

template <>
class AAX_CParameterValue<float> final : public AAX_IParameterValue {
public:
    // Identifiers are kept to this many characters.
    static constexpr int kMaxIdentifierLength = 31;

    // A longer identifier is cut to its first 31 characters; null counts as empty. [any thread]
    explicit AAX_CParameterValue(const char* identifier, float value = 0.0f) : m_value(value) {
        setIdentifier(identifier);
    }
    // [any thread]
    AAX_CParameterValue(const AAX_CParameterValue& other) : m_value(other.value()) {
        std::memcpy(m_identifier, other.m_identifier, sizeof m_identifier);
    }
    AAX_CParameterValue& operator=(const AAX_CParameterValue&) = delete;

    AAX_IParameterValue* clone() const override { return new AAX_CParameterValue(*this); }
    const char* identifier() const override { return m_identifier; }
    bool readBool(bool*) const override { return false; }
    bool readInt32(int32_t*) const override { return false; }
    bool readFloat(float* value) const override {
        *value = this->value();
        return true;
    }
    bool readDouble(double*) const override { return false; }
    bool readText(AAX_CString*) const override { return false; }

    // The host's automation thread and the main thread both write the value: one atomic word,
    // never torn; the last write wins. [any thread]
    float value() const { return m_value.load(std::memory_order_relaxed); }
    void setValue(float value) { m_value.store(value, std::memory_order_relaxed); }
    // Stores value and returns the one it replaced. [any thread]
    float exchangeValue(float value) { return m_value.exchange(value, std::memory_order_relaxed); }

private:
    void setIdentifier(const char* identifier) {
        std::memset(m_identifier, 0, sizeof m_identifier);
        if (!identifier) return;
        const size_t length = strnlen(identifier, kMaxIdentifierLength);
        std::memcpy(m_identifier, identifier, length);
    }

    char m_identifier[kMaxIdentifierLength + 1];
    std::atomic<float> m_value;
};

} // namespace kel
