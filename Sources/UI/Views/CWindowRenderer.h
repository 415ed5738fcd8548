// The object behind one window of the editor (type "ui:window-renderer"), always the child of the
// root view whose tree it shows: the main window inside the host's view, popups and helper
// windows. Every event the platform layer produces for a window arrives as a named event on this
// object. This part holds its initialisation (root view, tile grid, event bridge, its place in the
// shared data), its timer children, its scale (pixel scale and total scale, kept in the root
// area's scale record), its content surface on the platform's display, its position and its
// teardown. The frame loop and paint are in CWindowRendererPaint.cpp, the native side and the
// placement in CWindowRendererPlacement.cpp, mouse and key input in CWindowRendererMouse.cpp
// and CWindowRendererKeys.cpp, activation, popups and closing in CWindowRendererActivation.cpp.
// Main thread, except renderTile and renderNextTile, which the paint's render workers run.
#pragma once

#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"
#include "Platform/HostViewProbe.h"
#include "Platform/PlatformSurface.h"
#include "UI/Views/CSectorMap.h"

#include <cstdint>
#include <memory>

namespace kel {

class CAppData;
class CGlobalSettings;
class CIntervalTimer;
class CSectorMap;
class CUpdateTimer;
class CView;
class CWindowSharedData;
class CWindowSurfaceClient;

// The user's editor scale: the application-data text "ui-scale" ("1.0" when missing), 1.0 when
// it is no number. [main thread]
double readUIScaleSetting();

// What a main window publishes on the host view its content sits in: what a harness standing in
// for the host reads back and drives, and the editor's file dialogs while it lives. The window
// knows only this; the editor's top installs the factory that makes one (registerUITypes), and
// without a factory nothing is published.
class CWindowHostProbe : public platform::CHostViewProbe {
public:
    virtual ~CWindowHostProbe() = default;
    // Installs the file dialogs of the editor shown on display in surface, unless a back-end is
    // installed already. [main thread]
    virtual void installFileDialogs(platform::CDisplay& display, platform::CSurface* surface) = 0;
};

class CWindowRenderer : public CObject {
public:
    // Makes the probe of a main window, which outlives it. [main thread]
    using CHostProbeFactory = std::unique_ptr<CWindowHostProbe> (*)(CWindowRenderer& window);
    // The factory main windows make their probe with from now on; null stops publishing. Set
    // once at start-up. [main thread]
    static void setHostProbeFactory(CHostProbeFactory factory);

    // A point in global points, top-left origin.
    struct COrigin {
        double x = 0.0;
        double y = 0.0;
    };

    // Every field zero or empty, both references unbound. [main thread]
    CWindowRenderer();
    // Lets the keyboard go when this window still holds it, so that the process-wide holder
    // never names a window that is gone. [main thread]
    ~CWindowRenderer() override;

    // Root view, "window" attribute, scale, tile grid, shared data, event bridge, position and
    // flags; see the failures in the .cpp. [main thread]
    CError* init() override;
    // Registers the main window in the shared data. [main thread]
    CError* createChilds() override;
    // Binds the timer children (".render-timer", ".update-actual-pos-timer", and
    // ".auto-click-timer" / ".deactivate-timer" when used). [main thread]
    CError* initChilds() override;
    // Closes the native side, leaves the shared data's window list, then detaches. [main thread]
    void detachFromParent() override;

    // CObject's handlers, then the window's attributes and events in their fixed order.
    // [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // The root view's first layout is done. [main thread]
    virtual CError* onContentReady();
    // The root view's rectangles changed: the window is placed again. With "is-winsize" true (a
    // size the user asked for) it is also kept on its screen. [main thread]
    virtual CError* onUpdateWindowBounds(CAttrMap& parameters);
    // Refreshes the actual position and makes "x", "y", "actual-x", "actual-y" follow it (a view
    // asks before it moves the pointer). [main thread]
    virtual CError* onUpdateWindowOrigin();
    // The content's backing properties changed: recompute the scale. [main thread]
    virtual CError* onUpdatePixelSize();
    // "mode" 1 stores the position (never fails), 2 re-applies the scale; anything else fails
    // with "Invalid mode.". [main thread]
    virtual CError* onUpdateWindowScale(CAttrMap& parameters);
    // "is-retina-mode" changed: the main window copies it to every other window, each of which
    // recomputes its scale; any window recomputes its own. [main thread]
    virtual CError* attrIsRetinaMode(CAttrValue& value);

    // --- Input (CWindowRendererMouse.cpp, CWindowRendererKeys.cpp) ----------------------------
    // The handlers of the mouse and key rows of the event table. Each returns the first error of
    // a view event, a layout, focus or hover update, with this window's location and name; the
    // bookkeeping done before it (pressed button, pressed view, capture) stays.

    // A press or release: pairing, capture, popup closing, key focus, then the view's event.
    // [main thread]
    virtual CError* onMouseButton(CAttrMap& parameters);
    // The same for the extra buttons. [main thread]
    virtual CError* onMouseXButton(CAttrMap& parameters);
    // A move (or, with "delta", a wheel step): capture, drag view, hover chain and hint.
    // [main thread]
    virtual CError* onMouseMove(CAttrMap& parameters);
    virtual CError* onMouseWheel(CAttrMap& parameters); // [main thread]
    // One wheel step from the input state alone (down: towards the user), with the modifiers
    // and buttons read from the display first; an error is logged. [main thread]
    void runWheelStep(bool down);
    // The pointer left the window: the hover and hint go, unless a view holds the capture.
    // [main thread]
    virtual CError* onMouseExit();
    // Moves the pointer to "x", "y" (global points) without the jump counting as a move.
    // [main thread]
    virtual CError* onMoveMouseCursor(CAttrMap& parameters);
    // Near an edge of the work area, moves the pointer towards the opposite edge so an endless
    // drag goes on; nothing in tablet mode. [main thread]
    virtual CError* onWrapAroundMouseCursor();
    // A tick of the auto-click timer: arms the countdown, or sends "auto-click" to the text view
    // under the resting pointer when it ran out. [main thread]
    virtual CError* onAutoClickTimer();
    // Restarts the auto-click countdown. [main thread]
    virtual CError* onResetAutoClick();
    // Files dropped: "drop-files" to the first view at the pointer, or ancestor, that takes
    // them; a failed drop is logged. [main thread]
    virtual CError* onDropFiles(CAttrMap& parameters);
    // Keys: modifiers are kept; nothing more in a blocked window. [main thread]
    virtual CError* onKeyPress(CAttrMap& parameters);
    virtual CError* onKeyRelease(CAttrMap& parameters); // [main thread]
    // Moves the key focus to the view named by "key-focus-view" (none when it names no view).
    // [main thread]
    virtual CError* onChangeKeyFocus(CAttrMap& parameters);
    // Removes the key focus unless the shared clock is still before the focus-lost guard.
    // [main thread]
    virtual CError* onFocusLost();
    // Maps the control shortcuts to private codes and sends the key to the focused view (when
    // it is enabled), with the "text" of a commit of several characters; dropped keys send
    // nothing. [main thread]
    CError* sendKeyEvent(CAttrMap& parameters, bool press);
    // The view that receives every mouse move of this window while set (a resize handle's drag);
    // null clears it. [main thread]
    void setDragView(CView* view);
    CView* dragView() const;
    bool isMouseInside() const { return m_isMouseInside; }   // [main thread]
    bool hasMouseMoved() const { return m_hasMouseMoved; }   // [main thread]
    bool isHelperWindow() const { return m_isHelperWindow; } // [main thread]
    // Shared clock time of the next auto-click; below 1 when the countdown is not armed.
    // [main thread]
    double autoClickDeadline() const { return m_autoClickDeadline; }

    // Recomputes pixel scale p and total scale t = V x p. The initialisation form takes b = 1 and
    // stops after storing; otherwise nothing changed stops early, and a change lays the root view
    // out again and invalidates it. [main thread]
    CError* updateScale(bool initForm);
    // Gives the native window or the content surface the size layout computed, in points
    // rounded half away from zero, at (0, 0) when embedded and at the window's position
    // otherwise. The same frame twice sends nothing; a width the platform did not take is asked
    // once more one point narrower. A window larger than the work area of its screen is clamped
    // to it (and logged); the layout keeps its size. Fails when the surface has no pixels for
    // that size (past the platform's limits, or memory it could not allocate): the window then
    // draws nothing until a size that fits. [main thread]
    CError* applyNativeFrame();
    // The content surface, not owned: the caller keeps it alive while it is set. [main thread]
    void setContentSurface(platform::CSurface* surface) { m_surface = surface; }
    // Makes the window's content surface on display: embedded in host (a host view; null for a
    // window of its own), at the size layout computed, with the window object as its client.
    // The window owns it from then on and has a native side until destroyNativeWindow closes
    // it. Fails with the platform's message. [main thread]
    CError* createContentSurface(platform::CDisplay& display, const platform::CHostView* host,
                                 platform::CWindowKind kind, platform::CSurface* owner = nullptr);
    // The content surface, or null. [main thread]
    platform::CSurface* contentSurface() const { return m_surface; }
    // Where the content surface is kept (the native window handle's location). [main thread]
    platform::CSurface* const* contentSurfaceRef() const { return &m_surface; }
    // The platform window the renderer owns: its content surface while the native side exists
    // and the window is one of its own; null when the content sits in a host's view.
    // [main thread]
    platform::CSurface* nativeWindow() const {
        return m_hasNativeWindow && !m_isEmbedded ? m_surface : nullptr;
    }

    // The top-level window: from this window up through the views that opened popups and
    // helper windows (the parent view of each root view), to the first window without one.
    // [main thread]
    CWindowRenderer* getTopWindow();
    // The actual position of the content's top-left corner in global points, refreshed first.
    // [main thread]
    COrigin getWindowOrigin();
    // The actual position and the window's size in points (the root area's size divided by
    // the pixel scale), refreshed first. [main thread]
    platform::CRectD getWindowRect();
    // Mouse movement to window units: 1 here. [main thread]
    double getPointerScale() const { return 1.0; }
    // Reads the content surface's position into the actual window origin. Unless quiet, the
    // position follows it and "actual-x", "actual-y", "x", "y" are set (handlers queued).
    // [main thread]
    CError* updateActualPosition(bool quiet);
    // Gives the content surface the platform's keyboard focus (the key focus lock calls it).
    // [main thread]
    void takeKeyboardFocus();
    // The window no longer holds the keyboard: the content surface gives the platform's focus
    // back (the key focus lock calls it). [main thread]
    void releaseKeyboardFocus();
    // Focus-lost events are ignored until the shared clock passes this time. [main thread]
    double focusLostGuard() const { return m_focusLostGuard; }
    void setFocusLostGuard(double seconds) { m_focusLostGuard = seconds; }
    // The last frame applied: x, y, width, height in points. [main thread]
    const int32_t* nativeFrame() const { return m_nativeFrame; }
    // --- Activation, popups and closing (CWindowRendererActivation.cpp) ------------------------
    // Each returns the first error met, with this window's location and name.

    // A window inside the open popup's tree became active: the popup is no longer deactivated.
    // A popup never takes the focus itself: the platform raises the event on it when the
    // top-level window holding its opener regains the focus. [main thread]
    virtual CError* onActivateWindow();
    // The open popup lost the activation (the platform raises it when the top-level window
    // holding its opener loses the focus): "popup-deactivated" is set, and its deactivate timer
    // closes it on its next tick. [main thread]
    virtual CError* onDeactivateWindow();
    // Closes the window while "popup-deactivated" is still set. [main thread]
    virtual CError* onDeactivateTimer();
    // Records "opener" (a view's full name; none when empty or missing) and the window of the
    // root view "popup" as the open popup. Never fails. [main thread]
    virtual CError* onPopupChanged(CAttrMap& parameters);
    // Closes the open popup, when there is one. [main thread]
    virtual CError* onPopupClose();
    // A popup or helper window whose anchor window has moved since the first tick closes (a
    // helper's anchor window loses the key focus first); the first tick only remembers the
    // anchor's position. [main thread]
    virtual CError* onPopupPositionTimer();
    // Closes a main window of its own; an embedded one is the host's to close. [main thread]
    virtual CError* onCloseApp();
    // Asks every view tree concerned (the shared data's close queue). A content surface the
    // platform destroyed behind our back is dropped first, so that nothing reaches it again.
    // [main thread]
    virtual CError* onCloseWindow();
    // Hides the window at once; inside the event pump the teardown is posted to a later turn,
    // otherwise a popup tells its opener ("popup-closed", a failure only logged) and the window
    // is torn down, its root view destroyed on the next turn. [main thread]
    virtual CError* onPerformCloseWindow();
    // Miniaturises a window of its own. Never fails. [main thread]
    virtual CError* onMinimizeWindow();
    // constrainToScreen. [main thread]
    virtual CError* onConstrainWindow();
    // Refreshes the actual position quietly. [main thread]
    virtual CError* onUpdateActualPosTimer();
    // Moves a window of its own back onto the work area of its screen when its top is above it
    // or more than two thirds of it stick out left, right or below; windows larger than 80 % of
    // the work area either way, and embedded ones, stay. [main thread]
    CError* constrainToScreen();
    // The anchor position the popup position timer compares with; (0, 0) before its first tick.
    // [main thread]
    COrigin popupTrackingPosition() const { return COrigin{m_popupTrack[0], m_popupTrack[1]}; }

    // --- Position storage (CWindowRendererPosition.cpp) ----------------------------------------

    // A window whose root view asks for it ("is-window-position-stored", and the editor-wide
    // "winpos-store" not off) moves to the position stored under "winpos-" [+ parent id + "-"]
    // + its "window-position-id", clamped into the work area of the screen holding it. A stored
    // text other than two numbers, or a point on no screen, changes nothing; an empty parent id
    // is logged and changes nothing; an empty own id fails with "Window position ID is empty.".
    // [main thread]
    CError* restoreWindowPosition();
    // Writes the position (screen points, or the offset from the parent window in its layout
    // units) once the window has seen a mouse move; nothing when either id is empty.
    // [main thread]
    void storeWindowPosition();
    // The stores positions go to (null: the application's global and local stores); for the
    // harness and tests. [main thread]
    static void setPositionStores(CAppData* global, CAppData* local);

    // --- Paint (CWindowRendererPaint.cpp) -------------------------------------------------------

    // Every tile owns a full bitmap: the grid is never built larger than this a side (pixels).
    static constexpr double kMaxGridSide = 16384.0;

    // What the last paint did, for tests and the harness. [main thread]
    struct CPaintStats {
        int32_t tilesRendered = 0; // tiles drawn by the render stage
        int32_t tilesBlitted = 0;  // tiles copied to the content surface
        int32_t viewCount = 0;     // views drawn, summed over the tiles
        int64_t pixelCost = 0;     // clipped view pixels, summed over the tiles
        int32_t renderWorkers = 0; // workers that helped the main thread
        int32_t prepares = 0;      // views prepared (prepareForPaint ran)
    };

    // Event "render-timer": the frame tick; nothing before the first paint. [main thread]
    virtual CError* onRenderTimer();
    // Event "paint" ("x", "y", "width", "height" in points): prepares, renders and blits the
    // dirty tiles. An error ends the paint; tiles it did not draw stay dirty. [main thread]
    virtual CError* onPaint(CAttrMap& parameters);
    // Lays the root view out and moves the redraw requests into the tile grid. [main thread]
    CError* layout();
    // The tile grid's dirty union snapped to whole points and clipped to the grid, window
    // pixels; (x0, y0, 0, 0) when nothing of it is inside. [main thread]
    CRasterRect getDirtyPixelRect() const;
    // Asks the content surface to repaint a window-pixel rectangle; nothing under one point.
    // [main thread]
    void invalidateNativeRect(const CRasterRect& rect);
    // Fills the tile's draw, clip and opaque lists, preparing each view once per paint.
    // [main thread]
    void prepareTile(CSectorMap::CTile* tile);
    // Takes the last job and renders it; whether two or more jobs were left when it took it.
    // [any thread, not audio]
    bool renderNextTile();
    // Draws the tile's draw list into its bitmap, restoring from and refilling its background
    // cache. [any thread, not audio]
    void renderTile(CSectorMap::CTile* tile);
    // Appends a minus b to out: a when they do not overlap, else the left, right, top and bottom
    // strips that are not empty. [any thread]
    static void subtractRect(const CRasterRect& a, const CRasterRect& b, CArray<CRasterRect>& out);
    // The render workers of a paint may use: min(ceil(0.37 N), 9) - 1 for N processors (the
    // processor-count override counts), or the forced budget. [any thread, not audio]
    static int32_t workerBudget();
    // Forces the budget (negative: none). A forced budget also sets the render workers of
    // every paint with work to min(budget, jobs - 1) whatever the cost, so that the worker paths
    // run on small windows. [any thread]
    static void setForcedWorkerBudget(int32_t budget);
    static int32_t forcedWorkerBudget();
    // Tests: the next count render workers fail to start as a refused thread would. [any thread]
    static void setWorkerFaultsForTest(int32_t count);
    int32_t paintCount() const { return m_paintCount; }                // [main thread]
    const CPaintStats& lastPaintStats() const { return m_paintStats; } // [main thread]
    bool isFrameUpdatePending() const { return m_frameUpdatePending; } // [main thread]

    // --- Creation and placement (CWindowRendererPlacement.cpp) ---------------------------------

    // The display windows open their native side on when the shared data names none; null (the
    // default) leaves "content-ready" without a native window. [main thread]
    static void setDefaultDisplay(platform::CDisplay* display);
    // The shared data's display, else the default one, else null. [main thread]
    platform::CDisplay* display();
    // Opens the native side once the window is initialised and has a size; later calls place
    // it again. [main thread]
    CError* openNativeWindow();
    // The content surface: inside the host view of the tree root's "ParentWindow" for the main
    // window, else a window of its own of the kind its flags ask for. [main thread]
    CError* createNativeWindow();
    // Placement by "window-alignment" around the opener, from the anchor "window-x", "window-y".
    // Fails with "Invalid window alignment '%1'" for any other value. [main thread]
    CError* createWindow();
    // A popup that would come within 50 points of its work area's bottom (or whose opener lies
    // in the lower half of its window) opens above its opener; one that would run past that
    // limit and has no room above either is moved up until it ends there (or, too tall for that,
    // at the work area's bottom, its top not above the work area). [main thread]
    CError* placePopupAboveOpener();
    // Grid, position and frame after a move, size or scale change. [main thread]
    CError* updateWindowPlacement();
    // The work area of the screen showing the window and the content's rectangle, top-left
    // points; false without a content surface. [main thread]
    bool getWorkAreaAndContentRect(platform::CRectD& workArea, platform::CRectD& contentRect);
    // The work area of the first screen containing the point; false when none does. [main thread]
    bool findScreenWorkArea(double x, double y, platform::CRectD& workArea);
    // The main screen's work area, or a zero rectangle. [main thread]
    void getMainScreenWorkArea(platform::CRectD& workArea);
    // The window of the view that opened this window's root view, or null. [main thread]
    CWindowRenderer* getParentWindow() const;
    // The position in points the window is placed at (not yet applied). [main thread]
    double positionX() const { return m_position[0]; }
    double positionY() const { return m_position[1]; }

    // "x" and "y": the window position in points. [main thread]
    virtual CError* attrPos(CAttrValue& value, bool isY);
    // Closes the native side once: shows a hidden cursor, stops listening to the timers when
    // asked, lets the keyboard go (helper windows keep it), and closes the content surface it
    // owns without the surface asking to close the window object. Nothing without a native
    // window. [main thread]
    void destroyNativeWindow(bool unlistenTimers);

    // The view whose tree the window shows: its parent when that is a view, else null.
    // [main thread]
    CView* rootView() const;
    CSectorMap* sectorMap() const { return m_sectorMap; } // [main thread]
    // The backing scale of the content surface; 0 (none) counts as 1. The platform layer sets it.
    // [main thread]
    void setBackingFactor(double factor) { m_backingFactor = factor; }
    // Whether the content sits in a view the host provides (no window of its own).
    // [main thread]
    bool isEmbedded() const { return m_isEmbedded; }
    void setEmbedded(bool embedded) { m_isEmbedded = embedded; }
    // Marked by a deferred close: the window no longer counts as open. [main thread]
    bool isCloseRequested() const { return m_isCloseRequested; }
    void setCloseRequested(bool requested) { m_isCloseRequested = requested; }
    // The native side exists (the platform layer marks it). [main thread]
    bool hasNativeWindow() const { return m_hasNativeWindow; }
    void setHasNativeWindow(bool has) { m_hasNativeWindow = has; }
    // How many times destroyNativeWindow really closed something. [main thread]
    int32_t nativeCloseCount() const { return m_nativeCloseCount; }

    bool isMainWindow() const { return m_isMainWindow; }   // [main thread]
    bool isPopupWindow() const { return m_isPopupWindow; } // [main thread]
    double creationTime() const { return m_creationTime; } // [main thread]
    CUpdateTimer* renderTimer() const { return m_renderTimer; }
    CUpdateTimer* autoClickTimer() const { return m_autoClickTimer; }
    CUpdateTimer* deactivateTimer() const { return m_deactivateTimer; }
    CIntervalTimer* updateActualPosTimer() const { return m_updateActualPosTimer; }
    // The scale record of the root area: p, 1 / p, t, 1 / t (zeros without one). [main thread]
    double pixelScale() const;
    double totalScale() const;

private:
    CError* initSteps();
    // The input rows of the event table (CWindowRendererMouse.cpp).
    static void registerInputEvents(CObjectTypeRecord& record);
    // The activation and closing rows of the event table (CWindowRendererActivation.cpp).
    static void registerActivationEvents(CObjectTypeRecord& record);
    CAppData* positionStore() const;
    bool positionItemName(CWindowRenderer* parent, CString& name);
    void dropGoneSurface();
    CError* paintSteps(CAttrMap& parameters);
    void rebuildGridIfNeeded();
    void computeNativeFrame(int32_t frame[4]) const;
    CError* placementSteps();
    void blit(const CLayoutRect& paintRect, const CRasterRect& clip);
    // The part of one tile inside clip, to the surface; counted in the paint's statistics.
    void blitTile(CSectorMap::CTile* tile, const CRasterRect& clip);
    // With render workers running: copies every job tile that blit() would copy to the surface
    // as soon as it is rendered, rendering jobs itself while none is waiting; returns when all
    // of those tiles are copied. [main thread]
    void renderAndBlitJobs(const CArray<CSectorMap::CTile*>& jobs, const CLayoutRect& paintRect,
                           const CRasterRect& clip);
    // The paint rectangle of the "paint" parameters (window pixels) and the pixels to blit:
    // it, grown by the grid's dirty rectangle.
    void paintArea(CAttrMap& parameters, CLayoutRect& paintRect, CRasterRect& clip) const;
    void clampToWorkArea(platform::CDisplay& display, platform::CRectD& rect);
    // Publishes the probe on the host view the content went into, or takes it back (null).
    void publishHostProbe(const platform::CHostView* host);

    double m_backingFactor = 0.0;
    platform::CSurface* m_surface = nullptr;
    std::unique_ptr<platform::CSurface> m_ownedSurface;
    std::unique_ptr<CWindowSurfaceClient> m_surfaceClient;
    platform::CSurface* m_hostSurface = nullptr; // the headless host view an embedded surface sits in
    // What the host reads back through its view while the content sits in it (main window only).
    std::unique_ptr<CWindowHostProbe> m_hostProbe;
    const platform::CHostView* m_probeView = nullptr;
    double m_windowOrigin[2] = {0.0, 0.0};
    double m_focusLostGuard = 0.0;
    int32_t m_nativeFrame[4] = {0, 0, 0, 0};
    double m_position[2] = {0.0, 0.0};
    double m_popupTrack[2] = {0.0, 0.0};
    bool m_frameUpdatePending = false;
    CUpdateTimer* m_autoClickTimer = nullptr;
    CUpdateTimer* m_deactivateTimer = nullptr;
    double m_creationTime = 0.0;
    CTarget<CGlobalSettings*> m_globalSettings;
    bool m_isHelperWindow = false;
    bool m_isEmbedded = false;
    bool m_isLocalPopup = false;
    bool m_isMainWindow = false;
    bool m_isPluginVst = false;
    bool m_isPopupWindow = false;
    bool m_isCloseRequested = false;
    bool m_hasNativeWindow = false;
    bool m_isPositionStored = false;
    bool m_isPositionStoredGlobally = false;
    bool m_layerSetupPending = true;
    int32_t m_nativeCloseCount = 0;
    CUpdateTimer* m_renderTimer = nullptr;
    CSectorMap* m_sectorMap = nullptr; // owned by the root view
    CString m_uniqueName;
    CIntervalTimer* m_updateActualPosTimer = nullptr;
    double m_windowX = 0.0;
    double m_windowY = 0.0;
    CTarget<CWindowSharedData*> m_sharedData;
    bool m_isRegistered = false;
    bool m_isMouseInside = false;
    bool m_hasMouseMoved = false;
    // The position was stored when the window closed; its detaching, a turn later, stores none.
    bool m_isPositionStoredOnClose = false;
    double m_autoClickDeadline = 0.0;
    CString m_dragViewName;
    int32_t m_paintCount = 0;
    CPaintStats m_paintStats;
    // The job tiles still to copy while render workers run (main thread; kept to spare the
    // allocation each paint).
    CArray<CSectorMap::CTile*> m_blitPending;
    double m_gridSize[3] = {-1.0, -1.0, -1.0}; // width, height and scale the grid was built for
};

} // namespace kel
