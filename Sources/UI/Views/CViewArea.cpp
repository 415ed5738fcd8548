/*
 * Describes the size, limits and borders of one rectangle in a window's layout tree as small
 * postfix programs over solver variables, so that values follow scale and available space without
 * new setter calls. The root creates the solver, the scale record and the two scale variables; the
 * areas below it borrow them, so the root must be destroyed last. Size and limit setters append
 * terms to a program and hand it to the solver through install. Placement, alignment and matching
 * are plain fields instead: a change to how an area sits queues its parent, a change to how its
 * own content flows queues the area itself.
 */
#include "UI/Views/CViewArea.h"

#include "Core/Base/KelLog.h"
#include "Core/Base/KelMath.h"
#include "UI/Views/CViewAreaLayout.h"

#include <algorithm>

#include <cmath>

namespace kel {

namespace {

// Variables of one axis: 0 the width side, 1 the height side.
struct CAxisVars {
    int32_t size, outerBefore, outerAfter, innerBefore, innerAfter, compact, min, max, available, scroller;
};
// Lets one setter body serve both axes. The entries must stay in the field order of CAxisVars,
// because the initialisation is positional and a swapped pair would still compile.
constexpr CAxisVars kAxis[2] = {
    {CViewArea::kWidth, CViewArea::kOuterLeft, CViewArea::kOuterRight, CViewArea::kInnerLeft,
     CViewArea::kInnerRight, CViewArea::kCompactWidth, CViewArea::kMinWidth, CViewArea::kMaxWidth,
     CViewArea::kAvailableWidth, CViewArea::kScrollerWidth},
    {CViewArea::kHeight, CViewArea::kOuterTop, CViewArea::kOuterBottom, CViewArea::kInnerTop,
     CViewArea::kInnerBottom, CViewArea::kCompactHeight, CViewArea::kMinHeight, CViewArea::kMaxHeight,
     CViewArea::kAvailableHeight, CViewArea::kScrollerHeight},
};

// The tolerance is relative to x itself, so even a tiny finite value counts as non-zero. Zero
// fails the test, and so does NaN, because its comparison is false.
bool isNonZero(double x) {
    return std::fabs(x) > std::fabs(x) * kDoubleEpsilon;
}

// The terms the limit setters and the size modes share.

// A fraction (taken into 0...1) of the available space, less the outer borders.
void appendPercentTerm(CPlacementProgram& p, const CViewArea* area, const CAxisVars& a, double fraction) {
    // The borders come off after the multiplication, not before: 200 available at a fraction of
    // 0.5 with outer borders of 10 and 10 gives 200 * 0.5 - 10 - 10 = 80.
    const double f = std::max(0.0, std::min(fraction, 1.0));
    p.v(area->variableIndex(a.available)).k(f).op(Op::kMultiply).v(area->variableIndex(a.outerBefore));
    p.op(Op::kSubtract).v(area->variableIndex(a.outerAfter)).op(Op::kSubtract);
}

// An equal share of the available space among the parent's placed children, less the outer borders.
void appendBalancedTerm(CPlacementProgram& p, const CViewArea* area, const CViewArea* parent,
                        const CAxisVars& a) {
    const int32_t available = area->variableIndex(a.available);
    // Three operands go on the stack for the divide: the space, the child count, and the space
    // once more. With 300 available, 3 placed children and outer borders of 5 and 5 the term is
    // 300 / 3 - 5 - 5 = 90.
    p.v(available).v(parent->variableIndex(CViewArea::kPlacedChildCount)).v(available);
    p.op(Op::kSafeDivide).v(area->variableIndex(a.outerBefore)).op(Op::kSubtract);
    p.v(area->variableIndex(a.outerAfter)).op(Op::kSubtract);
}

// The compact size with the inner borders and, when scrollable, the scroller bar.
void appendCompactTerm(CPlacementProgram& p, const CViewArea* area, const CAxisVars& a, bool scrollable) {
    // Leaves exactly one value on the stack, as the other two terms do, so callers can append a
    // clamp directly. A compact size of 80 with inner borders of 4 and 6 gives 90, and a scroller
    // of 12 raises that to 102.
    p.v(area->variableIndex(a.compact)).v(area->variableIndex(a.innerBefore)).op(Op::kAdd);
    p.v(area->variableIndex(a.innerAfter)).op(Op::kAdd);
    if (scrollable) p.v(area->variableIndex(a.scroller)).op(Op::kAdd);
}

} // namespace

// --- Construction and destruction -----------------------------------------------------------

CViewArea::CViewArea(CViewAreaUpdateHandler* owner, CViewArea* parent, bool scrollable)
    : m_owner(owner), m_parent(parent), m_scrollable(scrollable) {
    // Covers the scrollable variables on a plain area too. Those are not allocated below and keep
    // index -1, which is why the scroller, offset and ratio setters test m_scrollable first.
    for (int32_t i = 0; i < kScrollableVariableCount; ++i) {
        m_vars[i] = -1;
        m_values[i] = nullptr;
    }
    // A child copies the solver, the scale record and the scale variables once, here, and owns
    // none of them. It also joins the parent's child list, which the destructor undoes.
    if (parent) {
        m_root = parent->m_root;
        m_scaleRecord = parent->m_scaleRecord;
        m_solver = parent->m_solver;
        for (int32_t s = 0; s < 2; ++s) {
            m_scaleVars[s] = m_root->m_scaleVars[s];
            m_scaleValues[s] = m_root->m_scaleValues[s];
        }
        parent->m_children.add(this);
        queueParent();
        m_scroller = parent->m_scroller;
        m_effectiveVisible = parent->m_effectiveVisible;
    } else {
        // Fixed for the root's whole life, since setPlacement returns at once without a parent.
        m_placement = kFull;
        m_root = this;
        m_scaleRecord = static_cast<double*>(CMemoryPool::alloc(4 * sizeof(double)));
        if (!m_scaleRecord) storageExhausted(4 * sizeof(double));
        for (int32_t i = 0; i < 4; ++i) m_scaleRecord[i] = 1.0;
        m_solver = new CPlacementSolver();
        // These two variables exist once per tree. Programs of all areas in it name them by index,
        // so setting them reaches the whole window.
        for (int32_t s = 0; s < 2; ++s) m_scaleVars[s] = m_solver->allocVariable(this, &m_scaleValues[s]);
        m_solver->setValue(m_scaleVars[0], 1.0);
        m_solver->setValue(m_scaleVars[1], 1.0);
    }
    // The destructor recomputes this same count to free the variables, so m_scrollable must not
    // change during the area's life.
    const int32_t count = scrollable ? kScrollableVariableCount : kPlainVariableCount;
    for (int32_t i = 0; i < count; ++i) m_vars[i] = m_solver->allocVariable(this, &m_values[i]);
    // A default limit large enough not to bind in normal use. Without it the clamp at the end of
    // the size programs would have no useful upper bound. The variables must be allocated before
    // this call.
    setScaledConstant(kMaxWidth, true, true, 999999);
    setScaledConstant(kMaxHeight, true, true, 999999);
    if (scrollable) {
        setRatioX(1);
        setRatioY(1);
    }
}

CViewArea::~CViewArea() {
    // Children go first; one still here would be left with a dangling parent.
    KEL_ASSERT(m_children.isEmpty());
    // The solver's batches hold raw pointers to areas, so the area has to leave them before its
    // memory goes.
    for (int32_t kind = 0; kind < kBatchCount; ++kind) leaveBatch(kind);
    m_solver->removeArea(this);
    // Matchers behave from now on as with a missing target; their parents lay them out again.
    for (CViewArea* matcher : m_matchedBy) {
        matcher->m_match = nullptr;
        matcher->queueParent();
    }
    if (m_match) {
        const int32_t at = m_match->m_matchedBy.indexOf(this);
        if (at >= 0) m_match->m_matchedBy.removeAt(at);
        m_match = nullptr;
    }
    if (m_parent) {
        const int32_t at = m_parent->m_children.indexOf(this);
        if (at >= 0) m_parent->m_children.removeAt(at);
        queueParent();
    }
    clearInlineRows();
    // Freed while the solver still exists; only after this may the root delete the solver.
    const int32_t count = m_scrollable ? kScrollableVariableCount : kPlainVariableCount;
    for (int32_t i = 0; i < count; ++i) m_solver->freeVariable(m_vars[i]);
    if (!m_parent) {
        delete m_solver;
        m_solver = nullptr;
        CMemoryPool::free(m_scaleRecord);
        m_scaleRecord = nullptr;
    }
}

// Empties the slot instead of removing it, because other areas remember their own positions in the
// same batch and a removal would shift them. Code that walks a batch must therefore expect null
// entries. The position is checked against this area first, so a slot that now holds something
// else is left alone.
void CViewArea::leaveBatch(int32_t kind) {
    CBatchMarker& marker = m_markers[kind];
    if (!marker.batch) return;
    CArray<CViewArea*>& batch = *marker.batch;
    if (marker.position >= 0 && marker.position < batch.count() && batch[marker.position] == this)
        batch[marker.position] = nullptr;
    marker.batch = nullptr;
}

// Each row owns four solver variables that nothing else here frees, so clearing m_rows without
// this loop would leak them.
void CViewArea::clearInlineRows() {
    for (const CInlineRow& row : m_rows) {
        m_solver->freeVariable(row.length);
        m_solver->freeVariable(row.thickness);
        m_solver->freeVariable(row.compactLength);
        m_solver->freeVariable(row.compactThickness);
    }
    m_rows.clear();
}

// --- Queueing -------------------------------------------------------------------------------

void CViewArea::queueSelf() {
    // The marker shows whether the area already waits in the dirty batch, so several setters in a
    // row queue it once.
    if (!m_markers[kDirtyBatch].batch) m_solver->addDirtyArea(this);
}

void CViewArea::queueParent() {
    if (m_parent) m_parent->queueSelf();
}

// The first argument is an index into this area's variables, while the words of the program
// already hold solver indices; the two must not be mixed.
void CViewArea::install(int32_t variable, const CArray<int32_t>& program) {
    m_solver->setProgram(m_vars[variable], program);
}

// --- Constant setters -----------------------------------------------------------------------

void CViewArea::setScaledConstant(int32_t variable, bool round, bool pixels, double x) {
    // Zero is zero at any scale, so a plain value is enough and no program is built.
    if (!isNonZero(x)) {
        m_solver->setValue(m_vars[variable], 0.0);
        return;
    }
    // Stored in units times the total scale, so the value follows every change of the scale.
    const double k = pixels ? x / totalScale() : x;
    // For example, 100 pixels at a total scale of 2 give k = 50. The program yields 50 * 2 = 100
    // now and 50 * 1.5 = 75 once the scale becomes 1.5.
    CPlacementProgram p(*m_solver);
    p.k(k).v(m_scaleVars[0]).op(Op::kMultiply);
    if (round) p.op(Op::kRound);
    install(variable, p.words());
}

void CViewArea::setInnerBorder(int32_t variable, double units) {
    setScaledConstant(variable, true, false, units);
}

// Takes pixels at the current scale: 6 pixels at 1.5 are kept as 4 units and grow to 8 pixels at a
// scale of 2.
void CViewArea::setOuterBorder(int32_t variable, double pixels) {
    setScaledConstant(variable, true, true, pixels);
}

// An explicit size ends the automatic compact size of this axis. Negative input counts as 0.
void CViewArea::setCompactSize(int32_t axis, double pixels) {
    m_autoCompact[axis] = false;
    setScaledConstant(kAxis[axis].compact, true, true, pixels > 0 ? pixels : 0.0);
}

void CViewArea::setMinFixed(int32_t axis, double pixels) {
    m_minMode[axis] = kModeFixed;
    setScaledConstant(kAxis[axis].min, true, true, pixels > 0 ? pixels : 0.0);
}

void CViewArea::setMaxFixed(int32_t axis, double pixels) {
    m_maxMode[axis] = kModeFixed;
    setScaledConstant(kAxis[axis].max, true, true, pixels > 0 ? pixels : 0.0);
}

void CViewArea::setScrollerWidth(double pixels) {
    if (m_scrollable) setScaledConstant(kScrollerWidth, true, true, pixels);
}

void CViewArea::setScrollerHeight(double pixels) {
    if (m_scrollable) setScaledConstant(kScrollerHeight, true, true, pixels);
}

void CViewArea::setOffsetX(double value) {
    if (m_scrollable) m_solver->setValue(m_vars[kOffsetX], value);
}

void CViewArea::setOffsetY(double value) {
    if (m_scrollable) m_solver->setValue(m_vars[kOffsetY], value);
}

// The lower bound is applied only when a ratio is set, so setMinRatioX has to run before the ratio
// it should limit. The same holds for the vertical pair.
void CViewArea::setRatioX(double value) {
    if (m_scrollable) m_solver->setValue(m_vars[kRatioX], value > m_minRatio[0] ? value : m_minRatio[0]);
}

void CViewArea::setRatioY(double value) {
    if (m_scrollable) m_solver->setValue(m_vars[kRatioY], value > m_minRatio[1] ? value : m_minRatio[1]);
}

// Raises the unclip flag although the level stays the same, then puts the area in line for an
// update of its owner.
void CViewArea::requestOwnerUpdate() {
    m_unclipChanged = true;
    solver().addAreaUpdate(this);
}

// Writes only the two solver variables; the scale record is not touched here. Any area of the tree
// can be used for the call, as all hold the root's indices.
void CViewArea::setScaleVariables(double total, double pixel) {
    m_solver->setValue(m_scaleVars[0], total);
    m_solver->setValue(m_scaleVars[1], pixel);
}

// --- Limits ---------------------------------------------------------------------------------

void CViewArea::setMinPercent(int32_t axis, double fraction) {
    const CAxisVars& a = kAxis[axis];
    m_minMode[axis] = kModePercent;
    CPlacementProgram p(*m_solver);
    appendPercentTerm(p, this, a, fraction);
    install(a.min, p.words());
}

void CViewArea::setMaxPercent(int32_t axis, double fraction) {
    const CAxisVars& a = kAxis[axis];
    m_maxMode[axis] = kModePercent;
    CPlacementProgram p(*m_solver);
    appendPercentTerm(p, this, a, fraction);
    install(a.max, p.words());
}

void CViewArea::setMinBalanced(int32_t axis) {
    const CAxisVars& a = kAxis[axis];
    m_minMode[axis] = kModeBalanced;
    CPlacementProgram p(*m_solver);
    // Without a parent there is no child count to divide by, so no term is appended.
    if (m_parent) appendBalancedTerm(p, this, m_parent, a);
    install(a.min, p.words()); // the root's program becomes empty: the value stays
}

void CViewArea::setMinCompact(int32_t axis) {
    const CAxisVars& a = kAxis[axis];
    m_minMode[axis] = kModeCompact;
    CPlacementProgram p(*m_solver);
    appendCompactTerm(p, this, a, m_scrollable);
    install(a.min, p.words());
}

// --- Width and height modes -----------------------------------------------------------------

void CViewArea::setSizeBalanced(int32_t axis) {
    const CAxisVars& a = kAxis[axis];
    m_sizeMode[axis] = kModeBalanced;
    CPlacementProgram p(*m_solver);
    if (m_parent) {
        appendBalancedTerm(p, this, m_parent, a);
    } else {
        // The root shares space with nobody: its term is 0, which the clamp below then raises to
        // the minimum.
        p.k(0);
    }
    // The clamp takes the value, the minimum and the maximum, in that order, so the limits are
    // pushed after the term.
    p.v(m_vars[a.min]).v(m_vars[a.max]).op(Op::kClamp).op(Op::kRound);
    install(a.size, p.words());
}

void CViewArea::setSizeCompact(int32_t axis) {
    const CAxisVars& a = kAxis[axis];
    m_sizeMode[axis] = kModeCompact;
    CPlacementProgram p(*m_solver);
    appendCompactTerm(p, this, a, m_scrollable);
    p.v(m_vars[a.min]).v(m_vars[a.max]).op(Op::kClamp).op(Op::kRound);
    if (!m_parent) { // the root snaps to whole physical pixels
        // Divides by the pixel scale, rounds and multiplies back. With a size of 100 and a pixel
        // scale of 3 this is 33.33, then 33, then 99.
        p.v(m_scaleVars[1]).op(Op::kDivide).op(Op::kRound).v(m_scaleVars[1]).op(Op::kMultiply).op(Op::kRound);
    }
    install(a.size, p.words());
}

void CViewArea::setSizeCompactPercent(int32_t axis, double factor) {
    const CAxisVars& a = kAxis[axis];
    m_sizeMode[axis] = kModeCompactPercent;
    CPlacementProgram p(*m_solver);
    // The root has no parent whose compact size it could take: that term counts as 0.
    if (m_parent)
        p.v(m_parent->m_vars[a.compact]);
    else
        p.k(0);
    // Takes the larger of the parent's compact size and the space left inside the outer borders.
    // With a compact size of 300, 280 available and borders of 10 and 10 that is max(300, 260) =
    // 300, and a factor of 0.5 makes it 150 before the limits.
    p.v(m_vars[a.available]).v(m_vars[a.outerBefore]).op(Op::kSubtract).v(m_vars[a.outerAfter]);
    p.op(Op::kSubtract).op(Op::kMax);
    // Compares with a tolerance, so a factor that misses 1 only by floating-point error is treated
    // as 1 and needs no multiplication.
    if (std::fabs(factor - 1) > std::fabs(factor) * kDoubleEpsilon + kDoubleEpsilon) {
        p.k(factor).op(Op::kMultiply).v(m_vars[a.min]).v(m_vars[a.max]).op(Op::kClamp);
    } else {
        p.v(m_vars[a.min]).v(m_vars[a.max]).op(Op::kClamp).op(Op::kRound);
    }
    install(a.size, p.words());
}

void CViewArea::setSizeFullSimple(int32_t axis) {
    const CAxisVars& a = kAxis[axis];
    m_sizeMode[axis] = kModeFullSimple;
    CPlacementProgram p(*m_solver);
    // In a plain area with 200 available and outer borders of 10 and 10 this gives 180 before the
    // limits.
    p.v(m_vars[a.available]).v(m_vars[a.outerBefore]).op(Op::kSubtract).v(m_vars[a.outerAfter]);
    p.op(Op::kSubtract);
    if (m_scrollable) p.v(m_vars[a.scroller]).op(Op::kAdd);
    p.v(m_vars[a.min]).v(m_vars[a.max]).op(Op::kClamp).op(Op::kRound);
    install(a.size, p.words());
}

void CViewArea::setSizeFixed(int32_t axis, double pixels) {
    const CAxisVars& a = kAxis[axis];
    m_sizeMode[axis] = kModeFixed;
    // The root has no parent to give it a clip rectangle, so its extent is written here directly,
    // as passed in. The size variable below additionally goes through the limits and the snap to
    // physical pixels.
    if (!m_parent) {
        if (axis == 0)
            m_clip.width = pixels;
        else
            m_clip.height = pixels;
    }
    CPlacementProgram p(*m_solver);
    p.k((pixels > 0 ? pixels : 0.0) / totalScale()).v(m_scaleVars[0]).op(Op::kMultiply);
    p.v(m_vars[a.min]).v(m_vars[a.max]).op(Op::kClamp).op(Op::kRound);
    if (!m_parent) {
        p.v(m_scaleVars[1]).op(Op::kDivide).op(Op::kRound).v(m_scaleVars[1]).op(Op::kMultiply).op(Op::kRound);
    }
    install(a.size, p.words());
}

void CViewArea::setSizePercent(int32_t axis, double fraction) {
    const CAxisVars& a = kAxis[axis];
    m_sizeMode[axis] = kModePercent;
    // Values outside the range are pulled in, so 1.5 acts as 1 and -0.2 as 0.
    const double f = std::max(0.0, std::min(fraction, 1.0));
    CPlacementProgram p(*m_solver);
    p.v(m_vars[a.available]);
    if (std::fabs(f - 1) > std::fabs(f) * kDoubleEpsilon + kDoubleEpsilon) p.k(f).op(Op::kMultiply);
    // Because the borders are subtracted after the fraction, two areas of 0.5 in the same 200 with
    // borders of 10 and 10 get 80 each, and with their borders they fill the 200 exactly.
    p.v(m_vars[a.outerBefore]).op(Op::kSubtract).v(m_vars[a.outerAfter]).op(Op::kSubtract);
    p.v(m_vars[a.min]).v(m_vars[a.max]).op(Op::kClamp).op(Op::kRound);
    install(a.size, p.words());
}

// --- Plain fields ---------------------------------------------------------------------------

void CViewArea::setAlignmentH(int32_t code) {
    // An unchanged code returns early and spares the parent a new layout.
    if (code == m_align[0]) return;
    m_align[0] = code;
    queueParent();
}

void CViewArea::setAlignmentV(int32_t code) {
    if (code == m_align[1]) return;
    m_align[1] = code;
    queueParent();
}

void CViewArea::setInlineAlignmentH(int32_t code) {
    // Concerns the rows inside this area, so the area itself is laid out again, not its parent.
    m_inlineAlign[0] = code;
    queueSelf();
}

void CViewArea::setInlineAlignmentV(int32_t code) {
    m_inlineAlign[1] = code;
    queueSelf();
}

void CViewArea::setInlineVertical(bool on) {
    m_inlineVertical = on;
    queueSelf();
}

void CViewArea::setNewInlineRow(bool on) {
    // Rows belong to the parent's layout, hence the parent is queued.
    m_newInlineRow = on;
    queueParent();
}

void CViewArea::setPlacement(int32_t code) {
    if (!m_parent) return;
    m_placement = code;
    // Relies on the scroller codes being consecutive, from kScrollerH to kScrollerP. Children copy
    // m_scroller only in their constructor, so the placement should be set before children are
    // made.
    if (code >= kScrollerH && code <= kScrollerP) {
        m_scroller = true;
        // A scroller placement needs the parent's scroll variables, which a plain parent does not
        // have; the area falls back to inline placement after the log line.
        if (!m_parent->m_scrollable) {
            logLine("Invalid placement %i, parent view does not support scrolling", code);
            m_placement = kInline;
        }
    } else if (code == kFull) {
        m_autoCompact[0] = false;
    }
    queueParent();
}

void CViewArea::setMatchArea(CViewArea* target) {
    // Programs name variables by index in this window's solver: an area of another window
    // cannot be copied.
    if (target && target->m_solver != m_solver) target = nullptr;
    if (target == m_match) return;
    // The link is kept on both sides. The old target must forget this area, or its destructor
    // would later clear a match that no longer points to it.
    if (m_match) {
        const int32_t at = m_match->m_matchedBy.indexOf(this);
        if (at >= 0) m_match->m_matchedBy.removeAt(at);
    }
    m_match = target;
    if (target) target->m_matchedBy.add(this);
    queueParent();
}

void CViewArea::setMinRatioX(double value) {
    // Keeps the result within 0.0001 to 1, never 0: an input of 0 becomes 0.0001 and an input of 3
    // becomes 1.
    m_minRatio[0] = std::max(std::max(0.0, std::min(value, 1.0)), 0.0001);
}

void CViewArea::setMinRatioY(double value) {
    m_minRatio[1] = std::max(std::max(0.0, std::min(value, 1.0)), 0.0001);
}

void CViewArea::setSpread(int32_t side, double pixels) {
    // Kept in units, so 6 pixels at a total scale of 1.5 are stored as 4. Only an area update is
    // asked for; no parent is queued.
    m_spread[side] = pixels / totalScale();
    m_solver->addAreaUpdate(this);
}

void CViewArea::setOpaqueBorder(bool on, double left, double top, double right, double bottom) {
    m_opaqueOn = on;
    // The storage order is bottom, left, right, top, unlike the parameter order. getOpaqueRect
    // reads the same positions, so both must change together.
    m_opaque[0] = bottom;
    m_opaque[1] = left;
    m_opaque[2] = right;
    m_opaque[3] = top;
}

void CViewArea::setUnclipLevel(int32_t level) {
    m_unclipLevel = level;
    m_unclipChanged = true;
    m_solver->addAreaUpdate(this);
}

void CViewArea::setShown(bool shown) {
    // The root cannot be hidden. The test also protects updateEffectiveVisibility, which reads the
    // parent without checking it.
    if (!m_parent) return;
    m_ownVisible = shown;
    updateEffectiveVisibility();
}

void CViewArea::updateEffectiveVisibility() {
    // An area shows only when its whole chain of ancestors does. Its own flag survives a hidden
    // parent, so showing the parent again restores the former state.
    const bool effective = m_parent->m_effectiveVisible ? m_ownVisible : false;
    // The children's result depends on this one alone, so an unchanged value ends the walk down
    // the subtree.
    if (effective == m_effectiveVisible) return;
    m_effectiveVisible = effective;
    for (CViewArea* child : m_children) child->updateEffectiveVisibility();
    queueParent();
}

// --- Readers --------------------------------------------------------------------------------

CLayoutRect CViewArea::getOpaqueRect(const CLayoutRect& r) const {
    // The borders are in units and scale here. A rectangle at x 0 with width 100, left 4, right 6
    // and a scale of 2 gives x 8 and width 80. m_opaqueOn is not consulted, so that test belongs
    // to the caller.
    const double s = totalScale();
    return CLayoutRect{r.x + m_opaque[1] * s, r.y + m_opaque[3] * s,
                       r.width - (m_opaque[1] + m_opaque[2]) * s, r.height - (m_opaque[3] + m_opaque[0]) * s};
}

void CViewArea::dumpPlacement(const CString& prefix) const {
    // The narrow copy must stay alive for the whole method, because p points into it.
    const CString narrow = CString::initNarrowCopy(prefix);
    const char* p = narrow.narrowData();
    logLine("%s* COMPACT-SIZE: %.1f %.1f (AUTO %i %i)", p, value(kCompactWidth), value(kCompactHeight),
            int(m_autoCompact[0]), int(m_autoCompact[1]));
    logLine("%s* CLIP-AREA: %.1f %.1f %.1f %.1f", p, m_clip.x, m_clip.y, m_clip.width, m_clip.height);
    // Borders are listed as top, right, bottom, left, here and in the outer line.
    logLine("%s* INNER-BORDER: %.1f %.1f %.1f %.1f", p, value(kInnerTop), value(kInnerRight),
            value(kInnerBottom), value(kInnerLeft));
    logLine("%s* OUTER-BORDER: %.1f %.1f %.1f %.1f", p, value(kOuterTop), value(kOuterRight),
            value(kOuterBottom), value(kOuterLeft));
    logLine("%s* PLACEMENT: %.1f %.1f %.1f %.1f | %.1f %.1f", p, value(kSlotX), value(kSlotY),
            value(kSlotWidth), value(kSlotHeight), value(kAvailableWidth), value(kAvailableHeight));
}

} // namespace kel
