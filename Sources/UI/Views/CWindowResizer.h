// Keeps the main window's root view at the size held by the UI parameter ".ui-param-winsize"
// (bound to the plug-in's stored window size, so the size travels with the host's project),
// within the root view's minimum and maximum window size and the work area of the window's
// screen. Requests (from the resize grip or from the parameter) wait for the ticks of the update
// timer, so a drag lays the window out at most once per tick; a grip's size is written back to
// the parameter after it was applied. Type "ui:window-resizer". Main thread only.
#pragma once

#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"
#include "UI/Binding/CUIParamUpdateHandler.h"

#include <cstdint>

namespace kel {

class CIntervalTimer;
class CView;

class CWindowResizer : public CObject, public CUIParamUpdateHandler {
public:
    CWindowResizer() = default;
    // Releases the references. [main thread]
    ~CWindowResizer() override;

    // CObject's handlers, then "update-timer" and "fit-work-area". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // The registration of ".ui-param-winsize" (required), the root view ("root-view") and the
    // update timer ("update-timer", reported when missing), listened to for "tick". [main thread]
    CError* init() override;
    // CObject's initChilds; then the stored size, applied at once and not written back.
    // [main thread]
    CError* initChilds() override;

    // Event "update-timer": applies a waiting size. [main thread]
    virtual CError* onUpdateTimer();
    // Event "fit-work-area", parameters "width" and "height" (points): a size the window is about
    // to be given from outside (the host asked for a new scale's size), held to the room the
    // screen's work area leaves right of and below the window's top-left corner, written back
    // into the parameters; left as it is when the window lies on no screen or the platform knows
    // nothing of a host's window around it (headless). [main thread]
    CError* onFitWorkArea(CAttrMap& parameters);
    // A change of the size parameter: its size waits for the next tick, not written back.
    // [main thread]
    CError* onUIParamChangeIndexed(CUIParamChangeInfo& change) override;

    // Snaps a size in window pixels to whole layout units and applies it now or leaves it
    // waiting (replacing a waiting one and its write-back). [main thread]
    CError* setWindowSize(bool apply, bool writeBack, double width, double height);
    // Clamps to the window limits and the screen's work area, lays the root view out at that
    // size and adapts the window ("update-window-bounds"); with writeBack, the size in layout
    // units goes to the parameter. An unchanged size does nothing. [main thread]
    CError* applyWindowSize(bool writeBack, double width, double height);

    // State, for tests. [main thread]
    bool isBusy() const { return m_isBusy; }
    bool isPending() const { return m_isPending; }
    bool isWriteBack() const { return m_isWriteBack; }
    double pendingWidth() const { return m_pendingWidth; }
    double pendingHeight() const { return m_pendingHeight; }
    CView* resolveRootView() { return m_rootView.resolve(); }

private:
    // The root view's total scale (1 without an area). [main thread]
    double scaleOf(CView* root) const;
    // The largest size in points that keeps the window inside its screen's work area where it
    // stands, and the window pixels per point of the window as it stands; false when the window
    // has no native side or lies on no screen. *framed: the platform knows the host's window
    // around the view (and counted it). [main thread]
    bool workAreaRoom(CView* root, double& width, double& height, double& perPoint, bool* framed = nullptr);
    CError* layOut(CView* root, bool writeBack, double width, double height);

    double m_pendingWidth = 0.0;
    double m_pendingHeight = 0.0;
    bool m_isBusy = false;
    bool m_isPending = false;
    bool m_isWriteBack = false;
    int32_t m_winsizeIndex = -1;
    CTarget<CView*> m_rootView;
    CTarget<CIntervalTimer*> m_updateTimer;
};

} // namespace kel
