// A window of the editor (type "ui:window-renderer"). A root view names its window in its
// "window" attribute and tells it, through the window's events, when its first layout is done
// ("content-ready") and when its rectangles changed ("update-window-bounds"). The native window,
// painting and input come with the window layer; so far the window takes both events and does
// nothing with them.
// Main thread only.
#pragma once

#include "Core/Objects/CObject.h"

namespace kel {

class CWindowRenderer : public CObject {
public:
    CWindowRenderer() = default;
    ~CWindowRenderer() override = default;

    // CObject's handlers, then "content-ready" and "update-window-bounds". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // The root view's first layout is done. [main thread]
    virtual CError* onContentReady();
    // The root view's rectangles changed. [main thread]
    virtual CError* onUpdateWindowBounds();
};

} // namespace kel
