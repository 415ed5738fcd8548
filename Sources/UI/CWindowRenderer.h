// A window of the editor (type "ui:window-renderer"). A root view names its window in its
// "window" attribute and tells it, through the window's events, when its first layout is done
// ("content-ready") and when its rectangles changed ("update-window-bounds"). The native window,
// painting and input come with the window layer; so far the window takes both events and does
// nothing with them.
// Main thread only.
#pragma once

#include "Core/Objects/CObject.h"

namespace kel {

class CView;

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

    // The view whose tree the window shows: its parent when that is a view, else null.
    // [main thread]
    CView* rootView() const;
    // Whether the content sits in a view the host provides (no window of its own).
    // [main thread]
    bool isEmbedded() const { return m_isEmbedded; }
    void setEmbedded(bool embedded) { m_isEmbedded = embedded; }
    // Marked by a deferred close: the window no longer counts as open. [main thread]
    bool isCloseRequested() const { return m_isCloseRequested; }
    void setCloseRequested(bool requested) { m_isCloseRequested = requested; }

private:
    bool m_isEmbedded = false;
    bool m_isCloseRequested = false;
};

} // namespace kel
