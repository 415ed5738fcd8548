// "ui:sample-rate-monitor": the sample rates the audio side works at, for the editor objects that
// draw against them (filter responses, the Nyquist marks): the base rate the host runs the
// instance at, and the processing rate, the base rate times the oversampling factor that the
// user's choice ("quality-param") or the host's mode ("host-quality-param") gives. Both are public
// fields; "update" is sent whenever either changes. Main thread only.
#pragma once

#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"
#include "UI/Binding/CUIParamUpdateHandler.h"

namespace kel {

class CAudioInterfaceClient;
class CUIParam;

class CSampleRateMonitor : public CObject, public CUIParamUpdateHandler {
public:
    CSampleRateMonitor() = default;
    ~CSampleRateMonitor() override = default;

    // CObject's init; binds the client (its "update-sample-rate" and a new target recompute),
    // then the first recomputation. [main thread]
    CError* init() override;

    // Recomputes both rates and sends "update" when either moved. Without a client nothing
    // changes (said once in the log). [main thread]
    virtual CError* onSampleRateChange();

    // Update handler: the two children are told apart by their short names; every
    // registration, activity change and value change recomputes. [main thread]
    void onUIParamRegister(CUIParam* uiParam) override;
    void onUIParamActive(CUIParam* uiParam) override;
    void onUIParamInactive(CUIParam* uiParam) override;
    CError* onUIParamChange(CUIParam* uiParam, int32_t elementOffset, int32_t elementCount) override;

    // The oversampling exponent of a quality choice q and a host mode h, each rounded half away
    // from zero first: a fixed choice n gives n - 1 while the host mode is not negative;
    // otherwise the host's |h| decides. [any thread]
    static int32_t oversamplingExponent(double quality, double hostMode);

    // Read directly by the holders of a reference; negative while not yet known. [main thread]
    double sampleRate = -1.0;
    double processSampleRate = -1.0;
    CUIParam* qualityParam = nullptr;     // not owned: a child
    CUIParam* hostQualityParam = nullptr; // not owned: a child

    // CObject's handlers and "sample-rate-change". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

private:
    void recomputeAndLog();

    CTarget<CAudioInterfaceClient*> m_interfaceClient;
    bool m_reportedNoClient = false;
};

} // namespace kel
