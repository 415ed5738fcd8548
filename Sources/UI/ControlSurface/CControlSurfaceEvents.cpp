#include "UI/ControlSurface/CControlSurfaceEvents.h"

#include "Core/Base/CError.h"
#include "Core/Objects/CObjectTypeRecord.h"

namespace kel {

namespace {
constexpr const char* kSource = "UI/Controls/CControlSurfaceEvents";
}

CError* CControlSurfaceEvents::endGestureHold() {
    KEL_TRY_IN(startUnholdTimer(), getFullName());
    return nullptr;
}

void CControlSurfaceEvents::registerTypeEvents(CObjectTypeRecord& record) {
    CControlSurfaceBase::registerTypeEvents(record);
    record.setEventHandler("auto-scroll-timer", [](CObject* o) {
        return handlerResult(static_cast<CControlSurfaceEvents*>(o)->onAutoScrollTimer(),
                             KEL_LOC(kSource, __LINE__));
    });
    record.setEventParamHandler("perform-csv-load", [](CObject* o, CAttrMap& parameters) {
        return handlerResult(static_cast<CControlSurfaceEvents*>(o)->onPerformCsvLoad(parameters),
                             KEL_LOC(kSource, __LINE__));
    });
    record.setEventParamHandler("perform-csv-save", [](CObject* o, CAttrMap& parameters) {
        return handlerResult(static_cast<CControlSurfaceEvents*>(o)->onPerformCsvSave(parameters),
                             KEL_LOC(kSource, __LINE__));
    });
}

} // namespace kel
