// The owner side of the binding between an editor object and its UI parameters: mixed in as a
// second base beside CObject or CView. Unnamed, every UI parameter child is announced and all
// news reach the owner; named (after the first registerUIParam), each child is bound to the
// declaration of its path, a combined activity flag is kept over the required ones, a view owner
// is disabled while a required one is absent or inactive, and changes pass only while active.
// Main thread only.
#pragma once

#include "Core/Base/CCheckedObject.h"
#include "Core/Base/CString.h"
#include <vector>

#include <cstdint>

namespace kel {

class CError;
class CUIParam;

// What changed, as a named owner hears it. The element offset is the audio parameter's element
// index; a count of 0 means everything.
struct CUIParamChangeInfo {
    int32_t elementOffset = 0;
    int32_t elementCount = 0;
    CUIParam* uiParam = nullptr;
    int32_t index = -1;
};

// The view side of a handler's owner: a view is disabled while a required UI parameter is absent
// or inactive, and the handler reaches it through this one operation rather than the view's own
// classes, which lie above the binding.
class CUIParamDisableTarget {
public:
    // Disables the view when its own "is-disabled" attribute says so or byParams is true, else
    // enables it (see CViewBasePlacement::setDisabled). [main thread]
    virtual CError* setDisabledByParams(bool byParams) = 0;

protected:
    ~CUIParamDisableTarget() = default;
};

class CUIParamUpdateHandler : public CCheckedObject {
public:
    CUIParamUpdateHandler() = default;
    ~CUIParamUpdateHandler() override = default;

    // Owner callbacks; the defaults do nothing. [main thread]
    virtual void onUIParamRegister(CUIParam*) {}
    virtual void onUIParamActive(CUIParam*) {}
    virtual void onUIParamInactive(CUIParam*) {}
    virtual CError* onUIParamChange(CUIParam*, int32_t /*elementOffset*/, int32_t /*elementCount*/) {
        return nullptr;
    }
    virtual CError* onUIParamChangeIndexed(CUIParamChangeInfo&) { return nullptr; }
    virtual CError* onUIParamActivityChange(bool /*active*/) { return nullptr; }

    // Declares a UI parameter expected at the path relative to the owner and switches to named
    // mode for good; returns the registration's index (0, 1, 2 ... in call order). Called from the
    // owner's init, before its children exist. [main thread]
    int32_t registerUIParam(const CString& name, bool required);
    // A UI parameter child finished its init: announced (unnamed) or bound to the first
    // registration of its full name (named; activity then re-checked). Error NotObject when the
    // handler in named mode is not part of a CObject. [main thread]
    CError* performRegisterUIParam(CUIParam* uiParam);
    // Recomputes the combined activity flag and the owner view's disabled state; tells the owner
    // when the flag flipped. May be re-entered through CUIParam::isActive. [main thread]
    CError* checkUIParamActivity();
    // A UI parameter's own activity flipped. [main thread]
    CError* notifyUIParamActive(CUIParam* uiParam);
    CError* notifyUIParamInactive(CUIParam* uiParam);
    // A UI parameter's values changed ((0, 0) = everything); dropped in named mode while
    // inactive. [main thread]
    CError* handleUIParam(CUIParam* uiParam, int32_t elementOffset, int32_t elementCount);

    bool isUIParamActive() const { return m_active; } // [main thread]
    bool isNamedMode() const { return m_namedMode; }  // [main thread]
    // The UI parameter bound to a registration, or null. [main thread]
    CUIParam* boundUIParam(int32_t index) const;

    // Policies, changed only by owners in their init before they register. [main thread]
    bool m_disableIfAbsent = true;
    bool m_disableIfInactive = true;
    bool m_ignoreAbsent = false;

private:
    struct CRegistration {
        bool required = true;
        CString name;
        CUIParam* uiParam = nullptr; // not owned
    };
    CError* notifyActivity(CUIParam* uiParam, bool active);

    bool m_active = false;
    bool m_reportedActive = false; // the flag as the owner was last told of it
    bool m_namedMode = false;
    std::vector<CRegistration> m_registrations; // index = position
};

} // namespace kel
