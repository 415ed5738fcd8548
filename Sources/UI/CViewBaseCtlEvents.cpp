/*
 * Adds the "mouse-exit" event on top of the state layer; its handler here does nothing and reports
 * success.
 */
#include "UI/CViewBaseCtlEvents.h"

namespace kel {

void CViewBaseCtlEvents::registerTypeEvents(CObjectTypeRecord& record) {
    CViewBaseState::registerTypeEvents(record);
    record.setEventHandler("mouse-exit", [](CObject* object) {
        // The cast is unchecked, so this record must serve only types derived from this class.
        return handlerResult(static_cast<CViewBaseCtlEvents*>(object)->onMouseExit(),
                             KEL_LOC("UI/CViewBaseCtlEvents", __LINE__));
    });
}

CError* CViewBaseCtlEvents::init() {
    if (CError* error = CViewBaseState::init())
        return chainError(error, KEL_LOC("UI/CViewBaseCtlEvents", __LINE__), getFullName());
    return nullptr;
}

CError* CViewBaseCtlEvents::onMouseExit() {
    return nullptr;
}

} // namespace kel
