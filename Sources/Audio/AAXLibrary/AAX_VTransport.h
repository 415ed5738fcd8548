// The wrapper of an instance's host transport; the system asks it only for the tempo, on the
// render thread. Built on the host's main thread from the controller interface.
#pragma once

#include "Audio/AAXLibrary/AAX_CHostRef.h"

namespace kel {

class AAX_ITransport {
public:
    virtual ~AAX_ITransport() = default;
    // Beats per minute; kAAX_MissingObject (tempo untouched) without a host transport. Never
    // locks or allocates on the plug-in's side. [audio thread]
    virtual AAX_Result QueryTempo(double* beatsPerMinute) const = 0;
};

class AAX_VTransport : public AAX_ITransport {
public:
    // [main thread]
    explicit AAX_VTransport(IACFUnknown* host);
    // [main thread]
    ~AAX_VTransport() override;

    AAX_Result QueryTempo(double* beatsPerMinute) const override;

private:
    AAX_CHostRef<AAX_IACFTransport> m_v1;
    AAX_CHostRef<AAX_IACFTransport_V2> m_v2;
};

} // namespace kel
