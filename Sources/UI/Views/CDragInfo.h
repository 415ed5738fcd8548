// The state of one mouse drag, embedded by a control from its press to its release: per-point
// deltas in window pixels with an optional precision factor, accumulated positions, limits and
// axis locks, and the cursor (hidden, held at the anchor, wrapped, put back). Every active drag
// is listed in the editor's window shared data, which is how a linked drag knows its master is
// still running. Main thread only.
#pragma once

#include "Core/Base/CCheckedObject.h"
#include "Core/Objects/CTarget.h"

#include <memory>
#include <vector>

namespace kel {

class CGlobalSettings;
class CView;
class CWindowSharedData;

// What the window layer calls on every active drag after it moved the cursor itself.
class CHIDInfoUpdateHandler : public CCheckedObject {
public:
    ~CHIDInfoUpdateHandler() override = default;
    virtual void onHIDInfoUpdate() = 0; // [main thread]
};

class CDragInfo : public CHIDInfoUpdateHandler {
public:
    // One tracked point; the owner may add more and set their scale factors.
    struct CTrackedPoint {
        double dx = 0.0, dy = 0.0;
        double scaleX = 1.0, scaleY = 1.0;
        double posX = 0.0, posY = 0.0;
        double rawX = 0.0, rawY = 0.0;
        double freeX = 0.0, freeY = 0.0;
        double lockPosX = 0.0, lockPosY = 0.0;
        double lockFreeX = 0.0, lockFreeY = 0.0;
    };

    // Idle, one fresh point. [main thread]
    CDragInfo();
    // Ends a running drag as endDrag does. [main thread]
    ~CDragInfo() override;
    CDragInfo(const CDragInfo&) = delete;
    CDragInfo& operator=(const CDragInfo&) = delete;

    // lastX, lastY = the current pointer position. [main thread]
    void onHIDInfoUpdate() override;
    // Starts (or restarts) a drag of view; linked (may be null) is the master to follow. Always
    // succeeds. [main thread]
    CError* beginDrag(CView* view, CDragInfo* linked, bool isVertical, bool isHideCursor,
                      bool isRestoreCursor);
    // One step: deltas from the pointer movement (or copied from a running master), then limits
    // and locks; hides the cursor on the first step when asked. Nothing when idle. [main thread]
    void updateDrag(bool isFine, bool isPointerScale);
    // Ends the drag: unlisted, points reset, the cursor restored and shown as owed. A second
    // call does nothing. [main thread]
    void endDrag();
    // Endless drags: the cursor wrapped round the screen edge, or put back at the anchor,
    // without the jump counting as movement. Nothing when idle or in tablet mode. [main thread]
    void wrapCursor();
    void holdCursorAtAnchor();
    // Moves the cursor to a rectangle's centre (view coordinates) and anchors there; nothing
    // without a view or in tablet mode. [main thread]
    void moveCursorToRectCenter(double x, double y, double width, double height);
    // Moves the cursor to a point in window pixels; every active drag is told, so the jump is no
    // move for any of them. Every warp a view makes while a drag runs goes through here.
    // [main thread]
    void moveCursorTo(double x, double y);
    // Anchor to pointer, window pixels; 0 without a view. [main thread]
    double getCursorDistance();
    void getCursorPos(double out[2]); // [main thread]

    // Limits; each clears all four first. Hard: on the drag axis, deltas stop at the limit.
    // Soft: positions are clamped, deltas reported in full. [main thread]
    void setAxisLimits(double minimum, double maximum);
    double setLimitAtCurrentPos();
    void setLimitsFromRect(double bx, double by, double bw, double bh, double mx, double my, double mw,
                           double mh);

    // Appends a fresh point. [main thread]
    CTrackedPoint& addPoint();
    CTrackedPoint& point(size_t i) { return m_points[i]; }
    size_t pointCount() const { return m_points.size(); }

    double sensitivity = 0.0;
    bool hasMinX = false, hasMinY = false, hasMaxX = false, hasMaxY = false;
    double minX = 0.0, minY = 0.0, maxX = 0.0, maxY = 0.0;
    bool isHardLimits = false;
    bool isLockX = false, isLockY = false;
    bool isCursorHidden = false;
    bool isRestoreCursor = false;
    bool isActive = false;
    bool isVertical = false;
    double lastX = 0.0, lastY = 0.0;
    CDragInfo* linkedDrag = nullptr; // not owned; followed only while it is listed as active
    bool isHideCursor = false;
    double anchorX = 0.0, anchorY = 0.0;
    CView* view = nullptr; // not owned

private:
    void pointerPosition(double& x, double& y);
    // The window pixels per point of the drag's window (1 without one).
    double pixelScale() const;
    void clearLimits();
    void resetPoints();
    void limitPoint(CTrackedPoint& p);
    CWindowSharedData* shared() const;
    CGlobalSettings* settings();
    double shiftKeyFactor();
    bool isTabletMode();
    void hideOnce();
    // Whether the master is still running: listed among the active drags.
    bool isMasterActive() const;

    std::vector<CTrackedPoint> m_points;
    CTarget<CGlobalSettings*> m_globalSettings;
    bool m_reportedNoSettings = false;
};

} // namespace kel
