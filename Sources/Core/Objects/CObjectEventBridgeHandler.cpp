#include "Core/Objects/CObjectEventBridgeHandler.h"

namespace kel {

CError* CObjectEventBridgeHandler::handleBridgedEvent(CAttrMap& arguments) {
    auto* listenerNode = arguments.findCStr("listener");
    const CString* listenerName = listenerNode ? listenerNode->value.readText() : nullptr;
    CObject* listener = findObject(listenerName ? *listenerName : CString::emptyString);
    if (!listener) return nullptr;

    // A call that names no listener id, or no number, is meant for nobody: reading it as 0 would
    // deliver it to whatever object holds id 0, the tree's root.
    auto* idNode = arguments.findCStr("listener-id");
    int32_t id = 0;
    if (!idNode || !idNode->value.readInt(id) || id != listener->listenerId()) return nullptr;

    auto* procNode = arguments.findCStr("listener-proc");
    const CString* procedure = procNode ? procNode->value.readText() : nullptr;
    if (CError* error = listener->runEvent(procedure ? *procedure : CString::emptyString, arguments))
        return chainError(error, KEL_LOC("Core/CObject", 1873), getFullName());
    return nullptr;
}

} // namespace kel
