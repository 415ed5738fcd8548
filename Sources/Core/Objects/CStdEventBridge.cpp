/*
 * Ties one CUIEventBridge to this object's life: the constructor creates and installs it, release
 * unregisters it before the base release, and the destructor deletes it.
 */
#include "Core/Objects/CStdEventBridge.h"

#include "Core/Objects/CObjectTypeRecord.h"
#include "Core/Objects/CUIEventBridge.h"

namespace kel {

CStdEventBridge::CStdEventBridge() : m_bridge(new CUIEventBridge(this)) {
    setOwnedEventBridge(m_bridge);
}

CStdEventBridge::~CStdEventBridge() {
    delete m_bridge;
}

CError* CStdEventBridge::release() {
    m_bridge->unregister();
    return CObject::release();
}

void CStdEventBridge::registerTypeEvents(CObjectTypeRecord& record) {
    CObject::registerTypeEvents(record);
}

} // namespace kel
