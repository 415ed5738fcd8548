// The layout pass: placing the children of queued areas (edge, inline and overlay children),
// automatic compact sizes, and the rectangles handed to the owners.
#include "UI/Views/CViewAreaLayout.h"

#include "Core/Base/KelLog.h"
#include "Core/Base/KelMath.h"

#include <algorithm>
#include <cmath>

// Turns the child list of a queued area into postfix programs for the placement solver, then reads
// the solved values back as rectangles for the owners. A pass repeats cycles of three steps: lay
// out dirty areas, hand out changed rectangles, and ask owners to measure. Laying out one area
// shares the four programs in m_content as the space still free: edge children cut pieces off it,
// inline rows use what remains, and it is rebuilt before overlays are placed. Clipping runs later
// on numbers rather than programs and brings waiting ancestors up to date first, so a child is cut
// against current rectangles.
#define KEL_SOURCE "UI/CViewArea"

namespace kel {

namespace {

using V = CViewArea; // variable numbers

// Programs name variables by their index in the solver, not by the per-area numbers of EVariable,
// so each number passes through here before it enters a program.
inline int32_t var(const CViewArea* a, int32_t n) {
    return a->variableIndex(n);
}

// Relies on the codes from kFull (2) to kRight (6) being contiguous; a new placement code inserted
// between them would be treated as an edge child.
bool isEdge(int32_t code) {
    return code >= CViewArea::kFull && code <= CViewArea::kRight;
}
// Children in these modes add nothing to the parent's compact size. A percent size is taken from
// the space the parent offers, so counting it could make a compact parent depend on itself.
bool isLeftOutMode(int32_t mode) {
    return mode == CViewArea::kModeBalanced || mode == CViewArea::kModePercent;
}

// Cuts r down to the part shared with o. With r spanning x 0 to 100 and o spanning 80 to 200, left
// is 80 and width 20. Rectangles that merely touch give width 0 and count as disjoint; then only
// the size is zeroed and x and y keep their old values.
void intersect(CLayoutRect& r, const CLayoutRect& o) {
    if (r.isEmpty()) return;
    const double left = std::max(r.x, o.x);
    const double width = std::min(r.x + r.width, o.x + o.width) - left;
    if (width > 0) {
        const double top = std::max(r.y, o.y);
        const double height = std::min(r.y + r.height, o.y + o.height) - top;
        if (height > 0) {
            r = CLayoutRect{left, top, width, height};
            return;
        }
    }
    r.width = 0;
    r.height = 0;
}

bool rectDiffers(const CLayoutRect& a, const CLayoutRect& b) {
    return doublesDiffer(a.x, b.x) || doublesDiffer(a.y, b.y) || doublesDiffer(a.width, b.width) ||
           doublesDiffer(a.height, b.height);
}

// The axes of inline rows: rows run along x, columns ("is-inline-vertical") along y.
struct CInlineAxes {
    // Indexes into m_content, where 0 is x, 1 is y, 2 is width and 3 is height.
    int32_t startAlong, extentAlong, startAcross, extentAcross; // content program numbers
    int32_t sizeAlong, beforeAlong, afterAlong;                 // child variables
    int32_t sizeAcross, beforeAcross, afterAcross;
    int32_t posAlong, posAcross;
    // The slot variables of a placed child from which the next row's free space is derived.
    int32_t slotStartAcross, slotExtentAcross;
    // The first two index m_inlineAlign of the parent, the third indexes m_align of the child.
    int32_t rowAlign, blockAlign, childAlign; // 0 horizontal, 1 vertical alignment field
    int32_t modeAlong, modeAcross;            // 0 width mode, 1 height mode
};
constexpr CInlineAxes kRows = {.startAlong = 0,
                               .extentAlong = 2,
                               .startAcross = 1,
                               .extentAcross = 3,
                               .sizeAlong = V::kWidth,
                               .beforeAlong = V::kOuterLeft,
                               .afterAlong = V::kOuterRight,
                               .sizeAcross = V::kHeight,
                               .beforeAcross = V::kOuterTop,
                               .afterAcross = V::kOuterBottom,
                               .posAlong = V::kX,
                               .posAcross = V::kY,
                               .slotStartAcross = V::kSlotY,
                               .slotExtentAcross = V::kSlotHeight,
                               .rowAlign = 0,
                               .blockAlign = 1,
                               .childAlign = 1,
                               .modeAlong = 0,
                               .modeAcross = 1};
// The same table with the axes exchanged, so the row code below needs no branch for columns. A
// field added to one table needs its mirrored entry here.
constexpr CInlineAxes kColumns = {.startAlong = 1,
                                  .extentAlong = 3,
                                  .startAcross = 0,
                                  .extentAcross = 2,
                                  .sizeAlong = V::kHeight,
                                  .beforeAlong = V::kOuterTop,
                                  .afterAlong = V::kOuterBottom,
                                  .sizeAcross = V::kWidth,
                                  .beforeAcross = V::kOuterLeft,
                                  .afterAcross = V::kOuterRight,
                                  .posAlong = V::kY,
                                  .posAcross = V::kX,
                                  .slotStartAcross = V::kSlotX,
                                  .slotExtentAcross = V::kSlotWidth,
                                  .rowAlign = 1,
                                  .blockAlign = 0,
                                  .childAlign = 0,
                                  .modeAlong = 1,
                                  .modeAcross = 0};

// One axis of edge placement: 0 horizontal, 1 vertical; the near edge is left or top.
struct CEdgeAxis {
    int32_t pos, slotPos, slotSize, size, before, after; // child variables
    // The two codes that dock along this axis; a child with another edge code leaves this axis of
    // the free space untouched.
    int32_t nearCode, farCode;                           // placement codes
};
constexpr CEdgeAxis kEdgeAxes[2] = {
    {V::kX, V::kSlotX, V::kSlotWidth, V::kWidth, V::kOuterLeft, V::kOuterRight, CViewArea::kLeft,
     CViewArea::kRight},
    {V::kY, V::kSlotY, V::kSlotHeight, V::kHeight, V::kOuterTop, V::kOuterBottom, CViewArea::kTop,
     CViewArea::kBottom},
};

// size + border before + border after of a child, as size, border, add, border, add.
void appendTerm(CPlacementProgram& p, const CViewArea* c, int32_t size, int32_t before, int32_t after) {
    // Leaves exactly one value on the stack, the full footprint of the child: size 100 with
    // borders 5 and 10 gives 115. Callers count on that single value when they add an operator or
    // a count for kMaxOfN.
    p.v(var(c, size)).v(var(c, before)).op(Op::kAdd).v(var(c, after)).op(Op::kAdd);
}

// Hands a child its slot (x, y, width, height programs) and the space its percentages refer to.
void setSlot(CPlacementSolver& s, CViewArea* c, const CArray<int32_t>* slot,
             const CArray<int32_t>& availableWidth, const CArray<int32_t>& availableHeight) {
    // The slot is the space that was free when the child's turn came. The available size is passed
    // separately because a run of docked children shares one that is larger than the later slots.
    s.setProgram(var(c, V::kSlotX), slot[0]);
    s.setProgram(var(c, V::kSlotY), slot[1]);
    s.setProgram(var(c, V::kSlotWidth), slot[2]);
    s.setProgram(var(c, V::kSlotHeight), slot[3]);
    s.setProgram(var(c, V::kAvailableWidth), availableWidth);
    s.setProgram(var(c, V::kAvailableHeight), availableHeight);
}

} // namespace

// --- The pass -------------------------------------------------------------------------------

CError* CViewArea::update() {
    CError* error = CViewAreaLayout::updateViewAreas(this);
    if (error) error = chainError(error, KEL_LOC(KEL_SOURCE, __LINE__));
    return error;
}

CError* CViewAreaLayout::updateViewAreas(CViewArea* entry) {
    // The cycles run in a loop rather than by recursion, so a view whose measured size keeps
    // changing cannot hang the editor or exhaust the stack. An error still carries one location
    // line for every cycle that led to it, as the nested form gives; which step started a cycle
    // is remembered for that.
    enum : uint8_t { kStartedByUpdates = 1, kStartedByCompactSizes = 2, kStartedByRefusal = 3 };
    // Indexed by the cycle number, which starts at 1, hence the extra element. Entry 1 stays 0
    // because the caller started that cycle.
    uint8_t startedBy[CViewArea::kMaxLayoutCycles + 1] = {};
    CPlacementSolver& solver = entry->solver();
    CError* error = nullptr;
    int32_t cycle = 1;
    for (;;) {
        // Compared again at the end of the cycle to detect propagations refused during it.
        const uint64_t refusalsBefore = solver.stats().refusals;
        // Dirty step: from the last area queued to the first.
        if (solver.hasQueued(CPlacementSolver::kDirtyQueue)) {
            // The markers point into this local array, so that an area which leaves early can
            // empty its own entry. Each marker has to be reset before the block ends, or it would
            // point to a dead array.
            CArray<CViewArea*> batch = solver.detachQueue(CPlacementSolver::kDirtyQueue);
            for (int32_t i = 0; i < batch.count(); ++i)
                batch[i]->m_markers[CViewArea::kDirtyBatch] = {&batch, i};
            for (int32_t i = batch.count() - 1; i >= 0; --i) {
                CViewArea* area = batch[i];
                if (!area) continue;
                // The entry and the marker are cleared before the layout runs, so the area no
                // longer counts as waiting in this batch while its children are placed.
                batch[i] = nullptr;
                area->m_markers[CViewArea::kDirtyBatch].batch = nullptr;
                layoutArea(area);
            }
        }

        // Remembers why another cycle is needed; 0 means that nothing asked for one.
        uint8_t next = 0;
        // Area-update step: from the first area queued; updateArea takes each area out itself.
        if (solver.hasQueued(CPlacementSolver::kUpdateQueue)) {
            CArray<CViewArea*> batch = solver.detachQueue(CPlacementSolver::kUpdateQueue);
            for (int32_t i = 0; i < batch.count(); ++i)
                batch[i]->m_markers[CViewArea::kUpdateBatch] = {&batch, i};
            for (int32_t i = 0; i < batch.count(); ++i) {
                CViewArea* area = batch[i];
                // An entry is already empty when clipping an earlier area had to update this one
                // first.
                if (!area) continue;
                error = updateArea(area);
                if (!error) continue;
                error = chainError(error, KEL_LOC(KEL_SOURCE, __LINE__));
                // The areas not reached are queued again, so that the next pass brings their
                // rectangles up to date.
                for (int32_t k = i + 1; k < batch.count(); ++k) {
                    // The marker is reset before the area is queued again, since the batch it
                    // points into is about to go away. The failing area is not part of this loop;
                    // updateArea queues it itself when its clipping failed.
                    CViewArea* rest = batch[k];
                    if (!rest) continue;
                    rest->m_markers[CViewArea::kUpdateBatch].batch = nullptr;
                    solver.addAreaUpdate(rest);
                }
                break;
            }
            // New updates start the next cycle at once and postpone measuring, so owners measure
            // only after the rectangles have settled.
            if (!error && solver.hasQueued(CPlacementSolver::kUpdateQueue)) next = kStartedByUpdates;
        }

        // Compact-size step: from the last request to the first.
        if (!error && !next && solver.hasQueued(CPlacementSolver::kCompactQueue)) {
            CArray<CViewArea*> batch = solver.detachQueue(CPlacementSolver::kCompactQueue);
            for (int32_t i = 0; i < batch.count(); ++i)
                batch[i]->m_markers[CViewArea::kCompactBatch] = {&batch, i};
            for (int32_t i = batch.count() - 1; i >= 0; --i) {
                CViewArea* area = batch[i];
                if (!area) continue;
                batch[i] = nullptr;
                area->m_markers[CViewArea::kCompactBatch].batch = nullptr;
                if (area->owner()) error = area->owner()->updateCompactSize();
                if (!error) continue;
                error = chainError(error, KEL_LOC(KEL_SOURCE, __LINE__));
                // This batch runs downwards, so the requests not yet reached are those below i.
                for (int32_t k = 0; k < i; ++k) {
                    CViewArea* rest = batch[k];
                    if (!rest) continue;
                    rest->m_markers[CViewArea::kCompactBatch].batch = nullptr;
                    solver.addCompactSizeRequest(rest);
                }
                break;
            }
            // Measuring leads to another cycle even if no size changed; that cycle then finds the
            // queues empty and ends the pass.
            if (!error) next = kStartedByCompactSizes;
        }

        if (error) {
            // Walks from the failing cycle back to the second one. If updates started cycle 2 and
            // compact sizes started cycle 3, an error in cycle 3 gets the compact-size line first
            // and then the updates line. The three branches differ only in their source line, so
            // folding them into one would lose which step started the cycle.
            for (int32_t c = cycle; c >= 2; --c) {
                if (startedBy[c] == kStartedByUpdates)
                    error = chainError(
                        error, KEL_LOC(KEL_SOURCE, __LINE__)); // the cycle that new area updates started
                else if (startedBy[c] == kStartedByCompactSizes)
                    error = chainError(
                        error, KEL_LOC(KEL_SOURCE, __LINE__)); // the cycle that followed compact sizes
                else
                    error = chainError(
                        error, KEL_LOC(KEL_SOURCE, __LINE__)); // the cycle that a refused propagation started
            }
            return error;
        }
        // A propagation refused for its depth during this cycle queued an area for another
        // layout, which brings its stale chain up to date: that needs one more cycle.
        if (!next && solver.stats().refusals != refusalsBefore &&
            solver.hasQueued(CPlacementSolver::kDirtyQueue))
            next = kStartedByRefusal;
        if (!next) return nullptr;
        // Reaching the limit is reported in the log but returned as success. The check comes
        // before the increment, so cycle never exceeds 64 and startedBy is never indexed past its
        // end.
        if (cycle == CViewArea::kMaxLayoutCycles) {
            const CString name =
                entry->owner() ? CString::initNarrowCopy(entry->owner()->getName()) : CString();
            logLine("Layout of \"%s\" stopped after %i cycles; what is still queued waits for the next pass",
                    name.narrowData(), cycle);
            return nullptr;
        }
        ++cycle;
        startedBy[cycle] = next;
    }
}

// --- Laying out one area --------------------------------------------------------------------

void CViewAreaLayout::layoutArea(CViewArea* a) {
    // The order matters: rows come first because the compact sizes refer to their variables, and
    // old child programs are cleared before new ones are installed. Edge children go before inline
    // rows, which get only the space left over.
    CPlacementSolver& s = a->solver();
    buildInlineRows(a);
    if (a->m_autoCompact[0]) buildCompactSize(a, 0);
    if (a->m_autoCompact[1]) buildCompactSize(a, 1);
    int32_t placed = 0;
    for (CViewArea* c : a->m_children)
        if (c->m_effectiveVisible && c->m_placement >= CViewArea::kInline &&
            c->m_placement <= CViewArea::kRight)
            ++placed;
    // Counts visible inline, full and docked children; overlays, matching areas and scroller bars
    // take no space from the content and are left out.
    s.setValue(var(a, V::kPlacedChildCount), placed);
    buildContentRect(a, true);
    resetChildPlacements(a);
    placeEdgeChildren(a);
    placeInlineRows(a);
    // The edge and inline steps have used up the content programs, so they are built afresh.
    // Overlays get the whole content, inner borders included.
    buildContentRect(a, false);
    placeOverlayChildren(a);
}

void CViewAreaLayout::buildContentRect(CViewArea* a, bool withInner) {
    // Writes the four content programs, shifted and enlarged by scrolling. With x 10, width 220,
    // scroller width 20, ratio 0.5 and offset 0.25, the start is 10 - 0.25 * 200 / 0.5 = -90 and
    // the extent 200 / 0.5 = 400. Inner borders of 5 on both sides make that -85 and 390.
    // updateArea computes its total rectangle by the same rule, so both must change together.
    CPlacementSolver& s = a->solver();
    CPlacementProgram p(s);
    const bool scroll = a->m_scrollable;
    for (int32_t axis = 0; axis < 2; ++axis) {
        const int32_t pos = axis == 0 ? V::kX : V::kY;
        const int32_t size = axis == 0 ? V::kWidth : V::kHeight;
        const int32_t offset = axis == 0 ? V::kOffsetX : V::kOffsetY;
        const int32_t ratio = axis == 0 ? V::kRatioX : V::kRatioY;
        const int32_t scroller = axis == 0 ? V::kScrollerWidth : V::kScrollerHeight;
        const int32_t innerBefore = axis == 0 ? V::kInnerLeft : V::kInnerTop;
        const int32_t innerAfter = axis == 0 ? V::kInnerRight : V::kInnerBottom;
        // Start: x − (offset x × (width − scroller width)) / ratio x [+ inner left].
        p.clear();
        p.v(var(a, pos));
        // Offset, ratio and scroller variables exist only on scrollable areas, which have 31
        // variables instead of 25; other areas must not refer to them.
        if (scroll) {
            p.v(var(a, offset)).v(var(a, size)).v(var(a, scroller)).op(Op::kSubtract).op(Op::kMultiply);
            p.v(var(a, ratio)).op(Op::kDivide).op(Op::kSubtract);
        }
        if (withInner) p.v(var(a, innerBefore)).op(Op::kAdd);
        p.op(Op::kRound);
        a->m_content[axis] = p.words();
        // Extent: (width − scroller width) / ratio x [− inner left − inner right].
        p.clear();
        p.v(var(a, size));
        if (scroll) p.v(var(a, scroller)).op(Op::kSubtract).v(var(a, ratio)).op(Op::kDivide);
        if (withInner) p.v(var(a, innerBefore)).op(Op::kSubtract).v(var(a, innerAfter)).op(Op::kSubtract);
        p.op(Op::kRound);
        a->m_content[2 + axis] = p.words();
    }
}

void CViewAreaLayout::resetChildPlacements(CViewArea* a) {
    CPlacementSolver& s = a->solver();
    // Width and height are missing from this list on purpose: they belong to the child's own size
    // mode, not to its placement by the parent.
    static constexpr int32_t kPlaced[] = {
        V::kX,         V::kY,          V::kSlotX,          V::kSlotY,
        V::kSlotWidth, V::kSlotHeight, V::kAvailableWidth, V::kAvailableHeight};
    for (CViewArea* c : a->m_children) {
        for (int32_t n : kPlaced) s.clearProgram(var(c, n));
        // Hidden children are queued too, since their owners learn through the update that the
        // rectangle has become empty.
        s.addAreaUpdate(c);
    }
}

void CViewAreaLayout::placeEdgeChildren(CViewArea* a) {
    // Child order decides the result, because each docked child narrows the space for those after
    // it. In a content of x 0 and width 300, a left child of 50 leaves x 50 and width 250; a right
    // child of 40 then sits at 50 + (250 - 40) = 260 and leaves width 210.
    CPlacementSolver& s = a->solver();
    CArray<int32_t> runWidth = a->m_content[2];
    CArray<int32_t> runHeight = a->m_content[3];
    // Kind 0 matches neither kind of edge, so the first docked child always opens a run.
    int32_t runKind = 0, runWidthMode = 0, runHeightMode = 0;
    CPlacementProgram p(s);
    for (CViewArea* c : a->m_children) {
        const int32_t code = c->m_placement;
        if (!c->m_effectiveVisible || !isEdge(code)) continue;
        // Runs: children docked one after another on the same kind of edge with the same size
        // modes share one available size.
        if (code == CViewArea::kFull) {
            // A full child takes nothing from the content, but the space left at this point
            // becomes the available size for it and for a run that continues after it.
            runWidth = a->m_content[2];
            runHeight = a->m_content[3];
        } else {
            // Left and right share kind 1, top and bottom kind 2. Within a run of 300, two left
            // children of 50 percent each refer to 300 and get 150; without the run the second
            // would refer to the remaining 150 and get 75.
            const int32_t kind = code >= CViewArea::kLeft ? 1 : 2;
            if (kind != runKind || c->m_sizeMode[0] != runWidthMode || c->m_sizeMode[1] != runHeightMode) {
                runWidth = a->m_content[2];
                runHeight = a->m_content[3];
                runKind = kind;
                runWidthMode = c->m_sizeMode[0];
                runHeightMode = c->m_sizeMode[1];
            }
        }
        // Must come before the consumption below, while m_content still describes the space ahead
        // of this child.
        setSlot(s, c, a->m_content, runWidth, runHeight);

        // Consumption: the content programs refer to this child's slot, so their length does not
        // grow with the number of children.
        if (code != CViewArea::kFull) {
            for (int32_t axis = 0; axis < 2; ++axis) {
                const CEdgeAxis& e = kEdgeAxes[axis];
                p.clear();
                p.v(var(c, e.slotPos));
                // Only a child on the near edge moves the start; children on either edge shrink
                // the extent. On the axis the child is not docked along, the programs simply
                // repeat its slot.
                if (code == e.nearCode) {
                    appendTerm(p, c, e.size, e.before, e.after);
                    p.op(Op::kAdd);
                }
                a->m_content[axis] = p.words();
                p.clear();
                p.v(var(c, e.slotSize));
                if (code == e.nearCode || code == e.farCode) {
                    appendTerm(p, c, e.size, e.before, e.after);
                    p.op(Op::kSubtract);
                }
                a->m_content[2 + axis] = p.words();
            }
        }

        // Position: right and bottom children sit flush with the far edge, left and top ones
        // with the near edge; the others follow their alignment.
        for (int32_t axis = 0; axis < 2; ++axis) {
            const CEdgeAxis& e = kEdgeAxes[axis];
            p.clear();
            p.v(var(c, e.slotPos)).v(var(c, e.before)).op(Op::kAdd);
            // The footprint is rounded before it is subtracted. With slot start 50, slot size 250,
            // size 40 and borders 3 and 2, the position is 50 + 3 + (250 - 45) = 258; the child
            // ends at 298 and its far border at 300.
            if (code == e.farCode) {
                p.v(var(c, e.slotSize));
                appendTerm(p, c, e.size, e.before, e.after);
                p.op(Op::kRound).op(Op::kSubtract).op(Op::kAdd);
            } else if (code != e.nearCode) {
                // Full children and those docked on the other axis follow their alignment.
                const int32_t align = c->m_align[axis];
                // Alignment -1 needs no extra term because the near position is already on the
                // stack. Code 1 adds the whole free space and other codes half of it: a child of
                // 50 in a slot of 250 moves by 200 or by 100.
                if (align != -1) {
                    p.v(var(c, e.slotSize));
                    appendTerm(p, c, e.size, e.before, e.after);
                    p.op(Op::kSubtract);
                    if (align != 1) p.op(Op::kHalve);
                    p.op(Op::kAdd);
                }
            }
            p.op(Op::kRound);
            s.setProgram(var(c, e.pos), p.words());
        }
    }
}

void CViewAreaLayout::placeOverlayChildren(CViewArea* a) {
    // Overlay children take no space, so m_content is read here but not changed, and the order of
    // the children does not affect where they go.
    CPlacementSolver& s = a->solver();
    CViewArea* root = a->m_root;
    CPlacementProgram p(s);
    auto install = [&](CViewArea* c, int32_t n, CPlacementProgram& program) {
        s.setProgram(var(c, n), program.words());
    };
    for (CViewArea* c : a->m_children) {
        const int32_t code = c->m_placement;
        if (!c->m_effectiveVisible || code < CViewArea::kOverlay || code > CViewArea::kScrollerP) continue;
        if (code == CViewArea::kOverlay) {
            setSlot(s, c, a->m_content, a->m_content[2], a->m_content[3]);
        } else if (code == CViewArea::kWindowOverlay || code == CViewArea::kMatch) {
            static constexpr int32_t kSlot[] = {V::kSlotX, V::kSlotY, V::kSlotWidth, V::kSlotHeight};
            for (int32_t i = 0; i < 4; ++i) {
                p.clear();
                // Uses i as the variable number of the root, which works because x, y, width and
                // height are numbers 0 to 3, in the order of kSlot.
                p.v(var(root, i));
                install(c, kSlot[i], p);
            }
            p.clear();
            p.v(var(root, V::kWidth));
            install(c, V::kAvailableWidth, p);
            p.clear();
            p.v(var(root, V::kHeight));
            install(c, V::kAvailableHeight, p);
        } else {
            // Scroller bars sit in the parent's own rectangle, in the strips its scroller width
            // and height reserve outside the viewport.
            const bool scroll = a->m_scrollable;
            p.clear();
            p.v(var(a, V::kX));
            install(c, V::kSlotX, p);
            p.clear();
            p.v(var(a, V::kY));
            install(c, V::kSlotY, p);
            // Each bar stops short of the corner where the two strips meet. In a scrollable area
            // of 200 by 100 with strips of 10, the horizontal bar gets a slot 190 wide and the
            // vertical one a slot 90 high. kScrollerP keeps the full rectangle and is pushed to
            // the far end on both axes, which puts it in that corner.
            CPlacementProgram w(s), h(s);
            w.v(var(a, V::kWidth));
            if (code == CViewArea::kScrollerH && scroll) w.v(var(a, V::kScrollerWidth)).op(Op::kSubtract);
            h.v(var(a, V::kHeight));
            if (code == CViewArea::kScrollerV && scroll) h.v(var(a, V::kScrollerHeight)).op(Op::kSubtract);
            install(c, V::kSlotWidth, w);
            install(c, V::kSlotHeight, h);
            install(c, V::kAvailableWidth, w);
            install(c, V::kAvailableHeight, h);
        }

        if (code == CViewArea::kMatch) {
            CViewArea* t = c->m_match;
            if (!t) continue; // keeps the last x and y and its own width and height
            static constexpr int32_t kCopied[] = {V::kX, V::kY, V::kWidth, V::kHeight};
            // The programs refer to the target's variables instead of copying numbers, so the
            // child follows the target without another layout. They also replace the programs of
            // the child's own width and height.
            for (int32_t n : kCopied) {
                p.clear();
                p.v(var(t, n));
                install(c, n, p);
            }
            continue;
        }
        // Overlays sit inside their outer borders; a scroller bar flush with the far edge of the
        // axis it does not run along (the vertical bar on the right, the horizontal one at the bottom).
        for (int32_t axis = 0; axis < 2; ++axis) {
            const CEdgeAxis& e = kEdgeAxes[axis];
            // The bar that has to be pushed to the far edge of this axis: its position is slot
            // start plus slot size minus its own size. The other bar stays at the slot start.
            // Alignment is not consulted for overlays or bars.
            const int32_t bar = axis == 0 ? CViewArea::kScrollerV : CViewArea::kScrollerH;
            p.clear();
            p.v(var(c, e.slotPos));
            if (code == CViewArea::kOverlay || code == CViewArea::kWindowOverlay)
                p.v(var(c, e.before)).op(Op::kAdd);
            else if (code == bar || code == CViewArea::kScrollerP)
                p.v(var(c, e.slotSize)).op(Op::kAdd).v(var(c, e.size)).op(Op::kSubtract);
            install(c, e.pos, p);
        }
    }
}

// --- Inline rows ----------------------------------------------------------------------------

void CViewAreaLayout::buildInlineRows(CViewArea* a) {
    // Groups visible inline children into rows and makes new variables for each, so the previous
    // rows have to go first.
    a->clearInlineRows();
    bool newRow = true;
    int32_t first = -1, last = -1;
    for (int32_t i = 0; i < a->m_children.count(); ++i) {
        const CViewArea* c = a->m_children[i];
        const bool isInline = c->m_placement == CViewArea::kInline;
        // Tested before visibility, so a hidden child still breaks the row: A, a hidden B that
        // starts a new row, and C give two rows, A and C.
        if (isInline && c->m_newInlineRow) newRow = true;
        if (!c->m_effectiveVisible || !isInline) continue;
        if (newRow) {
            if (first >= 0) buildInlineRow(a, first, last);
            first = last = i;
            newRow = false;
        } else {
            // The range may enclose hidden children and children with other placements; code that
            // walks a row has to skip them again.
            last = i;
        }
    }
    if (first >= 0) buildInlineRow(a, first, last);
}

void CViewAreaLayout::buildInlineRow(CViewArea* a, int32_t first, int32_t last) {
    // Builds the four sums and maxima of one row. The compact pair leaves out children whose size
    // mode on that axis is balanced or percent; the plain pair counts all visible inline children
    // and serves the positioning.
    CPlacementSolver& s = a->solver();
    const CInlineAxes& ax = a->m_inlineVertical ? kColumns : kRows;
    CPlacementProgram length(s), thickness(s), compactLength(s), compactThickness(s);
    int32_t lengthTerms = 0, compactLengthTerms = 0, thicknessTerms = 0, compactThicknessTerms = 0;
    for (int32_t i = first; i <= last; ++i) {
        const CViewArea* c = a->m_children[i];
        if (!c->m_effectiveVisible || c->m_placement != CViewArea::kInline) continue;
        appendTerm(length, c, ax.sizeAlong, ax.beforeAlong, ax.afterAlong);
        // From the second term on, an addition follows each term, so the stack holds one running
        // sum rather than a growing list.
        if (lengthTerms++ > 0) length.op(Op::kAdd);
        if (!isLeftOutMode(c->m_sizeMode[ax.modeAlong])) {
            appendTerm(compactLength, c, ax.sizeAlong, ax.beforeAlong, ax.afterAlong);
            if (compactLengthTerms++ > 0) compactLength.op(Op::kAdd);
        }
        appendTerm(thickness, c, ax.sizeAcross, ax.beforeAcross, ax.afterAcross);
        ++thicknessTerms;
        if (!isLeftOutMode(c->m_sizeMode[ax.modeAcross])) {
            appendTerm(compactThickness, c, ax.sizeAcross, ax.beforeAcross, ax.afterAcross);
            ++compactThicknessTerms;
        }
    }
    // Here the terms stay on the stack and the count follows them: footprints 20, 35 and 25 with
    // the count 3 give 35. The count must match the number of terms pushed.
    thickness.k(thicknessTerms).op(Op::kMaxOfN);
    compactThickness.k(compactThicknessTerms).op(Op::kMaxOfN);

    CViewArea::CInlineRow row{};
    row.first = first;
    row.last = last;
    row.length = s.allocVariable(a, &row.values[0]);
    row.thickness = s.allocVariable(a, &row.values[1]);
    row.compactLength = s.allocVariable(a, &row.values[2]);
    row.compactThickness = s.allocVariable(a, &row.values[3]);
    a->m_rows.add(row);
    s.setProgram(row.length, length.words());
    s.setProgram(row.thickness, thickness.words());
    s.setProgram(row.compactLength, compactLength.words());
    s.setProgram(row.compactThickness, compactThickness.words());
}

void CViewAreaLayout::alignInlineRows(CViewArea* a) {
    const CInlineAxes& ax = a->m_inlineVertical ? kColumns : kRows;
    const int32_t b = a->m_inlineAlign[ax.blockAlign];
    // Nothing to shift: rows that start at the near edge already begin at the content start.
    if (b == -1) return;
    CPlacementProgram p(a->solver());
    // Shifts the block of rows by the space they leave free. With a height of 200 and rows of 40
    // and 60, centering moves the start by (200 - 100) / 2 = 50, and the far alignment moves it by
    // 100.
    p.assign(a->m_content[ax.startAcross]);
    p.append(a->m_content[ax.extentAcross]);
    for (const CViewArea::CInlineRow& row : a->m_rows) p.v(row.thickness).op(Op::kSubtract);
    if (b == 0) p.op(Op::kHalve).op(Op::kRound);
    p.op(Op::kAdd);
    a->m_content[ax.startAcross] = p.words();
}

void CViewAreaLayout::placeInlineRows(CViewArea* a) {
    CPlacementSolver& s = a->solver();
    const CInlineAxes& ax = a->m_inlineVertical ? kColumns : kRows;
    alignInlineRows(a);
    // Percentages of inline children refer to the space the edge children left, in every row.
    const CArray<int32_t> availableWidth = a->m_content[2];
    // These two are copies because the loop below rewrites the extent in m_content after each row.
    const CArray<int32_t> availableHeight = a->m_content[3];
    const int32_t rowAlign = a->m_inlineAlign[ax.rowAlign];
    CPlacementProgram cursor(s), p(s);
    for (int32_t r = 0; r < a->m_rows.count(); ++r) {
        const CViewArea::CInlineRow row = a->m_rows[r];
        // The cursor is the program for where the next child's outer border begins. A row 180 long
        // in a content 300 wide begins 60 in when centered and 120 in when aligned to the far
        // side.
        cursor.assign(a->m_content[ax.startAlong]);
        if (rowAlign == 0 || rowAlign == 1) {
            cursor.append(a->m_content[ax.extentAlong]).v(row.length).op(Op::kSubtract);
            if (rowAlign == 0) cursor.op(Op::kHalve);
            cursor.op(Op::kAdd);
        }
        const CViewArea* lastPlaced = nullptr;
        for (int32_t i = row.first; i <= row.last; ++i) {
            CViewArea* c = a->m_children[i];
            if (!c->m_effectiveVisible || c->m_placement != CViewArea::kInline) continue;
            setSlot(s, c, a->m_content, availableWidth, availableHeight);
            // The position is rounded and the cursor then continues from the child's position
            // variable, so later children follow the rounded value. With widths of 33.6 and no
            // borders, the second child is at 34 and the third at 34 + 33.6 = 67.6, rounded to 68.
            // It also keeps the programs short however many children the row has.
            p.assign(cursor.words()).v(var(c, ax.beforeAlong)).op(Op::kAdd).op(Op::kRound);
            s.setProgram(var(c, ax.posAlong), p.words());
            p.assign(a->m_content[ax.startAcross]).v(var(c, ax.beforeAcross)).op(Op::kAdd);
            // Aligns the child within the thickness of its row, not within the whole slot: a child
            // of 20 in a row of 40 moves by 10 when centered and by 20 at the far side.
            const int32_t g = c->m_align[ax.childAlign];
            if (g != -1) {
                p.v(row.thickness);
                appendTerm(p, c, ax.sizeAcross, ax.beforeAcross, ax.afterAcross);
                p.op(Op::kSubtract);
                if (g != 1) p.op(Op::kHalve);
                p.op(Op::kAdd);
            }
            p.op(Op::kRound);
            s.setProgram(var(c, ax.posAcross), p.words());
            cursor.clear();
            cursor.v(var(c, ax.posAlong))
                .v(var(c, ax.sizeAlong))
                .op(Op::kAdd)
                .v(var(c, ax.afterAlong))
                .op(Op::kAdd);
            lastPlaced = c;
        }
        // Children of a row share one slot, so the last one can stand for the row. The next row
        // starts one thickness further on and has that much less extent; referring to slot
        // variables keeps these programs from growing with the number of rows.
        if (lastPlaced) {
            p.clear();
            p.v(var(lastPlaced, ax.slotStartAcross)).v(row.thickness).op(Op::kAdd);
            a->m_content[ax.startAcross] = p.words();
            p.clear();
            p.v(var(lastPlaced, ax.slotExtentAcross)).v(row.thickness).op(Op::kSubtract);
            a->m_content[ax.extentAcross] = p.words();
        }
    }
}

// --- Automatic compact sizes ----------------------------------------------------------------

bool CViewAreaLayout::sumInlineRows(CViewArea* a, CPlacementProgram& p, int32_t selector) {
    // Leaves exactly one value in p in either case, 0 when there are no rows. The result tells the
    // caller whether rows exist, since a sum of 0 alone would not.
    p.clear();
    if (a->m_rows.isEmpty()) {
        p.k(0);
        return false;
    }
    for (int32_t r = 0; r < a->m_rows.count(); ++r) {
        const CViewArea::CInlineRow& row = a->m_rows[r];
        p.v(selector == 0 ? row.thickness : row.compactThickness);
        if (r > 0) p.op(Op::kAdd);
    }
    return true;
}

bool CViewAreaLayout::maxInlineRows(CViewArea* a, CPlacementProgram& p, int32_t selector) {
    p.clear();
    if (a->m_rows.isEmpty()) {
        p.k(0);
        return false;
    }
    // Pushes one length per row and lets the count that follows pick the longest; like the sum, it
    // leaves a single value.
    for (const CViewArea::CInlineRow& row : a->m_rows) p.v(selector == 0 ? row.length : row.compactLength);
    p.k(a->m_rows.count()).op(Op::kMaxOfN);
    return true;
}

void CViewAreaLayout::buildCompactSize(CViewArea* a, int32_t axis) {
    CPlacementSolver& s = a->solver();
    const int32_t target = var(a, axis == 0 ? V::kCompactWidth : V::kCompactHeight);
    // Without children the automatic size is a plain 0; a program left from earlier children must
    // not keep driving it.
    if (a->m_children.isEmpty()) {
        s.setValue(target, 0.0);
        return;
    }
    const int32_t size = axis == 0 ? V::kWidth : V::kHeight;
    const int32_t compact = axis == 0 ? V::kCompactWidth : V::kCompactHeight;
    const int32_t innerBefore = axis == 0 ? V::kInnerLeft : V::kInnerTop;
    const int32_t innerAfter = axis == 0 ? V::kInnerRight : V::kInnerBottom;
    const int32_t outerBefore = axis == 0 ? V::kOuterLeft : V::kOuterTop;
    const int32_t outerAfter = axis == 0 ? V::kOuterRight : V::kOuterBottom;
    // Along this axis the series sums up; across it the children are compared.
    const int32_t alongA = axis == 0 ? CViewArea::kLeft : CViewArea::kTop;
    const int32_t alongB = axis == 0 ? CViewArea::kRight : CViewArea::kBottom;
    const int32_t acrossA = axis == 0 ? CViewArea::kTop : CViewArea::kLeft;
    const int32_t acrossB = axis == 0 ? CViewArea::kBottom : CViewArea::kRight;

    CPlacementProgram p(s);
    // Rows run along x: their lengths compete for the width and their thicknesses add up in the
    // height; columns the other way round.
    const bool rowsAlong = (axis == 0) != a->m_inlineVertical;
    // Selector 1 picks the compact variants, which ignore children in balanced and percent modes.
    // In both cases p now holds one value, the starting value for the sum below.
    const bool hasRows = rowsAlong ? maxInlineRows(a, p, 1) : sumInlineRows(a, p, 1);

    // Without inline rows the last visible edge child closes the series and is added to the sum
    // even if it is docked on the other axis. For the width, left 100, right 50 and then top 300
    // give 0 + 100 + 50 + 300 = 450.
    const CViewArea* series = nullptr;
    if (!hasRows)
        for (const CViewArea* c : a->m_children)
            if (c->m_effectiveVisible && isEdge(c->m_placement)) series = c;

    auto appendChildTerm = [&](const CViewArea* c) {
        const int32_t mode = c->m_sizeMode[axis];
        // For these two modes the current size is replaced by the compact size. That size does not
        // contain the child's own inner borders, so they are added here.
        if (mode == CViewArea::kModeCompactPercent || mode == CViewArea::kModeFullSimple) {
            p.v(var(c, compact)).v(var(c, innerBefore)).op(Op::kAdd).v(var(c, innerAfter)).op(Op::kAdd);
        } else {
            p.v(var(c, size));
        }
        p.v(var(c, outerBefore)).op(Op::kAdd).v(var(c, outerAfter)).op(Op::kAdd);
    };
    for (const CViewArea* c : a->m_children) {
        if (!c->m_effectiveVisible || isLeftOutMode(c->m_sizeMode[axis])) continue;
        const int32_t code = c->m_placement;
        // Each term is added at once to the value already on the stack, so one value remains
        // whatever the number of children.
        if (code == CViewArea::kFull || code == alongA || code == alongB || c == series) {
            appendChildTerm(c);
            p.op(Op::kAdd);
        }
    }
    // Children docked across the axis are not summed but stay on the stack as rivals of the sum.
    // With left 100, top 300 and right 50, the sum is 150 and the single rival 300, so the result
    // is 300.
    int32_t separate = 0;
    for (const CViewArea* c : a->m_children) {
        if (!c->m_effectiveVisible || c == series || isLeftOutMode(c->m_sizeMode[axis])) continue;
        if (c->m_placement == acrossA || c->m_placement == acrossB) {
            appendChildTerm(c);
            ++separate;
        }
    }
    // The 1 stands for the sum itself; the count has to equal the number of values on the stack.
    p.k(1 + separate).op(Op::kMaxOfN);
    s.setProgram(target, p.words());
}

// --- Rectangles and clipping ----------------------------------------------------------------

CError* CViewAreaLayout::updateArea(CViewArea* a) {
    // Leaving the batch first keeps the area from being updated a second time, either by the loop
    // over the batch or by a descendant that finds its parent still waiting.
    a->leaveBatch(CViewArea::kUpdateBatch);
    CViewAreaUpdateHandler* owner = a->m_owner;
    if (!a->m_effectiveVisible) {
        // With the total rectangle emptied, an area shown again with a non-empty rectangle counts
        // as changed even at its old place, so its owner is told.
        a->m_total = CLayoutRect{};
        CError* error = owner ? owner->handleViewAreaUpdate(CLayoutRect{}, CLayoutRect{}) : nullptr;
        if (error) error = chainError(error, KEL_LOC(KEL_SOURCE, __LINE__));
        return error;
    }
    CLayoutRect v, t;
    // Clipping may first update a waiting ancestor, whose handler can change values this area has
    // already read. In that case a second round reads and clips everything again; otherwise the
    // first round is enough.
    for (int32_t round = 0; round < 2; ++round) {
        const double x = a->value(V::kX), y = a->value(V::kY);
        const double w = a->value(V::kWidth), h = a->value(V::kHeight);
        v = CLayoutRect{x, y, w, h};
        t = v;
        // For a scrollable area v is the viewport without the scroller strips and t the whole
        // scrolled content. A viewport 200 wide with ratio 0.5 and offset 0.25 gives a content 400
        // wide that starts 100 to the left of x.
        if (a->m_scrollable) {
            v.width = w - a->value(V::kScrollerWidth);
            v.height = h - a->value(V::kScrollerHeight);
            t.width = v.width / a->value(V::kRatioX);
            t.height = v.height / a->value(V::kRatioY);
            t.x = x - a->value(V::kOffsetX) * t.width;
            t.y = y - a->value(V::kOffsetY) * t.height;
        }
        // The spread enlarges the rectangles before clipping, so what reaches outside the area is
        // still cut by its ancestors. An empty viewport is not enlarged, because the spread alone
        // would make it visible.
        if (!v.isEmpty()) {
            const double scale = a->totalScale();
            const double bottom = roundAway(a->m_spread[0] * scale), left = roundAway(a->m_spread[1] * scale);
            const double right = roundAway(a->m_spread[2] * scale), top = roundAway(a->m_spread[3] * scale);
            auto grow = [&](CLayoutRect& r) {
                r.x -= left;
                r.y -= top;
                r.width += left + right;
                r.height += top + bottom;
            };
            grow(v);
            if (!t.isEmpty()) grow(t);
        }
        bool ancestorUpdated = false;
        CError* error = nullptr;
        // Level -1 clips by scrollable ancestors only, -2 by the root's clip rectangle only. Other
        // levels go through the parents, and a positive number skips that many of them.
        if (a->m_unclipLevel == -1)
            error = clipByScrollingAncestors(a, v, ancestorUpdated);
        else if (a->m_unclipLevel == -2)
            intersect(v, a->m_root->m_clip);
        else
            error = clipByAncestors(a, v, a->m_unclipLevel, ancestorUpdated);
        if (error) {
            // Nothing was stored for this area: it waits for the next pass.
            a->solver().addAreaUpdate(a);
            return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__));
        }
        if (!ancestorUpdated) break;
    }
    // An unchanged area ends here without a call to its owner and without a redraw;
    // m_unclipChanged forces both even when the rectangles are equal.
    if (!rectDiffers(v, a->m_clip) && !rectDiffers(t, a->m_total) && !a->m_unclipChanged) return nullptr;
    // Stored before the handler is called, so code that reads the rectangles of this area from
    // there already finds the new ones.
    a->m_clip = v;
    a->m_total = t;
    a->m_unclipChanged = false;
    CError* error = owner ? owner->handleViewAreaUpdate(t, v) : nullptr;
    if (error) return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__));
    // Reached only after the owner accepted the new rectangles; a failed handler leaves without
    // asking for a redraw.
    a->solver().addRedrawArea(a);
    return nullptr;
}

namespace {

// Clips r by the parent p of area a: p's total rectangle without its inner borders (overlay
// children may cover them) and p's clip rectangle; scroller bars reach into the strips outside
// the viewport of their scrollable parent.
void clipByParent(const CViewArea* a, const CViewArea* p, CLayoutRect& r) {
    // Reads the rectangles stored by the last update of p, so p has to be brought up to date
    // before the call; both callers do that.
    CLayoutRect inner = p->totalRect();
    if (a->placement() != CViewArea::kOverlay) {
        const double left = p->value(V::kInnerLeft), top = p->value(V::kInnerTop);
        inner.x += left;
        inner.y += top;
        inner.width -= left + p->value(V::kInnerRight);
        inner.height -= top + p->value(V::kInnerBottom);
    }
    CLayoutRect clip = p->clipRect();
    // A bar lies in the strips that the viewport excludes, so the clip is widened to the right and
    // at the bottom: a viewport 200 wide with a strip of 20 lets the bar reach 220. The inner
    // rectangle is not applied to it at all.
    if (a->isScroller() && p->isScrollable()) {
        clip.width += p->value(V::kScrollerWidth);
        clip.height += p->value(V::kScrollerHeight);
    } else {
        intersect(r, inner);
    }
    intersect(r, clip);
}

} // namespace

CError* CViewAreaLayout::clipByAncestors(CViewArea* a, CLayoutRect& r, int32_t level, bool& ancestorUpdated) {
    // A window overlay is not held by its parents. Since the recursion passes the parent on as the
    // area, the walk also ends here for descendants of a window overlay.
    if (a->m_placement == CViewArea::kWindowOverlay) {
        intersect(r, a->m_root->m_clip);
        return nullptr;
    }
    CViewArea* p = a->m_parent;
    if (!p) return nullptr;
    // A set marker means that the parent still waits in the running batch and its rectangles are
    // stale. Updating it here makes the order of the batch irrelevant, and the flag tells
    // updateArea to read its own values again.
    if (p->m_markers[CViewArea::kUpdateBatch].batch) {
        KEL_TRY(updateArea(p));
        ancestorUpdated = true;
    }
    // A hidden parent that would clip leaves nothing visible. While levels are still being
    // skipped, the rectangle is kept as it stands; either way the walk stops here.
    if (!p->m_effectiveVisible) {
        if (level <= 0) r = CLayoutRect{};
        return nullptr;
    }
    // The level drops by one per generation: with level 2 the parent and grandparent are skipped
    // and the next ancestor is the first to clip.
    if (level <= 0) clipByParent(a, p, r);
    KEL_TRY(clipByAncestors(p, r, level - 1, ancestorUpdated));
    return nullptr;
}

CError* CViewAreaLayout::clipByScrollingAncestors(CViewArea* a, CLayoutRect& r, bool& ancestorUpdated) {
    if (a->m_placement == CViewArea::kWindowOverlay) {
        intersect(r, a->m_root->m_clip);
        return nullptr;
    }
    CViewArea* p = a->m_parent;
    if (!p) return nullptr;
    // Parents that are not scrollable are updated as well, although they do not clip here.
    if (p->m_markers[CViewArea::kUpdateBatch].batch) {
        KEL_TRY(updateArea(p));
        ancestorUpdated = true;
    }
    // Unlike the walk by level, a hidden parent only ends this one and leaves the rectangle as it
    // was cut so far.
    if (!p->m_effectiveVisible) return nullptr;
    if (p->m_scrollable) clipByParent(a, p, r);
    KEL_TRY(clipByScrollingAncestors(p, r, ancestorUpdated));
    return nullptr;
}

} // namespace kel
