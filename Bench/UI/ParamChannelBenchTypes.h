// The types a benchmark needs to link an editor to an instance over the in-process channel with the
// framework's own client and interface base ("bench:param-client", "bench:param-interface-base"),
// besides the editor's and the audio side's types; registered when missing. Benchmark code only.
#pragma once

#include "Audio/Channel/CParamInterfaceBase.h"
#include "Audio/Channel/CParamInterfaceClient.h"
#include "Audio/Wrapper/AudioTypes.h"
#include "UIBenchTypes.h"

namespace uibench {

inline void registerParamChannelTypes() {
    registerTypes();
    if (!kel::CObjectTypeRegistry::findCreator(kel::CString("audio:param-collector")))
        kel::CError::destroy(kel::registerAudioTypes());
    if (kel::CObjectTypeRegistry::findCreator(kel::CString("bench:param-client"))) return;
    static const kel::CObjectCreatorEntry table[] = {
        {"bench:param-client", kel::createObjectOf<kel::CParamInterfaceClient>,
         kel::CParamInterfaceClient::registerTypeEvents},
        {"bench:param-interface-base", kel::createObjectOf<kel::CParamInterfaceBase>,
         kel::CParamInterfaceBase::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    kel::CError::destroy(kel::CObjectTypeRegistry::registerCreatorTable(table));
}

} // namespace uibench
