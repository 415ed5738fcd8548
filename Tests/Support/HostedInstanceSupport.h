// One plug-in instance made as a host makes it: the factory's object, its effect-parameters
// interface and the instance behind it, with the host's controller attached. Tests keep the
// pieces and release them as a host does (detach, then release).
#pragma once

#include "Audio/AAX/CAudioWrapperAAX.h"
#include "Fakes/CFakeController.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace kel::test {

// The state chunk record (chunk id 1) as a host fetches it: the record's head with the room and
// id the host fills in, then what the instance writes; a failed call fails the calling test.
inline std::vector<uint8_t> hostStateChunk(AAX_IACFEffectParameters_V3* params) {
    uint32_t size = 0;
    EXPECT_EQ(params->stateChunkSize(1, &size), kAAX_Success);
    std::vector<uint8_t> record(CAudioWrapperAAX::kChunkHeadSize + size, 0);
    const int32_t room = int32_t(size), id = 1;
    std::memcpy(record.data(), &room, 4);
    std::memcpy(record.data() + 20, &id, 4);
    EXPECT_EQ(params->copyStateChunk(1, record.data()), kAAX_Success);
    return record;
}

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
