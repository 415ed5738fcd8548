/*
 * Forwards view questions and size requests to the host's view container, with neutral answers
 * when there is none.
 */
#include "Audio/AAXLibrary/AAX_VViewContainer.h"

namespace kel {

AAX_VViewContainer::AAX_VViewContainer(IACFUnknown* host) {
    if (!host) return;
    m_v1.query(host, kIID_ViewContainerV1);
    m_v2.query(host, kIID_ViewContainerV2);
}

AAX_VViewContainer::~AAX_VViewContainer() {
    m_v2.reset();
    m_v1.reset();
}

int32_t AAX_VViewContainer::QueryViewType() {
    return m_v1 ? m_v1->QueryViewType() : 0;
}

void* AAX_VViewContainer::QueryNativeView() {
    return m_v1 ? m_v1->QueryNativeView() : nullptr;
}

// Without a container this still reports success, so the result alone does not prove that a resize
// took place.
AAX_Result AAX_VViewContainer::RequestViewSize(const AAX_Point& size) {
    return m_v1 ? m_v1->RequestViewSize(size) : kAAX_Success;
}

} // namespace kel
