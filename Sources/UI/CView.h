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
// Main thread only, except draw, which the paint's render workers run for different tiles.
#pragma once

#include "Core/Base/CArray.h"
#include "Core/Base/CMap.h"
#include "UI/CViewBase.h"

#include <cstdint>

namespace kel {

class CDynamicPalette;
class CImageSet;
class CSectorMap;
class CViewColorTable;
class CWindowRenderer;
class CWindowSharedData;

// A view's whole-pixel drawing rectangle: the rectangle the view itself asks for and the part of
// it that is left after clipping by the view's clip rectangle.
struct CViewDrawRect {
    int32_t own[4] = {0, 0, 0, 0};       // x, y, width, height
    int32_t effective[4] = {0, 0, 0, 0}; // clipped
    int32_t opaque[4] = {0, 0, 0, 0};    // opaque part (entry 1 only)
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

    // The control-event layer's handlers, then "color" and "dynamic-palette-updated".
    // [main thread]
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

    void invalidateTiles(const CLayoutRect& rect, CViewBasePlacement* view) override; // [main thread]
    CError* refreshHover() override;                                                  // [main thread]
    // The window clock of the window shared data, in seconds. [main thread]
    double getTime() override;
    // Keeps the rectangles; a root view tells its window "update-window-bounds". [main thread]
    CError* handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) override;

    // --- Own virtual operations -------------------------------------------------------------

    // Attribute "color": the prefix of the own colour table. [main thread]
    virtual CError* attrColor(CAttrValue& value);
    // Event "dynamic-palette-updated": marks the colour table and invalidates. [main thread]
    virtual CError* onDynamicPaletteUpdated();

    // --- Accessors ------------------------------------------------------------------------------

    // The window renderer named by the root view's "window", or null. [main thread]
    CWindowRenderer* getWindow();
    // Appends a draw rectangle and returns it. [main thread]
    CViewDrawRect* addDrawRect();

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

    // Tests: the allocations of the next inits that fail (a mask of EAllocFault). [main thread]
    static void setAllocFaultsForTest(uint32_t faults);

private:
    CError* initColorTable();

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
    CMap<CString, CString> m_popupWindows;
    CView* m_parentView = nullptr;
    CString* m_localPopupWindow = nullptr;
    CView* m_rootView = nullptr;
};

} // namespace kel
