/*
 * Ties a command to one event list of its parent view: init adds it, detachFromParent removes it
 * under the stored name.
 */
#include "UI/Views/CViewCommand.h"

#include "UI/Views/CView.h"

#define KEL_SOURCE "UI/CViewCommand"

namespace kel {

namespace {
const char* const kViewCommandMsgInvalidParent =
    "@kelstr_CViewCommand_init_InvalidParent Parent object is not a view.";
} // namespace

CError* CViewCommand::init() {
    KEL_TRY_IN(CObject::init(), getFullName());
    auto* view = dynamic_cast<CView*>(parent());
    if (!view)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
                          CString(kViewCommandMsgInvalidParent));
    m_view = view;
    m_eventName = getAttrString("on-event");
    view->addCommand(m_eventName, this);
    return nullptr;
}

void CViewCommand::detachFromParent() {
    // m_view is null until init has found the view and again after a detach, so a repeated detach
    // skips the removal.
    if (m_view) {
        m_view->removeCommand(m_eventName, this);
        m_view = nullptr;
    }
    CObject::detachFromParent();
}

} // namespace kel
