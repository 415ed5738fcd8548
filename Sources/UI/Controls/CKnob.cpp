/*
 * Runs a rotary control bound to one element of a parameter: it shows the value, turns pointer
 * gestures into edits and carries them to other channel groups and to linked knobs. A press goes
 * through pressed to startDrag and setLinkedEdit, moves drive the controller and then spread the
 * resulting change, and a release or cancel ends it all through endGestureOnRelease. The change is
 * measured in display units against a snapshot taken at the start of the drag. For painting,
 * handleViewAreaUpdate finds image ranges and pixel geometry, prepareDraw turns them and the shown
 * value into layers through planLayers, and draw paints those layers.
 */
#include "UI/Controls/CKnob.h"

#include "Core/Base/ErrorSink.h"
#include "Core/Base/KelMath.h"
#include "Core/Objects/CObjectTypeRecord.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "UI/Binding/CColorSwatch.h"
#include "UI/Binding/CParamBridge.h"
#include "UI/Binding/CParamGroupSelector.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Binding/CValueList.h"
#include "UI/Colors/CDynamicPalette.h"
#include "UI/Colors/CViewColorTable.h"
#include "UI/Controls/CKnobLabels.h"
#include "UI/Controls/CMultiChangeDisplay.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Views/CGlobalSettings.h"
#include "UI/Views/CViewArea.h"

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>

#define KEL_SOURCE "UI/Controls/CKnob"

namespace kel {

namespace {

// Length of a full fade of the hover glow; a fade that starts part way takes proportionally less.
constexpr double kGlowSeconds = 0.15;
// The knob's own reason for hearing the window's frames, beside the morph and gradient reasons
// of the view base.
constexpr uint8_t kRenderForGlow = 1u << 2;

// The three readers below treat a missing parameter and one of an unreadable type alike: false or
// 0, with no error.
bool argFlag(CAttrMap& parameters, const char* name) {
    bool value = false;
    if (auto* node = parameters.findCStr(name))
        if (!node->value.readBool(value)) value = false;
    return value;
}

double argNumber(CAttrMap& parameters, const char* name) {
    double value = 0;
    if (auto* node = parameters.findCStr(name))
        if (!node->value.readDouble(value)) value = 0;
    return value;
}

int32_t argInt(CAttrMap& parameters, const char* name) {
    int32_t value = 0;
    if (auto* node = parameters.findCStr(name))
        if (!node->value.readInt(value)) value = 0;
    return value;
}

// A real number with an optional sign, '.' or ',' as decimal mark and an optional exponent; the
// whole text must be the number (no blanks, no "inf", "nan" or hexadecimal forms).
bool parseAdjustNumber(const CString& text, double& out) {
    if (text.isEmpty()) return false;
    std::string s;
    for (int32_t i = 0; i < text.length(); ++i) {
        const char32_t c = text.charAt(i);
        // A decimal comma becomes a point, so "1,5" reads as 1.5.
        if (c == U',')
            s += '.';
        else if ((c >= U'0' && c <= U'9') || c == U'.' || c == U'+' || c == U'-' || c == U'e' || c == U'E')
            s += char(c);
        else
            return false;
    }
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    // strtod stops at the first character it cannot use, so "1.2.3" or "1-2" leaves a rest and is
    // refused; "1e999" overflows to infinity and is refused as well.
    if (end != s.c_str() + s.size() || !std::isfinite(v)) return false;
    out = v;
    return true;
}

} // namespace

// groups and values run in parallel; the first entry of the group wins, and out is left untouched
// when there is none.
bool CKnobGroupSnapshot::find(int32_t group, double& out) const {
    for (size_t i = 0; i < groups.size(); ++i)
        if (groups[i] == group) {
            out = values[i];
            return true;
        }
    return false;
}

#define KEL_KNOB_EVENT(name, operation)                                                                      \
    record.setEventHandler(name, [](CObject* object) {                                                       \
        return handlerResult(static_cast<CKnob*>(object)->operation(), KEL_LOC(KEL_SOURCE, __LINE__));       \
    })

void CKnob::registerTypeEvents(CObjectTypeRecord& record) {
    CView::registerTypeEvents(record);
    record.setAttrHandler("element", [](CObject* object, CAttrValue& value) -> CError* {
        return handlerResult(static_cast<CKnob*>(object)->attrElement(value), KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setEventParamHandler("adjust-value", [](CObject* object, CAttrMap& parameters) {
        return handlerResult(static_cast<CKnob*>(object)->onAdjustValue(parameters),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
    KEL_KNOB_EVENT("knob-label-values-change", onKnobLabelValuesChange);
    KEL_KNOB_EVENT("readout-enter", onReadoutEnter);
    KEL_KNOB_EVENT("readout-exit", onReadoutExit);
    KEL_KNOB_EVENT("window-render", onWindowRender);
}

#undef KEL_KNOB_EVENT

CKnob::~CKnob() {
    m_multiChange.reset();
    m_linkedKnobs.clear();
    m_labelValues.reset();
    m_labelMin.reset();
    m_labelMax.reset();
    m_globalSettings.reset();
    m_colorSwatch.reset();
}

// ================================================================================================
// Definition and binding

CError* CKnob::init() {
    KEL_TRY_IN(CView::init(), getFullName());
    m_colorSwatch.init(this, CString(), CString(), nullptr, CString("color-swatch"));
    m_colorSwatch.reportMissing = true;
    m_globalSettings.init(this, CString("ui.global-settings"), CString(), nullptr, CString());
    m_globalSettings.reportMissing = true;
    m_isReadoutActive = false;
    m_meterOrientation = false;
    m_isLinkedEditActive = false;
    m_isLinkInversed = getAttrBool("is-link-inversed");
    m_isKnobLabels = getAttrBool("is-knob-labels");
    m_centerX = getAttrDouble("center-x");
    m_centerY = getAttrDouble("center-y");
    m_zoneStart = getAttrDouble("zone-start");
    m_zoneEnd = getAttrDouble("zone-end");
    m_innerRadius = getAttrDouble("inner-radius");
    m_outerRadius = getAttrDouble("outer-radius");
    m_colorIndex = getAttrInt("color-index");
    m_element = getAttrInt("element");
    m_labelMin.init(this, CString(), CString(), nullptr, CString("knob-path-label-min"));
    m_labelMax.init(this, CString(), CString(), nullptr, CString("knob-path-label-max"));
    m_labelValues.init(this, CString(), CString(), nullptr, CString("knob-path-label-values"));
    m_labelValues.addEvent(CString("values-changed"), CString("knob-label-values-change"));
    // Fills the two end labels once at the start; the three label targets must be set up before
    // this call, as it resolves them all.
    KEL_TRY_IN(onKnobLabelValuesChange(), getFullName());
    m_usePointerColor = getAttrBool("is-use-knob-pointer-color");
    // Comes last because it reads the swatch, the colour index and the pointer-colour flag set
    // above.
    writeColorSlots();
    return nullptr;
}

void CKnob::writeColorSlots() {
    CViewColorTable* table = colorTable();
    if (!table) return;
    table->setSlotName(0, CString());
    table->setSlotName(1, CString("Indicator"));
    // With the pointer colour in use, slot 2 is left alone here because prepareDraw puts the raw
    // tint into it.
    if (!m_usePointerColor) {
        CString name;
        if (!m_colorSwatch.getTargetName().isEmpty())
            if (CColorSwatch* swatch = m_colorSwatch.resolve()) name = swatch->colorName(m_colorIndex);
        table->setSlotName(2, CString::concatStr(CString("/"), name));
    }
    table->setSlotName(3, CString("/RulerLabelText"));
    table->setSlotName(4, CString("/KnobHoverGlow"));
}

CError* CKnob::initChilds() {
    KEL_TRY_IN(CView::initChilds(), getFullName());
    KEL_TRY_IN(findObjectChecked(m_controller, CString(".ui-param-controller")), getFullName());
    m_multiChange.init(this, CString(), CString(), nullptr, CString("multichange-display"));
    KEL_TRY_IN(updateEnabledState(), getFullName());
    return nullptr;
}

void CKnob::onUIParamRegister(CUIParam* param) {
    // Of the parameters that register, the knob binds the one whose short name is "ui-param"; the
    // other callbacks compare against this pointer and ignore the rest.
    if (param && param->getShortName().equals("ui-param")) m_uiParam = param;
}

void CKnob::onUIParamActive(CUIParam* param) {
    if (!param || param != m_uiParam) return;
    logAndDrop(updateEnabledState());
    // The display range arrives with the parameter's information, usually after the first
    // layout: the zero mark is placed again now rather than at the next resize.
    if (area()) {
        updateZeroMark();
        invalidate();
    }
}

void CKnob::updateZeroMark() {
    // An offset pair of 0, 0 tells planLayers to leave the zero mark out, so it is cleared before
    // anything can return early.
    m_zeroX = m_zeroY = 0;
    if (!m_uiParam) return;
    int32_t dx = 0, dy = 0;
    if (zeroMarkOffset(m_uiParam->normToDisplay(0, 0.0), m_uiParam->normToDisplay(0, 1.0),
                       m_outerRadiusPixels, dx, dy)) {
        m_zeroX = m_imageX + dx;
        m_zeroY = m_imageY + dy;
    }
}

void CKnob::onUIParamInactive(CUIParam* param) {
    if (param && param == m_uiParam) logAndDrop(updateEnabledState());
}

CError* CKnob::onUIParamChange(CUIParam* param, int32_t firstElement, int32_t count) {
    if (m_element < 0 || !param || param != m_uiParam) return nullptr;
    // A count of 0 or less stands for every element. Otherwise the range is inclusive: first 2
    // with count 3 covers elements 2 to 4.
    if (count > 0 && (m_element < firstElement || m_element > firstElement + count - 1)) return nullptr;
    const double v = param->getNormValue(m_element, -1).v[0];
    // The tolerance grows with the values compared, so rounding noise causes no repaint; two zeros
    // compare as equal.
    if (std::fabs(v - m_shownValue) > kDoubleEpsilon * (std::fabs(v) + std::fabs(m_shownValue))) {
        m_shownValue = v;
        invalidate();
    }
    return nullptr;
}

CError* CKnob::updateEnabledState() {
    // A negative element disables the knob. A knob without a parameter is not disabled by this
    // test, so code that uses m_uiParam must check it separately.
    const bool disabled = m_element < 0 || (m_uiParam && !m_uiParam->isActive());
    KEL_TRY_IN(setDisabled(disabled), getFullName());
    return nullptr;
}

// A disabled ancestor disables the knob too, even though its own flag is clear.
bool CKnob::isEnabled() const {
    for (const CViewBasePlacement* v = this; v; v = v->placementParent())
        if (v->isDisabled()) return false;
    return true;
}

CError* CKnob::attrElement(CAttrValue& value) {
    int32_t element = 0;
    if (!value.readInt(element)) element = 0;
    if (element == m_element) return nullptr;
    m_element = element;
    KEL_TRY_IN(updateEnabledState(), getFullName());
    // The count of 0 passes the element filter, so the value of the new element is taken over at
    // once.
    KEL_TRY_IN(onUIParamChange(m_uiParam, 0, 0), getFullName());
    return nullptr;
}

// ================================================================================================
// Group-wide values

CParamGroupSelector* CKnob::groupSelector() {
    if (!m_uiParam) return nullptr;
    // A number is a fixed group, not a selector.
    bool isNumber = false;
    m_uiParam->getAttrString("group-selector").toInt(0, &isNumber);
    // With a fixed group there is no selector, and takeGroupSnapshot then returns an empty
    // snapshot.
    if (isNumber) return nullptr;
    CParamGroupSelector* selector = nullptr;
    logAndDrop(m_uiParam->findObjectByAttr(selector, CString("group-selector"), false));
    return selector;
}

double CKnob::displayValueOf(int32_t group) {
    // Dereferences m_uiParam unchecked; takeGroupSnapshot calls it after its own null check.
    return m_uiParam->normToDisplay(0, m_uiParam->getNormValue(m_element, group).v[0]);
}

void CKnob::takeGroupSnapshot(CKnobGroupSnapshot& snapshot, bool currentGroupOnly) {
    // The snapshot is emptied first, so without an active parameter, a selector or a valid element
    // the caller gets no entries and applying it changes nothing.
    snapshot.clear();
    CParamGroupSelector* selector = groupSelector();
    if (!m_uiParam || !selector || m_element < 0 || !m_uiParam->isActive()) return;
    if (!currentGroupOnly && !getAttrString("show-all-channels-bridge").isEmpty()) {
        CParamBridge* bridge = nullptr;
        logAndDrop(findObjectByAttr(bridge, CString("show-all-channels-bridge"), true));
        double shown = 0.0;
        if (bridge) bridge->getValues(0, 0, &shown);
        // All active groups are taken when the bridge's value is at least 0.5; otherwise the code
        // falls through to the selector's current group.
        if (bridge && shown >= 0.5) {
            CArray<int> active;
            selector->getActiveGroups(active);
            for (int32_t i = 0; i < active.count(); ++i) {
                const int32_t group = active[i];
                bool known = false;
                for (int32_t g : snapshot.distinctGroups) known = known || g == group;
                // groups keeps one entry for each active index, repeats included, while
                // distinctGroups lists each group once for beginEdit.
                if (!known) snapshot.distinctGroups.push_back(group);
                snapshot.groups.push_back(group);
                snapshot.values.push_back(displayValueOf(group));
            }
            return;
        }
    }
    // distinctGroups stays empty on this path, which applyGroupSnapshot passes on as a null list.
    const int32_t group = selector->getGroup();
    snapshot.groups.push_back(group);
    snapshot.values.push_back(displayValueOf(group));
}

void CKnob::applyGroupSnapshot(const CKnobGroupSnapshot& snapshot, bool nested) {
    if (!m_uiParam || m_element < 0 || !m_uiParam->isActive()) return;
    // A nested call writes without opening or closing an edit of its own; applyDelta uses it
    // during a drag that the controller runs.
    if (!nested)
        m_uiParam->beginEdit(false, -1, snapshot.distinctGroups.empty() ? nullptr : &snapshot.distinctGroups,
                             false);
    for (size_t i = 0; i < snapshot.groups.size(); ++i) {
        CUIValue value;
        // Snapshots hold display values, so each is converted back to the normalised range before
        // it is written.
        value.v[0] = m_uiParam->displayToNorm(0, snapshot.values[i]);
        m_uiParam->setNormValue(m_element, snapshot.groups[i], value);
    }
    if (!nested) m_uiParam->endEdit();
}

double CKnob::getOwnDelta() {
    CParamGroupSelector* selector = groupSelector();
    // groupSelector returns null without a parameter, so m_uiParam is known to be set once
    // selector has been tested.
    if (!selector || !m_uiParam->isActive()) return 0.0;
    CKnobGroupSnapshot fresh;
    takeGroupSnapshot(fresh, false);
    const int32_t group = selector->getGroup();
    double now = 0.0, then = 0.0;
    // If the selected group is missing from either snapshot, for example after a switch to another
    // group during a drag, there is nothing to compare and the delta is 0.
    if (!fresh.find(group, now) || !m_dragSnapshot.find(group, then)) return 0.0;
    return now - then;
}

void CKnob::applyDelta(double delta) {
    if (!m_uiParam || m_element < 0 || !m_uiParam->isActive()) return;
    // The delta is added to a copy of the values at the drag's start, not to the current ones, so
    // repeated moves do not pile up: a start of -6 with deltas 3 and then 4 gives -3 and then -2.
    CKnobGroupSnapshot moved = m_dragSnapshot;
    for (double& v : moved.values) v += delta;
    applyGroupSnapshot(moved, true);
}

CError* CKnob::onAdjustValue(CAttrMap& parameters) {
    if (!isEnabled() || !m_uiParam || !m_uiParam->isActive()) return nullptr;
    CString text;
    if (auto* node = parameters.findCStr("delta"))
        if (const CString* given = node->value.readText()) text = *given;
    double delta = 0.0;
    // Text that is not a number, an absent delta and a delta of 0 all end here without opening an
    // edit.
    if (!parseAdjustNumber(text, delta) || delta == 0.0) return nullptr;
    CKnobGroupSnapshot snapshot;
    takeGroupSnapshot(snapshot, false);
    // The delta is subtracted: a display value of -12 with the text "3" becomes -15, in each group
    // of the snapshot.
    for (double& v : snapshot.values) v -= delta;
    applyGroupSnapshot(snapshot, false);
    return nullptr;
}

CError* CKnob::onKnobLabelValuesChange() {
    CValueList* list = m_labelValues.resolve();
    CView* low = m_labelMin.resolve();
    CView* high = m_labelMax.resolve();
    // The labels change only when both views exist and the list holds exactly two titles, the low
    // end first.
    if (!list || !low || !high || list->titles().count() != 2) return nullptr;
    KEL_TRY_IN(low->setAttr(CString("title"), list->titles()[0], true), getFullName());
    KEL_TRY_IN(high->setAttr(CString("title"), list->titles()[1], true), getFullName());
    return nullptr;
}

void CKnob::resolveLinkedKnobs() {
    // The list is built once and then kept; while it is empty, each call tries again.
    if (!m_linkedKnobs.empty()) return;
    CObject* container = parent();
    if (!container) return;
    CStringArray pieces;
    getAttrString("linked-knob").split(U' ', pieces, false, true);
    const CString own = getFullName();
    for (int32_t i = 0; i < pieces.count(); ++i) {
        // Names are separated by spaces and resolved from the parent, each with ".knob-base"
        // appended.
        const CString full = container->resolveFullName(CString::concat(pieces[i], ".knob-base"));
        // A knob that names itself is left out, or its own drag would be started a second time by
        // the linked edit.
        if (full.equals(own)) continue;
        auto target = std::make_unique<CTarget<CKnob*>>();
        target->init(this, full, CString(), nullptr, CString());
        target->reportMissing = true;
        m_linkedKnobs.push_back(std::move(target));
    }
}

template <class Fn>
void CKnob::forEachLinked(Fn&& fn) {
    for (auto& target : m_linkedKnobs)
        if (CKnob* knob = target->resolve()) fn(knob);
}

// Calls fn on every linked knob even after a failure. The first error goes to the caller, who then
// owns it; later ones are destroyed here so that they do not leak.
template <class Fn>
CError* CKnob::tryEachLinked(Fn&& fn) {
    CError* first = nullptr;
    forEachLinked([&](CKnob* knob) {
        CError* error = fn(knob);
        if (!first)
            first = error;
        else
            CError::destroy(error);
    });
    return first;
}

// ================================================================================================
// Pointer

CError* CKnob::handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) {
    KEL_TRY_IN(CView::handleViewAreaUpdate(total, clip), getFullName());
    if (!area()) return nullptr;
    getAlignedImageCoords(0, true, 0, 0, 1, m_imageX, m_imageY);
    const CLayoutRect& rect = area()->totalRect();
    // The centre and radii are stored as fractions of the view. Both radii scale with the width,
    // so the hit zones stay circular in a view that is not square.
    m_centerPixelsX = m_centerX * rect.width;
    m_centerPixelsY = m_centerY * rect.height;
    m_innerRadiusPixels = m_innerRadius * rect.width;
    m_outerRadiusPixels = m_outerRadius * rect.width;
    // Needs the image position and the outer radius, so it follows both.
    updateZeroMark();
    // Indexed by the range constants, so the order of the names has to follow theirs.
    static const char* const kNames[kRangeCount] = {
        "",           "Base",       "Indicator",      "LED",         "Color",
        "ColorHover", "Hairlines",  "HairlineZero",   "KnobPointer", "KnobLight",
        "KnobTeeth",  "KnobStatic", "KnobStaticColor"};
    CImageSet* set = imageSet();
    // The image set itself decides the style: a range "KnobTeeth" means 4, else "BG" means 2, else
    // 1. The style then limits which ranges are looked up.
    m_style = set && set->ranges().find(CString("KnobTeeth"))
                  ? 4
                  : (set && set->ranges().find(CString("BG")) ? 2 : 1);
    // Clears every range first, so none found for an earlier image set or style stays in use.
    for (int32_t r = 0; r < kRangeCount; ++r) m_ranges[r] = CFrameRange();
    m_ranges[kRangeCurrent] = findImageRange(CString());
    const int32_t first = m_style == 1 ? kRangeCurrent : (m_style == 2 ? kRangeBase : kRangeKnobPointer);
    const int32_t last =
        m_style == 1 ? kRangeCurrent : (m_style == 2 ? kRangeHairlineZero : kRangeKnobStaticColor);
    for (int32_t r = first; r <= last; ++r)
        if (r != kRangeCurrent) m_ranges[r] = findImageRange(CString(kNames[r]));
    return nullptr;
}

bool CKnob::prepareDraw() {
    CViewColorTable* table = colorTable();
    // A changed table finds its palette at its refresh.
    if (table) table->update();
    if (m_usePointerColor && table && table->palette()) {
        CString name;
        if (!m_colorSwatch.getTargetName().isEmpty())
            if (CColorSwatch* swatch = m_colorSwatch.resolve()) name = swatch->colorName(m_colorIndex);
        if (CColor* color = table->palette()->getColor(name, 0.0)) {
            // The tint ramp is rebuilt only when the source colour's version differs from the one
            // last used.
            if (color->version != m_tintSourceVersion) {
                double base[3] = {1.0, 1.0, 1.0};
                if (color->ramp)
                    for (int32_t k = 0; k < 3; ++k) base[k] = color->ramp[4 * 255 + k] / 255.0;
                m_tint.buildTintRamp(base[0], base[1], base[2]);
                m_tintSourceVersion = color->version;
                table->setRawColor(2, &m_tint);
            }
        }
    }
    CDrawInput in;
    in.style = m_style;
    in.value = m_shownValue;
    CImageSet* set = imageSet();
    in.frameCount = set ? set->imageCount() : 0;
    in.currentStart = set && m_ranges[kRangeCurrent].last >= m_ranges[kRangeCurrent].first
                          ? m_ranges[kRangeCurrent].first
                          : 0;
    for (int32_t r = 0; r < kRangeCount; ++r) in.ranges[r] = m_ranges[r];
    in.imageX = m_imageX;
    in.imageY = m_imageY;
    in.zeroX = m_zeroX;
    in.zeroY = m_zeroY;
    in.glow = m_glowLevel;
    if (table) {
        // Updated again because the raw tint may have been set since the first update, and slot
        // colours are read from here on.
        table->update();
        if (const CColor* glow = table->getSlotColor(4)) in.glowOpacity = glow->opacity;
    }
    planLayers(in, m_plan);
    // Sized for the whole plan, then cut to the entries filled. Planned layers whose image or
    // image layer does not exist are skipped without leaving a gap.
    m_layers.resize(m_plan.size());
    size_t used = 0;
    for (const CKnobLayerPlan& plan : m_plan) {
        CImage* image = set ? set->image(plan.frame) : nullptr;
        if (!image || plan.imageLayer >= image->layerCount()) continue;
        const CImageLayer* layer = image->layer(plan.imageLayer);
        if (!layer) continue;
        CKnobLayer& entry = m_layers[used];
        entry.x = plan.x;
        entry.y = plan.y;
        entry.frame.layers.setCount(1);
        // The pointer and colour layers of a tinted knob take the tint itself.
        const CColor* color = nullptr;
        if (m_usePointerColor && layer->colorSlot == 2 && m_tint.ramp)
            color = &m_tint;
        else if (table)
            color = table->getSlotColor(layer->colorSlot);
        prepareImageLayer(entry.frame.layers[0], layer, color, false, 0, plan.opacity);
        ++used;
    }
    m_layers.resize(used);
    return true;
}

// Reads only the layers left by prepareDraw, in plan order, so later entries paint over earlier
// ones.
void CKnob::draw(CSectorMap::CTile* tile) {
    for (const CKnobLayer& layer : m_layers)
        drawImageLayers(tile, layer.frame, layer.x, layer.y, 1, false, false);
}

double CKnob::angleToValue(double x, double y) const {
    // t is the angle in turns, clockwise on the screen from the left: 0.25 is up, 0.5 right and
    // 0.75 down.
    const double t = std::atan2(y - m_centerPixelsY, x - m_centerPixelsX) / (2.0 * std::numbers::pi) + 0.5;
    const double zs = m_zoneStart, ze = m_zoneEnd;
    // Inside the gap the nearer end wins. With a zone from 0.875 to 0.625 the gap's middle is
    // 0.75, so 0.8 gives 0 and 0.7 gives 1.
    if (t < zs && t > ze) return t > (zs + ze) / 2.0 ? 0.0 : 1.0;
    // A zone whose end meets its start has no usable arc: the value 0, not a division by zero.
    const double span = ze + 1.0 - zs;
    if (span == 0.0) return 0.0;
    // Angles past the wrap at the left get one turn added: with the same zone the span is 0.75,
    // and straight up gives (0.25 + 1 - 0.875) / 0.75 = 0.5.
    return t < ze ? (t + 1.0 - zs) / span : (t - zs) / span;
}

CError* CKnob::updateHover(bool hovered) {
    if (hovered == m_isHovered) return nullptr;
    m_isHovered = hovered;
    invalidate();
    updateHoverGlow();
    KEL_TRY_IN(updateKnobLabels(), getFullName());
    return nullptr;
}

CError* CKnob::updateKnobLabels() {
    // The labels stay while either the knob or its readout is pointed at, and go when neither is
    // or when the knob becomes disabled.
    if ((!m_isHovered && !m_isReadoutActive) || !isEnabled()) {
        if (m_knobLabels) {
            m_knobLabels->releaseBridged();
            m_knobLabels = nullptr;
        }
        m_labelsShown = false;
        return nullptr;
    }
    CGlobalSettings* settings = m_globalSettings.resolve();
    // m_labelsShown stops the labels from being placed and shown again on each call. Missing
    // settings count as labels allowed.
    if (!m_isKnobLabels || m_labelsShown || (settings && !settings->showKnobLabels)) return nullptr;
    if (!m_knobLabels) {
        CAttrMap attrs;
        attrs.findOrInsertCStr("bridge")->value.setText(getAttrString("bridge"));
        attrs.findOrInsertCStr("group-selector")->value.setText(getAttrString("group-selector"));
        attrs.findOrInsertCStr("knob-label-count")->value.setInt(getAttrInt("knob-label-count"));
        CObject* made = nullptr;
        KEL_TRY_IN(createChild(made, getAttrString("knob-labels-tag"), CString("knob-labels"), true, &attrs),
                   getFullName());
        m_knobLabels = dynamic_cast<CKnobLabels*>(made);
        if (!m_knobLabels) return nullptr;
        // The new child is laid out now because the centring below reads its rectangle.
        KEL_TRY_IN(updateLayout(), getFullName());
    }
    if (area() && m_knobLabels->area()) {
        const CLayoutRect& knob = area()->totalRect();
        const CLayoutRect& labels = m_knobLabels->area()->totalRect();
        // Rounding to 1/128 first lets values a hair under a half round up: 10.4999 becomes 10.5
        // and then 11, where a single rounding would give 10.
        auto roundTwice = [](double x) { return double(roundHalfAway(roundHalfAway(x * 128.0) / 128.0)); };
        m_knobLabels->area()->setOuterBorderLeft(roundTwice(knob.x + knob.width / 2 - labels.width / 2) -
                                                 knob.x);
        m_knobLabels->area()->setOuterBorderTop(roundTwice(knob.y + knob.height / 2 - labels.height / 2) -
                                                knob.y);
    }
    KEL_TRY_IN(m_knobLabels->setState(CString("show"), false), getFullName());
    KEL_TRY_IN(m_knobLabels->onScaleValuesChange(), getFullName());
    m_labelsShown = true;
    return nullptr;
}

void CKnob::updateHoverGlow() {
    // An active readout turns the glow's target off even while the knob itself is hovered.
    const bool target = m_isHovered && !m_isReadoutActive;
    const double T = target ? 1.0 : 0.0;
    const double now = getTime();
    if (target != m_fadeTarget || m_fadeStart < 0.0) {
        m_fadeTarget = target;
        // The start is moved back so that a reversed fade goes on from the present level: at 0.4
        // and turning off, it lies 0.6 x 0.15 s in the past, b becomes 0.6 and the level is again
        // 0.4.
        m_fadeStart = now - (1.0 - std::fabs(T - m_glowLevel)) * kGlowSeconds;
    }
    const double b = clamp01((now - m_fadeStart) / kGlowSeconds);
    m_glowLevel = T * b + (1.0 - b) * (1.0 - T);
    invalidate();
    // b reaches exactly 1 through the clamp when the time is up; the fade then ends and the render
    // reason is given up.
    m_isGlowFading = std::fabs(b - 1.0) > (std::fabs(b) + 1.0) * kDoubleEpsilon;
    updateRenderListening();
}

void CKnob::updateRenderListening() {
    if (m_isGlowFading && !m_isListeningToRender) {
        // The result is stored rather than assumed, so a request that was not granted is made
        // again at the next glow update.
        m_isListeningToRender = setRenderReason(kRenderForGlow, true);
    } else if (!m_isGlowFading && m_isListeningToRender) {
        setRenderReason(kRenderForGlow, false);
        m_isListeningToRender = false;
    }
}

CError* CKnob::onTimer() {
    KEL_TRY_IN(CView::onTimer(), getFullName());
    // The timer advances the fade as well as the window's frames do; the level depends on the
    // time, so extra calls do not speed it up.
    if (m_isGlowFading) updateHoverGlow();
    return nullptr;
}

void CKnob::startDrag(bool forceLinear, bool reset, bool allGroups, CKnob* masterKnob, bool fromLevelMeter,
                      double x, double y, bool meterVertical) {
    // The enabled test applies to the knob that was pressed; one started by a master skips it.
    if (!masterKnob && !isEnabled()) return;
    if (m_element < 0 || !m_controller) return;
    // A reset takes no snapshot and leaves the drag mode as it was, so moves after a double click
    // on an idle knob do not drag it.
    if (reset) {
        m_controller->resetElements(m_element, 1);
    } else {
        takeGroupSnapshot(m_dragSnapshot, !allGroups);
        CGlobalSettings* settings = m_globalSettings.resolve();
        // The radial mode needs both a press that allows it and the global setting; without
        // settings the drag is relative.
        if (forceLinear || !settings || !settings->isRadialKnobMode) {
            m_dragMode = kRelativeDrag;
            if (area()) {
                m_dragOriginX = area()->totalRect().x;
                m_dragOriginY = area()->totalRect().y;
            }
            m_controller->startDrag(CUIParamController::kModeShift, m_element, 1,
                                    masterKnob ? masterKnob->m_controller : nullptr, fromLevelMeter,
                                    meterVertical);
        } else {
            m_dragMode = kRadialDrag;
            m_controller->startDrag(CUIParamController::kModeAbsolute, m_element, 1, nullptr, fromLevelMeter,
                                    meterVertical);
            // A radial drag jumps to the pointer's angle at once instead of waiting for the first
            // move.
            m_controller->setAbsoluteValue(angleToValue(x, y));
        }
    }
    m_isLinkedEditActive = false;
    m_meterOrientation = false;
    resolveLinkedKnobs();
}

void CKnob::setLinkedEdit(bool link, bool reset, bool allGroups, double x, double y) {
    // Acts only on a change of state, so onMouseMove can call it on each move.
    if (link && !m_isLinkedEditActive) {
        m_isLinkedEditActive = true;
        // Taken anew so that linked knobs follow the movement from this moment, not what the knob
        // did before the link began.
        takeGroupSnapshot(m_dragSnapshot, !allGroups);
        const bool linear = m_dragMode == kRelativeDrag;
        // startDrag clears the partner's own linked flag, so the link is not passed on and two
        // knobs that name each other do not call back and forth.
        forEachLinked(
            [&](CKnob* knob) { knob->startDrag(linear, reset, allGroups, this, false, x, y, false); });
    } else if (!link && m_isLinkedEditActive) {
        forEachLinked([](CKnob* knob) { knob->endDrag(); });
        m_isLinkedEditActive = false;
    }
}

void CKnob::endDrag() {
    m_dragMode = kNoDrag;
    if (m_controller) m_controller->finishEdit();
    // Takes over the parameter's value once the edit is finished; the count of 0 skips the element
    // range test.
    logAndDrop(onUIParamChange(m_uiParam, 0, 0));
    if (m_isLinkedEditActive) {
        forEachLinked([](CKnob* knob) { knob->endDrag(); });
        m_isLinkedEditActive = false;
        m_meterOrientation = false;
    }
}

CError* CKnob::showMultiChange(bool show) {
    CMultiChangeDisplay* display = m_multiChange.resolve();
    if (!display) return nullptr;
    if (show) {
        CGlobalSettings* settings = m_globalSettings.resolve();
        // The offset is -50 only when settings exist and turn knob labels off; in other cases it
        // is -62.
        const int32_t offset = settings && !settings->showKnobLabels ? -50 : -62;
        KEL_TRY_IN(display->setAttrInt(CString("offset-y"), offset, true), getFullName());
    }
    KEL_TRY_IN(display->setShown(show), getFullName());
    return nullptr;
}

CError* CKnob::updateMultiChange() {
    if (CMultiChangeDisplay* display = m_multiChange.resolve())
        KEL_TRY_IN(display->updateItems(), getFullName());
    return nullptr;
}

CError* CKnob::pressed(CAttrMap& parameters, bool rightButton) {
    if (!isEnabled()) return nullptr;
    const double x = argNumber(parameters, "x");
    const double y = argNumber(parameters, "y");
    const bool reset = argFlag(parameters, "is-double-click");
    const bool fromMeter = argFlag(parameters, "is-from-level-meter");
    const bool meterVertical = argFlag(parameters, "is-level-meter-vertical");
    m_isPressedWithCtrl = argFlag(parameters, "is-ctrl");
    bool allGroups = argFlag(parameters, "is-alt");
    // With a single group there are no others to edit, so the all-groups request is dropped.
    if (m_uiParam && m_uiParam->bridge() && m_uiParam->isActive() && m_uiParam->bridge()->isSingleGroup())
        allGroups = false;
    const bool link = rightButton || m_isPressedWithCtrl;
    const double dx = x - m_centerPixelsX, dy = y - m_centerPixelsY;
    const double d2 = dx * dx + dy * dy;
    // Squared distances are compared, which needs no root. Inside the inner radius, or from a
    // level meter, the drag is forced to be relative; the ring up to the outer radius may be
    // radial; further out no drag starts.
    if (fromMeter || d2 < m_innerRadiusPixels * m_innerRadiusPixels) {
        startDrag(true, reset, allGroups, nullptr, fromMeter, x, y, meterVertical);
        setLinkedEdit(link, reset, allGroups, x, y);
    } else if (d2 < m_outerRadiusPixels * m_outerRadiusPixels) {
        startDrag(false, reset, allGroups, nullptr, false, x, y, meterVertical);
        setLinkedEdit(link, reset, allGroups, x, y);
    }
    KEL_TRY_IN(showMultiChange(allGroups), getFullName());
    KEL_TRY_IN(updateMultiChange(), getFullName());
    return nullptr;
}

CError* CKnob::onMousePress(CAttrMap& parameters) {
    KEL_TRY_IN(pressed(parameters, false), getFullName());
    return nullptr;
}

CError* CKnob::onMousePressR(CAttrMap& parameters) {
    KEL_TRY_IN(pressed(parameters, true), getFullName());
    return nullptr;
}

CError* CKnob::onMouseMove(CAttrMap& parameters) {
    if (!isEnabled()) return nullptr;
    const double x = argNumber(parameters, "x");
    const double y = argNumber(parameters, "y");
    const bool fromMeter = argFlag(parameters, "is-from-level-meter");
    const double dx = x - m_centerPixelsX, dy = y - m_centerPixelsY;
    // A running drag keeps the knob hovered wherever the pointer goes.
    const bool hovered =
        m_dragMode != kNoDrag || fromMeter || dx * dx + dy * dy < m_outerRadiusPixels * m_outerRadiusPixels;
    KEL_TRY_IN(updateHover(hovered), getFullName());
    if (m_dragMode == kNoDrag || !m_controller) return nullptr;

    const int32_t button = argInt(parameters, "button");
    const bool buttonL = argFlag(parameters, "is-button-l");
    const bool buttonR = argFlag(parameters, "is-button-r");
    const bool shift = argFlag(parameters, "is-shift");
    const bool link = button == 'R' || argFlag(parameters, "is-ctrl");
    const bool allGroupsMode = m_controller->isMultiGroupEdit;
    // Inverts linked knobs when exactly one of two conditions holds: Ctrl was held at the press,
    // or the knob is marked as link-inversed. It applies to right-button drags alone.
    const bool invertLinked = button == 'R' && m_isPressedWithCtrl != m_isLinkInversed;
    bool orientation = false;
    if (fromMeter) {
        const bool inverse = argFlag(parameters, "is-level-meter-inverse");
        // A vertical meter takes the inverse flag as it is and a horizontal one takes its
        // opposite, so a horizontal meter that is not inverse gives true.
        orientation = argFlag(parameters, "is-level-meter-vertical") ? inverse : !inverse;
    }
    // A changed orientation restarts the linked edit. It is closed first because setLinkedEdit
    // ignores a request for the state it is already in; the call after this block then ends it
    // again if no link is held.
    if (orientation != m_meterOrientation) {
        if (m_isLinkedEditActive) {
            forEachLinked([](CKnob* knob) { knob->endDrag(); });
            m_isLinkedEditActive = false;
        }
        setLinkedEdit(true, false, allGroupsMode, x, y);
        m_meterOrientation = orientation;
    }
    setLinkedEdit(link, false, allGroupsMode, x, y);
    if (CMultiChangeDisplay* own = m_multiChange.resolve()) {
        const bool show = own->isShown() && m_isLinkedEditActive;
        // Linked knobs show their display only while this knob shows its own and the link is
        // active.
        KEL_TRY_IN(tryEachLinked([&](CKnob* knob) { return knob->showMultiChange(show); }), getFullName());
    }
    if (m_dragMode == kRadialDrag) {
        m_controller->setAbsoluteValue(angleToValue(x, y));
    } else {
        const bool fine = (button == 'L' && buttonR) || shift || (button == 'R' && buttonL);
        m_controller->drag(fine, orientation, !m_isLinkedEditActive);
    }
    // Read after the controller has moved the value, so the delta includes this move. It then goes
    // to this knob's other groups and, with its sign turned if need be, to the linked knobs.
    double delta = getOwnDelta();
    if (allGroupsMode) applyDelta(delta);
    if (m_isLinkedEditActive) {
        if (invertLinked) delta = -delta;
        forEachLinked([&](CKnob* knob) {
            // The partner's parameter joins the undo group before its value changes, as applyDelta
            // opens no edit of its own.
            m_controller->addToUndoGroup(knob->m_uiParam);
            knob->applyDelta(delta);
        });
    }
    KEL_TRY_IN(updateMultiChange(), getFullName());
    KEL_TRY_IN(tryEachLinked([&](CKnob* knob) { return knob->updateMultiChange(); }), getFullName());
    return nullptr;
}

// A release ends whatever gesture runs, also when the knob became disabled during it (a routing
// or group change made the parameter inactive): otherwise the undo entry, the host gestures and
// the hidden pointer would stay open.
CError* CKnob::endGestureOnRelease() {
    // An edit still open in the controller counts as running, even when the knob's own drag mode
    // says there is none.
    const bool running =
        m_dragMode != kNoDrag || m_isLinkedEditActive || (m_controller && m_controller->isEditOpen());
    if (!running && !isEnabled()) return nullptr;
    endDrag();
    KEL_TRY_IN(showMultiChange(false), getFullName());
    // Linked displays are hidden here too, since endDrag ends the linked drags but leaves the
    // displays alone.
    KEL_TRY_IN(tryEachLinked([&](CKnob* knob) { return knob->showMultiChange(false); }), getFullName());
    return nullptr;
}

CError* CKnob::onMouseRelease(CAttrMap&) {
    KEL_TRY_IN(endGestureOnRelease(), getFullName());
    return nullptr;
}

CError* CKnob::onMouseReleaseR(CAttrMap&) {
    KEL_TRY_IN(endGestureOnRelease(), getFullName());
    return nullptr;
}

CError* CKnob::onMouseCancel() {
    KEL_TRY_IN(endGestureOnRelease(), getFullName());
    return nullptr;
}

CError* CKnob::onMouseCancelR() {
    KEL_TRY_IN(endGestureOnRelease(), getFullName());
    return nullptr;
}

CError* CKnob::onMouseWheel(CAttrMap& parameters) {
    if (!isEnabled() || m_element < 0 || !m_controller) return nullptr;
    const bool fine = argFlag(parameters, "is-shift");
    const double delta = argNumber(parameters, "delta");
    m_controller->wheel(m_element, 1, fine, delta);
    resolveLinkedKnobs();
    if (argFlag(parameters, "is-ctrl"))
        forEachLinked([&](CKnob* knob) {
            if (knob->m_controller) knob->m_controller->wheel(m_element, 1, fine, delta);
        });
    return nullptr;
}

CError* CKnob::onMouseEnter() {
    if (isEnabled()) {
        // Entering an enabled knob does not make it hovered: the view's corners lie outside the
        // circle, so onMouseMove decides by distance.
        resolveLinkedKnobs();
        return nullptr;
    }
    KEL_TRY_IN(updateHover(false), getFullName());
    return nullptr;
}

CError* CKnob::onMouseExit() {
    if (m_isHovered) {
        m_isHovered = false;
        updateHoverGlow();
    }
    KEL_TRY_IN(updateKnobLabels(), getFullName());
    if (isEnabled()) resolveLinkedKnobs();
    return nullptr;
}

CError* CKnob::onReadoutEnter() {
    // While the readout is active the glow fades out but the labels stay, as updateKnobLabels
    // accepts either state.
    m_isReadoutActive = true;
    updateHoverGlow();
    KEL_TRY_IN(updateKnobLabels(), getFullName());
    return nullptr;
}

CError* CKnob::onReadoutExit() {
    m_isReadoutActive = false;
    updateHoverGlow();
    KEL_TRY_IN(updateKnobLabels(), getFullName());
    return nullptr;
}

CError* CKnob::onWindowRender() {
    if (m_isGlowFading) updateHoverGlow();
    return nullptr;
}

// ================================================================================================
// Drawing

bool CKnob::zeroMarkOffset(double d0, double d1, double outerRadius, int32_t& dx, int32_t& dy) {
    dx = dy = 0;
    // Equal display values at both ends put the zero nowhere on the scale.
    if (d1 == d0) return false;
    // z is where the display value crosses 0, as a share of the scale: -60 to 12 gives 60 / 72 =
    // 0.833.
    const double z = -d0 / (d1 - d0);
    // No mark near either end or around the middle: -12 to 12 gives 0.5 and is refused. The
    // negated form also refuses a NaN.
    if (!(z >= 0.05 && z <= 0.95) || (z > 0.45 && z < 0.55)) return false;
    // The scale runs from 225 degrees down to -45. For z = 0.833 the angle is 0, so the mark lies
    // one radius to the right; dy is negated because y grows downwards.
    const double theta = (225.0 - 270.0 * z) * std::numbers::pi / 180.0;
    dx = roundHalfAway(std::cos(theta) * outerRadius);
    dy = -roundHalfAway(std::sin(theta) * outerRadius);
    return true;
}

// Works from its input alone, without the knob's state. The order of the add calls is the paint
// order, bottom layer first.
void CKnob::planLayers(const CDrawInput& in, std::vector<CKnobLayerPlan>& out) {
    out.clear();
    const double v = in.value;
    const double cv = clamp01(v);
    auto add = [&](int32_t frame, int32_t layer, int32_t x, int32_t y, double opacity) {
        // Frames outside the image set are dropped here, so the branches below need not check
        // them.
        if (frame < 0 || frame >= in.frameCount) return;
        out.push_back({frame, layer, x, y, opacity});
    };
    auto missing = [&](int32_t r) { return in.ranges[r].last < in.ranges[r].first; };
    auto offset = [&](int32_t r, double p) {
        const CFrameRange& range = in.ranges[r];
        // A position p from 0 to 1 picks a frame between the range's ends: first 10, last 20 and p
        // 0.25 give 12.5, rounded to 13.
        return roundHalfAway(range.first + (range.last - range.first) * p);
    };
    const int32_t x = in.imageX, y = in.imageY;
    if (in.style == 4) {
        if (!missing(kRangeKnobStatic)) add(in.ranges[kRangeKnobStatic].first, 0, x, y, 1.0);
        if (!missing(kRangeKnobTeeth)) {
            const CFrameRange& p = in.ranges[kRangeKnobPointer];
            const CFrameRange& t = in.ranges[kRangeKnobTeeth];
            const int32_t n = t.last - t.first + 1;
            const int32_t step = roundHalfAway(cv * (p.last - p.first));
            // The teeth repeat while the pointer travels its whole range: with 101 pointer frames,
            // 8 teeth frames and a value of 0.25, step is 25 and 25 % 8 = 1 picks the second teeth
            // frame.
            add(t.first + ((step % n) + n) % n, 0, x, y, 1.0);
        }
        if (!missing(kRangeKnobPointer)) add(offset(kRangeKnobPointer, cv), 0, x, y, 1.0);
        if (!missing(kRangeKnobStaticColor)) add(in.ranges[kRangeKnobStaticColor].first, 0, x, y, 1.0);
        if (!missing(kRangeKnobLight)) add(offset(kRangeKnobLight, cv), 0, x, y, 1.0);
        return;
    }
    if (in.style == 2) {
        // In this style the ranges count from the start of the current range, so start is added to
        // each frame; the other styles use them as they are.
        const int32_t start = in.currentStart;
        if (!missing(kRangeHairlines)) add(start + offset(kRangeHairlines, 0.0), 0, x, y, 1.0);
        if ((in.zeroX != 0 || in.zeroY != 0) && !missing(kRangeHairlineZero))
            add(start + offset(kRangeHairlineZero, 0.0), 0, in.zeroX, in.zeroY, 1.0);
        add(start, 0, x, y, 1.0);
        if (in.glow != 0.0 && !missing(kRangeColorHover))
            add(start + offset(kRangeColorHover, 0.0), 0, x, y, in.glow * in.glowOpacity);
        const int32_t deg = roundHalfAway(cv * 270.0);
        // The base image repeats every 10 degrees: 100 degrees gives 145 mod 10 = 5, so 5/9 of the
        // range, the sixth of ten frames.
        if (!missing(kRangeBase))
            add(start + offset(kRangeBase, clamp01(std::fmod(deg + 45.0, 10.0) / 9.0)), 0, x, y, 1.0);
        // Taken from the rounded degrees, so the indicator and LED turn in the same whole-degree
        // steps as the base.
        const double p = deg / 270.0;
        if (!missing(kRangeLED)) add(start + offset(kRangeLED, clamp01(p)), 0, x, y, 1.0);
        if (!missing(kRangeColor)) add(start + offset(kRangeColor, 0.0), 0, x, y, 1.0);
        if (!missing(kRangeIndicator)) add(start + offset(kRangeIndicator, clamp01(p)), 0, x, y, 1.0);
        return;
    }
    if (in.frameCount > 200) add(200, 0, x, y, 1.0);
    if (!missing(kRangeCurrent)) {
        // The value's frame supplies two image layers, while the top layer below comes from the
        // first frame and does not move with the value.
        const int32_t frame = offset(kRangeCurrent, cv);
        add(frame, 0, x, y, 1.0);
        add(frame, 1, x, y, 1.0);
    }
    add(in.currentStart, 2, x, y, 1.0);
}

CKnob::CFrameRange CKnob::findImageRange(const CString& name) {
    CFrameRange out;
    CImageSet* set = imageSet();
    if (!set) return out;
    // An empty name stands for the knob's own "image-set-range" attribute; a name the set does not
    // have returns the default range.
    const CString key = name.isEmpty() ? getAttrString("image-set-range") : name;
    if (const auto* node = set->ranges().find(key)) {
        out.first = node->value.first;
        out.last = node->value.last;
    }
    return out;
}

} // namespace kel
