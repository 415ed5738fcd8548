// The wrapper of an instance's host controller: sample rate, channel formats, latency reports,
// packets to the real-time algorithm and notifications. Built from the controller the host gives
// the parameters or GUI object on the host's main thread; its operations run on whichever thread
// the host allows for them.
#pragma once

#include "Audio/AAXLibrary/AAX_CHostRef.h"

namespace kel {

class AAX_IController {
public:
    virtual ~AAX_IController() = default;
    // Results are the host's; without the needed version kAAX_MissingObject (version 1) or
    // kAAX_Unavailable (version 2), and the out values are left alone. [any thread]
    virtual AAX_Result QuerySampleRate(float* rate) const = 0;
    virtual AAX_Result QueryInputFormat(uint32_t* stemFormat) const = 0;
    virtual AAX_Result QueryOutputFormat(uint32_t* stemFormat) const = 0;
    virtual AAX_Result ReportLatency(int32_t samples) = 0;
    virtual AAX_Result SendPacket(int32_t packetId, const void* data, uint32_t size) = 0;
    virtual AAX_Result ForwardNotification(uint32_t type, const void* data, uint32_t size) = 0;
};

class AAX_VController : public AAX_IController {
public:
    // Queries host for both versions; null gives a wrapper without interfaces. [main thread]
    explicit AAX_VController(IACFUnknown* host);
    // Releases version 2, then version 1. [main thread]
    ~AAX_VController() override;

    AAX_Result QuerySampleRate(float* rate) const override;
    AAX_Result QueryInputFormat(uint32_t* stemFormat) const override;
    AAX_Result QueryOutputFormat(uint32_t* stemFormat) const override;
    AAX_Result ReportLatency(int32_t samples) override;
    AAX_Result SendPacket(int32_t packetId, const void* data, uint32_t size) override;
    AAX_Result ForwardNotification(uint32_t type, const void* data, uint32_t size) override;

private:
    AAX_CHostRef<AAX_IACFController> m_v1;
    AAX_CHostRef<AAX_IACFController_V2> m_v2;
};

} // namespace kel
