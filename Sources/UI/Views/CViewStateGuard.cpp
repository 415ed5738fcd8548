// The guard links itself into its view for the length of a walk. Kept out of the view's own
// source so that the compiler, which cannot see the unlinking in the destructor when it inlines
// the constructor alone, does not take the link for a dangling pointer.
#include "UI/Views/CViewBaseState.h"

namespace kel {

CViewStateGuard::CViewStateGuard(CViewBaseState* view) : m_view(view), m_previous(view->m_guards) {
    view->m_guards = this;
}

CViewStateGuard::~CViewStateGuard() {
    if (!m_viewGone) m_view->m_guards = m_previous;
}

} // namespace kel
