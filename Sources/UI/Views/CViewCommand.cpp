#include "UI/Views/CViewCommand.h"

#include "UI/Views/CView.h"

namespace kel {

namespace {
const char* const kSource = "UI/CViewCommand";
const char* const kMsgInvalidParent = "@kelstr_CViewCommand_init_InvalidParent Parent object is not a view.";
} // namespace

CError* CViewCommand::init() {
    KEL_TRY_IN(CObject::init(), getFullName());
    auto* view = dynamic_cast<CView*>(parent());
    if (!view)
        return chainError(nullptr, KEL_LOC(kSource, __LINE__), getFullName(), CString(kMsgInvalidParent));
    m_view = view;
    m_eventName = getAttrString("on-event");
    view->addCommand(m_eventName, this);
    return nullptr;
}

void CViewCommand::detachFromParent() {
    if (m_view) {
        m_view->removeCommand(m_eventName, this);
        m_view = nullptr;
    }
    CObject::detachFromParent();
}

} // namespace kel
