// The wrapper of an instance's host automation: host parameters register their identifiers with
// it, ask it for value changes, report values and open and close edit gestures. Built on the
// host's main thread from the controller interface; used from the host's main and automation
// threads.
#pragma once

#include "Audio/AAXLibrary/AAX_CHostRef.h"

namespace kel {

class AAX_IAutomationDelegate {
public:
    virtual ~AAX_IAutomationDelegate() = default;
    // Results are the host's; kAAX_MissingObject without a host interface. [any thread, not audio]
    virtual AAX_Result AttachControl(const char* identifier) = 0;
    virtual AAX_Result DetachControl(const char* identifier) = 0;
    virtual AAX_Result RequestValueChange(const char* identifier, double normalized) = 0;
    virtual AAX_Result ReportValue(const char* identifier, double normalized) = 0;
    virtual AAX_Result BeginGesture(const char* identifier) = 0;
    virtual AAX_Result EndGesture(const char* identifier) = 0;
    virtual AAX_Result QueryGesture(const char* identifier, bool* inGesture) const = 0;
};

class AAX_VAutomationDelegate : public AAX_IAutomationDelegate {
public:
    // [main thread]
    explicit AAX_VAutomationDelegate(IACFUnknown* host);
    // [main thread]
    ~AAX_VAutomationDelegate() override;

    AAX_Result AttachControl(const char* identifier) override;
    AAX_Result DetachControl(const char* identifier) override;
    AAX_Result RequestValueChange(const char* identifier, double normalized) override;
    AAX_Result ReportValue(const char* identifier, double normalized) override;
    AAX_Result BeginGesture(const char* identifier) override;
    AAX_Result EndGesture(const char* identifier) override;
    AAX_Result QueryGesture(const char* identifier, bool* inGesture) const override;

private:
    AAX_CHostRef<AAX_IACFAutomationDelegate> m_v1;
};

} // namespace kel
