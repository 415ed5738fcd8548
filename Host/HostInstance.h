// One hosted instance as the harness's render and validate commands hold it: the parameters
// object made by the effect's create procedure, attached to a stand-in controller that answers
// the plug-in's automation requests at once, and the private-data slot its render procedure is
// handed. Made and released on the main thread.
#pragma once

#include "Fakes/CFakeController.h"
#include "Fakes/CFakeHost.h"

#include <string>
#include <vector>

namespace kel {

class CHostedInstance {
public:
    // The instance of the effect for this channel layout and rate; ok() says whether it was made
    // and attached. [main thread]
    CHostedInstance(const CFakeEffectDescriptor& effect, uint32_t stemFormat, float rate) {
        controller.inputFormat = controller.outputFormat = stemFormat;
        controller.sampleRate = rate;
        const auto create = effect.createProcs.find(kAAX_CreateProcParameters);
        if (create == effect.createProcs.end()) return;
        IACFUnknown* unknown = create->second();
        if (!unknown) return;
        void* found = nullptr;
        if (unknown->QueryInterface(kIID_EffectParametersV3, &found) != kACF_Success || !found) {
            unknown->AddRef();
            unknown->Release();
            return;
        }
        params = static_cast<AAX_IACFEffectParameters_V3*>(found);
        controller.setPlugin(params);
        // The host applies its own automation requests at once.
        controller.setAnswer(CFakeController::Answer::kImmediately);
        attachResult = params->attachController(controller.unknown());
        params->fillInstanceData(kAAX_FieldPrivateData, &slot, sizeof slot);
    }
    // Detaches and releases the instance, as a host removes it. [main thread]
    ~CHostedInstance() {
        if (!params) return;
        params->detachController();
        params->Release();
    }
    // Whether the instance was made and took the controller. [main thread]
    bool ok() const { return params && attachResult == kAAX_Success; }

    CFakeController controller;
    AAX_IACFEffectParameters_V3* params = nullptr;
    AAX_Result attachResult = -1;
    void* slot = nullptr;
};

// The render procedure of the effect's component whose input and output are both stemFormat, or
// null when the description has none. [main thread]
inline AAX_RenderProc renderProcFor(const CFakeEffectDescriptor& effect, uint32_t stemFormat) {
    for (const auto& component : effect.components) {
        const auto in = component.processProperties.find(51);
        const auto out = component.processProperties.find(52);
        if (in != component.processProperties.end() && uint32_t(in->second) == stemFormat &&
            out != component.processProperties.end() && uint32_t(out->second) == stemFormat)
            return component.processProc;
    }
    return nullptr;
}

// The ids of the instance's host parameters, in the order it counts them. [main thread]
inline std::vector<std::string> hostParameterIds(AAX_IACFEffectParameters_V3* params) {
    int32_t count = 0;
    params->countHostParams(&count);
    std::vector<std::string> ids;
    for (int32_t i = 0; i < count; ++i) {
        CFakeHostString id;
        if (params->hostParamIdAt(i, &id) == kAAX_Success) ids.push_back(id.Get());
    }
    return ids;
}

} // namespace kel
