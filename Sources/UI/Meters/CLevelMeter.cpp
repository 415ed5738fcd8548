/*
 * Drives a level meter's range, input and painting. init and initChilds read the attributes and
 * subscribe to the range object, whose changes come back through onMinMaxUpdate into updateRange
 * and the zone fractions. Parameter, attribute and layout changes mostly just set layoutDirty or
 * call invalidate; prepareDraw then rebuilds geometry and colours on the main thread and leaves a
 * list of draw items for draw to replay per tile. In density mode, level samples also feed a
 * histogram per bar. Mouse events go to a linked knob, and a finished drag puts the pointer back
 * on the threshold marker.
 */
#include "UI/Meters/CLevelMeter.h"

#include "Core/Base/CError.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Objects/CObjectTypeRecord.h"
#include "Other/CImageLayer.h"
#include "Other/CLinearBitmap.h"
#include "Other/CPreparedImage.h"
#include "UI/Binding/CMinMax.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Colors/CViewColorTable.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CRuler.h"
#include "UI/Controls/CRulerArea.h"
#include "UI/Meters/CLevelMeterListener.h"
#include "UI/Views/CPlacementSolver.h"
#include "UI/Views/CViewArea.h"

#include <cmath>

#define KEL_SOURCE "UI/Controls/CLevelMeter"

namespace kel {

namespace {

// The order must match the kSlot enum in the header, because init names slot i with entry i. A new
// slot also needs the loop bound there raised from 6.
constexpr const char* const kSlotNames[] = {"Peak", "PeakRed", "Threshold", "Zone1", "Zone2", "Zone3"};

// A missing attribute and one that cannot be read as a boolean both count as false, so callers
// need no error path.
bool paramFlag(CAttrMap& parameters, const char* name) {
    bool value = false;
    if (auto* node = parameters.findCStr(name))
        if (!node->value.readBool(value)) value = false;
    return value;
}

// Overwrites a value already present under the name, so the caller's parameter map is changed for
// whoever reads it next.
void setParamFlag(CAttrMap& parameters, const char* name, bool on) {
    parameters.findOrInsertCStr(name)->value.setInt(on ? 1 : 0);
}

} // namespace

// The lambda captures nothing and casts without a check, so the record may only serve objects that
// really are CLevelMeter. The macro expects a variable called record in the scope where it is
// used.
#define KEL_METER_ATTR(name, operation)                                                                      \
    record.setAttrHandler(name, [](CObject* object, CAttrValue& value) -> CError* {                          \
        return handlerResult(static_cast<CLevelMeter*>(object)->operation(value),                            \
                             KEL_LOC(KEL_SOURCE, __LINE__));                                                 \
    })

void CLevelMeter::registerTypeEvents(CObjectTypeRecord& record) {
    CLevelMeterBase::registerTypeEvents(record);
    KEL_METER_ATTR("is-density-mode", attrIsDensityMode);
    KEL_METER_ATTR("is-flat", attrIsFlat);
    // The name must stay equal to the event that initChilds adds to m_minMax; otherwise range
    // changes no longer reach updateRange.
    record.setEventHandler("min-max-update", [](CObject* object) {
        return handlerResult(static_cast<CLevelMeter*>(object)->onMinMaxUpdate(),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setEventParamHandler("show-ruler-channels", [](CObject* object, CAttrMap& parameters) {
        return handlerResult(static_cast<CLevelMeter*>(object)->onShowRulerChannels(parameters),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
}

#undef KEL_METER_ATTR

// The four layers live as long as the view. init only resets them, so it can run again without
// allocating.
CLevelMeter::CLevelMeter() {
    for (int32_t v = 0; v < 2; ++v) {
        m_lampImages[v] = new CImageLayer();
        m_barImages[v] = new CImageLayer();
    }
}

CLevelMeter::~CLevelMeter() {
    // The references to other objects are dropped first, while the rest of the meter is still
    // intact.
    m_rulerChannels.reset();
    m_rulerCorrFreqs.reset();
    m_rulerScale.reset();
    m_minMax.reset();
    for (int32_t v = 0; v < 2; ++v) {
        delete m_barImages[v];
        delete m_lampImages[v];
    }
}

// ---- Configuration --------------------------------------------------------------------------------

CError* CLevelMeter::init() {
    KEL_TRY_IN(CLevelMeterBase::init(), getFullName());
    m_rulerChannels.init(this, CString(), CString(), nullptr, CString("ruler-channels"));
    m_rulerCorrFreqs.init(this, CString(), CString(), nullptr, CString("ruler-corr-freqs"));
    m_rulerScale.init(this, CString(), CString(), nullptr, CString("ruler-scale"));
    // Set for the scale ruler but for neither of the two rulers above, which a definition may
    // therefore leave out.
    m_rulerScale.reportMissing = true;

    m_cursorMovePending = m_cursorMovePendingR = false;
    // Until updateRange finds a usable range, levelFraction returns its fixed negative value and
    // prepareDraw produces no items.
    m_isRangeValid = false;
    m_colourStamp = 0.0;
    m_peakTime = 1.0;
    m_cellCount = 1;
    m_zeroFraction = 0.0;
    m_rangeSize = -1.0;

    m_isHalfLampMargin = getAttrBool("is-half-lamp-margin");
    m_isMinimal = getAttrBool("is-minimal");
    m_isMirroredZones = getAttrBool("is-mirrored-zones");
    m_isPeakShown = getAttrBool("is-peak-shown");
    m_isUpdateRulerScale = getAttrBool("is-update-ruler-scale");
    m_isVertical = getAttrBool("is-vertical");
    m_rulerLabelSize = getAttrDouble("ruler-label-size");
    m_zoneRed = getAttrDouble("zone-red");
    m_zoneYellow = getAttrDouble("zone-yellow");
    // Window y runs downwards, so an upright meter that is not inverted fills towards smaller
    // coordinates and gives false, while a horizontal one that is not inverted gives true.
    m_growsPositive = m_isVertical ? m_isInverted : !m_isInverted;
    m_isDensityMode = getAttrBool("is-density-mode");

    for (CLevelMeterListener* listener : listeners) listener->resetLevels();
    // The negative channel is a request to forget the histories. It is tested before the listener
    // index, so it works with no listener attached, but m_isDensityMode must already be read
    // because setChannelValue returns at once without it.
    setChannelValue(0, -1, -1.0);

    for (int32_t v = 0; v < 2; ++v) {
        m_lampImages[v]->reset();
        m_barImages[v]->reset();
    }
    // A zero size makes prepareDraw leave the item list empty, so the images just reset are not
    // drawn.
    m_lampImageWidth = m_lampImageHeight = 0;

    if (CViewColorTable* table = colorTable())
        for (int32_t i = 0; i < 6; ++i) table->setSlotName(i, CString(kSlotNames[i]));
    return nullptr;
}

CError* CLevelMeter::initChilds() {
    KEL_TRY_IN(CLevelMeterBase::initChilds(), getFullName());
    m_minMax.init(this, CString(), CString(), nullptr, CString("min-max"));
    m_minMax.reportMissing = true;
    m_minMax.addEvent(CString("min-max-update"), CString("min-max-update"));
    updateRange();
    // From here on attrIsFlat may mark the layout dirty; earlier calls only store the flag.
    m_childsReady = true;
    return nullptr;
}

void CLevelMeter::updateRange() {
    // A missing range object keeps the last range (the reference reports it once).
    CMinMax* minMax = m_minMax.resolve();
    if (!minMax) return;
    // The old range is kept to tell a real change from a repeated read of the same values.
    const double oldMin = m_rangeMin, oldSize = m_rangeSize;
    m_rangeMin = minMax->minValue;
    m_rangeSize = minMax->maxValue - minMax->minValue;
    bool valid = false;
    m_zeroFraction =
        CLevelMeterGeometry::zeroFraction(minMax->minValue, minMax->maxValue, m_isInverted, valid);
    m_isRangeValid = valid;
    // The size -1 marks an unusable range and differs from any usable one, so the comparison below
    // sees the change when the range becomes valid again.
    if (!valid) m_rangeSize = -1.0;
    // Must follow the assignments above, since levelFraction reads the validity flag, the minimum
    // and the size.
    updateZoneFractions();
    // The cells of a history mean other levels only when the range moved; every geometry rebuild
    // reads the range again, and a resize or a new channel must not wipe what the bars show.
    if (m_isDensityMode && (m_rangeMin != oldMin || m_rangeSize != oldSize)) m_density.discardHistories();
}

// Position of a level along the bar as a share of the range. With a range of -60 to 0, level -15
// gives 45 / 60 = 0.75, or 0.25 when inverted. The result is not clamped: level 6 gives 1.1. The
// validity test also keeps the division away from the size -1.
double CLevelMeter::levelFraction(double level) const {
    if (!m_isRangeValid) return -0.0001;
    const double f = (level - m_rangeMin) / m_rangeSize;
    return m_isInverted ? 1.0 - f : f;
}

void CLevelMeter::updateZoneFractions() {
    m_redFraction = levelFraction(m_zoneRed);
    m_yellowFraction = levelFraction(m_zoneYellow);
}

// ---- UI parameters and levels ---------------------------------------------------------------------

void CLevelMeter::onUIParamRegister(CUIParam* uiParam) {
    // The pointers stored here are compared by identity in onUIParamChange, so a parameter taken
    // by one of these branches is not passed to the base.
    const CString name = uiParam->getShortName();
    if (name == CString("ui-param-zone-red"))
        m_zoneRedParam = uiParam;
    else if (name == CString("ui-param-zone-yellow"))
        m_zoneYellowParam = uiParam;
    else if (name == CString("ui-param-peaktime"))
        m_peakTimeParam = uiParam;
    else
        CLevelMeterBase::onUIParamRegister(uiParam);
}

CError* CLevelMeter::onUIParamChange(CUIParam* p, int32_t elementOffset, int32_t elementCount) {
    KEL_TRY_IN(CLevelMeterBase::onUIParamChange(p, elementOffset, elementCount), getFullName());
    if (!p) return nullptr;
    if (p == m_peakTimeParam) {
        // Seconds; a time of zero or less would make the decay and the weights infinite.
        const double t = p->getValue(0).v[0];
        // A rejected value leaves the previous peak time in force.
        if (t > 0.0 && std::isfinite(t)) m_peakTime = t;
    } else if (p == m_zoneRedParam || p == m_zoneYellowParam) {
        (p == m_zoneRedParam ? m_zoneRed : m_zoneYellow) = p->getValue(0).v[0];
        updateZoneFractions();
        // Zone limits decide the colour of each cell, and prepareDraw recomputes those colours
        // when the layout is dirty.
        layoutDirty = true;
        invalidate();
    }
    return nullptr;
}

CError* CLevelMeter::onLevelsUpdated() {
    KEL_TRY_IN(CLevelMeterBase::onLevelsUpdated(), getFullName());
    invalidate();
    return nullptr;
}

void CLevelMeter::resetDensity() {
    m_density.reset();
    invalidate();
}

// The level-to-cell mapping is handed over as a callback, so the histogram code needs no knowledge
// of range or geometry. The sample is added before its time is recorded.
void CLevelMeter::densitySample(int32_t bar, bool valid, double level, double time) {
    m_density.addSample(bar, valid, level, m_cellCount, m_peakTime, m_isFlat,
                        [this](double a, double b) { return levelToCells(a, b); });
    m_density.updateSampleTime(bar, time, getTime());
}

// Serves the multiband display, where the band number is also the bar number; setChannelValue
// serves the other case, so a caller may call both and only one acts.
void CLevelMeter::setMeterValue(int32_t listenerIndex, int32_t band, double time) {
    if (!m_isDensityMode || !m_isMultibandDisplay) return;
    if (band < 0) {
        resetDensity();
        return;
    }
    if (listenerIndex < 0 || listenerIndex >= listeners.count()) return;
    CLevelMeterListener* listener = listeners[listenerIndex];
    double level = kFloorDb;
    bool valid = false;
    // A band the listener does not have still produces a sample, at kFloorDb and marked invalid,
    // so its bar keeps being updated.
    if (band < listener->bandCount()) {
        const double v = listener->bandLevel(band);
        level = isRawData() ? v : CLevelMeterListener::toDb(v);
        valid = listener->isBandValid(band);
    }
    densitySample(band, valid, level, time);
}

void CLevelMeter::setChannelValue(int32_t listenerIndex, int32_t channel, double time) {
    if (!m_isDensityMode || m_isMultibandDisplay) return;
    if (channel < 0) {
        resetDensity();
        return;
    }
    if (listenerIndex < 0 || listenerIndex >= listeners.count()) return;
    double level = kFloorDb;
    const bool valid = listeners[listenerIndex]->getChannelLevel(channel, false, level);
    densitySample(channel, valid, level, time);
}

// ---- Attributes and events ------------------------------------------------------------------------

CError* CLevelMeter::attrIsDensityMode(CAttrValue& value) {
    bool on = false;
    if (!value.readBool(on)) on = false;
    // Stored before the reset below, because setChannelValue tests it: switching on clears the
    // histories, switching off makes that call return at once.
    m_isDensityMode = on;
    for (CLevelMeterListener* listener : listeners) listener->resetLevels();
    setChannelValue(0, -1, -1.0);
    invalidate();
    return nullptr;
}

CError* CLevelMeter::attrIsFlat(CAttrValue& value) {
    bool on = false;
    if (!value.readBool(on)) on = false;
    // Setting the same style again must not wipe the levels and histories.
    if (on == m_isFlat) return nullptr;
    m_isFlat = on;
    for (CLevelMeterListener* listener : listeners) listener->resetLevels();
    setChannelValue(0, -1, -1.0);
    if (m_childsReady) {
        layoutDirty = true;
        invalidate();
    }
    return nullptr;
}

CError* CLevelMeter::onMinMaxUpdate() {
    updateRange();
    KEL_TRY_IN(onLevelsUpdated(), getFullName());
    // The view may have no area yet, in which case there is no owner to notify.
    if (CViewArea* a = area()) a->requestOwnerUpdate();
    return nullptr;
}

CError* CLevelMeter::onShowRulerChannels(CAttrMap& parameters) {
    // An event without the attribute shows the ruler.
    const bool hidden = paramFlag(parameters, "is-hidden");
    if (CRuler* ruler = m_rulerChannels.resolve())
        KEL_TRY_IN(ruler->setAttrInt(CString("is-hidden"), hidden ? 1 : 0, true), getFullName());
    return nullptr;
}

// ---- Knob link ------------------------------------------------------------------------------------

CKnob* CLevelMeter::getTargetKnob() {
    if (m_thresholds.count() == 0) return nullptr;
    const CString& path = getAttrString("target-knob");
    if (path.isEmpty()) return nullptr;
    CString full = path;
    full.append(".knob-base");
    return dynamic_cast<CKnob*>(findObject(full));
}

CError* CLevelMeter::onMouseEnter() {
    if (CKnob* knob = getTargetKnob()) KEL_TRY_IN(knob->onMouseEnter(), getFullName());
    return nullptr;
}

CError* CLevelMeter::onMouseExit() {
    if (CKnob* knob = getTargetKnob()) KEL_TRY_IN(knob->onMouseExit(), getFullName());
    return nullptr;
}

CError* CLevelMeter::onMouseWheel(CAttrMap& parameters) {
    if (CKnob* knob = getTargetKnob()) KEL_TRY_IN(knob->onMouseWheel(parameters), getFullName());
    return nullptr;
}

CError* CLevelMeter::onMouseXButtonRelease(CAttrMap& parameters) {
    if (CKnob* knob = getTargetKnob()) KEL_TRY_IN(knob->onMouseXButtonRelease(parameters), getFullName());
    return nullptr;
}

CError* CLevelMeter::onMouseMove(CAttrMap& parameters) {
    if (CKnob* knob = getTargetKnob()) {
        // These flags tell the knob that the movement comes from a meter and along which axis and
        // direction to read it.
        setParamFlag(parameters, "is-from-level-meter", true);
        setParamFlag(parameters, "is-level-meter-inverse", m_isThresholdInverse);
        setParamFlag(parameters, "is-level-meter-vertical", m_isVertical);
        KEL_TRY_IN(knob->onMouseMove(parameters), getFullName());
    }
    // Set on every move and cleared on press, so a release moves the pointer only if the mouse
    // moved after the press. Each button has its own flag, so pressing one does not cancel the
    // other's drag.
    m_cursorMovePending = m_cursorMovePendingR = true;
    return nullptr;
}

CError* CLevelMeter::onMousePress(CAttrMap& parameters) {
    if (CKnob* knob = getTargetKnob()) {
        setParamFlag(parameters, "is-from-level-meter", true);
        setParamFlag(parameters, "is-level-meter-vertical", m_isVertical);
        KEL_TRY_IN(knob->onMousePress(parameters), getFullName());
    }
    m_cursorMovePending = false;
    return nullptr;
}

CError* CLevelMeter::onMousePressR(CAttrMap& parameters) {
    if (CKnob* knob = getTargetKnob()) {
        setParamFlag(parameters, "is-from-level-meter", true);
        setParamFlag(parameters, "is-level-meter-vertical", m_isVertical);
        KEL_TRY_IN(knob->onMousePressR(parameters), getFullName());
    }
    m_cursorMovePendingR = false;
    return nullptr;
}

CError* CLevelMeter::onMouseRelease(CAttrMap& parameters) {
    if (CKnob* knob = getTargetKnob()) KEL_TRY_IN(knob->onMouseRelease(parameters), getFullName());
    // Runs after the knob has handled the release, so the knob's work is done before the pointer
    // jumps.
    if (m_cursorMovePending) moveCursorToThreshold();
    return nullptr;
}

CError* CLevelMeter::onMouseReleaseR(CAttrMap& parameters) {
    if (CKnob* knob = getTargetKnob()) KEL_TRY_IN(knob->onMouseReleaseR(parameters), getFullName());
    if (m_cursorMovePendingR) moveCursorToThreshold();
    return nullptr;
}

void CLevelMeter::moveCursorToThreshold() {
    const auto* node = m_thresholds.find(m_currentThreshold);
    CRuler* ruler = m_rulerScale.resolve();
    if (!node || !ruler || !area()) return;
    // The ruler's scale gives a position relative to the meter's area, so the area's origin is
    // added below: 40 on an upright meter whose area starts at y = 100 gives 140. The other
    // coordinate stays where the mouse is.
    const double p = CRulerArea::valueToPos(ruler->scale(), false, false, node->value);
    double x = 0.0, y = 0.0;
    getMousePos(x, y, false, false);
    if (m_isVertical)
        y = p + area()->totalRect().y;
    else
        x = p + area()->totalRect().x;
    moveMouseCursor(x, y);
}

// ---- Layout and paint -----------------------------------------------------------------------------

CError* CLevelMeter::handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) {
    KEL_TRY_IN(CLevelMeterBase::handleViewAreaUpdate(total, clip), getFullName());
    layoutDirty = true;
    // Updates lamps and rulers now instead of waiting for a paint. layoutDirty stays set, so
    // prepareDraw still runs the full rebuild, including the zone colours.
    if (m_isUpdateRulerScale) {
        KEL_TRY_IN(updateLamps(), getFullName());
        KEL_TRY_IN(updateRulers(), getFullName());
    }
    return nullptr;
}

bool CLevelMeter::prepareDraw() {
    if (CViewColorTable* table = colorTable()) {
        table->update();
        // The stamp is stored before the rebuild, so a failing one is logged once per palette
        // change and not on every paint.
        if (table->lastChangeTime() > m_colourStamp) {
            m_colourStamp = table->lastChangeTime();
            if (CError* error = updateZoneColors())
                CError::log(chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), getFullName()));
        }
    }
    if (layoutDirty) {
        // Cleared first for the same reason: a failed rebuild waits for the next layout change.
        // The steps stop at the first error, as colours and rulers follow the geometry from
        // updateLamps.
        layoutDirty = false;
        CError* error = updateLamps();
        if (!error) error = updateRulers();
        if (!error) error = updateZoneColors();
        if (error) CError::log(chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), getFullName()));
    }
    // Emptied before the checks, so a meter that loses its range draws nothing instead of old
    // items.
    m_drawItems.setCount(0);
    if (!m_minMax.resolve() || !m_isRangeValid || m_barIsWide.count() == 0 || m_lampImageWidth == 0 ||
        m_lampImageHeight == 0)
        return true;
    buildDrawItems();
    for (int32_t i = 0; i < m_drawItems.count(); ++i) {
        CDrawItem& item = m_drawItems[i];
        // m_drawRectIndex runs parallel to the items and never shrinks here, so rectangles are
        // reused between paints. The loop also fills gaps: if item 0 needs no clip and item 1
        // does, two rectangles are added and item 1 uses the second.
        if (item.usesClipRect) {
            while (m_drawRectIndex.count() <= i) m_drawRectIndex.add(addDrawRect());
            setDrawRect(m_drawRectIndex[i], item.clipX, item.clipY, item.clipWidth, item.clipHeight);
        }
        if (item.image) prepareImageLayer(item.prepared, item.image, item.color, false, 0, item.opacity);
    }
    return true;
}

void CLevelMeter::draw(CSectorMap::CTile* tile) {
    // Item positions are window pixels while the target starts at the tile's corner: x = 300 in a
    // tile starting at 256 is drawn at 44.
    const int32_t tx = tile->windowRect.x, ty = tile->windowRect.y;
    const CArray<CViewDrawRect*>& rects = drawRects();
    for (int32_t i = 0; i < m_drawItems.count(); ++i) {
        const CDrawItem& item = m_drawItems[i];
        // Items without a clip of their own use draw rectangle 1 of the view.
        const int32_t index = item.usesClipRect && i < m_drawRectIndex.count() ? m_drawRectIndex[i] : 1;
        if (index < 0 || index >= rects.count()) continue;
        CRasterRect clip;
        if (!clipDrawRectToCanvas(rects[index], tile, clip)) continue;
        if (item.image) {
            // An image that was not prepared is skipped; it must not fall through to the fill,
            // because image items can carry a colour too.
            if (item.prepared)
                tile->target->drawPreparedImage(*item.prepared, item.x - tx, item.y - ty, clip);
        } else if (item.color) {
            tile->target->fillRect(clip, *item.color, 255, 1.0);
        }
    }
}

} // namespace kel
