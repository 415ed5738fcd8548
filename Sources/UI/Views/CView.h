// The base of every widget of the editor: plain views, containers, controls and whole window
// contents. A view is made by type name from the definitions ("ui:view"), placed by the placement
// layer, and linked here to its window: the window shared data (its clock and input state), the
// root view of the window (which owns the window's sector map and names its window renderer in
// "window"), and the colour table that resolves its colour names against the editor's palette.
//
// A root view ("is-root-view") has no parent view; it lays the window out once the whole tree is
// built and tells the window "content-ready". Children may share their parent's colour table
// ("shared-color" "^"); a shared table is never changed in its colour names or freed by them.
//
// Main thread only, except render and draw with the drawing operations they call, which the
// paint's render workers run for different tiles at once (the same view in several tiles too).
// They read only what the main thread prepared (prepareForPaint): the colour states, the looks'
// image ranges and the colour table, refreshed there, so no render worker changes a table.
#pragma once

#include "Core/Base/CArray.h"
#include "Core/Base/CMap.h"
#include "Core/Base/CStringArray.h"
#include "Other/CPathFill.h"
#include "UI/Views/CSectorMap.h"
#include "UI/Views/CViewBase.h"

#include <cstdint>

namespace kel {

class CColor;
class CDynamicPalette;
class CImageLayer;
class CImageSet;
struct CPreparedImage;
class CViewColorTable;
class CWindowRenderer;
struct CInputState;
class CWindowSharedData;
namespace platform {
class CSurface;
}

// A view's whole-pixel drawing rectangle (window pixels). Entry 0 is the view's clip rectangle,
// entry 1 its total rectangle clipped by entry 0 (with the opaque part of the view); entries from
// 2 on belong to derived views and are clipped by entry 0 as well.
struct CViewDrawRect {
    uint8_t opaqueValid = 0;          // entry 1 only: opaque is set
    CViewDrawRect* parent = nullptr;  // entry 0 for every later entry
    int32_t opaque[4] = {0, 0, 0, 0}; // x, y, width, height
    int32_t effective[4] = {0, 0, 0, 0};
    int32_t own[4] = {0, 0, 0, 0};
};

// The looks a view draws in a paint, as its states give them: the look on screen and, while a
// cross-fade runs, the look fading in with its weight.
struct CViewDrawLooks {
    bool hasStateInfo = false;
    bool isMorphRunning = false;
    double morphProgress = 0.0;
    CString fromColorState;
    CString fromImageRange;
    CString toColorState;
    CString toImageRange;
};

// The layers of one image-set frame prepared for blitting (the records come from the window's
// pool, kept by its sector map, and go back to it after the paint).
struct CViewImageFrame {
    int32_t width = 0;
    int32_t height = 0;
    CArray<CPreparedImage*> layers;
};

class CView : public CViewBase {
public:
    // Allocation failures a test can force: the root view's sector map, the own colour table.
    enum EAllocFault : uint32_t { kFailSectorMap = 1u << 0, kFailColorTable = 1u << 1 };

    // Every field zero, false or null. [main thread]
    CView() = default;
    // Frees the local popup name, the draw rectangles and the sector map. The own colour table is
    // freed at detachment, which destroy always runs first. [main thread]
    ~CView() override;

    // The control-event layer's handlers, then "color", "debug-area", "image-set",
    // "image-set-range", "is-gradient-animated", "dynamic-palette-updated", "gradient-timer",
    // then the popup and window events: "popup-toggle", "popup-created", "popup-result",
    // "popup-closed", "close-window", "minimize-window", "pre-close-window", "drop-files" and
    // "request-view-area-updates". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // --- Lifecycle ----------------------------------------------------------------------------

    // The lower layers' init, then the window link: sector map (root), window shared data,
    // colour table (own or shared), root view, palette (root) or parent view, draw rectangles
    // and the table's prefix, colour state and slots. [main thread]
    CError* init() override;
    // CObject's createChilds (the queued attribute handlers), then the compact size. [main thread]
    CError* createChilds() override;
    // The state layer's initChilds; a root view lays the window out and tells its window
    // "content-ready"; then "view-ready" to the listeners. [main thread]
    CError* initChilds() override;
    // Frees the own colour table, leaves the sector map, leaves the parent. [main thread]
    void detachFromParent() override;

    // --- Operations of the lower layers -------------------------------------------------------

    // Marks the tiles under the whole window (called on the root view); the tiles that cached
    // view drop their cache. [main thread]
    void invalidateTiles(const CLayoutRect& rect, CViewBasePlacement* view) override;
    // Layout, then the hover when the view is under the pointer. [main thread]
    CError* refreshHover() override;
    // The window clock of the window shared data, in seconds. [main thread]
    double getTime() override;
    // Event "timer", the one handler of the window's "render": the gradient step while the
    // gradient animates, then the state layer's step while a morph runs (or when sent directly).
    // Both run; the first error is returned. [main thread]
    CError* onTimer() override;
    // The base handler, then the draw rectangles, the opaque rectangle, the move in the sector
    // map, "update-window-bounds" (root view), "view-area-update" (when changed and asked for)
    // and the automatic scroll ratios. [main thread]
    CError* handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) override;

    // --- Own virtual operations -------------------------------------------------------------

    // Attribute "color": the prefix of the own colour table. [main thread]
    virtual CError* attrColor(CAttrValue& value);
    // Attribute "debug-area": the XOR overlay over the view. [main thread]
    virtual CError* attrDebugArea(CAttrValue& value);
    // Attribute "image-set": the image set drawn from (empty: none). [main thread]
    virtual CError* attrImageSet(CAttrValue& value);
    // Attribute "image-set-range": measures the view again and invalidates. [main thread]
    virtual CError* attrImageSetRange(CAttrValue& value);
    // Attribute "is-gradient-animated": the view and its whole subtree. [main thread]
    virtual CError* attrIsGradientAnimated(CAttrValue& value);
    // Event "dynamic-palette-updated": marks the colour table and invalidates. [main thread]
    virtual CError* onDynamicPaletteUpdated();
    // Event "gradient-timer": one step of the gradient animation; once switched off, resets the
    // position and drops the view's reason to hear the window's "render". [main thread]
    virtual CError* onGradientTimer();
    // Whether the view has anything to draw in this paint; derived views prepare image frames
    // and path fills here. true here. [main thread]
    virtual bool prepareDraw();
    // Draws the view into the tile's target, clipped to the tile's paint rectangle; nothing
    // here. [any thread]
    virtual void draw(CSectorMap::CTile* tile);
    // Draws the view straight into the tile's target at a view opacity below 0.99, when that
    // gives the very bytes that drawing into a copy of the target and blending the copy back at
    // that opacity would give, and returns true; false (nothing drawn) otherwise. It spares a
    // translucent view the copy and the blend of its whole rectangle. false here. [any thread]
    virtual bool drawAtOpacity(CSectorMap::CTile* tile, double opacity);
    // The looks to draw, from the state layer's record: the look on screen and, during a
    // cross-fade, the look fading in and its weight. Without a record, the plain look.
    // [main thread]
    virtual void getDrawLooks(CViewDrawLooks& looks);

    // --- Paint --------------------------------------------------------------------------------

    // The window layer's preparation, once per paint, on the main thread: selects and resolves
    // the colour states the view will draw in (the look on screen and, during a cross-fade, the
    // look fading in), keeps the looks' image ranges, marks the view drawn disabled when it or a
    // placement ancestor is disabled, then runs prepareDraw and keeps its result. [main thread]
    bool prepareForPaint();
    // Draws the view into one tile (translucency, cross-fade, debug overlay around draw).
    // [any thread]
    void render(CSectorMap::CTile* tile);
    bool hasDrawContent() const { return m_hasDrawContent; }   // [main thread]
    bool isDrawnDisabled() const { return m_isDrawnDisabled; } // [any thread]

    // --- Drawing toolkit ----------------------------------------------------------------------

    // Appends a zeroed entry (clipped by entry 0) and returns its index. [main thread]
    int32_t addDrawRect();
    // Entry index (2 and up) at a rectangle relative to the total rectangle. [main thread]
    void setDrawRect(int32_t index, double x, double y, double width, double height);
    // Entry index (2 and up) emptied. [main thread]
    void clearDrawRect(int32_t index);
    // fillDrawRect at a view opacity straight into the target, as drawAtOpacity asks: true when
    // the fill's own alpha is whole (so the copy would hold the fill colour and the blend back is
    // one blend of it), false (nothing drawn) otherwise. [any thread]
    bool fillDrawRectAtOpacity(CSectorMap::CTile* tile, int32_t index, const CColor* color,
                               int32_t colorIndex, double opacity);
    // Fills an entry (index 1: the tile's paint rectangle) at the effective draw opacity, with
    // the disabled colour when drawn disabled. [any thread]
    void fillDrawRect(CSectorMap::CTile* tile, int32_t index, const CColor* color, int32_t colorIndex);
    // XORs an entry clipped to the tile with 255, 255, 255, 64. [any thread]
    void invertDrawRect(CSectorMap::CTile* tile, int32_t index);
    // The entry's effective rectangle in tile pixels, within the paint rectangle; false when
    // empty. [any thread]
    static bool clipDrawRectToCanvas(const CViewDrawRect* rect, const CSectorMap::CTile* tile,
                                     CRasterRect& out);
    // The entry's opaque rectangle in tile pixels; false when it has none. [any thread]
    static bool getDrawRectInTile(const CViewDrawRect* rect, const CSectorMap::CTile* tile, CRasterRect& out);
    // Where a frame's first layer goes in an entry for the alignments (1 right or bottom, 0
    // centre, anything else left or top); nothing written without a usable frame. [main thread]
    void getAlignedImageCoords(int32_t frame, bool useRange, int32_t alignH, int32_t alignV, int32_t index,
                               int32_t& x, int32_t& y);
    // Prepares every layer of a frame for blitting (layer count 0 when nothing was prepared).
    // [main thread]
    void prepareImageSetFrame(CViewImageFrame& record, int32_t frame, bool useRange, int32_t mode,
                              const CColor* overrideColor, double opacity);
    // One layer: a record from the shared data's pool, set up at the effective draw opacity.
    // [main thread]
    void prepareImageLayer(CPreparedImage*& out, const CImageLayer* layer, const CColor* color,
                           bool disabledText, int32_t mode, double opacity);
    // Blits a prepared frame at a window position, optionally tiled. [any thread]
    void drawImageLayers(CSectorMap::CTile* tile, const CViewImageFrame& record, int32_t x, int32_t y,
                         int32_t index, bool tileH, bool tileV);
    // The colour and level of a frame's first layer (null and 0 without). [main thread]
    void getImageSetFrameColor(int32_t frame, bool useRange, CColor*& color, int32_t& level);
    // The size of a frame's first layer, at the total scale when scaled (0 and 0 without).
    // [main thread]
    void getImageSetFrameSize(int32_t frame, bool useRange, double& width, double& height, bool scaled);
    // Chooses the record's routine from the flags (thin, graph, filled) at the effective draw
    // opacity; the gradient routine takes the total rectangle's height and top. [main thread]
    void initPathFill(CPathFill& record, bool thin, bool graph, bool filled, uint8_t alphaGradient,
                      double topFactor, double kneeFactor, double kneePosition);
    // Runs the record's routine into the tile, clipped to the paint rectangle. [any thread]
    void fillPath(CSectorMap::CTile* tile, const CPathFill& record);
    // A horizontal or vertical line between two window points; any other is logged and not
    // drawn. Nothing below an alpha of 129. [any thread]
    void drawStraightLine(CSectorMap::CTile* tile, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                          const CColor* color, int32_t colorIndex, double coverage);
    // The colour of an index or slot in the colour state the tile is drawn in, from the table
    // prepared on the main thread. [any thread]
    CColor* drawColor(const CSectorMap::CTile* tile, int32_t index) const;
    CColor* drawSlotColor(const CSectorMap::CTile* tile, int32_t slot) const;
    // The pointer in window pixels, or relative to the clip or total rectangle; (-1, -1) and
    // false without a window. [main thread]
    bool getMousePos(double& x, double& y, bool relativeToClip, bool relative);
    // The window's pointer scale, 1.0 without a window or its native side. [main thread]
    double getPointerScale();
    // The native window of the view's window (CWindowRenderer::nativeWindow), or null.
    // [main thread]
    platform::CSurface* getNativeWindow();

    // --- Geometry and attributes ------------------------------------------------------------

    // Makes the view listen to its window's "render" with the handler. [main thread]
    void listenWindowRender(const CString& handlerName);
    // Writes the listing of a subtree to the log (target null: this view); a view type may put
    // its own description in front of the extra lines. [main thread]
    virtual CError* dump(CObject* target, int32_t depth, const CStringArray* extraLines);
    // Whole-pixel form of a rectangle: each edge to 1/128, then to an integer. [any thread]
    static void wholePixelRect(const CLayoutRect& rect, int32_t out[4]);

    // --- Error popup and small window services ------------------------------------------------

    // Takes the error's text (every line when the log writes to a file, else the first line),
    // destroys the error and shows the text in the error popup. False when error is null.
    // [main thread]
    bool showErrorResult(CError* error, const CString& title, bool copyShown);
    // Runs "popup-toggle" on this view with the error popup's parameters (the template of
    // "win-error-message-tag", the view's own or else its nearest ancestor's; replaced when open).
    // Never fails: an error is logged. [main thread]
    void showErrorMessage(const CString& message, const CString& title, bool copyShown);
    // The editor's input state; the view must have its window shared data. [main thread]
    CInputState& getInputState();
    // Moves the pointer to a point in window pixels: the window's origin is refreshed first
    // ("update-window-origin"), then "move-mouse-cursor" runs with actual-x + x / p and
    // actual-y + y / p (p the window's pixel scale). Errors are logged; nothing without a window.
    // [main thread]
    void moveMouseCursor(double x, double y);
    // The same with a point relative to the view's area. [main thread]
    void moveMouseCursorInView(double x, double y);
    // The counted hide (false) and show (true) of the cursor. [main thread]
    void showCursor(bool show);
    // The ".scroller-v.bar" view of a scrollable view, or null. [main thread]
    CView* findVScrollerBar();
    // A wheel event passed to the vertical scroller bar; nothing without one. [main thread]
    CError* forwardMouseWheel(CAttrMap& parameters);
    // Answers a window closer's "pre-close-window": "confirm-close-window" (confirm) or
    // "deny-close-window" to the closer named by "window-closer", with "queue-id" and this view as
    // "window"; posted through the event bridge, or run at once. Fails with the closer's
    // FindError when it cannot be found. [main thread]
    CError* answerCloseWindow(CAttrMap& parameters, bool confirm, bool posted);
    // The screen position of the view's window: the origin refreshed from an open native window,
    // else (0, 0). [main thread]
    void getWindowScreenPos(double& x, double& y);
    // "update-scroller" to the view's listeners. [main thread]
    CError* runUpdateScroller();
    // Whether the view's window has registered the pointer inside it; false without a window.
    // [main thread]
    bool isMouseInWindow();
    // "move-mouse-cursor" on the view's window with the screen point as it is; errors are
    // logged. [main thread]
    void moveMouseCursorScreen(double x, double y);
    // Where the window renderer keeps its native window handle; null without a window.
    // [main thread]
    platform::CSurface* const* getNativeWindowRef();
    // The root view of the top-level window (CWindowRenderer::getTopWindow); null without a
    // window. [main thread]
    CView* getTopRootView();

    // --- Popups and window events -------------------------------------------------------------

    // "popup-toggle": closes the view's open popup (local, or the non-local one of the tag) and
    // opens one from "popup-tag" below the view or at manual coordinates, named "popup-" and the
    // editor's next popup count. "ui:spectrum-editor" opens on behalf of the top-level window's
    // root view. [main thread]
    virtual CError* onPopupToggle(CAttrMap& parameters);
    // "popup-created": a local popup's window is remembered by the view; a non-local one by tag
    // in the top-level window's root view. [main thread]
    virtual CError* onPopupCreated(CAttrMap& parameters);
    // "popup-result": the view's commands, then the result passed to "popup-result-target", then
    // the view's window closes its popup. A result that comes back to a view it already passed
    // stops there with a log line. [main thread]
    virtual CError* onPopupResult(CAttrMap& parameters);
    // "popup-closed": nothing; button classes override it. [main thread]
    virtual CError* onPopupClosed();
    // "close-window" and "minimize-window" run on the view's window; nothing without one.
    // [main thread]
    virtual CError* onCloseWindow();
    virtual CError* onMinimizeWindow();
    // "pre-close-window": a plain view always lets its window close. [main thread]
    virtual CError* onPreCloseWindow(CAttrMap& parameters);
    // "drop-files": nothing; views that take files override it. [main thread]
    virtual CError* onDropFiles(CAttrMap& parameters);
    // "request-view-area-updates": from now on "view-area-update" on every rectangle change.
    // [main thread]
    virtual CError* onRequestViewAreaUpdates();
    // The local popup's window name (null: none), whether a local popup is open, and the
    // non-local popups by tag (kept in the top-level window's root view). [main thread]
    const CString* localPopupWindow() const { return m_localPopupWindow; }
    bool isPopupOpen() const { return m_isPopupOpen; }
    const CMap<CString, CString>& popupWindows() const { return m_popupWindows; }
    bool isViewAreaUpdateRequested() const { return m_isViewAreaUpdateRequested; }

    // --- Accessors ------------------------------------------------------------------------------

    // The window renderer named by the root view's "window", or null. [main thread]
    CWindowRenderer* getWindow();
    CWindowSharedData* windowSharedData() const { return m_windowSharedData; } // [main thread]
    CSectorMap* sectorMap() const { return m_sectorMap; }                      // [main thread]
    CViewColorTable* colorTable() const { return m_colorTable; }               // [main thread]
    bool isColorTableShared() const { return m_isColorTableShared; }           // [main thread]
    CView* parentView() const { return m_parentView; }                         // [main thread]
    CView* rootView() const { return m_rootView; }                             // [main thread]
    const CArray<CViewDrawRect*>& drawRects() const { return m_drawRects; }    // [main thread]
    bool isWindowDraggable() const { return m_isWindowDraggable; }             // [main thread]
    bool isAutoRatioX() const { return m_isAutoRatioX; }                       // [main thread]
    bool isAutoRatioY() const { return m_isAutoRatioY; }                       // [main thread]
    const CLayoutRect& appliedClipRect() const { return m_appliedClipRect; }   // [main thread]
    const CLayoutRect& appliedTotalRect() const { return m_appliedTotalRect; } // [main thread]
    CImageSet* imageSet() const { return m_imageSet; }                         // [main thread]
    bool isDebugArea() const { return m_isDebugArea; }                         // [main thread]
    bool isGradientAnimated() const { return m_isGradientAnimated; }           // [main thread]
    // The clip rectangle the sector map filed the view under (set by the map). [main thread]
    const CLayoutRect& sectorClipRect() const { return m_sectorClipRect; }
    void setSectorClipRect(const CLayoutRect& rect) { m_sectorClipRect = rect; }
    // Asks for "view-area-update" on every changed rectangle. [main thread]
    void setViewAreaUpdateRequested(bool on) { m_isViewAreaUpdateRequested = on; }

    // Tests: the allocations of the next inits that fail (a mask of EAllocFault). [main thread]
    static void setAllocFaultsForTest(uint32_t faults);

private:
    CError* initColorTable();
    int32_t shiftedFrame(int32_t frame, bool useRange);
    CError* dumpObject(CObject* target, int32_t depth, const CStringArray* extraLines);

    bool m_isDebugArea = false;
    CWindowSharedData* m_windowSharedData = nullptr;
    CSectorMap* m_sectorMap = nullptr;
    CArray<CViewDrawRect*> m_drawRects;
    CViewColorTable* m_colorTable = nullptr;
    double m_gradientStartTime = 0.0;
    CImageSet* m_imageSet = nullptr;
    bool m_isAutoRatioX = false;
    bool m_isAutoRatioY = false;
    bool m_isColorTableShared = false;
    bool m_isDrawnDisabled = false;
    bool m_isGradientAnimated = false;
    bool m_isPopupOpen = false;
    bool m_hasDrawContent = false;
    bool m_isViewAreaUpdateRequested = false;
    bool m_isWindowDraggable = false;
    CLayoutRect m_appliedClipRect;
    CLayoutRect m_appliedTotalRect;
    CLayoutRect m_sectorClipRect;
    // Prepared on the main thread for the render workers.
    int32_t m_drawFromState = 0;
    int32_t m_drawToState = 0;
    bool m_drawMorph = false;
    double m_drawProgress = 0.0;
    CString m_drawFromRange;
    CString m_drawToRange;
    CMap<CString, CString> m_popupWindows;
    CView* m_parentView = nullptr;
    CString* m_localPopupWindow = nullptr;
    CView* m_rootView = nullptr;
};

} // namespace kel
