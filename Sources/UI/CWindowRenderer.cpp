/*
 * Registers the window's two events with handlers that succeed without doing anything, and finds
 * the root view through the parent.
 */
#include "UI/CWindowRenderer.h"

#include "UI/CView.h"

namespace kel {

void CWindowRenderer::registerTypeEvents(CObjectTypeRecord& record) {
    CObject::registerTypeEvents(record);
    record.setEventHandler("content-ready", [](CObject* object) {
        return handlerResult(static_cast<CWindowRenderer*>(object)->onContentReady(),
                             KEL_LOC("UI/CWindowRenderer", __LINE__));
    });
    record.setEventHandler("update-window-bounds", [](CObject* object) {
        return handlerResult(static_cast<CWindowRenderer*>(object)->onUpdateWindowBounds(),
                             KEL_LOC("UI/CWindowRenderer", __LINE__));
    });
}

CError* CWindowRenderer::onContentReady() {
    return nullptr;
}

CError* CWindowRenderer::onUpdateWindowBounds() {
    return nullptr;
}

// Cast anew on each call, so no view pointer is kept; null when the parent is missing or no view.
CView* CWindowRenderer::rootView() const {
    return dynamic_cast<CView*>(parent());
}

} // namespace kel
