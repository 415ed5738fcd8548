// The first layer of every view: where the view goes and whether it is seen. It owns the view's
// layout area and reads the placement attributes into it (sizes, borders, alignments, placement
// codes, z-index), keeps the view's visibility, disabled flag and opacities, and collects the
// view's redraw requests for the window's next layout step. The window reaches the layout through
// updateLayout; the area reports back through the view's CViewAreaUpdateHandler part.
//
// Numbers never fail: a text that is no number gives the attribute's fallback, and a wrong border
// term is logged and the terms before it are kept (`halmira-tool ui lint` catches both in our
// definitions). Keywords that are wrong are errors and stop the building of the tree.
//
// Main thread only; no locks.
#pragma once

#include "Core/Base/CArray.h"
#include "Core/Objects/CObject.h"
#include "UI/Binding/CUIParamUpdateHandler.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CViewAreaUpdateHandler.h"

#include <cstdint>

namespace kel {

class CViewBasePlacement : public CObject, public CViewAreaUpdateHandler, public CUIParamDisableTarget {
public:
    // Both opacities and both effective opacities 1, everything else zero. [main thread]
    CViewBasePlacement();
    // Deletes the area and the dirty-rectangle storage. [main thread]
    ~CViewBasePlacement() override;

    // CObject's handlers, then the 32 placement attributes. A handler run before init (no area
    // yet) does nothing; the value stays stored. [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // Finds the parent and root views, creates the area, reads the attributes read once
    // (is-root-view, is-scrollable, unclip-level, is-decorative, is-dynamic, z-index) and the
    // effective opacities. [main thread]
    CError* init() override;

    // --- Virtual operations, in declaration order ----------------------------------------------

    // The fraction of the view's rectangle painted opaquely; 0 here. [main thread]
    virtual double getOpaqueCoverage();
    // Sets the flag; on a change runs "mouse-exit", invalidates the view and its subtree and runs
    // updateDisabledState. Every step runs even when one fails; the first error is returned.
    // [main thread]
    virtual CError* setDisabled(bool disabled);
    // setDisabled(byParams or the "is-disabled" attribute). [main thread]
    CError* setDisabledByParams(bool byParams) override;

    virtual CError* attrAlignmentH(CAttrValue& value);       // [main thread]
    virtual CError* attrAlignmentV(CAttrValue& value);       // [main thread]
    virtual CError* attrCompactWidth(CAttrValue& value);     // [main thread]
    virtual CError* attrCompactHeight(CAttrValue& value);    // [main thread]
    virtual CError* attrDrawOpacity(CAttrValue& value);      // [main thread]
    virtual CError* attrInlineAlignmentH(CAttrValue& value); // [main thread]
    virtual CError* attrInlineAlignmentV(CAttrValue& value); // [main thread]
    virtual CError* attrInnerBorder(CAttrValue& value);      // [main thread]
    virtual CError* attrIsDisabled(CAttrValue& value);       // [main thread]
    virtual CError* attrIsHidden(CAttrValue& value);         // [main thread]
    virtual CError* attrIsInlineVertical(CAttrValue& value); // [main thread]
    virtual CError* attrIsNewInlineRow(CAttrValue& value);   // [main thread]
    virtual CError* attrIsVisible(CAttrValue& value);        // [main thread]
    virtual CError* attrMaxWidth(CAttrValue& value);         // [main thread]
    virtual CError* attrMaxHeight(CAttrValue& value);        // [main thread]
    virtual CError* attrMinRatioX(CAttrValue& value);        // [main thread]
    virtual CError* attrMinRatioY(CAttrValue& value);        // [main thread]
    virtual CError* attrMinWidth(CAttrValue& value);         // [main thread]
    virtual CError* attrMinHeight(CAttrValue& value);        // [main thread]
    virtual CError* attrOffsetX(CAttrValue& value);          // [main thread]
    virtual CError* attrOffsetY(CAttrValue& value);          // [main thread]
    virtual CError* attrOpacity(CAttrValue& value);          // [main thread]
    virtual CError* attrOpaqueBorder(CAttrValue& value);     // [main thread]
    virtual CError* attrOuterBorder(CAttrValue& value);      // [main thread]
    virtual CError* attrPlacement(CAttrValue& value);        // [main thread]
    virtual CError* attrRatioX(CAttrValue& value);           // [main thread]
    virtual CError* attrRatioY(CAttrValue& value);           // [main thread]
    virtual CError* attrScrollerWidth(CAttrValue& value);    // [main thread]
    virtual CError* attrScrollerHeight(CAttrValue& value);   // [main thread]
    virtual CError* attrSpread(CAttrValue& value);           // [main thread]
    virtual CError* attrWidth(CAttrValue& value);            // [main thread]
    virtual CError* attrHeight(CAttrValue& value);           // [main thread]

    // Marks the window's tiles under the view for repainting (called on the root view).
    // [main thread]
    virtual void invalidateTiles(const CLayoutRect& rect, CViewBasePlacement* view) = 0;
    // After a visibility change: layout, then the hover. [main thread]
    virtual CError* refreshHover() = 0;
    // Tells every child view that the disabled state changed; the first error stops the walk.
    // [main thread]
    virtual CError* updateDisabledState();

    // --- Operations -------------------------------------------------------------------------

    // Asks for a full redraw at the next layout step; nothing while the view is being prepared
    // or its area is not effectively visible. Queued once per frame. [main thread]
    void invalidate();
    // Asks for a redraw of a rectangle relative to the area (pixels); nothing while the view is
    // being prepared, while a full redraw is pending or for an empty rectangle. [main thread]
    void invalidateRect(double x, double y, double width, double height);
    // invalidate on every child view, depth first. [main thread]
    void invalidateChildren();
    // Own opacity, not clamped; a change recomputes the subtree and invalidates. [main thread]
    void setOpacity(double value);
    void setDrawOpacity(double value); // [main thread]
    // Products of the own values up to the root, passed down while they change. [main thread]
    void updateEffectiveOpacity();
    void updateEffectiveDrawOpacity(); // [main thread]
    // Lays out everything pending in the view's window. [main thread]
    CError* updateLayout();

    // Border syntax: terms split at blanks; '*' adds, L T R B pick sides (none: all four), then a
    // number. An invalid character logs "Invalid border syntax: '<text>' (2)" and stops; the terms
    // before it count. With scale the values are multiplied by the window's total scale, with
    // round rounded half away from zero. Returns false for the invalid case. [main thread]
    static bool parseBorder(CViewBasePlacement* view, const CString& text, double& left, double& top,
                            double& right, double& bottom, bool round, bool scale);

    // --- Fields -------------------------------------------------------------------------------

    CViewArea* area() const { return m_area; }                                // [main thread]
    CViewBasePlacement* placementParent() const { return m_placementParent; } // [main thread]
    CViewBasePlacement* placementRoot() const { return m_placementRoot; }     // [main thread]
    int32_t zIndex() const { return m_zIndex; }                               // [main thread]
    double opacity() const { return m_opacity; }                              // [main thread]
    double effectiveOpacity() const { return m_effectiveOpacity; }            // [any thread]
    double drawOpacity() const { return m_drawOpacity; }                      // [main thread]
    double effectiveDrawOpacity() const { return m_effectiveDrawOpacity; }    // [any thread]
    bool isDisabled() const { return m_isDisabled; }                          // [main thread]
    bool isDecorative() const { return m_isDecorative; }                      // [main thread]
    bool isDynamic() const { return m_isDynamic; }                            // [main thread]
    bool isScrollable() const { return m_isScrollable; }                      // [main thread]
    bool isFullRedrawPending() const { return m_isFullRedrawPending; }        // [main thread]
    int32_t preparedPaint() const { return m_preparedPaint; }                 // [main thread]
    // The window layer: -1 while it prepares the view, then the paint number. [main thread]
    void setPreparedPaint(int32_t paint) { m_preparedPaint = paint; }
    // The rectangles asked for since the window's last layout step. [main thread]
    const CArray<CLayoutRect>& dirtyRects() const { return m_dirtyRects; }
    // The window's layout step, once it marked the tiles: no redraw pending. [main thread]
    void clearRedrawRequests() {
        m_isFullRedrawPending = false;
        m_dirtyRects.clear();
    }

private:
    CError* initZIndex();
    CError* setPlacementKeyword(const char* placement);
    CError* sizeSyntax(int32_t axis, CAttrValue& value);
    double totalScale() const;

    int32_t m_preparedPaint = 0;
    CArray<CLayoutRect> m_dirtyRects;
    double m_drawOpacity = 1.0;
    double m_effectiveDrawOpacity = 1.0;
    bool m_isDecorative = false;
    bool m_isDisabled = false;
    bool m_isDynamic = false;
    bool m_isFullRedrawPending = false;
    bool m_isScrollable = false;
    double m_opacity = 1.0;
    double m_effectiveOpacity = 1.0;
    CViewBasePlacement* m_placementParent = nullptr;
    CViewBasePlacement* m_placementRoot = nullptr;
    CViewArea* m_area = nullptr;
    int32_t m_zIndex = 0;
};

} // namespace kel
