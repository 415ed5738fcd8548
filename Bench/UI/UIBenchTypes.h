// The editor's types and the event bridge a benchmark tree needs, registered once per process.
// Benchmark code only.
#pragma once

#include "Core/Base/CError.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Core/Objects/CStdEventBridge.h"
#include "UI/UITypes.h"

namespace uibench {

inline void registerTypes() {
    static const bool done = [] {
        kel::CError::destroy(kel::registerUITypes());
        static const kel::CObjectCreatorEntry bridge[] = {
            {"ui:ui-event-bridge", kel::createObjectOf<kel::CStdEventBridge>,
             kel::CStdEventBridge::registerTypeEvents},
            {"", nullptr, nullptr},
        };
        kel::CError::destroy(kel::CObjectTypeRegistry::registerCreatorTable(bridge));
        return true;
    }();
    (void)done;
}

} // namespace uibench
