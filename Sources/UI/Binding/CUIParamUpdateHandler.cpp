/*
 * Routes the news of UI parameters to their owner in one of two ways. Unnamed, registration,
 * activity and value changes go straight to the owner's callbacks. Named, a parameter is matched
 * by full name to a declared registration, and binding, activity news and value changes run
 * through checkUIParamActivity, which recomputes the combined flag before a change is passed on.
 * Declarations must therefore come before the parameters announce themselves.
 */
#include "UI/Binding/CUIParamUpdateHandler.h"

#include "Core/Base/CError.h"
#include "Core/Objects/CObject.h"
#include "UI/Binding/CUIParam.h"

#define KEL_SOURCE "UI/CUIParamUpdateHandler"

namespace kel {

// The first call ends unnamed mode, and nothing here turns it back on. Registrations are only
// appended, so an index handed out stays valid for boundUIParam and CUIParamChangeInfo.
int32_t CUIParamUpdateHandler::registerUIParam(const CString& name, bool required) {
    m_namedMode = true;
    CRegistration entry;
    entry.required = required;
    entry.name = name;
    m_registrations.push_back(entry);
    return int32_t(m_registrations.size()) - 1;
}

CUIParam* CUIParamUpdateHandler::boundUIParam(int32_t index) const {
    if (index < 0 || index >= int32_t(m_registrations.size())) return nullptr;
    return m_registrations[size_t(index)].uiParam;
}

CError* CUIParamUpdateHandler::performRegisterUIParam(CUIParam* uiParam) {
    if (!m_namedMode) {
        onUIParamRegister(uiParam);
        return nullptr;
    }
    auto* owner = dynamic_cast<CObject*>(this);
    if (!owner)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                          CString("@kelstr_CUIParamUpdateHandler_registerUIParam_NotObject Not an object."));
    const CString& fullName = uiParam->getFullName();
    // An undeclared parameter is no error: it stays unbound, and handleUIParam later finds no
    // index for it.
    for (CRegistration& entry : m_registrations) {
        // Equal length and equal text: a prefix of the name is no match.
        if (owner->resolveFullName(entry.name) == fullName) {
            entry.uiParam = uiParam;
            KEL_TRY_IN(checkUIParamActivity(), owner->getFullName());
            return nullptr;
        }
    }
    return nullptr;
}

CError* CUIParamUpdateHandler::checkUIParamActivity() {
    // Taken before the loop because isActive may re-enter this method and change m_active. If the
    // inner run reports false to true, this run still sees wasActive false and m_active true, and
    // only m_reportedActive stops a second call.
    const bool wasActive = m_active;
    bool active = true;
    for (const CRegistration& entry : m_registrations) {
        if (!entry.required) continue;
        // With m_ignoreAbsent an unbound entry passes, but a bound one must still be active. With
        // no required entries the flag ends up true.
        if ((!entry.uiParam && !m_ignoreAbsent) || (entry.uiParam && !entry.uiParam->isActive())) {
            active = false;
            break;
        }
    }
    m_active = active;
    // The disabled state is worked out apart from m_active: with m_disableIfAbsent off, a missing
    // required parameter makes the flag false but does not disable the view.
    if (m_disableIfAbsent || m_disableIfInactive) {
        if (auto* view = dynamic_cast<CUIParamDisableTarget*>(this)) {
            bool disable = false;
            for (const CRegistration& entry : m_registrations) {
                if (disable) break;
                if (!entry.required || (!entry.uiParam && m_ignoreAbsent)) continue;
                if (!entry.uiParam) {
                    if (m_disableIfAbsent) disable = true;
                } else if (m_disableIfInactive && !entry.uiParam->isActive()) {
                    disable = true;
                }
            }
            KEL_TRY_IN(view->setDisabledByParams(disable), dynamic_cast<CObject*>(this)->getFullName());
        }
    }
    // An inner run (re-entered through isActive) may already have told the owner of this flip:
    // each flip is told once.
    if (m_active != wasActive && m_active != m_reportedActive) {
        m_reportedActive = m_active;
        KEL_TRY(onUIParamActivityChange(m_active));
    }
    return nullptr;
}

CError* CUIParamUpdateHandler::notifyActivity(CUIParam* uiParam, bool active) {
    if (!m_namedMode) {
        if (active)
            onUIParamActive(uiParam);
        else
            onUIParamInactive(uiParam);
        return nullptr;
    }
    // The arguments are not needed in named mode, since the flag is recomputed from the bound
    // parameters themselves.
    KEL_TRY(checkUIParamActivity());
    return nullptr;
}

CError* CUIParamUpdateHandler::notifyUIParamActive(CUIParam* uiParam) {
    return notifyActivity(uiParam, true);
}
CError* CUIParamUpdateHandler::notifyUIParamInactive(CUIParam* uiParam) {
    return notifyActivity(uiParam, false);
}

CError* CUIParamUpdateHandler::handleUIParam(CUIParam* uiParam, int32_t elementOffset, int32_t elementCount) {
    if (!m_namedMode) {
        KEL_TRY(onUIParamChange(uiParam, elementOffset, elementCount));
        return nullptr;
    }
    // Activity is settled first, so an owner hears that it became active before the first change
    // that passes.
    KEL_TRY(checkUIParamActivity());
    if (!m_active) return nullptr;
    for (size_t i = 0; i < m_registrations.size(); ++i) {
        if (m_registrations[i].uiParam != uiParam) continue;
        CUIParamChangeInfo info{elementOffset, elementCount, uiParam, int32_t(i)};
        KEL_TRY(onUIParamChangeIndexed(info));
        break;
    }
    return nullptr;
}

} // namespace kel
