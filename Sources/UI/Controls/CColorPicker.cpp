/*
 * Edits one palette colour through a saturation and value square, a hue strip, a hex readout,
 * sliders and a checkbox. Selecting a list entry loads the colour into these controls. In the
 * other direction, pointer drags and control events mostly just raise pending flags, and each
 * timer tick writes what is pending to the colour, so a fast drag costs one write per tick. Hue,
 * saturation and value are kept as members and reach the colour by way of the readout's hex text.
 * The children must be bound before anything is loaded or any selector is moved.
 */
#include "UI/Controls/CColorPicker.h"

#include "Core/App/CApplication.h"
#include "Core/Base/KelLog.h"
#include "Core/Objects/CObjectTypeRecord.h"
#include "Other/CColor.h"
#include "Other/ColorConversions.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Binding/CValueList.h"
#include "UI/Colors/CDynamicColor.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CColorFill.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Views/CViewArea.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#define KEL_SOURCE "UI/Controls/CColorPicker"

namespace kel {

namespace {

constexpr const char* kColorPickerHeader = "UI/Controls/CColorPicker.h";

double clampUnit(double v) {
    return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}

// Up to six hexadecimal digits, either case; -1 for anything else.
int32_t parseHexColor(const CString& text) {
    // Six digits at most keep the result within 24 bits, so it cannot overflow or turn negative
    // and be mistaken for the -1 of a failure.
    if (text.isEmpty() || text.length() > 6) return -1;
    int32_t v = 0;
    for (int32_t i = 0; i < text.length(); ++i) {
        const char32_t c = text.charAt(i);
        int32_t d = -1;
        if (c >= U'0' && c <= U'9') d = int32_t(c - U'0');
        if (c >= U'a' && c <= U'f') d = int32_t(c - U'a') + 10;
        if (c >= U'A' && c <= U'F') d = int32_t(c - U'A') + 10;
        if (d < 0) return -1;
        // Shorter texts fill the low digits: "f00" gives 0x000f00, which is red 0, green 15, blue
        // 0.
        v = v * 16 + d;
    }
    return v;
}

} // namespace

// The cast is unchecked, so these handlers belong only in the record of a CColorPicker type.
#define KEL_PICKER_EVENT(name, operation)                                                                    \
    record.setEventHandler(name, [](CObject* object) {                                                       \
        return handlerResult(static_cast<CColorPicker*>(object)->operation(),                                \
                             KEL_LOC(kColorPickerHeader, __LINE__));                                         \
    })

// Except for "palette-updated-from-param", which listenObject uses, these are the names that
// initChilds hands to addEvent; a name changed in one place has to change in the other.
void CColorPicker::registerTypeEvents(CObjectTypeRecord& record) {
    CView::registerTypeEvents(record);
    KEL_PICKER_EVENT("brightness-update", onBrightnessUpdate);
    KEL_PICKER_EVENT("color-index-update", onColorIndexUpdate);
    KEL_PICKER_EVENT("color-readout-changed", onColorReadoutChanged);
    KEL_PICKER_EVENT("contrast-update", onContrastUpdate);
    KEL_PICKER_EVENT("enabled-update", onEnabledUpdate);
    KEL_PICKER_EVENT("opacity-update", onOpacityUpdate);
    KEL_PICKER_EVENT("palette-updated-from-param", onPaletteUpdatedFromParam);
    KEL_PICKER_EVENT("update-timer", onUpdateTimer);
}

#undef KEL_PICKER_EVENT

// The targets were set up with this picker as their owner, and they are let go here while its
// members and base view still exist.
CColorPicker::~CColorPicker() {
    m_updateTimer.reset();
    m_color.reset();
    m_specSelector.reset();
    m_spec.reset();
    m_opacityParam.reset();
    m_gradSelector.reset();
    m_grad.reset();
    m_enabledCheckbox.reset();
    m_editGroupTone.reset();
    m_editGroupOpacity.reset();
    m_editGroupEnabled.reset();
    m_editGroupContrast.reset();
    m_editGroupBrightness.reset();
    m_contrastParam.reset();
    m_colorReadout.reset();
    m_colorListObject.reset();
    m_colorList.reset();
    m_colorFill.reset();
    m_brightnessParam.reset();
}

CError* CColorPicker::init() {
    KEL_TRY_IN(CView::init(), getFullName());
    m_isWritingTone = m_isDraggingGrad = m_isDraggingSpec = false;
    // Everything starts as pending. A completed load clears contrast, opacity and hex again, while
    // brightness and enabled stay raised for the next tick.
    m_isBrightnessPending = m_isContrastPending = m_isEnabledPending = m_isOpacityPending = m_isHexPending =
        true;
    return nullptr;
}

// The order matters: bind the targets, place the selectors, connect the events, then load. Placing
// and loading both resolve children, which works only once the targets have their attribute names.
CError* CColorPicker::initChilds() {
    KEL_TRY_IN(CView::initChilds(), getFullName());
    auto bind = [&](CTargetBase& target, const char* attr) {
        // The target name stays empty and an attribute name goes last, because the picker's own
        // attributes say which child is meant. m_color is set up the other way round, with a name
        // built from the selection.
        target.init(this, CString(), CString(), nullptr, CString(attr));
        target.reportMissing = true;
    };
    bind(m_colorFill, "color-fill");
    bind(m_colorList, "color-list");
    bind(m_colorListObject, "color-list-object");
    bind(m_colorReadout, "color-readout");
    bind(m_grad, "grad");
    bind(m_gradSelector, "grad-selector");
    bind(m_spec, "spec");
    bind(m_specSelector, "spec-selector");
    bind(m_updateTimer, "update-timer");
    bind(m_brightnessParam, "brightness-param");
    bind(m_contrastParam, "contrast-param");
    bind(m_enabledCheckbox, "enabled-checkbox");
    bind(m_opacityParam, "opacity-param");
    bind(m_editGroupBrightness, "edit-group-brightness");
    bind(m_editGroupContrast, "edit-group-contrast");
    bind(m_editGroupEnabled, "edit-group-enabled");
    bind(m_editGroupOpacity, "edit-group-opacity");
    bind(m_editGroupTone, "edit-group-tone");
    // Gives the members defined values before any colour is loaded: saturation 0, value 1 and hue
    // 1, with m_hueColor computed from that hue.
    setGradientPoint(0.0, 0.0);
    setSpectrumPoint(0.0, 0.0);
    m_colorListObject.addEvent(CString("selected-paragraph-changed"), CString("color-index-update"));
    m_brightnessParam.addEvent(CString("value-changed"), CString("brightness-update"));
    m_colorReadout.addEvent(CString("text-changed"), CString("color-readout-changed"));
    m_contrastParam.addEvent(CString("value-changed"), CString("contrast-update"));
    m_enabledCheckbox.addEvent(CString("state-changed"), CString("enabled-update"));
    m_opacityParam.addEvent(CString("value-changed"), CString("opacity-update"));
    m_updateTimer.addEvent(CString("tick"), CString("update-timer"));
    // Loads whatever is already selected, since no selection event has reached the picker yet.
    KEL_TRY_IN(onColorIndexUpdate(), getFullName());
    listenObject(CString("ui.palette"), CString("palette-updated-from-param"),
                 CString("palette-updated-from-param"));
    return nullptr;
}

// Gives null for a child that cannot be resolved; callers test for it or pass it to helpers that
// accept null, so the remaining controls keep working.
template <class T>
T* CColorPicker::child(CTarget<T*>& target) {
    T* found = target.resolve();
    // Said once: the definitions provide every child, a missing one stays missing.
    if (!found) target.reportMissing = false;
    return found;
}

// The result is greater than zero, because the selector code divides by it.
double CColorPicker::scale() const {
    const double s = area() ? area()->totalScale() : 1.0;
    return s > 0.0 ? s : 1.0;
}

// Until a selection has been loaded m_color has no target name, and that counts as having no
// colour.
CDynamicColor* CColorPicker::resolveColor() {
    return m_color.getTargetName().isEmpty() ? nullptr : m_color.resolve();
}

// Called at every tick with pending edits, so a missing colour is logged once and not again until
// a colour has been found in between.
CDynamicColor* CColorPicker::colorForTick() {
    CDynamicColor* color = resolveColor();
    if (color) {
        m_reportedNoColor = false;
        return color;
    }
    if (!m_reportedNoColor) {
        m_reportedNoColor = true;
        // The %s in the log format takes narrow characters, so the name is converted first.
        const CString name = CString::initNarrowCopy(getFullName());
        if (name.isEmpty())
            logLine("target null");
        else
            logLine("target null // %s", name.narrowData());
    }
    return nullptr;
}

// A null object counts as success, which lets loadSelectedColor pass child() results straight in
// and carry on when a control is absent.
CError* CColorPicker::setChildAttrDouble(CObject* object, const char* name, double value) {
    if (!object) return nullptr;
    KEL_TRY_IN(object->setAttrDouble(CString(name), value, true), getFullName());
    return nullptr;
}

CError* CColorPicker::setChildAttrInt(CObject* object, const char* name, int32_t value) {
    if (!object) return nullptr;
    KEL_TRY_IN(object->setAttrInt(CString(name), value, true), getFullName());
    return nullptr;
}

// ================================================================================================
// Selectors

void CColorPicker::setGradientPoint(double x, double y) {
    const double s = scale();
    // Coordinates arrive scaled, and the square is 256 units wide and high. At scale 2 the point
    // (256, 128) gives saturation 256 / 2 / 256 = 0.5 and value 1 - 0.25 = 0.75. The ring then
    // goes to left (128 - 15) * 2 = 226 and top (64 - 15) * 2 = 98.
    m_gradSaturation = clampUnit(x / s / 256.0);
    m_gradValue = 1.0 - clampUnit(y / s / 256.0);
    // The ring's centre is 15 units from its corner.
    if (CView* ring = child(m_gradSelector); ring && ring->area()) {
        ring->area()->setOuterBorderLeft((m_gradSaturation * 256.0 - 15.0) * s);
        ring->area()->setOuterBorderTop(((1.0 - m_gradValue) * 256.0 - 15.0) * s);
    }
}

void CColorPicker::setSpectrumPoint(double, double y) {
    const double s = scale();
    // Hue runs from 1 at the top of the strip to 0 at the bottom. At scale 1, y = 64 gives 0.75,
    // and the marker strip's top moves to -192.
    m_hue = 1.0 - clampUnit(y / s / 256.0);
    // m_hueColor is kept because updateHexText mixes the final colour from it.
    hueToRGB(m_hue, m_hueColor[0], m_hueColor[1], m_hueColor[2]);
    if (CColorFill* fill = child(m_colorFill)) {
        // The ramp is rebuilt before the view is invalidated, so the repaint reads the new hue.
        fill->fillColor.buildLabRamp(roundHalfAway(255.0 * m_hueColor[0]),
                                     roundHalfAway(255.0 * m_hueColor[1]),
                                     roundHalfAway(255.0 * m_hueColor[2]), 0.5, 1.0, 0.0);
        fill->invalidate();
    }
    // The marker strip is twice as tall as the hue strip and slides up by the hue.
    if (CView* marker = child(m_specSelector); marker && marker->area())
        marker->area()->setOuterBorderTop(-256.0 * m_hue * s);
}

CError* CColorPicker::updateHexText() {
    CDynamicColor* color = resolveColor();
    // Leaving here, or below for want of a readout, keeps m_isHexPending raised, so the next tick
    // tries again.
    if (!color || !color->isToneEditable) return nullptr;
    int32_t bytes[3] = {0, 0, 0};
    for (int32_t k = 0; k < 3; ++k) {
        const double c = m_hueColor[k];
        // Lower saturation moves each channel towards white, and the value then darkens it. For a
        // pure red hue with saturation 0.5 and value 0.8, red gives 1 * 0.8 * 255 = 204, and green
        // and blue give 0.5 * 0.8 * 255 = 102, so the text is "cc6666".
        const double mixed = clampUnit(c + (1.0 - c) * (1.0 - m_gradSaturation));
        bytes[k] = roundHalfAway(255.0 * mixed * m_gradValue);
    }
    char text[16];
    std::snprintf(text, sizeof text, "%02x%02x%02x", unsigned(bytes[0]), unsigned(bytes[1]),
                  unsigned(bytes[2]));
    CTextView* readout = child(m_colorReadout);
    if (!readout) return nullptr;
    KEL_TRY_IN(readout->setAttr(CString("title"), CString(text), true), getFullName());
    m_isHexPending = false;
    return nullptr;
}

void CColorPicker::syncSelectorsFromHex() {
    // While the picker writes its own tone, the selectors already stand where the user put them.
    // Reading them back from the hex text would lose precision, and black, for example, holds no
    // hue or saturation to read back.
    if (m_isWritingTone) return;
    CTextView* readout = child(m_colorReadout);
    if (!readout) return;
    const int32_t v = parseHexColor(readout->getAttrString("title"));
    if (v < 0) return;
    // Splits the number into its bytes: 0xcc6666 gives 204, 102 and 102, each divided by 255.
    const double rgb[3] = {((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0};
    double hsv[3] = {0.0, 0.0, 0.0};
    rgbToHsv(rgb, hsv);
    const double s = scale();
    // These are the inverses of the formulas in the two setters, which take scaled positions. A
    // hue of 0.75 becomes y = 64 * s, and setSpectrumPoint turns that back into 0.75.
    setSpectrumPoint(0.0, (1.0 - hsv[0]) * 256.0 * s);
    setGradientPoint(hsv[1] * 256.0 * s, (1.0 - hsv[2]) * 256.0 * s);
}

// ================================================================================================
// Loading a colour

CError* CColorPicker::onColorIndexUpdate() {
    KEL_TRY_IN(loadSelectedColor(), getFullName());
    return nullptr;
}

// The palette can change while the selection stays the same, so the controls are loaded again from
// the selected colour.
CError* CColorPicker::onPaletteUpdatedFromParam() {
    KEL_TRY_IN(loadSelectedColor(), getFullName());
    return nullptr;
}

// Copies the selected colour into the controls and shows only what that colour allows to be
// edited. The first failing attribute ends the load, leaving later controls and the pending flags
// as they were.
CError* CColorPicker::loadSelectedColor() {
    CTextView* listView = child(m_colorListObject);
    CValueList* list = child(m_colorList);
    if (!listView || !list) return nullptr;
    // Without a text model the index is -1. That, or an index beyond the list, leaves the item
    // empty, and an empty item loads nothing.
    const int32_t index = listView->textModel() ? listView->textModel()->selectedParagraph() : -1;
    CString item;
    if (index >= 0 && index < list->items().count()) item = list->items()[index];
    CStringArray pieces;
    item.split(U';', pieces, true, false);
    // Headings and empty selections load nothing.
    if (pieces.count() != 2) return nullptr;
    // The second piece names the colour: "Accent;accent" leads to "ui.palette.accent". The returns
    // above leave m_color on the earlier colour, so edits keep going there until this line runs.
    m_color.init(this, CString::concatStr(CString("ui.palette."), pieces[1]), CString(), nullptr, CString());
    m_color.reportMissing = true;
    CDynamicColor* color = m_color.resolve();
    if (!color) return nullptr;
    m_reportedNoColor = false;
    const CString& full = getFullName();
    if (CTextView* readout = child(m_colorReadout))
        KEL_TRY_IN(readout->setAttr(CString("title"), color->getAttrString("tone"), true), full);
    const double lo = color->editableBrightnessMin, hi = color->editableBrightnessMax;
    // An empty range shows the slider at its start instead of dividing by zero.
    const double brightness = color->getAttrDouble("brightness");
    // Maps the colour's own range to 0..1 for the slider. In a range of 20 to 120 a brightness of
    // 70 shows as 0.5, and writePendingEdits maps it back with 0.5 * 100 + 20 = 70.
    const double shown = hi - lo > 0.0 ? clampUnit((brightness - lo) / (hi - lo)) : 0.0;
    KEL_TRY_IN(setChildAttrDouble(child(m_brightnessParam), "shared-attribute-value", shown), full);
    const int32_t enabled = brightness > 0.0 ? 1 : 0;
    if (CButton* box = child(m_enabledCheckbox)) {
        // The button's "is-active" and its parent's "checked" are set together so that both show
        // the same state.
        KEL_TRY_IN(setChildAttrInt(box, "is-active", enabled), full);
        KEL_TRY_IN(setChildAttrInt(box->parentView(), "checked", enabled), full);
    }
    // The slider runs opposite to the attribute: a contrast of 0.3 shows as 0.7. writePendingEdits
    // subtracts from 1 again, so both places have to change together.
    KEL_TRY_IN(setChildAttrDouble(child(m_contrastParam), "shared-attribute-value",
                                  1.0 - color->getAttrDouble("contrast")),
               full);
    KEL_TRY_IN(
        setChildAttrDouble(child(m_opacityParam), "shared-attribute-value", color->getAttrDouble("opacity")),
        full);
    // As 0 or 1 these flags serve directly as opacities, and 1 - flag serves as "is-hidden".
    const int32_t t = color->isToneEditable ? 1 : 0, b = color->isBrightnessEditable ? 1 : 0;
    const int32_t c = color->isContrastEditable ? 1 : 0, e = color->isEnabledEditable ? 1 : 0;
    const int32_t o = color->isOpacityEditable ? 1 : 0;
    KEL_TRY_IN(setChildAttrInt(child(m_grad), "opacity", t), full);
    KEL_TRY_IN(setChildAttrInt(child(m_spec), "opacity", t), full);
    KEL_TRY_IN(setChildAttrInt(child(m_gradSelector), "is-hidden", 1 - t), full);
    KEL_TRY_IN(setChildAttrInt(child(m_specSelector), "is-hidden", 1 - t), full);
    KEL_TRY_IN(setChildAttrInt(child(m_editGroupBrightness), "opacity", b), full);
    KEL_TRY_IN(setChildAttrInt(child(m_editGroupContrast), "opacity", c), full);
    KEL_TRY_IN(setChildAttrInt(child(m_editGroupEnabled), "opacity", b), full);
    KEL_TRY_IN(setChildAttrInt(child(m_editGroupOpacity), "opacity", o), full);
    KEL_TRY_IN(setChildAttrInt(child(m_editGroupTone), "opacity", t), full);
    // The brightness slider and the enabled checkbox edit the same attribute, so exactly one of
    // the two groups is shown. writePendingEdits makes the same choice through isEnabledEditable.
    KEL_TRY_IN(setChildAttrInt(child(m_editGroupBrightness), "is-hidden", e), full);
    KEL_TRY_IN(setChildAttrInt(child(m_editGroupEnabled), "is-hidden", 1 - e), full);
    // Has to come after the readout was given the new tone, because the selector positions are
    // parsed from the readout's title.
    syncSelectorsFromHex();
    // Contrast, opacity and hex now match the colour, so edits still waiting for the earlier
    // selection must not be written to this one.
    m_isContrastPending = m_isOpacityPending = m_isHexPending = false;
    return nullptr;
}

// ================================================================================================
// Edits

CError* CColorPicker::onBrightnessUpdate() {
    // Like the next three handlers, this only raises a flag. The value is read from the control at
    // the tick, so several changes between two ticks end in one write of the latest value.
    m_isBrightnessPending = true;
    return nullptr;
}

CError* CColorPicker::onContrastUpdate() {
    m_isContrastPending = true;
    return nullptr;
}

CError* CColorPicker::onEnabledUpdate() {
    m_isEnabledPending = true;
    return nullptr;
}

CError* CColorPicker::onOpacityUpdate() {
    m_isOpacityPending = true;
    return nullptr;
}

// Unlike the sliders, a changed hex text goes to the colour at once, without waiting for a tick.
CError* CColorPicker::onColorReadoutChanged() {
    CDynamicColor* color = resolveColor();
    CTextView* readout = child(m_colorReadout);
    if (!color || !readout || !color->isToneEditable) return nullptr;
    KEL_TRY_IN(color->setAttr(CString("tone"), CString(readout->getAttrString("title")), true),
               getFullName());
    return nullptr;
}

CError* CColorPicker::onUpdateTimer() {
    // The request is taken and cleared before writing, so it holds for one tick only. The flush
    // follows even when a write failed, and the error is returned afterwards.
    const bool flush = m_isFlushAfterTick;
    m_isFlushAfterTick = false;
    CError* error = writePendingEdits();
    // The palette's stored setting is written coalesced while a drag recolours it at every tick;
    // the drag's last value goes to the disk as soon as it is written.
    if (flush) flushAppDataWrites();
    return error;
}

// Writes each pending edit to the colour in a fixed order. An error or a missing colour ends the
// pass, and flags not yet reached stay raised for the next tick.
CError* CColorPicker::writePendingEdits() {
    if (m_isHexPending) {
        // The readout is brought up to date first, because the tone written below is taken from
        // its title.
        KEL_TRY_IN(updateHexText(), getFullName());
        CDynamicColor* color = colorForTick();
        if (!color) return nullptr;
        CTextView* readout = child(m_colorReadout);
        if (color->isToneEditable && readout) {
            // Raised only around the write, so that a reload caused by it leaves the selectors
            // alone. It is lowered before the error is checked, since a failure must not leave
            // syncSelectorsFromHex switched off.
            m_isWritingTone = true;
            CError* error = color->setAttr(CString("tone"), CString(readout->getAttrString("title")), true);
            m_isWritingTone = false;
            if (error) return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), getFullName());
        }
    }
    // The 0.0 for a missing control is never written to the colour, because each use below first
    // checks that the control exists.
    auto shared = [&](CTarget<CUIParam*>& target) {
        CUIParam* param = child(target);
        return param ? param->getAttrDouble("shared-attribute-value") : 0.0;
    };
    if (m_isBrightnessPending) {
        // This flag and the three below are lowered before the write, so an edit that fails or
        // finds no colour is dropped and not repeated at every tick.
        m_isBrightnessPending = false;
        CDynamicColor* color = colorForTick();
        if (!color) return nullptr;
        if (color->isBrightnessEditable && !color->isEnabledEditable && child(m_brightnessParam)) {
            const double lo = color->editableBrightnessMin, hi = color->editableBrightnessMax;
            // An empty range has one value: its minimum.
            const double value = hi - lo > 0.0 ? shared(m_brightnessParam) * (hi - lo) + lo : lo;
            // Brightness from the slider is stored as a whole number: 0.333 in a range of 20 to
            // 120 gives 53.3 and is written as 53.
            KEL_TRY_IN(color->setAttrInt(CString("brightness"), roundHalfAway(value), true), getFullName());
        }
    }
    if (m_isContrastPending) {
        m_isContrastPending = false;
        CDynamicColor* color = colorForTick();
        if (!color) return nullptr;
        if (color->isContrastEditable && child(m_contrastParam))
            KEL_TRY_IN(color->setAttrDouble(CString("contrast"), 1.0 - shared(m_contrastParam), true),
                       getFullName());
    }
    if (m_isEnabledPending) {
        m_isEnabledPending = false;
        CDynamicColor* color = colorForTick();
        if (!color) return nullptr;
        CButton* box = child(m_enabledCheckbox);
        // The checkbox knows two states, so it writes one end of the brightness range. The slider
        // branch above excludes colours with isEnabledEditable, so the two do not overwrite each
        // other.
        if (color->isBrightnessEditable && color->isEnabledEditable && box) {
            const double value =
                box->isActive() ? color->editableBrightnessMax : color->editableBrightnessMin;
            KEL_TRY_IN(color->setAttrDouble(CString("brightness"), value, true), getFullName());
        }
    }
    if (m_isOpacityPending) {
        m_isOpacityPending = false;
        CDynamicColor* color = colorForTick();
        if (!color) return nullptr;
        if (color->isOpacityEditable && child(m_opacityParam))
            KEL_TRY_IN(color->setAttrDouble(CString("opacity"), shared(m_opacityParam), true), getFullName());
    }
    return nullptr;
}

// ================================================================================================
// Pointer

bool CColorPicker::pointIn(CView* view, double px, double py, double& x, double& y) const {
    // The outputs are set on every path: 0 when a view or its area is missing, otherwise the
    // converted point, even if it lies outside. Drags rely on that and ignore the returned result.
    x = y = 0.0;
    if (!view || !view->area() || !area()) return false;
    const CLayoutRect& own = area()->totalRect();
    const CLayoutRect& r = view->area()->totalRect();
    // The point is relative to the picker, and both rectangles use the same coordinates. With the
    // picker at 100 and the view at 140, px = 60 becomes x = 20.
    x = px + own.x - r.x;
    y = py + own.y - r.y;
    // The right and bottom edges are outside: in a view 256 wide, x = 256 no longer hits.
    return x >= 0.0 && y >= 0.0 && x < r.width && y < r.height;
}

CError* CColorPicker::onMousePress(CAttrMap& parameters) {
    double px = 0.0, py = 0.0;
    // A missing or unreadable coordinate stays 0.
    if (auto* node = parameters.findCStr("x")) (void)node->value.readDouble(px);
    if (auto* node = parameters.findCStr("y")) (void)node->value.readDouble(py);
    CDynamicColor* color = resolveColor();
    const bool tone = color && color->isToneEditable;
    double x = 0.0, y = 0.0;
    // A press on the square or the strip ends here even when the tone cannot be edited; it starts
    // no drag then and is not passed on to the view.
    if (pointIn(child(m_grad), px, py, x, y)) {
        if (tone) {
            m_isDraggingGrad = true;
            setGradientPoint(x, y);
            m_isHexPending = true;
        }
        return nullptr;
    }
    if (pointIn(child(m_spec), px, py, x, y)) {
        if (tone) {
            m_isDraggingSpec = true;
            setSpectrumPoint(x, y);
            m_isHexPending = true;
        }
        return nullptr;
    }
    KEL_TRY_IN(CView::onMousePress(parameters), getFullName());
    return nullptr;
}

CError* CColorPicker::onMouseMove(CAttrMap& parameters) {
    double px = 0.0, py = 0.0;
    if (auto* node = parameters.findCStr("x")) (void)node->value.readDouble(px);
    if (auto* node = parameters.findCStr("y")) (void)node->value.readDouble(py);
    double x = 0.0, y = 0.0;
    // The colour is not checked here, because updateHexText turns down one whose tone cannot be
    // edited.
    if (m_isDraggingGrad) {
        // Outside the square the clamps pin the ring to its edge.
        (void)pointIn(child(m_grad), px, py, x, y);
        setGradientPoint(x, y);
        m_isHexPending = true;
        return nullptr;
    }
    if (!m_isDraggingSpec) {
        KEL_TRY_IN(CView::onMouseMove(parameters), getFullName());
        return nullptr;
    }
    // The selection can change during a drag, so the colour is looked up again at each move.
    CDynamicColor* color = resolveColor();
    if (color && color->isToneEditable) {
        (void)pointIn(child(m_spec), px, py, x, y);
        setSpectrumPoint(x, y);
        m_isHexPending = true;
    }
    return nullptr;
}

CError* CColorPicker::onMouseRelease(CAttrMap& parameters) {
    if (m_isDraggingGrad || m_isDraggingSpec) {
        // The end of a drag: its last point reaches the colour on the next tick, and the settings
        // file right after it; when the ticks already wrote it, at once.
        if (m_isHexPending)
            m_isFlushAfterTick = true;
        else
            flushAppDataWrites();
    }
    // Cleared before the base call, so an error from the view cannot leave a drag running.
    m_isDraggingGrad = m_isDraggingSpec = false;
    KEL_TRY_IN(CView::onMouseRelease(parameters), getFullName());
    return nullptr;
}

} // namespace kel
