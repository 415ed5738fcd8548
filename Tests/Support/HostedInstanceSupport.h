// One plug-in instance made as a host makes it: the factory's object, its effect-parameters
// interface and the instance behind it, with the host's controller attached. Tests keep the
// pieces and release them as a host does (detach, then release).
#pragma once

#include "Audio/AAX/CAudioWrapperAAX.h"
#include "Fakes/CFakeController.h"

#include <gtest/gtest.h>

namespace kel::test {

struct CHostedInstanceParts {
    AAX_IACFEffectParameters_V3* params = nullptr;
    CAudioWrapperAAX* wrapper = nullptr;
    AAX_Result attachResult = -1;
};

// The controller is given to the instance before it is attached, as a host does.
inline CHostedInstanceParts createHostedInstance(CFakeController& host) {
    CHostedInstanceParts parts;
    IACFUnknown* unknown = CAudioWrapperAAX::create();
    EXPECT_NE(unknown, nullptr);
    if (!unknown) return parts;
    void* found = nullptr;
    EXPECT_EQ(unknown->QueryInterface(kIID_EffectParameters, &found), kACF_Success);
    parts.params = static_cast<AAX_IACFEffectParameters_V3*>(found);
    if (!parts.params) return parts;
    void* instance = nullptr;
    EXPECT_EQ(parts.params->QueryInterface(kIID_HalmiraInstance, &instance), kACF_Success);
    parts.wrapper = dynamic_cast<CAudioWrapperAAX*>(static_cast<CAudioWrapper*>(instance));
    parts.params->Release();
    host.setPlugin(parts.params);
    parts.attachResult = parts.params->attachController(host.unknown());
    return parts;
}

} // namespace kel::test
