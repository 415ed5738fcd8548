// The wrapper of the host view an editor lives in: its kind, its native view and size requests.
// Built, used and destroyed by the GUI object on the host's main thread.
#pragma once

#include "Audio/AAXLibrary/AAX_CHostRef.h"

namespace kel {

class AAX_IViewContainer {
public:
    virtual ~AAX_IViewContainer() = default;
    // 0 without a host interface. [main thread]
    virtual int32_t QueryViewType() = 0;
    // Null without a host interface. [main thread]
    virtual void* QueryNativeView() = 0;
    // The host's result; 0 without a host interface. [main thread]
    virtual AAX_Result RequestViewSize(const AAX_Point& size) = 0;
};

class AAX_VViewContainer : public AAX_IViewContainer {
public:
    // [main thread]
    explicit AAX_VViewContainer(IACFUnknown* host);
    // [main thread]
    ~AAX_VViewContainer() override;

    int32_t QueryViewType() override;
    void* QueryNativeView() override;
    AAX_Result RequestViewSize(const AAX_Point& size) override;

private:
    AAX_CHostRef<AAX_IACFViewContainer> m_v1;
    AAX_CHostRef<AAX_IACFViewContainer_V2> m_v2;
};

} // namespace kel
