// The layout node of a view. Its sizes, borders, limits and scroll settings are variables of the
// window's placement solver: each setter installs a constant or a small postfix program, and the
// solver keeps every dependent value current, so a change of the window scale or of a size moves
// everything without another layout. The root area of a window creates the solver and the
// window's two scale variables. The layout pass (update) places the children, hands changed
// rectangles to the owners and lets owners measure their content.
//
// Automatic compact sizes follow the written rule on purpose, definitions are laid out against
// it: a top or bottom child is only compared with the sum of the left, right and full children,
// so a top child between a left and a right one is underestimated (left 100, top 300, right 50
// gives 300 where 400 would fit them all).
//
// A "match" area follows its target through a back-reference: when the target is destroyed the
// matcher loses it and behaves as one without a target (last x and y, its own size).
//
// Main thread only; no locks. Areas are destroyed children first.
#pragma once

#include "Core/Base/CArray.h"
#include "Core/Base/CCheckedObject.h"
#include "Core/Base/CError.h"
#include "UI/Views/CPlacementSolver.h"
#include "UI/Views/CViewAreaUpdateHandler.h"

#include <cstdint>

namespace kel {

class CViewArea : public CCheckedObject {
public:
    // Variable numbers of an area.
    enum EVariable : int32_t {
        kX = 0,
        kY = 1,
        kWidth = 2,
        kHeight = 3,
        kInnerBottom = 4,
        kInnerLeft = 5,
        kInnerRight = 6,
        kInnerTop = 7,
        kOuterBottom = 8,
        kOuterLeft = 9,
        kOuterRight = 10,
        kOuterTop = 11,
        kPlacedChildCount = 12,
        kCompactWidth = 13,
        kCompactHeight = 14,
        kMinWidth = 15,
        kMinHeight = 16,
        kMaxWidth = 17,
        kMaxHeight = 18,
        kSlotX = 19,
        kSlotY = 20,
        kSlotWidth = 21,
        kSlotHeight = 22,
        kAvailableWidth = 23,
        kAvailableHeight = 24,
        kOffsetX = 25,
        kOffsetY = 26,
        kRatioX = 27,
        kRatioY = 28,
        kScrollerWidth = 29,
        kScrollerHeight = 30,
    };
    static constexpr int32_t kPlainVariableCount = 25;
    static constexpr int32_t kScrollableVariableCount = 31;

    // Placement codes.
    enum EPlacement : int32_t {
        kPlacementNone = 0,
        kInline = 1,
        kFull = 2,
        kTop = 3,
        kBottom = 4,
        kLeft = 5,
        kRight = 6,
        kOverlay = 7,
        kWindowOverlay = 8,
        kMatch = 9,
        kScrollerH = 10,
        kScrollerV = 11,
        kScrollerP = 12,
    };
    // Width and height modes (min modes use 1, 2, 5 and 6; max modes 5 and 6).
    enum ESizeMode : int32_t {
        kModeNone = 0,
        kModeBalanced = 1,
        kModeCompact = 2,
        kModeCompactPercent = 3,
        kModeFullSimple = 4,
        kModeFixed = 5,
        kModePercent = 6,
    };
    // Cycles of one layout pass before it stops (a view whose measured size keeps changing).
    static constexpr int32_t kMaxLayoutCycles = 64;

    // One inline row (or column): its children's index range and four variables of this area:
    // length, thickness, compact length, compact thickness.
    struct CInlineRow {
        int32_t first;
        int32_t last;
        int32_t length;
        int32_t thickness;
        int32_t compactLength;
        int32_t compactThickness;
        double* values[4]; // the four values, read directly
    };

    // A child (parent given) or the root of a window (parent null, which creates the solver and
    // the scale variables). The owner receives area updates and compact-size requests; it may be
    // null in tools that only read values. [main thread]
    CViewArea(CViewAreaUpdateHandler* owner, CViewArea* parent, bool scrollable);
    // Leaves the running batches and the queues, queues the parent, frees the variables; the root
    // destroys the solver. Children must be destroyed first. Areas that match this one lose their
    // target. [main thread]
    ~CViewArea() override;
    CViewArea(const CViewArea&) = delete;
    CViewArea& operator=(const CViewArea&) = delete;

    // --- Setters of variables (pixels: already multiplied by the total scale; units: not) -----
    // [main thread] for all.

    void setInnerBorderBottom(double units) { setInnerBorder(kInnerBottom, units); }
    void setInnerBorderLeft(double units) { setInnerBorder(kInnerLeft, units); }
    void setInnerBorderRight(double units) { setInnerBorder(kInnerRight, units); }
    void setInnerBorderTop(double units) { setInnerBorder(kInnerTop, units); }
    void setOuterBorderBottom(double pixels) { setOuterBorder(kOuterBottom, pixels); }
    void setOuterBorderLeft(double pixels) { setOuterBorder(kOuterLeft, pixels); }
    void setOuterBorderRight(double pixels) { setOuterBorder(kOuterRight, pixels); }
    void setOuterBorderTop(double pixels) { setOuterBorder(kOuterTop, pixels); }
    // Fixes the compact size and switches the automatic compact size of the axis off.
    void setCompactWidth(double pixels) { setCompactSize(0, pixels); }
    void setCompactHeight(double pixels) { setCompactSize(1, pixels); }
    void setMinWidth(double pixels) { setMinFixed(0, pixels); }
    void setMinHeight(double pixels) { setMinFixed(1, pixels); }
    void setMinWidthPercent(double fraction) { setMinPercent(0, fraction); }
    void setMinHeightPercent(double fraction) { setMinPercent(1, fraction); }
    void setMinWidthBalanced() { setMinBalanced(0); }
    void setMinHeightBalanced() { setMinBalanced(1); }
    void setMinWidthCompact() { setMinCompact(0); }
    void setMinHeightCompact() { setMinCompact(1); }
    void setMaxWidth(double pixels) { setMaxFixed(0, pixels); }
    void setMaxHeight(double pixels) { setMaxFixed(1, pixels); }
    void setMaxWidthPercent(double fraction) { setMaxPercent(0, fraction); }
    void setMaxHeightPercent(double fraction) { setMaxPercent(1, fraction); }
    void setWidthBalanced() { setSizeBalanced(0); }
    void setHeightBalanced() { setSizeBalanced(1); }
    void setWidthCompact() { setSizeCompact(0); }
    void setHeightCompact() { setSizeCompact(1); }
    // The factor is not clamped; 1 (within the epsilon) rounds, any other factor does not.
    void setWidthCompactPercent(double factor) { setSizeCompactPercent(0, factor); }
    void setHeightCompactPercent(double factor) { setSizeCompactPercent(1, factor); }
    void setWidthFullSimple() { setSizeFullSimple(0); }
    void setHeightFullSimple() { setSizeFullSimple(1); }
    // On the root the clip rectangle takes the size at once, and the size snaps to whole
    // physical pixels.
    void setFixedWidth(double pixels) { setSizeFixed(0, pixels); }
    void setFixedHeight(double pixels) { setSizeFixed(1, pixels); }
    // The fraction is clamped to 0..1.
    void setWidthPercent(double fraction) { setSizePercent(0, fraction); }
    void setHeightPercent(double fraction) { setSizePercent(1, fraction); }
    // Scroll settings do nothing on an area that is not scrollable.
    void setOffsetX(double value);
    void setOffsetY(double value);
    void setRatioX(double value); // at least the min ratio
    void setRatioY(double value);
    void setScrollerWidth(double pixels);
    void setScrollerHeight(double pixels);
    // The window's total scale (visual times pixel scale) and pixel scale; called on the root.
    void setScaleVariables(double total, double pixel);

    // --- Setters of plain fields [main thread] ----------------------------------------------

    void setAlignmentH(int32_t code); // -1 left, 0 center, 1 right; a change queues the parent
    void setAlignmentV(int32_t code);
    void setInlineAlignmentH(int32_t code);
    void setInlineAlignmentV(int32_t code);
    void setInlineVertical(bool on);
    void setNewInlineRow(bool on);
    // Placement code; the root ignores it. A scroller code under a parent that is not scrollable
    // is logged and becomes inline.
    void setPlacement(int32_t code);
    // The area that placement "match" copies, or null. The link is cleared when that area is
    // destroyed; an area of another window is not taken.
    void setMatchArea(CViewArea* target);
    void setMinRatioX(double value); // kept within 0.0001..1
    void setMinRatioY(double value);
    void setSpreadBottom(double pixels) { setSpread(0, pixels); }
    void setSpreadLeft(double pixels) { setSpread(1, pixels); }
    void setSpreadRight(double pixels) { setSpread(2, pixels); }
    void setSpreadTop(double pixels) { setSpread(3, pixels); }
    void setOpaqueBorder(bool on, double left, double top, double right, double bottom);
    void setUnclipLevel(int32_t level);
    void setShown(bool shown); // the root ignores it
    // Queues the area's update so that its owner hears it at the next layout pass even when
    // its rectangles stay the same (a text view opens a requested edit box there).
    void requestOwnerUpdate();

    // --- Readers [main thread] --------------------------------------------------------------

    CLayoutRect getOpaqueRect(const CLayoutRect& rect) const;
    double getSpreadBottom() const { return m_spread[0] * totalScale(); }
    double getSpreadLeft() const { return m_spread[1] * totalScale(); }
    double getSpreadRight() const { return m_spread[2] * totalScale(); }
    double getSpreadTop() const { return m_spread[3] * totalScale(); }
    // Five log lines: compact size, clip rectangle, inner and outer borders, slot and available
    // size.
    void dumpPlacement(const CString& prefix) const;

    // Value of a variable of this area (31 numbers for a scrollable area, 25 otherwise).
    double value(int32_t variable) const { return *m_values[variable]; }
    int32_t variableIndex(int32_t variable) const { return m_vars[variable]; }
    int32_t totalScaleVariable() const { return m_scaleVars[0]; }
    int32_t pixelScaleVariable() const { return m_scaleVars[1]; }
    double totalScale() const { return *m_scaleValues[0]; }
    double pixelScale() const { return *m_scaleValues[1]; }
    // The window's scale record: pixel scale, 1 / pixel scale, total scale, 1 / total scale,
    // filled by the window layer.
    double* scaleRecord() const { return m_scaleRecord; }

    CPlacementSolver& solver() const { return *m_solver; }
    CViewArea* parent() const { return m_parent; }
    CViewArea* root() const { return m_root; }
    CViewAreaUpdateHandler* owner() const { return m_owner; }
    int32_t childCount() const { return m_children.count(); }
    CViewArea* child(int32_t i) const { return m_children[i]; }
    const CArray<CInlineRow>& inlineRows() const { return m_rows; }
    CViewArea* matchArea() const { return m_match; }

    int32_t placement() const { return m_placement; }
    int32_t widthMode() const { return m_sizeMode[0]; }
    int32_t heightMode() const { return m_sizeMode[1]; }
    int32_t minWidthMode() const { return m_minMode[0]; }
    int32_t minHeightMode() const { return m_minMode[1]; }
    int32_t maxWidthMode() const { return m_maxMode[0]; }
    int32_t maxHeightMode() const { return m_maxMode[1]; }
    int32_t alignmentH() const { return m_align[0]; }
    int32_t alignmentV() const { return m_align[1]; }
    int32_t inlineAlignmentH() const { return m_inlineAlign[0]; }
    int32_t inlineAlignmentV() const { return m_inlineAlign[1]; }
    bool isScrollable() const { return m_scrollable; }
    bool isScroller() const { return m_scroller; }
    bool isInlineVertical() const { return m_inlineVertical; }
    bool isNewInlineRow() const { return m_newInlineRow; }
    bool isAutoCompactWidth() const { return m_autoCompact[0]; }
    bool isAutoCompactHeight() const { return m_autoCompact[1]; }
    bool isOpaqueBorderOn() const { return m_opaqueOn; }
    bool isOwnVisible() const { return m_ownVisible; }
    bool isEffectivelyVisible() const { return m_effectiveVisible; }
    double minRatioX() const { return m_minRatio[0]; }
    double minRatioY() const { return m_minRatio[1]; }
    int32_t unclipLevel() const { return m_unclipLevel; }
    // The rectangles last handed to the owner.
    const CLayoutRect& totalRect() const { return m_total; }
    const CLayoutRect& clipRect() const { return m_clip; }

    // --- The layout pass --------------------------------------------------------------------

    // Works through the window's queues until nothing is left: lays out the dirty areas, hands
    // changed rectangles to their owners, lets owners measure their content, and starts another
    // cycle while work arrives. Stops after 64 cycles with a log line naming this area's view
    // (what is still queued waits for the next call). A handler's error ends the pass with a
    // location line per cycle that led to it; the areas of the failed batch that were not
    // reached stay queued for the next pass. Null is success. [main thread]
    CError* update();

private:
    friend class CPlacementSolver;
    friend class CViewAreaLayout;

    // Running batch of the layout pass, with the area's position in it.
    enum EBatch : int32_t { kDirtyBatch = 0, kCompactBatch = 1, kUpdateBatch = 2, kBatchCount = 3 };
    struct CBatchMarker {
        CArray<CViewArea*>* batch = nullptr;
        int32_t position = 0;
    };

    void setScaledConstant(int32_t variable, bool round, bool pixels, double x);
    void setInnerBorder(int32_t variable, double units);
    void setOuterBorder(int32_t variable, double pixels);
    void setCompactSize(int32_t axis, double pixels);
    void setMinFixed(int32_t axis, double pixels);
    void setMinPercent(int32_t axis, double fraction);
    void setMinBalanced(int32_t axis);
    void setMinCompact(int32_t axis);
    void setMaxFixed(int32_t axis, double pixels);
    void setMaxPercent(int32_t axis, double fraction);
    void setSizeBalanced(int32_t axis);
    void setSizeCompact(int32_t axis);
    void setSizeCompactPercent(int32_t axis, double factor);
    void setSizeFullSimple(int32_t axis);
    void setSizeFixed(int32_t axis, double pixels);
    void setSizePercent(int32_t axis, double fraction);
    void setSpread(int32_t side, double pixels);
    void updateEffectiveVisibility();
    void queueSelf();
    void queueParent();
    void clearInlineRows();
    void leaveBatch(int32_t kind);
    void install(int32_t variable, const CArray<int32_t>& program);

    CArray<CViewArea*> m_children;
    CArray<int32_t> m_content[4]; // content x, y, width, height programs
    CPlacementSolver* m_solver = nullptr;
    CLayoutRect m_clip;
    CArray<CInlineRow> m_rows;
    CViewArea* m_match = nullptr;
    CArray<CViewArea*> m_matchedBy; // areas whose match target this is
    int32_t m_maxMode[2] = {kModeFixed, kModeFixed};
    double m_minRatio[2] = {0.0001, 0.0001};
    int32_t m_minMode[2] = {0, 0};
    CViewAreaUpdateHandler* m_owner = nullptr;
    double m_opaque[4] = {0, 0, 0, 0}; // bottom, left, right, top (units)
    CViewArea* m_parent = nullptr;
    int32_t m_placement = kPlacementNone;
    CViewArea* m_root = nullptr;
    int32_t m_sizeMode[2] = {0, 0};
    double m_spread[4] = {0, 0, 0, 0}; // bottom, left, right, top (units)
    CLayoutRect m_total;
    int32_t m_unclipLevel = 0;
    int32_t m_vars[kScrollableVariableCount];
    double* m_values[kScrollableVariableCount];
    int32_t m_scaleVars[2] = {-1, -1};
    double* m_scaleValues[2] = {nullptr, nullptr};
    int32_t m_align[2] = {0, 0};
    int32_t m_inlineAlign[2] = {0, 0};
    bool m_scrollable = false;
    bool m_autoCompact[2] = {true, true};
    bool m_inlineVertical = false;
    bool m_newInlineRow = false;
    bool m_opaqueOn = false;
    bool m_scroller = false;
    bool m_unclipChanged = false;
    bool m_ownVisible = true;
    bool m_effectiveVisible = true;
    uint8_t m_queuedBits = 0; // one bit per solver queue holding this area
    CBatchMarker m_markers[kBatchCount];
    double* m_scaleRecord = nullptr;
};

} // namespace kel
