/*
 * Turns a view's placement attributes into settings of the CViewArea it owns, and keeps the state
 * that depends on the view tree: z-index, effective opacity, disabled state and pending redraws.
 * init must run first, parents before children, because it builds the area on the parent's area
 * and takes root, unclip level and dynamic flag from there. After that each attribute change goes
 * through its handler, which parses the text and calls the area's setter. Sizes in pixels are
 * multiplied by the root area's total scale on the way, percentages are passed on as fractions.
 */
#include "UI/Views/CViewBasePlacement.h"

#include "Core/Base/CStringArray.h"
#include "Core/Base/KelLog.h"
#include "Core/Base/KelMath.h"
#include "UI/Views/CWindowSharedData.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#define KEL_SOURCE "UI/CViewBasePlacement"

namespace kel {

namespace {

// In the messages with '%1' the offending text is handed to chainError as an extra argument.
const char* const kMsgNoParentView =
    "@kelstr_CViewBasePlacement_init_NoParentView Unable to locate parent view.";
const char* const kViewBasePlacementMsgNoRootView =
    "@kelstr_CViewBasePlacement_init_NoRootView Unable to locate root view.";
const char* const kMsgNoMemory = "@kelstr_CViewBasePlacement_init_NoMemory Out of memory.";
const char* const kMsgAlignmentH =
    "@kelstr_CViewBasePlacement_attrAlignmentH_InvalidAlignmentH Invalid alignment-h '%1'.";
const char* const kMsgAlignmentV =
    "@kelstr_CViewBasePlacement_attrAlignmentV_InvalidAlignmentV Invalid alignment-v '%1'.";
const char* const kMsgInlineAlignmentH =
    "@kelstr_CViewBasePlacement_attrInlineAlignmentH_InvalidAlignment Invalid inline-alignment-h '%1'.";
const char* const kMsgInlineAlignmentV =
    "@kelstr_CViewBasePlacement_attrInlineAlignmentV_InvalidAlignment Invalid inline-alignment-v '%1'.";
const char* const kMsgInvalidMatch =
    "@kelstr_CViewBasePlacement_attrPlacement_InvalidMatch Invalid match '%1'.";
const char* const kMsgInvalidPlacement =
    "@kelstr_CViewBasePlacement_attrPlacement_InvalidPlacement Invalid placement '%1'.";

// The messages of the width syntax, then of its height twin.
struct CSizeMessages {
    const char* empty;
    const char* badCompact;
    const char* bad;
    const char* inlineTo; // what an "inline" placement becomes for the full-simple and compact % forms
};
// Indexed by the axis that sizeSyntax gets: 0 for width, 1 for height.
const CSizeMessages kSizeMessages[2] = {
    {"@kelstr_CViewBasePlacement_attrWidth_EmptyWidth Width cannot be empty.",
     "@kelstr_CViewBasePlacement_attrWidth_BadCompactWidth Invalid compact width syntax '%1'.",
     "@kelstr_CViewBasePlacement_attrWidth_BadWidth Invalid width syntax '%1'.", "top"},
    {"@kelstr_CViewBasePlacement_attrHeight_EmptyHeight Height cannot be empty.",
     "@kelstr_CViewBasePlacement_attrHeight_BadCompactHeight Invalid compact height syntax '%1'.",
     "@kelstr_CViewBasePlacement_attrHeight_BadHeight Invalid height syntax '%1'.", "left"},
};

// The order is part of the contract with CViewArea: attrPlacement hands over the index plus one as
// the placement code, so "inline" is 1 and "match" is 9. A new name must go where its code in
// CViewArea puts it.
const char* const kPlacementNames[] = {"inline", "full",       "top",        "bottom",
                                       "left",   "right",      "overlay",    "window-overlay",
                                       "match",  "scroller-h", "scroller-v", "scroller-p"};

// Negative values are mirrored, so -2.5 gives -3 just as 2.5 gives 3; a plain floor(x + 0.5) would
// give -2 and make borders uneven around zero.
double roundHalfAwayFromZero(double x) {
    return x >= 0 ? std::floor(x + 0.5) : -std::floor(0.5 - x);
}

CString viewBasePlacementTextOf(CAttrValue& value) {
    const CString* text = value.readText();
    return text ? *text : CString();
}

// The fallback is used when the value has no numeric form, not when it is zero.
double realOf(CAttrValue& value, double fallback) {
    double out = 0.0;
    return value.readDouble(out) ? out : fallback;
}

bool boolOf(CAttrValue& value) {
    bool out = false;
    return value.readBool(out) ? out : false;
}

// A text read as a real number, 0 when it is none.
double numberOf(const CString& text) {
    bool ok = false;
    const double value = parseReal(text, &ok);
    return ok ? value : 0.0;
}

// The empty test has to come first, as the index of the last character would be -1.
bool endsWithPercent(const CString& text) {
    return !text.isEmpty() && text.charAt(text.length() - 1) == U'%';
}

// The number before a trailing '%' as a fraction (0 when none).
double percentOf(const CString& text) {
    return numberOf(CString::substring(text, 0, text.length() - 1)) * 0.01;
}

// Writes a log line with the view's full name after " // " when it has one.
void viewBasePlacementLogForView(CObject* view, const CString& line) {
    const CString narrow = CString::initNarrowCopy(line);
    const CString& full = view ? view->getFullName() : CString::emptyString;
    if (full.isEmpty()) {
        logLine("%s", narrow.narrowData());
    } else {
        const CString narrowFull = CString::initNarrowCopy(full);
        logLine("%s // %s", narrow.narrowData(), narrowFull.narrowData());
    }
}

// Maps a letter in either case to the index used by parseBorder: 0 left, 1 top, 2 right, 3 bottom.
// For other characters the side is left unset.
bool isSideLetter(char32_t c, int32_t& side) {
    switch (c) {
    case U'L':
    case U'l':
        side = 0;
        return true;
    case U'T':
    case U't':
        side = 1;
        return true;
    case U'R':
    case U'r':
        side = 2;
        return true;
    case U'B':
    case U'b':
        side = 3;
        return true;
    default:
        return false;
    }
}

} // namespace

CViewBasePlacement::CViewBasePlacement() = default;

// The view owns its area. Other views may hold pointers to it, as the parent of their own area or
// as a match target.
CViewBasePlacement::~CViewBasePlacement() {
    delete m_area;
    m_area = nullptr;
}

// ================================================================================================
// Registration

// Before init there is no area to configure: a handler run then does nothing (the value stays
// stored; the definition builder queues the handlers and runs them after init).
#define KEL_PLACEMENT_ATTR(name, operation)                                                                  \
    record.setAttrHandler(name, [](CObject* object, CAttrValue& value) -> CError* {                          \
        auto* view = static_cast<CViewBasePlacement*>(object);                                               \
        if (!view->m_area) return nullptr;                                                                   \
        return handlerResult(view->operation(value), KEL_LOC(KEL_SOURCE, __LINE__));                         \
    })

// The handlers test that the area exists before they call an operation, and the operations
// themselves use it without a test. Code that calls one of them directly must make sure that init
// has succeeded.
void CViewBasePlacement::registerTypeEvents(CObjectTypeRecord& record) {
    CObject::registerTypeEvents(record);
    KEL_PLACEMENT_ATTR("alignment-h", attrAlignmentH);
    KEL_PLACEMENT_ATTR("alignment-v", attrAlignmentV);
    KEL_PLACEMENT_ATTR("compact-width", attrCompactWidth);
    KEL_PLACEMENT_ATTR("compact-height", attrCompactHeight);
    KEL_PLACEMENT_ATTR("draw-opacity", attrDrawOpacity);
    KEL_PLACEMENT_ATTR("inline-alignment-h", attrInlineAlignmentH);
    KEL_PLACEMENT_ATTR("inline-alignment-v", attrInlineAlignmentV);
    KEL_PLACEMENT_ATTR("inner-border", attrInnerBorder);
    KEL_PLACEMENT_ATTR("is-disabled", attrIsDisabled);
    KEL_PLACEMENT_ATTR("is-hidden", attrIsHidden);
    KEL_PLACEMENT_ATTR("is-inline-vertical", attrIsInlineVertical);
    KEL_PLACEMENT_ATTR("is-new-inline-row", attrIsNewInlineRow);
    KEL_PLACEMENT_ATTR("is-visible", attrIsVisible);
    KEL_PLACEMENT_ATTR("max-width", attrMaxWidth);
    KEL_PLACEMENT_ATTR("max-height", attrMaxHeight);
    KEL_PLACEMENT_ATTR("min-ratio-x", attrMinRatioX);
    KEL_PLACEMENT_ATTR("min-ratio-y", attrMinRatioY);
    KEL_PLACEMENT_ATTR("min-width", attrMinWidth);
    KEL_PLACEMENT_ATTR("min-height", attrMinHeight);
    KEL_PLACEMENT_ATTR("offset-x", attrOffsetX);
    KEL_PLACEMENT_ATTR("offset-y", attrOffsetY);
    KEL_PLACEMENT_ATTR("opacity", attrOpacity);
    KEL_PLACEMENT_ATTR("opaque-border", attrOpaqueBorder);
    KEL_PLACEMENT_ATTR("outer-border", attrOuterBorder);
    KEL_PLACEMENT_ATTR("placement", attrPlacement);
    KEL_PLACEMENT_ATTR("ratio-x", attrRatioX);
    KEL_PLACEMENT_ATTR("ratio-y", attrRatioY);
    KEL_PLACEMENT_ATTR("scroller-width", attrScrollerWidth);
    KEL_PLACEMENT_ATTR("scroller-height", attrScrollerHeight);
    KEL_PLACEMENT_ATTR("spread", attrSpread);
    KEL_PLACEMENT_ATTR("width", attrWidth);
    KEL_PLACEMENT_ATTR("height", attrHeight);
}

#undef KEL_PLACEMENT_ATTR

// ================================================================================================
// Initialisation

CError* CViewBasePlacement::init() {
    // The base object is initialised first; the trace name and flag follow at once, so they are in
    // place before the area exists and can report its rectangles.
    KEL_TRY_IN(CObject::init(), getFullName());
    setDebug(getAttrBool("debug"));
    setName(getFullName());
    const bool isRoot = getAttrBool("is-root-view");
    // The window data must exist in the view's tree. It is found by the same root path from
    // every view of a tree, so a view whose placement parent was built checked it there already;
    // the root and a view without a placement parent check it themselves.
    auto* placementParent = isRoot ? nullptr : dynamic_cast<CViewBasePlacement*>(parent());
    if (!placementParent || !placementParent->m_area) {
        CWindowSharedData* shared = nullptr;
        KEL_TRY_IN(findObjectChecked(shared, CString("ui.window-shared-data")), getFullName());
    }

    // The root has no parent to inherit from: it starts with z-index 0, is not dynamic, and is its
    // own placement root, which is where totalScale and the tile redraw of the whole tree end up.
    if (isRoot) {
        CViewArea* area = new (std::nothrow) CViewArea(this, nullptr, false);
        if (!area)
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), CString(kMsgNoMemory));
        // The old area is deleted only after the new one has been allocated, so running out of
        // memory leaves the view with the area it had.
        delete m_area;
        m_area = area;
        m_placementRoot = this;
        m_placementParent = nullptr;
        m_isDecorative = getAttrBool("is-decorative");
        m_isDynamic = false;
        m_zIndex = 0;
        updateEffectiveOpacity();
        updateEffectiveDrawOpacity();
        return nullptr;
    }

    m_placementParent = placementParent;
    if (!m_placementParent || !m_placementParent->m_area)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), CString(kMsgNoParentView));
    // The root pointer is copied down from parent to child, so each view reaches the root in one
    // step however deep it sits. This works only if the parent has been through init.
    m_placementRoot = m_placementParent->m_placementRoot;
    if (!m_placementRoot)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
                          CString(kViewBasePlacementMsgNoRootView));

    m_isScrollable = getAttrBool("is-scrollable");
    CViewArea* area = new (std::nothrow) CViewArea(this, m_placementParent->m_area, m_isScrollable);
    if (!area)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), CString(kMsgNoMemory));
    delete m_area;
    m_area = area;

    // An own level other than 0 wins. Otherwise a positive level of the parent grows by one with
    // each generation, so 2 becomes 3 in the child and 4 in the grandchild, while a negative level
    // is passed down unchanged and 0 sets nothing.
    const int32_t unclip = getAttrInt("unclip-level");
    if (unclip != 0) {
        m_area->setUnclipLevel(unclip);
    } else {
        const int32_t parentLevel = m_placementParent->m_area->unclipLevel();
        if (parentLevel > 0) m_area->setUnclipLevel(parentLevel + 1);
        if (parentLevel < 0) m_area->setUnclipLevel(parentLevel);
    }

    m_isDecorative = getAttrBool("is-decorative");
    // Being dynamic is inherited, and "is-force-non-dynamic" overrides both the parent and the
    // view's own attribute. The flag must be final before initZIndex, which picks its base and its
    // offset by it.
    m_isDynamic = m_placementParent->m_isDynamic || getAttrBool("is-dynamic");
    if (getAttrBool("is-force-non-dynamic")) m_isDynamic = false;
    initZIndex();
    // The opacities are computed last because they multiply along the parent chain set above.
    updateEffectiveOpacity();
    updateEffectiveDrawOpacity();
    return nullptr;
}

// Knows three forms: "topmost n" puts the view in a high band, "n path" places it n above another
// view, and anything else is an offset to the automatic rule. An unknown path is logged and also
// falls back to that rule. The result is computed once in init, so a later change of the target's
// z-index does not move this view.
CError* CViewBasePlacement::initZIndex() {
    // Sums are taken in 64 bits: "topmost 12475" and large bases or offsets leave the int32 range,
    // and a wrapped z-index would put a topmost view at the bottom.
    const CString text(getAttrString("z-index"));
    int64_t z = 0;
    bool have = false;
    if (CString::matchesWildcard(text, "topmost *") && text.length() >= 8) {
        // With "topmost 12475" this gives 1,247,500,000 + 900,000,000 = 2,147,500,000, which is
        // above the int32 maximum of 2,147,483,647 and is clamped below; "topmost 12474" still
        // fits.
        z = int64_t(CString::substring(text, 8).toInt(0)) * 100000 + 900000000;
        have = true;
    } else if (const int32_t blank = text.find(" "); blank >= 0) {
        const CString path = CString::substring(text, blank + 1);
        CViewBasePlacement* target = dynamic_cast<CViewBasePlacement*>(findObject(path));
        if (target) {
            z = int64_t(target->m_zIndex) + CString::substring(text, 0, blank).toInt(0);
            // Exactly -1 goes on to the automatic rule; definitions see that result.
            have = z != -1;
        } else {
            CString line("Z-index target not found: ");
            line.append(path);
            viewBasePlacementLogForView(this, line);
        }
    }
    if (!have) {
        // A base of 0 counts as not given, and the parent's own z-index is used instead.
        const int32_t base0 =
            m_placementParent->getAttrInt(m_isDynamic ? "z-index-dynamic-childs" : "z-index-static-childs");
        const int64_t base = base0 != 0 ? base0 : m_placementParent->m_zIndex;
        const int64_t c = parent()->children().count();
        // The child count makes later siblings come out higher, and dynamic views start 500 above
        // static ones. Directly under the root the count weighs 100,000 more, which keeps the
        // subtrees of top-level views apart: base 0, count 3 and offset 2 give 1,005 for a static
        // view, and 301,005 under the root.
        z = base + c + text.toInt(0) + (m_isDynamic ? 1500 : 1000);
        if (m_placementParent == m_placementRoot) z += c * 100000;
    }
    if (z > std::numeric_limits<int32_t>::max() || z < std::numeric_limits<int32_t>::min()) {
        const int64_t clamped =
            z > 0 ? std::numeric_limits<int32_t>::max() : std::numeric_limits<int32_t>::min();
        char line[96];
        std::snprintf(line, sizeof line, "Z-index out of range: %lld, clamped to %lld",
                      static_cast<long long>(z), static_cast<long long>(clamped));
        viewBasePlacementLogForView(this, CString(line));
        z = clamped;
    }
    m_zIndex = int32_t(z);
    return nullptr;
}

// The scale of the root area applies to the whole tree. The view's own area serves while no root
// is known, and 1.0 while there is no area at all, so callers can multiply without a test.
double CViewBasePlacement::totalScale() const {
    if (m_placementRoot && m_placementRoot->m_area) return m_placementRoot->m_area->totalScale();
    return m_area ? m_area->totalScale() : 1.0;
}

// ================================================================================================
// Virtual operations

double CViewBasePlacement::getOpaqueCoverage() {
    return 0.0;
}

// Two sources can disable a view, and either is enough: a call with false still leaves it disabled
// while the attribute "is-disabled" is true.
CError* CViewBasePlacement::setDisabledByParams(bool byParams) {
    return setDisabled(byParams || getAttrBool("is-disabled"));
}

CError* CViewBasePlacement::setDisabled(bool disabled) {
    // Leaving early on an unchanged state keeps "mouse-exit" from running again for a view that is
    // already in that state.
    if (disabled == m_isDisabled) return nullptr;
    m_isDisabled = disabled;
    // Every step runs even when "mouse-exit" fails: a view left half disabled (flag set, children
    // not told, not redrawn) would show the old look and take input in its children.
    CError* first = runEventNoArgs("mouse-exit");
    if (first) first = chainError(first, KEL_LOC(KEL_SOURCE, __LINE__), getFullName());
    invalidate();
    invalidateChildren();
    if (CError* error = updateDisabledState()) {
        error = chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), getFullName());
        // The first error is the one returned. A second one is logged before it is released, so
        // that it does not vanish.
        if (first) {
            CError::log(error);
            CError::destroy(error);
        } else {
            first = error;
        }
    }
    return first;
}

// The base has no look of its own to change and just passes the call down to the child views; the
// first error stops the walk, and later siblings are then not told.
CError* CViewBasePlacement::updateDisabledState() {
    for (CObject* child : children()) {
        if (auto* view = dynamic_cast<CViewBasePlacement*>(child)) {
            KEL_TRY_IN(view->updateDisabledState(), getFullName());
        }
    }
    return nullptr;
}

// ================================================================================================
// Redraw requests, opacity, layout

void CViewBasePlacement::invalidate() {
    // A negative m_preparedPaint blocks redraw requests, and a view that cannot be seen needs
    // none. Otherwise the value is set back to 0 and the area is handed to the solver that
    // collects what must be redrawn.
    if (m_preparedPaint < 0 || !m_area || !m_area->isEffectivelyVisible()) return;
    m_preparedPaint = 0;
    m_isFullRedrawPending = true;
    m_area->solver().addRedrawArea(m_area);
}

// Takes a rectangle relative to the view and stores it in window coordinates: (5, 3) in an area at
// (100, 50) becomes (105, 53). While a full redraw is pending the part is dropped, as the whole
// view will be painted anyway. Rectangles thinner than 0.00001 are ignored, the same limit as in
// CLayoutRect::isEmpty.
void CViewBasePlacement::invalidateRect(double x, double y, double width, double height) {
    if (m_preparedPaint < 0 || m_isFullRedrawPending || width < 1e-5 || height < 1e-5 || !m_area) return;
    m_preparedPaint = 0;
    const CLayoutRect& total = m_area->totalRect();
    m_dirtyRects.add(CLayoutRect{x + total.x, y + total.y, width, height});
    m_area->solver().addRedrawArea(m_area);
}

// Walks the whole subtree but not the view itself, which is why setDisabled calls invalidate
// beside it. Children that are not views are passed over together with what is below them.
void CViewBasePlacement::invalidateChildren() {
    for (CObject* child : children()) {
        if (auto* view = dynamic_cast<CViewBasePlacement*>(child)) {
            view->invalidate();
            view->invalidateChildren();
        }
    }
}

// Takes the value as given; the limits 0 and 1 are applied in attrOpacity, so a caller from code
// has to keep to them.
void CViewBasePlacement::setOpacity(double value) {
    if (!doublesDiffer(value, m_opacity)) return;
    m_opacity = value;
    updateEffectiveOpacity();
    invalidate();
}

void CViewBasePlacement::setDrawOpacity(double value) {
    if (!doublesDiffer(value, m_drawOpacity)) return;
    m_drawOpacity = value;
    updateEffectiveDrawOpacity();
    invalidate();
}

// Multiplies the own opacities from this view up to the root: 0.5 in a parent of 0.8 gives 0.4.
// The walk down stops where the product has not changed, because the children's products contain
// this one and are then still right. Any change of m_opacity must therefore be followed by this
// call.
void CViewBasePlacement::updateEffectiveOpacity() {
    const double old = m_effectiveOpacity;
    double product = 1.0;
    for (const CViewBasePlacement* v = this; v; v = v->m_placementParent) product *= v->m_opacity;
    m_effectiveOpacity = product;
    if (!doublesDiffer(product, old)) return;
    for (CObject* child : children())
        if (auto* view = dynamic_cast<CViewBasePlacement*>(child)) view->updateEffectiveOpacity();
}

// Works like updateEffectiveOpacity, on a separate chain of values: the two products are kept
// apart and do not influence each other here.
void CViewBasePlacement::updateEffectiveDrawOpacity() {
    const double old = m_effectiveDrawOpacity;
    double product = 1.0;
    for (const CViewBasePlacement* v = this; v; v = v->m_placementParent) product *= v->m_drawOpacity;
    m_effectiveDrawOpacity = product;
    if (!doublesDiffer(product, old)) return;
    for (CObject* child : children())
        if (auto* view = dynamic_cast<CViewBasePlacement*>(child)) view->updateEffectiveDrawOpacity();
}

// Without an area there is nothing to lay out, which counts as success.
CError* CViewBasePlacement::updateLayout() {
    if (!m_area) return nullptr;
    KEL_TRY_IN(m_area->update(), getFullName());
    return nullptr;
}

// ================================================================================================
// Border syntax

bool CViewBasePlacement::parseBorder(CViewBasePlacement* view, const CString& text, double& left, double& top,
                                     double& right, double& bottom, bool round, bool scale) {
    left = top = right = bottom = 0.0;
    // The order of the pointers must match the side indexes of isSideLetter.
    double* sides[4] = {&left, &top, &right, &bottom};
    CStringArray terms;
    text.split(U' ', terms, true, true);
    for (int32_t t = 0; t < terms.count(); ++t) {
        const CString& term = terms[t];
        const int32_t n = term.length();
        bool additive = false;
        bool selected[4] = {false, false, false, false};
        bool anySide = false;
        int32_t i = 0;
        // Letters and '*' may come in any order and number before the value, so "LR*3" and "*RL3"
        // mean the same.
        for (; i < n; ++i) {
            const char32_t c = term.charAt(i);
            int32_t side = 0;
            if (c == U'*') {
                additive = true;
            } else if (isSideLetter(c, side)) {
                selected[side] = true;
                anySide = true;
            } else {
                break;
            }
        }
        if (i == n) continue; // only '*' and side letters: no effect
        if (term.charAt(i) == U'+') ++i;
        for (int32_t k = i; k < n; ++k) {
            const char32_t c = term.charAt(k);
            if ((c >= U'0' && c <= U'9') || c == U'-' || c == U'.') continue;
            CString line("Invalid border syntax: '");
            line.append(text);
            line.append("' (2)");
            viewBasePlacementLogForView(view, line);
            return false;
        }
        double value = numberOf(CString::substring(term, i));
        // Scaling comes before rounding, so that the rounded result is a whole number of real
        // pixels: 3 at a scale of 1.25 gives 3.75 and then 4. The other order would leave 3.75.
        if (scale && view) value *= view->totalScale();
        if (round) value = roundHalfAwayFromZero(value);
        for (int32_t s = 0; s < 4; ++s) {
            if (anySide && !selected[s]) continue;
            *sides[s] = additive ? *sides[s] + value : value;
        }
    }
    return true;
}

// ================================================================================================
// Attribute operations

namespace {
// -1, 0 or 1 for the three names, or 2 when the text is none of them.
int32_t alignmentCode(const CString& text, const char* first, const char* last) {
    if (text.equals(first)) return -1;
    if (text.equals("center")) return 0;
    if (text.equals(last)) return 1;
    return 2;
}
} // namespace

// An unknown name is an error and leaves the area's alignment as it was. The three other alignment
// operations follow the same pattern with their own names and messages.
CError* CViewBasePlacement::attrAlignmentH(CAttrValue& value) {
    const CString text = viewBasePlacementTextOf(value);
    const int32_t code = alignmentCode(text, "left", "right");
    if (code == 2)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), CString(kMsgAlignmentH),
                          text);
    m_area->setAlignmentH(code);
    return nullptr;
}

CError* CViewBasePlacement::attrAlignmentV(CAttrValue& value) {
    const CString text = viewBasePlacementTextOf(value);
    const int32_t code = alignmentCode(text, "top", "bottom");
    if (code == 2)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), CString(kMsgAlignmentV),
                          text);
    m_area->setAlignmentV(code);
    return nullptr;
}

CError* CViewBasePlacement::attrInlineAlignmentH(CAttrValue& value) {
    const CString text = viewBasePlacementTextOf(value);
    const int32_t code = alignmentCode(text, "left", "right");
    if (code == 2)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
                          CString(kMsgInlineAlignmentH), text);
    m_area->setInlineAlignmentH(code);
    return nullptr;
}

CError* CViewBasePlacement::attrInlineAlignmentV(CAttrValue& value) {
    const CString text = viewBasePlacementTextOf(value);
    const int32_t code = alignmentCode(text, "top", "bottom");
    if (code == 2)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
                          CString(kMsgInlineAlignmentV), text);
    m_area->setInlineAlignmentV(code);
    return nullptr;
}

CError* CViewBasePlacement::attrCompactWidth(CAttrValue& value) {
    const CString text = viewBasePlacementTextOf(value);
    // "auto" leaves the compact width as it is, so a measured value is not overwritten. Any other
    // text is a number of unscaled pixels, and one that is no number gives 0.
    if (!text.equals("auto")) m_area->setCompactWidth(numberOf(text) * totalScale());
    return nullptr;
}

CError* CViewBasePlacement::attrCompactHeight(CAttrValue& value) {
    const CString text = viewBasePlacementTextOf(value);
    if (!text.equals("auto")) m_area->setCompactHeight(numberOf(text) * totalScale());
    return nullptr;
}

CError* CViewBasePlacement::attrDrawOpacity(CAttrValue& value) {
    // A value that is no number counts as fully opaque here, whereas attrOpacity reads such a text
    // as 0.
    const double v = clamp01(realOf(value, 1.0));
    if (doublesDiffer(v, m_drawOpacity)) {
        m_drawOpacity = v;
        updateEffectiveDrawOpacity();
        invalidate();
    }
    return nullptr;
}

CError* CViewBasePlacement::attrOpacity(CAttrValue& value) {
    const CString text = viewBasePlacementTextOf(value);
    // Accepts both forms, so "50%" and "0.5" give the same opacity; values outside the range are
    // brought to 0 or 1.
    const double v = clamp01(endsWithPercent(text) ? percentOf(text) : numberOf(text));
    if (doublesDiffer(v, m_opacity)) {
        m_opacity = v;
        updateEffectiveOpacity();
        invalidate();
    }
    return nullptr;
}

CError* CViewBasePlacement::attrInnerBorder(CAttrValue& value) {
    double l, t, r, b;
    // Neither rounded nor scaled: the area gets the numbers as written. With "3" and a scale of
    // 1.25 the inner border is 3, the outer border 4 and the spread 3.75.
    parseBorder(this, viewBasePlacementTextOf(value), l, t, r, b, false, false);
    m_area->setInnerBorderRight(r);
    m_area->setInnerBorderLeft(l);
    m_area->setInnerBorderBottom(b);
    m_area->setInnerBorderTop(t);
    return nullptr;
}

CError* CViewBasePlacement::attrOuterBorder(CAttrValue& value) {
    double l, t, r, b;
    // Scaled and rounded, so that the space around the view is a whole number of pixels and its
    // edges do not fall between two of them for that reason.
    parseBorder(this, viewBasePlacementTextOf(value), l, t, r, b, true, true);
    m_area->setOuterBorderRight(r);
    m_area->setOuterBorderBottom(b);
    m_area->setOuterBorderLeft(l);
    m_area->setOuterBorderTop(t);
    return nullptr;
}

CError* CViewBasePlacement::attrSpread(CAttrValue& value) {
    double l, t, r, b;
    // Scaled but not rounded, so a spread may end within a pixel.
    parseBorder(this, viewBasePlacementTextOf(value), l, t, r, b, false, true);
    m_area->setSpreadLeft(l);
    m_area->setSpreadRight(r);
    m_area->setSpreadTop(t);
    m_area->setSpreadBottom(b);
    return nullptr;
}

CError* CViewBasePlacement::attrOpaqueBorder(CAttrValue& value) {
    const CString text = viewBasePlacementTextOf(value);
    // An empty text switches the opaque border off, which is not the same as "0": that one is
    // switched on with four sides of 0.
    if (text.isEmpty()) {
        m_area->setOpaqueBorder(false, 0, 0, 0, 0);
        return nullptr;
    }
    double l, t, r, b;
    parseBorder(this, text, l, t, r, b, false, false);
    m_area->setOpaqueBorder(true, l, t, r, b);
    return nullptr;
}

CError* CViewBasePlacement::attrIsDisabled(CAttrValue& value) {
    KEL_TRY_IN(setDisabled(boolOf(value)), getFullName());
    return nullptr;
}

CError* CViewBasePlacement::attrIsHidden(CAttrValue& value) {
    const bool hidden = boolOf(value);
    // Hidden and visible are opposites, so differing flags mean that the area is already in the
    // wanted state. Equal flags mean a change: hidden true while the area is still visible, or the
    // reverse.
    if (hidden != m_area->isOwnVisible()) return nullptr;
    // The tiles must be marked before setShown, while the area still has the rectangle in which
    // the view was drawn. Only a view that is not dynamic does this, and only when it disappears.
    if (hidden && !m_isDynamic && m_placementRoot)
        m_placementRoot->invalidateTiles(m_area->totalRect(), this);
    m_area->setShown(!hidden);
    // With "is-weak-hide" the hover is not looked up again, neither on hiding nor on showing.
    if (getAttrBool("is-weak-hide")) return nullptr;
    KEL_TRY_IN(refreshHover(), getFullName());
    return nullptr;
}

CError* CViewBasePlacement::attrIsVisible(CAttrValue& value) {
    // Visibility is kept in one place, the attribute "is-hidden": this one is turned round and
    // written there, so true gives 0 and false gives 1. A value with no boolean form reads as
    // false and hides the view.
    KEL_TRY_IN(setAttrInt(CString("is-hidden"), boolOf(value) ? 0 : 1, true), getFullName());
    return nullptr;
}

CError* CViewBasePlacement::attrIsInlineVertical(CAttrValue& value) {
    m_area->setInlineVertical(boolOf(value));
    return nullptr;
}

CError* CViewBasePlacement::attrIsNewInlineRow(CAttrValue& value) {
    m_area->setNewInlineRow(boolOf(value));
    return nullptr;
}

CError* CViewBasePlacement::attrMaxWidth(CAttrValue& value) {
    const CString text = viewBasePlacementTextOf(value);
    // A percentage goes to the area as a fraction without the scale; a pixel value is scaled, so
    // 200 at a scale of 1.5 becomes 300.
    if (endsWithPercent(text))
        m_area->setMaxWidthPercent(percentOf(text));
    else
        m_area->setMaxWidth(numberOf(text) * totalScale());
    return nullptr;
}

CError* CViewBasePlacement::attrMaxHeight(CAttrValue& value) {
    const CString text = viewBasePlacementTextOf(value);
    if (endsWithPercent(text))
        m_area->setMaxHeightPercent(percentOf(text));
    else
        m_area->setMaxHeight(numberOf(text) * totalScale());
    return nullptr;
}

CError* CViewBasePlacement::attrMinWidth(CAttrValue& value) {
    const CString text = viewBasePlacementTextOf(value);
    // The keywords are tested before the number, because a text that is no number would otherwise
    // pass silently as 0.
    if (text.equals("balanced"))
        m_area->setMinWidthBalanced();
    else if (text.equals("compact"))
        m_area->setMinWidthCompact();
    else if (endsWithPercent(text))
        m_area->setMinWidthPercent(percentOf(text));
    else
        m_area->setMinWidth(numberOf(text) * totalScale());
    return nullptr;
}

CError* CViewBasePlacement::attrMinHeight(CAttrValue& value) {
    const CString text = viewBasePlacementTextOf(value);
    if (text.equals("balanced"))
        m_area->setMinHeightBalanced();
    else if (text.equals("compact"))
        m_area->setMinHeightCompact();
    else if (endsWithPercent(text))
        m_area->setMinHeightPercent(percentOf(text));
    else
        m_area->setMinHeight(numberOf(text) * totalScale());
    return nullptr;
}

CError* CViewBasePlacement::attrMinRatioX(CAttrValue& value) {
    // The fallback is a tiny positive ratio instead of 0, so an unreadable value does not hand a
    // zero ratio to the area.
    m_area->setMinRatioX(realOf(value, 0.0001));
    return nullptr;
}

CError* CViewBasePlacement::attrMinRatioY(CAttrValue& value) {
    m_area->setMinRatioY(realOf(value, 0.0001));
    return nullptr;
}

CError* CViewBasePlacement::attrRatioX(CAttrValue& value) {
    // An unreadable ratio counts as 1, the neutral weight.
    m_area->setRatioX(realOf(value, 1.0));
    return nullptr;
}

CError* CViewBasePlacement::attrRatioY(CAttrValue& value) {
    m_area->setRatioY(realOf(value, 1.0));
    return nullptr;
}

CError* CViewBasePlacement::attrOffsetX(CAttrValue& value) {
    // Handed over unscaled, unlike the scroller sizes below, which are multiplied by the total
    // scale.
    m_area->setOffsetX(realOf(value, 0.0));
    return nullptr;
}

CError* CViewBasePlacement::attrOffsetY(CAttrValue& value) {
    m_area->setOffsetY(realOf(value, 0.0));
    return nullptr;
}

CError* CViewBasePlacement::attrScrollerWidth(CAttrValue& value) {
    m_area->setScrollerWidth(realOf(value, 0.0) * totalScale());
    return nullptr;
}

CError* CViewBasePlacement::attrScrollerHeight(CAttrValue& value) {
    m_area->setScrollerHeight(realOf(value, 0.0) * totalScale());
    return nullptr;
}

// The text must be one of the twelve names exactly. On an unknown name or a bad match target the
// error is returned before setPlacement, so the area keeps its former placement.
CError* CViewBasePlacement::attrPlacement(CAttrValue& value) {
    if (!m_placementParent) return nullptr; // a root view fills its window
    const CString text = viewBasePlacementTextOf(value);
    for (int32_t i = 0; i < int32_t(sizeof kPlacementNames / sizeof kPlacementNames[0]); ++i) {
        if (!text.equals(kPlacementNames[i])) continue;
        const int32_t code = i + 1;
        if (code == CViewArea::kMatch) {
            // The target is named by a second attribute, which has to be set before this one is
            // handled. It must be a view whose init has built its area, since that area is what
            // gets matched; it is handed over before the placement code that relies on it.
            const CString path(getAttrString("placement-match"));
            auto* target = dynamic_cast<CViewBasePlacement*>(findObject(path));
            if (!target || !target->m_area)
                return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
                                  CString(kMsgInvalidMatch), path);
            m_area->setMatchArea(target->m_area);
        }
        m_area->setPlacement(code);
        return nullptr;
    }
    return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), CString(kMsgInvalidPlacement),
                      text);
}

// Changes the placement only where the attribute says "inline"; any other choice in the definition
// is respected. Going through the attribute instead of the area keeps the stored text in step with
// the new placement.
CError* CViewBasePlacement::setPlacementKeyword(const char* placement) {
    if (!getAttrString("placement").equals("inline")) return nullptr;
    KEL_TRY_IN(setAttr(CString("placement"), CString(placement), true), getFullName());
    return nullptr;
}

// Shared by width and height; the axis picks the messages and the setter. The first letter decides
// the keyword family, which is safe to do because a number does not begin with 'f', 'c' or 'b'.
// What is left is a percentage or a count of pixels, and there a text that is no number gives 0
// and not an error.
CError* CViewBasePlacement::sizeSyntax(int32_t axis, CAttrValue& value) {
    const CSizeMessages& msg = kSizeMessages[axis];
    // Looks at the placement the area has at this moment, so "placement" has to be handled before
    // the sizes for the match to be seen.
    if (m_area->placement() == CViewArea::kMatch) return nullptr; // the matched view gives the size
    const CString text = viewBasePlacementTextOf(value);
    if (text.isEmpty())
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), CString(msg.empty));
    auto bad = [&]() {
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), CString(msg.bad), text);
    };
    const char32_t first = text.charAt(0);
    if (first == U'f') {
        if (!text.equals("full-simple")) return bad();
        // The placement is changed before the size is set, and an error from it leaves the size
        // untouched.
        if (CError* error = setPlacementKeyword(msg.inlineTo)) return error;
        if (axis == 0)
            m_area->setWidthFullSimple();
        else
            m_area->setHeightFullSimple();
        return nullptr;
    }
    if (first == U'c') {
        if (text.equals("compact")) {
            if (axis == 0)
                m_area->setWidthCompact();
            else
                m_area->setHeightCompact();
            return nullptr;
        }
        if (!CString::matchesWildcard(text, "compact *%")) return bad();
        if (CError* error = setPlacementKeyword(msg.inlineTo)) return error;
        CStringArray pieces;
        // "compact 50%" splits into two pieces, of which the second gives the factor 0.5. The
        // wildcard also lets through texts with more blanks, hence the count.
        text.split(U' ', pieces, false, true);
        if (pieces.count() != 2)
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), CString(msg.badCompact),
                              text);
        const double factor = percentOf(pieces[1]);
        if (axis == 0)
            m_area->setWidthCompactPercent(factor);
        else
            m_area->setHeightCompactPercent(factor);
        return nullptr;
    }
    if (first == U'b') {
        if (!text.equals("balanced")) return bad();
        if (axis == 0)
            m_area->setWidthBalanced();
        else
            m_area->setHeightBalanced();
        return nullptr;
    }
    // The percent test has to come before the pixel reading, which would take the text with its
    // percent sign as a number.
    if (endsWithPercent(text)) {
        if (axis == 0)
            m_area->setWidthPercent(percentOf(text));
        else
            m_area->setHeightPercent(percentOf(text));
        return nullptr;
    }
    const double pixels = numberOf(text) * totalScale();
    if (axis == 0)
        m_area->setFixedWidth(pixels);
    else
        m_area->setFixedHeight(pixels);
    return nullptr;
}

CError* CViewBasePlacement::attrWidth(CAttrValue& value) {
    return sizeSyntax(0, value);
}

CError* CViewBasePlacement::attrHeight(CAttrValue& value) {
    return sizeSyntax(1, value);
}

} // namespace kel
