// The editor's types and the event bridge a benchmark tree needs, registered when missing (an
// application start drops the registrations made before it). Benchmark code only.
#pragma once

#include "Core/Base/CError.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Core/Objects/CStdEventBridge.h"
#include "UI/UITypes.h"

namespace uibench {

inline void registerTypes() {
    if (!kel::CObjectTypeRegistry::findCreator(kel::CString("ui:dynamic-palette")))
        kel::CError::destroy(kel::registerUITypes());
    static const kel::CObjectCreatorEntry bridge[] = {
        {"ui:ui-event-bridge", kel::createObjectOf<kel::CStdEventBridge>,
         kel::CStdEventBridge::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    if (!kel::CObjectTypeRegistry::findCreator(kel::CString("ui:ui-event-bridge")))
        kel::CError::destroy(kel::CObjectTypeRegistry::registerCreatorTable(bridge));
}

} // namespace uibench
