/*
 * Shows one normalised value as a thumb on a pit and turns pointer input into edits made by the
 * child controller. The value comes back through onUIParamChange, which stores it and asks for a
 * redraw; the thumb's point is then recomputed from it in prepareDraw. handleViewAreaUpdate
 * measures the images and fixes the lengths and points that hit testing, dragging and drawing
 * share. A press on the thumb starts a gesture, moves feed it, and the release ends the edit and
 * puts the pointer back on the thumb. prepareDraw fills the frames that draw reads.
 */
#include "UI/Controls/CSimpleSlider.h"

#include "Core/Base/ErrorSink.h"
#include "Core/Base/KelMath.h"
#include "Core/Objects/CObjectTypeRecord.h"
#include "Other/CColor.h"
#include "UI/Binding/CParamBridge.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Colors/CViewColorTable.h"
#include "UI/Controls/CMultiChangeDisplay.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Views/CGlobalSettings.h"
#include "UI/Views/CViewArea.h"

#include <cmath>

#define KEL_SOURCE "UI/Controls/CSimpleSlider"

namespace kel {

namespace {

constexpr const char* kSimpleSliderHeader = "UI/Controls/CSimpleSlider.h";

// A missing or unreadable event argument counts as false.
bool sliderArgFlag(CAttrMap& parameters, const char* name) {
    bool value = false;
    if (auto* node = parameters.findCStr(name))
        if (!node->value.readBool(value)) value = false;
    return value;
}

// A missing, unreadable or non-finite argument counts as 0, so NaN or infinity cannot reach the
// hit test or the wheel step.
double sliderArgNumber(CAttrMap& parameters, const char* name) {
    double value = 0.0;
    if (auto* node = parameters.findCStr(name))
        if (!node->value.readDouble(value) || !std::isfinite(value)) value = 0.0;
    return value;
}

} // namespace

void CSimpleSlider::registerTypeEvents(CObjectTypeRecord& record) {
    CView::registerTypeEvents(record);
    record.setAttrHandler("ui-style-shadow-hidden", [](CObject* object, CAttrValue& value) -> CError* {
        return handlerResult(static_cast<CSimpleSlider*>(object)->attrUiStyleShadowHidden(value),
                             KEL_LOC(kSimpleSliderHeader, __LINE__));
    });
}

CSimpleSlider::~CSimpleSlider() {
    m_display.reset();
    m_settings.reset();
}

CError* CSimpleSlider::init() {
    KEL_TRY_IN(CView::init(), getFullName());
    m_settings.init(this, CString("ui.global-settings"), CString(), nullptr, CString());
    m_settings.reportMissing = true;
    m_isHover = false;
    m_isShadowHidden = false;
    m_isVertical = getAttrBool("is-vertical");
    m_value = 0.0;
    // The indexes are kept because handleViewAreaUpdate resizes these rectangles later and draw
    // passes them along with the pit pieces.
    for (int32_t& index : m_pitRect) index = addDrawRect();
    return nullptr;
}

CError* CSimpleSlider::initChilds() {
    KEL_TRY_IN(CView::initChilds(), getFullName());
    KEL_TRY_IN(findObjectChecked(m_controller, CString(".ui-param-controller")), getFullName());
    m_display.init(this, CString(), CString(), nullptr, CString("multichange-display"));
    return nullptr;
}

CError* CSimpleSlider::attrUiStyleShadowHidden(CAttrValue& value) {
    bool hidden = false;
    if (!value.readBool(hidden)) hidden = false;
    m_isShadowHidden = hidden;
    invalidate();
    return nullptr;
}

// ================================================================================================
// Binding

void CSimpleSlider::onUIParamRegister(CUIParam* param) {
    // The first parameter to register is kept; later ones do not replace it.
    if (param && !m_uiParam) m_uiParam = param;
}

void CSimpleSlider::onUIParamActive(CUIParam*) {
    // Becoming active does not simply enable the slider: the "is-disabled" attribute is read
    // again, so a slider that was disabled by its definition stays so.
    logAndDrop(setDisabled(getAttrBool("is-disabled")));
}

void CSimpleSlider::onUIParamInactive(CUIParam*) {
    logAndDrop(setDisabled(true));
}

CError* CSimpleSlider::onUIParamChange(CUIParam* param, int32_t, int32_t) {
    if (!param) return nullptr;
    const double v = param->getNormValue(0).v[0];
    // The tolerance is relative to the two values, so rounding noise causes no redraw. Two zeros
    // compare 0 > 0 and count as equal, while a step from 0 to 0.5 counts as a change.
    if (std::fabs(v - m_value) > (std::fabs(v) + std::fabs(m_value)) * kDoubleEpsilon) {
        m_value = v;
        invalidate();
    }
    return nullptr;
}

// ================================================================================================
// Geometry

CError* CSimpleSlider::updateCompactSize() {
    double w = 0.0, h = 0.0;
    getImageSetFrameSize(0, true, w, h, true);
    // Frame sizes are in pixels and the attributes in layout units: a thumb 40 pixels wide at
    // scale 2 gives a compact width of 20. Without an area or a positive scale the division is by
    // 1.
    const double s = area() && area()->totalScale() > 0.0 ? area()->totalScale() : 1.0;
    KEL_TRY_IN(setAttrDouble(CString("compact-width"), w / s, true), getFullName());
    KEL_TRY_IN(setAttrDouble(CString("compact-height"), h / s, true), getFullName());
    return nullptr;
}

CError* CSimpleSlider::handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) {
    KEL_TRY_IN(CView::handleViewAreaUpdate(total, clip), getFullName());
    if (!area()) return nullptr;
    const CLayoutRect& rect = area()->totalRect();
    getImageSetFrameSize(0, true, m_thumbWidth, m_thumbHeight, true);
    const double length = m_isVertical ? rect.height : rect.width;
    const double thickness = m_isVertical ? rect.width : rect.height;
    // Index 0 is x and 1 is y, so "along" and "across" let the same code place both orientations.
    const int32_t along = m_isVertical ? 1 : 0;
    const int32_t across = 1 - along;
    // The travel is the slider's length less one thumb: 200 pixels with a 20 pixel thumb leave
    // 180, so the thumb's edges meet the slider's ends at values 0 and 1.
    m_travel = length - (m_isVertical ? m_thumbHeight : m_thumbWidth);
    getAlignedImageCoords(0, true, -1, -1, 1, m_base[0], m_base[1]);
    // Both coordinates restart from the base point, so the half thickness added below does not
    // pile up over repeated layouts.
    m_thumbPoint[0] = m_base[0];
    m_thumbPoint[1] = m_base[1];
    m_thumbPoint[across] += roundHalfAway(thickness / 2.0);
    double pieces[3] = {0, 0, 0};
    for (int32_t i = 0; i < 3; ++i) {
        double w = 0.0, h = 0.0;
        getImageSetFrameSize(2 + i, true, w, h, true);
        pieces[i] = m_isVertical ? h : w;
    }
    // With a length of 200 and end pieces of 10 each, the pieces start at 0, 10 and 190 and
    // measure 10, 180 and 10.
    const double starts[3] = {0.0, pieces[0], length - pieces[2]};
    const double lengths[3] = {pieces[0], length - pieces[2] - pieces[0], pieces[2]};
    for (int32_t i = 0; i < 3; ++i) {
        // On a slider shorter than its two end pieces the middle length comes out negative, for
        // example 15 - 10 - 10 = -5, and is drawn as 0.
        const double len = lengths[i] > 0.0 ? lengths[i] : 0.0;
        if (m_isVertical)
            setDrawRect(m_pitRect[i], 0.0, starts[i], thickness, len);
        else
            setDrawRect(m_pitRect[i], starts[i], 0.0, len, thickness);
        // The thumb point still holds the base along the slider here. placeThumb has to stay after
        // this loop, or the pit would shift with the value.
        m_pitPos[i][0] = m_thumbPoint[0];
        m_pitPos[i][1] = m_thumbPoint[1];
    }
    m_pitPos[0][along] += roundHalfAway(pieces[0] / 2.0);
    // The middle piece is centred on its own rectangle: centred on the slider's start, an image of
    // any width leaves the far part of a long enough pit empty.
    m_pitPos[1][along] += roundHalfAway(starts[1] + lengths[1] / 2.0);
    m_pitPos[2][along] += roundHalfAway(length - pieces[2] / 2.0);
    placeThumb();
    return nullptr;
}

void CSimpleSlider::placeThumb() {
    const int32_t along = m_isVertical ? 1 : 0;
    const double thumbLength = m_isVertical ? m_thumbHeight : m_thumbWidth;
    // With a base of 100, a thumb of 20 and a travel of 180, the centre lies at 110 for value 0,
    // 200 for 0.5 and 290 for 1.
    m_thumbPoint[along] = m_base[along] + roundHalfAway(thumbLength / 2.0 + m_value * m_travel);
}

bool CSimpleSlider::isOverThumb(double x, double y) const {
    const double ox = area() ? area()->totalRect().x : 0.0;
    const double oy = area() ? area()->totalRect().y : 0.0;
    // The thumb's point is in window pixels and the pointer in view pixels, so the area's origin
    // is taken off before they are compared. A thumb 20 pixels wide is hit up to 8 pixels either
    // side of its centre.
    const double cx = m_thumbPoint[0] - ox, cy = m_thumbPoint[1] - oy;
    return cx - 0.4 * m_thumbWidth <= x && x <= cx + 0.4 * m_thumbWidth && cy - 0.4 * m_thumbHeight <= y &&
           y <= cy + 0.4 * m_thumbHeight;
}

bool CSimpleSlider::isGestureRunning() const {
    return m_controller && m_controller->isDragging();
}

// ================================================================================================
// Pointer

CError* CSimpleSlider::onMousePress(CAttrMap& parameters) {
    if (!m_controller) return nullptr;
    bool showDisplay = sliderArgFlag(parameters, "is-alt");
    CUIParam* param = m_controller->uiParam();
    // With a single group there are no several values to list, so the display stays hidden even
    // with alt held.
    if (param && param->isActive() && param->bridge() && param->bridge()->isSingleGroup())
        showDisplay = false;
    const double x = sliderArgNumber(parameters, "x");
    const double y = sliderArgNumber(parameters, "y");
    // A click on the pit does not move the thumb.
    if (!isOverThumb(x, y)) return nullptr;
    // A double click on the thumb resets the value and returns before a drag starts, so the
    // release that follows finds no gesture and does nothing.
    if (sliderArgFlag(parameters, "is-double-click")) {
        m_controller->resetElements(0, 1);
        return nullptr;
    }
    const double ox = area() ? area()->totalRect().x : 0.0;
    const double oy = area() ? area()->totalRect().y : 0.0;
    // Remembers where on the thumb the press landed, relative to its centre, for onMouseRelease: a
    // press at 104 on a thumb centred at 100 gives 4, and if the drag leaves the centre at 150 the
    // pointer returns to 154.
    m_grabOffset[0] = x - (m_thumbPoint[0] - ox);
    m_grabOffset[1] = y - (m_thumbPoint[1] - oy);
    m_controller->startDrag(CUIParamController::kModeShift, 0, 1, nullptr, false, false);
    // The same physical movement changes the value by the same amount whatever the slider's
    // length and the window's scale.
    CGlobalSettings* settings = m_settings.resolve();
    // If the settings cannot be resolved, a factor derived from 0.8 keeps dragging usable.
    const double factor = settings ? settings->dragFactor : CGlobalSettings::dragFactorOf(0.8);
    CView* root = rootView() ? rootView() : this;
    const double* record = root->area() ? root->area()->scaleRecord() : nullptr;
    const double pixel = record && record[0] > 0.0 ? record[0] : 1.0;
    // Twice the pixel scale halves the change per pixel: a factor of 1 gives 2.0 at scale 1 and
    // 1.0 at scale 2.
    m_controller->setDragScaleFactor(2.0 * factor / pixel);
    if (CMultiChangeDisplay* display = m_display.resolve()) {
        KEL_TRY_IN(display->setShown(showDisplay), getFullName());
        KEL_TRY_IN(display->updateItems(), getFullName());
    }
    invalidate();
    return nullptr;
}

CError* CSimpleSlider::onMouseMove(CAttrMap& parameters) {
    const bool over = isOverThumb(sliderArgNumber(parameters, "x"), sliderArgNumber(parameters, "y"));
    if (over != m_isHover) {
        m_isHover = over;
        invalidate();
    }
    if (!m_controller) return nullptr;
    // The controller receives the move whether or not a drag runs; the display is refreshed only
    // during one.
    m_controller->drag(sliderArgFlag(parameters, "is-shift"), false, true);
    if (isGestureRunning())
        if (CMultiChangeDisplay* display = m_display.resolve())
            KEL_TRY_IN(display->updateItems(), getFullName());
    return nullptr;
}

CError* CSimpleSlider::onMouseRelease(CAttrMap&) {
    // Also covers releases after a press on the pit, which started no drag.
    if (!isGestureRunning()) return nullptr;
    m_controller->finishEdit();
    if (CMultiChangeDisplay* display = m_display.resolve())
        KEL_TRY_IN(display->setShown(false), getFullName());
    // The pointer lands where it grabbed the thumb, wherever the drag left it.
    placeThumb();
    // The thumb was placed again just above because onUIParamChange only stores the value; without
    // that call its point could still be the one from the last draw.
    const double ox = area() ? area()->totalRect().x : 0.0;
    const double oy = area() ? area()->totalRect().y : 0.0;
    const double x = m_thumbPoint[0] - ox + m_grabOffset[0];
    const double y = m_thumbPoint[1] - oy + m_grabOffset[1];
    // Through the drag tracking, so running drags take the jump as no movement and a window
    // that cannot warp the pointer still agrees with the input state.
    m_cursorPlacer.beginDrag(this, nullptr, m_isVertical, false, false);
    m_cursorPlacer.moveCursorToRectCenter(x, y, 0.0, 0.0);
    m_cursorPlacer.endDrag();
    // The hover state is worked out from the new pointer position at once instead of waiting for a
    // move event.
    m_isHover = isOverThumb(x, y);
    invalidate();
    return nullptr;
}

CError* CSimpleSlider::onMouseExit() {
    if (m_isHover) {
        m_isHover = false;
        invalidate();
    }
    return nullptr;
}

CError* CSimpleSlider::onMouseWheel(CAttrMap& parameters) {
    if (m_controller)
        m_controller->wheel(0, 1, sliderArgFlag(parameters, "is-shift"),
                            sliderArgNumber(parameters, "delta"));
    return nullptr;
}

// ================================================================================================
// Drawing

bool CSimpleSlider::prepareDraw() {
    // Value changes only ask for a redraw, so this is where the thumb catches up with the value.
    placeThumb();
    CViewColorTable* table = colorTable();
    auto look = [&](const char* name, const char* state) {
        // A shared colour table is left alone, since changing its prefix or state would affect its
        // other users too.
        if (!table || isColorTableShared()) return;
        table->setPrefix(CString(name));
        table->selectColorState(CString(state));
        table->update();
    };
    // The colours have to be selected before the frames they belong to are prepared, so the order
    // of these calls matters. Frame numbers match the indexes draw uses: pit piece i is frame 2 +
    // i.
    look("CSSliderBarPit", "");
    for (int32_t f = 2; f <= 4; ++f) prepareImageSetFrame(m_frames[f], f, true, 0, nullptr, 1.0);
    if (!m_isShadowHidden) {
        look("Shadow", "");
        prepareImageSetFrame(m_frames[5], 5, true, 0, nullptr, 1.0);
    }
    look("CSSliderBar", m_isHover ? "Hover" : "");
    prepareImageSetFrame(m_frames[0], 0, true, 0, nullptr, 1.0);
    prepareImageSetFrame(m_frames[1], 1, true, 0, nullptr, 1.0);
    return true;
}

void CSimpleSlider::draw(CSectorMap::CTile* tile) {
    // Every piece is drawn centred on its point.
    auto centred = [&](const CViewImageFrame& frame, const int32_t at[2], int32_t index) {
        // A frame 21 pixels wide centred on 200 starts at 200 - 11 = 189, as the half width of
        // 10.5 rounds away from zero.
        drawImageLayers(tile, frame, at[0] - roundHalfAway(frame.width / 2.0),
                        at[1] - roundHalfAway(frame.height / 2.0), index, false, false);
    };
    // Later pieces cover earlier ones, so the order is pit, shadow, thumb.
    for (int32_t i = 0; i < 3; ++i) centred(m_frames[2 + i], m_pitPos[i], m_pitRect[i]);
    const bool dragging = isGestureRunning();
    // A dragged thumb has its own frame and is drawn without the shadow.
    if (!dragging && !m_isShadowHidden) centred(m_frames[5], m_thumbPoint, 1);
    centred(m_frames[dragging ? 1 : 0], m_thumbPoint, 1);
}

} // namespace kel
