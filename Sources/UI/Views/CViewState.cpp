/*
 * Ties a state's registration to its place under the parent view: initChilds stores the name and
 * view it registers with, and detachFromParent undoes the registration with that same pair.
 */
#include "UI/Views/CViewState.h"

#include "UI/Views/CView.h"

#define KEL_SOURCE "UI/CViewState"

namespace kel {

namespace {
const char* const kViewStateMsgInvalidParent =
    "@kelstr_CViewState_initChilds_InvalidParent Parent object is not a view.";
const char* const kMsgNoStateName = "@kelstr_CViewState_initChilds_NoStateName State name is empty.";
} // namespace

CError* CViewState::initChilds() {
    KEL_TRY_IN(CObject::initChilds(), getFullName());
    auto* view = dynamic_cast<CView*>(parent());
    if (!view)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
                          CString(kViewStateMsgInvalidParent));
    m_stateName = getAttrString("state-name");
    if (m_stateName.isEmpty())
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), CString(kMsgNoStateName));
    // Set only after both checks, so a state that failed them has nothing to unregister when it is
    // detached.
    m_view = view;
    KEL_TRY_IN(view->registerViewState(m_stateName, this), getFullName());
    return nullptr;
}

void CViewState::detachFromParent() {
    if (m_view) {
        // Only our own registration goes: a later state of the same name keeps its place.
        m_view->unregisterViewState(m_stateName, this);
        // Cleared so that a second detach does not unregister again.
        m_view = nullptr;
    }
    CObject::detachFromParent();
}

} // namespace kel
