// The wrapper of the host's services object: assertion reports and trace lines into the host's
// log. Made once per process at start-up by the global host services and destroyed at shut-down,
// both on the host's main thread; its operations may run on any thread in between.
#pragma once

#include "Audio/AAXLibrary/AAX_CHostRef.h"

namespace kel {

class AAX_IHostServices {
public:
    virtual ~AAX_IHostServices() = default;
    // Results are the host's; without the needed version kAAX_MissingObject (version 1) or
    // kAAX_Unavailable (version 2). [any thread]
    virtual AAX_Result ReportAssertion(const char* file, int32_t line, const char* note) = 0;
    virtual AAX_Result Trace(int32_t priority, const char* message) = 0;
    virtual AAX_Result TraceWithStack(int32_t priority, int32_t stackPriority, const char* message) = 0;
};

class AAX_VHostServices : public AAX_IHostServices {
public:
    // Makes both versions through the factory behind host (null: no interfaces). Raises
    // AAX_CHostException when the factory answers success without an object. [main thread]
    explicit AAX_VHostServices(IACFUnknown* host);
    // [main thread]
    ~AAX_VHostServices() override;

    AAX_Result ReportAssertion(const char* file, int32_t line, const char* note) override;
    AAX_Result Trace(int32_t priority, const char* message) override;
    AAX_Result TraceWithStack(int32_t priority, int32_t stackPriority, const char* message) override;

private:
    AAX_CHostRef<AAX_IACFHostServices> m_v1;
    AAX_CHostRef<AAX_IACFHostServices_V2> m_v2;
};

} // namespace kel
