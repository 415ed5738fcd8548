/*
 * Passes registration and both initialisation steps down the chain, adding this layer's location
 * to a failing error, and gives a clock that stands at 0 until a subclass overrides getTime.
 */
#include "UI/CViewBaseState.h"

namespace kel {

void CViewBaseState::registerTypeEvents(CObjectTypeRecord& record) {
    CViewBasePlacement::registerTypeEvents(record);
}

CError* CViewBaseState::init() {
    if (CError* error = CViewBasePlacement::init())
        return chainError(error, KEL_LOC("UI/CViewBaseState", __LINE__), getFullName());
    return nullptr;
}

CError* CViewBaseState::initChilds() {
    if (CError* error = CObject::initChilds())
        return chainError(error, KEL_LOC("UI/CViewBaseState", __LINE__), getFullName());
    return nullptr;
}

double CViewBaseState::getTime() {
    return 0.0;
}

} // namespace kel
