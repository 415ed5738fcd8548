#include "UI/Spectrum/CSpectrum.h"

#include "Audio/Channel/CAudioVizData.h"
#include "Audio/Channel/CSpectrumData.h"
#include "Core/App/CSystem.h"
#include "Core/Base/CError.h"
#include "Core/Base/CStringArray.h"
#include "Core/Base/KelLog.h"
#include "Core/Objects/CObjectTypeRecord.h"
#include "Other/CBrush.h"
#include "Other/CColor.h"
#include "UI/Binding/CColorSwatch.h"
#include "UI/Binding/CMinMax.h"
#include "UI/Binding/CParamGroupSelector.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Binding/CValueList.h"
#include "UI/Colors/CDynamicPalette.h"
#include "UI/Colors/CViewColorTable.h"
#include "UI/Controls/CButton.h"
#include "UI/Spectrum/CSpectrumCurve.h"
#include "UI/Spectrum/CSpectrumFiles.h"

#include <cmath>

#define KEL_SOURCE "UI/CSpectrum"

namespace kel {

namespace {

constexpr const char* kStaticVizName =
    "@kelstr_CSpectrum_init_StaticVizName Visual object name is defined for static spectrum.";
constexpr const char* kNoVizName = "@kelstr_CSpectrum_init_NoVizName Visual object name is not defined.";

bool attrBoolOr(CAttrValue& value, bool fallback) {
    bool b = fallback;
    return value.readBool(b) ? b : fallback;
}

// The frequency at position u of a frequency range (see applyDisplaySettings).
double frequencyAt(const CMinMax& range, double u) {
    const double lo = range.minValue, hi = range.maxValue, p = range.scalePower;
    if (range.isLog && !(lo > 0.0 && hi > 0.0)) return lo;
    double v = u < 0.0 ? 0.0 : (u > 1.0 ? 1.0 : u);
    if (std::fabs(p - 1.0) > std::fabs(p) * 2.2204461e-16 + 2.2204461e-16) v = std::pow(v, 1.0 / p);
    if (range.isLog) return std::exp(std::log(hi / lo) * v + std::log(lo));
    return lo + v * (hi - lo);
}

} // namespace

#define KEL_SPECTRUM_EVENT(name, operation)                                                                  \
    record.setEventHandler(name, [](CObject* object) {                                                       \
        return handlerResult(static_cast<CSpectrum*>(object)->operation(), KEL_LOC(KEL_SOURCE, __LINE__));   \
    })
#define KEL_SPECTRUM_ATTR(name, operation)                                                                   \
    record.setAttrHandler(name, [](CObject* object, CAttrValue& value) -> CError* {                          \
        return handlerResult(static_cast<CSpectrum*>(object)->operation(value),                              \
                             KEL_LOC(KEL_SOURCE, __LINE__));                                                 \
    })

void CSpectrum::registerTypeEvents(CObjectTypeRecord& record) {
    CView::registerTypeEvents(record);
    KEL_SPECTRUM_ATTR("color-index", attrColorIndex);
    KEL_SPECTRUM_ATTR("is-filled", attrIsFilled);
    KEL_SPECTRUM_ATTR("is-import-spectrum-filling", attrIsImportSpectrumFilling);
    KEL_SPECTRUM_ATTR("gain-shift", attrGainShift);
    KEL_SPECTRUM_EVENT("audio-channel-list-update", onAudioChannelListUpdate);
    KEL_SPECTRUM_EVENT("audio-channel-names-update", onAudioChannelNamesUpdate);
    KEL_SPECTRUM_EVENT("audio-group-name-update", onAudioGroupNameUpdate);
    record.setEventParamHandler("freeze", [](CObject* object, CAttrMap& parameters) {
        return handlerResult(static_cast<CSpectrum*>(object)->onFreeze(parameters),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
    KEL_SPECTRUM_EVENT("group-change", onGroupChange);
    KEL_SPECTRUM_EVENT("min-max-update", onMinMaxUpdate);
    KEL_SPECTRUM_EVENT("min-max-freq-update", onMinMaxFreqUpdate);
    KEL_SPECTRUM_EVENT("update-timer", onUpdateTimer);
}

#undef KEL_SPECTRUM_EVENT
#undef KEL_SPECTRUM_ATTR

CSpectrum::CSpectrum() = default;

CSpectrum::~CSpectrum() {
    m_channelList.reset();
    m_channelNamesList.reset();
    m_groupNameList.reset();
    m_colorSwatch.reset();
    m_levelRange.reset();
    m_frequencyRange.reset();
    m_groupSelector.reset();
    m_vizExchange.reset();
    for (CSpectrumCurve* curve : m_curves) delete curve;
}

// ---- Lifecycle ------------------------------------------------------------------------------------

CError* CSpectrum::init() {
    KEL_TRY_IN(CView::init(), getFullName());
    m_resetPending = m_filled = m_antialiased = m_frozen = m_staticFilled = false;
    m_secondary = getAttrBool("is-secondary");
    m_static = getAttrBool("is-static");
    m_importFilling = true;
    m_areaChanged = m_curveChanged = true;
    m_pathCount = 0;
    for (CSpectrumCurve* curve : m_curves) delete curve;
    m_curves.clear();
    m_curves.add(new CSpectrumCurve());
    m_channelTimes.clear();

    m_colorSwatch.init(this, CString(), CString(), nullptr, CString("color-swatch"));
    m_colorSwatch.reportMissing = true;
    m_groupSelector.init(this, CString(), CString(), nullptr, CString("group-selector"));
    m_groupSelector.reportMissing = true;
    m_groupSelector.addEvent(CString("group-change"), CString("group-change"));

    m_vizName = getAttrString("viz-name");
    if (m_static && !m_vizName.isEmpty())
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), kStaticVizName);
    if (!m_static && m_vizName.isEmpty())
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), kNoVizName);
    m_exportSlot = getAttrInt("export-slot");
    m_exportGroup = getAttrInt("export-group");

    if (!m_static) {
        m_vizExchange.init(this, CString("ui.viz-exchange"), CString(), nullptr, CString());
        m_vizExchange.reportMissing = true;
        // Without the exchange no record can arrive and the inactivity check cannot run: the view
        // stays empty, and says so once.
        if (CVizListenerRegistry* exchange = m_vizExchange.resolve()) {
            exchange->addVizListener(this, m_vizName, m_exportSlot, m_exportGroup, -1);
            m_registered = true;
        } else if (!m_reportedNoExchange) {
            m_reportedNoExchange = true;
            const CString name = CString::initNarrowCopy(getFullName());
            logLine("%s: no visual-data exchange, the spectrum stays empty", name.narrowData());
        }
        m_inactiveTimeout = getAttrDouble("inactive-timeout");
        if (m_inactiveTimeout > 0.01) {
            CAttrMap arguments;
            arguments.findOrInsertCStr("interval")->value.setDouble(m_inactiveTimeout);
            CObject* timer = nullptr;
            KEL_TRY_IN(createChild(timer, getAttrString("interval-timer-tag"), CString("update-timer"), true,
                                   &arguments),
                       getFullName());
            m_updateTimer = timer;
            listenObject(timer->getFullName(), CString("tick"), CString("update-timer"));
        }
    }

    KEL_TRY_IN(createUIParam("slope-bridge", "ui-param-slope"), getFullName());
    KEL_TRY_IN(createUIParam("smoothing-bridge", "ui-param-smoothing"), getFullName());
    KEL_TRY_IN(createUIParam("offset-bridge", "ui-param-offset"), getFullName());
    KEL_TRY_IN(createUIParam("align0db-bridge", "ui-param-align0db"), getFullName());
    KEL_TRY_IN(createUIParam("antialias-bridge", "ui-param-antialias"), getFullName());
    return nullptr;
}

CError* CSpectrum::createUIParam(const char* bridgeAttr, const char* name) {
    const CString bridge = getAttrString(bridgeAttr);
    if (bridge.isEmpty()) return nullptr;
    CAttrMap arguments;
    arguments.findOrInsertCStr("bridge")->value.setText(bridge);
    arguments.findOrInsertCStr("group-selector")->value.setText(getAttrString("group-selector-base"));
    CObject* made = nullptr;
    KEL_TRY_IN(createChild(made, getAttrString("ui-param-tag"), CString(name), true, &arguments),
               getFullName());
    return nullptr;
}

CError* CSpectrum::initChilds() {
    KEL_TRY_IN(CView::initChilds(), getFullName());
    updateCurveColor();
    m_fillOpacity = paletteColor(CString("SpectrumFillOpacity"));
    m_secondaryOpacity = paletteColor(CString("SpectrumSecondaryOpacity"));

    m_channelList.init(this, CString(".audio-channel-list"), CString(), nullptr, CString());
    m_channelList.addEvent(CString("values-changed"), CString("audio-channel-list-update"));
    m_channelNamesList.init(this, CString(".audio-channel-names"), CString(), nullptr, CString());
    m_channelNamesList.addEvent(CString("values-changed"), CString("audio-channel-names-update"));
    m_groupNameList.init(this, CString(".audio-group-name"), CString(), nullptr, CString());
    m_groupNameList.addEvent(CString("values-changed"), CString("audio-group-name-update"));
    m_levelRange.init(this, CString(), CString(), nullptr, CString("min-max"));
    m_levelRange.addEvent(CString("min-max-update"), CString("min-max-update"));
    m_frequencyRange.init(this, CString(), CString(), nullptr, CString("min-max-freq"));
    m_frequencyRange.addEvent(CString("min-max-update"), CString("min-max-freq-update"));

    // init reset the fill flags after the definitions had applied their attributes: read the
    // ones that carry a state of their own again.
    if (CAttrMap::CNode* filling = attributes().find("is-import-spectrum-filling"))
        m_importFilling = attrBoolOr(filling->value, false);
    if (isImported()) followImportFilling();
    if (CAttrMap::CNode* shift = attributes().find("gain-shift")) {
        double gain = 0.0;
        curve().gainShift = shift->value.readDouble(gain) ? gain : 0.0;
    }

    KEL_TRY_IN(onAudioChannelListUpdate(), getFullName());
    KEL_TRY_IN(onAudioChannelNamesUpdate(), getFullName());
    KEL_TRY_IN(onAudioGroupNameUpdate(), getFullName());
    resetChannels();
    recomputeCurves();
    return nullptr;
}

void CSpectrum::detachFromParent() {
    if (CError* error = releaseFreezeButton()) {
        CError::log(chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), getFullName()));
        CError::destroy(error);
    }
    if (m_registered) {
        if (CVizListenerRegistry* exchange = m_vizExchange.resolve())
            exchange->removeVizListener(this, m_vizName);
        m_registered = false;
    }
    CView::detachFromParent();
}

CButton* CSpectrum::freezeButton() const {
    if (m_freezeButtonName.isEmpty()) return nullptr;
    return dynamic_cast<CButton*>(const_cast<CSpectrum*>(this)->findObject(m_freezeButtonName));
}

CError* CSpectrum::releaseFreezeButton() {
    CButton* button = freezeButton();
    if (!button) return nullptr;
    return button->setAttrInt(CString("is-active"), 0, true);
}

// ---- Colours --------------------------------------------------------------------------------------

CColor* CSpectrum::paletteColor(const CString& name) {
    CViewColorTable* table = colorTable();
    CViewColorTable* root = table ? table->rootTable() : nullptr;
    CDynamicPalette* palette = root ? root->palette() : (table ? table->palette() : nullptr);
    if (!palette) return nullptr;
    if (name.isEmpty()) return palette->fallbackColor();
    return palette->getColor(name, 0.0);
}

void CSpectrum::updateCurveColor() {
    CColorSwatch* swatch = m_colorSwatch.resolve();
    const CString name = swatch ? swatch->colorName(getAttrInt("color-index")) : CString();
    m_curveColor = paletteColor(name);
}

// ---- Slots, records, resets -----------------------------------------------------------------------

void CSpectrum::setChannelCount(int32_t n) {
    if (n < 0) n = 0;
    if (n == m_channelTimes.count()) return;
    const int32_t old = m_channelTimes.count();
    m_channelTimes.setCount(n);
    for (int32_t i = old; i < n; ++i) m_channelTimes[i] = 0.0;
    curve().setChannelCount(n);
}

bool CSpectrum::channelListItems(CStringArray& out) {
    CValueList* list = m_channelList.resolve();
    if (!list) return false;
    out = list->items();
    return true;
}

void CSpectrum::resetChannels() {
    if (m_static) return;
    if (m_frozen) {
        m_resetPending = true;
        return;
    }
    int32_t n = channelCount();
    if (!isImported()) {
        CStringArray items;
        n = channelListItems(items) ? items.count() : 0;
    }
    setChannelCount(n);
    for (int32_t i = 0; i < curve().channelFlags.count(); ++i) curve().channelFlags[i] = 0;
    markCurveChanged();
}

void CSpectrum::onVizData(const CString& vizName, const CAudioVizData* record) {
    if (m_static || m_frozen || !record || CString::compare(vizName, m_vizName) != 0) return;
    if (record->type() != CAudioVizData::kTypeSpectrum) return;
    const auto* spectrum = static_cast<const CAudioVizDataSpectrum*>(record);
    int32_t slot = -1;
    if (isImported()) {
        if (record->sourceSlot != m_exportSlot) return;
        if (record->channel < 0 || record->channel > kMaxChannelIndex) return;
        slot = record->channel;
        if (slot >= channelCount()) setChannelCount(slot + 1);
    } else {
        // A selector that restricts nothing (group -1) takes every group.
        CParamGroupSelector* selector = m_groupSelector.resolve();
        const int32_t group = selector ? selector->getGroup() : -1;
        if (group >= 0 && record->group != group) return;
        if (record->channel < 0 || record->channel > kMaxChannelIndex) return;
        CStringArray items;
        channelListItems(items);
        setChannelCount(items.count());
        CString key;
        key.appendChar(char32_t(U'1' + record->channel));
        for (int32_t i = 0; i < items.count(); ++i)
            if (CString::compare(items[i], key) == 0) {
                slot = i;
                break;
            }
        if (slot < 0) return;
    }
    m_channelTimes[slot] = getTime();
    CAudioVizDataSpectrum* target = curve().channels[slot];
    target->channel = spectrum->channel;
    target->group = spectrum->group;
    target->band = spectrum->band;
    target->displayTime = spectrum->displayTime;
    target->sourceSlot = spectrum->sourceSlot;
    target->values = spectrum->values;
    target->sampleRate = spectrum->sampleRate;
    target->blockSize = spectrum->blockSize;
    target->spectrumType = spectrum->spectrumType;
    target->averagingTime = spectrum->averagingTime;
    target->window = spectrum->window;
    curve().channelFlags[slot] = 1;
    markCurveChanged();
}

CError* CSpectrum::onUpdateTimer() {
    // At 0.01 s or less there is no timer, so a tick sent by hand does not clear either.
    if (m_static || m_frozen || m_inactiveTimeout <= 0.01) return nullptr;
    CVizListenerRegistry* exchange = m_vizExchange.resolve();
    if (!exchange || !exchange->isVizRunning()) return nullptr;
    const double now = getTime();
    bool cleared = false, anyLeft = false;
    CArray<uint8_t>& flags = curve().channelFlags;
    for (int32_t i = 0; i < flags.count() && i < m_channelTimes.count(); ++i) {
        if (!flags[i]) continue;
        if (now - m_channelTimes[i] > m_inactiveTimeout) {
            flags[i] = 0;
            cleared = true;
        } else {
            anyLeft = true;
        }
    }
    if (!cleared) return nullptr;
    if (anyLeft)
        markCurveChanged();
    else
        resetChannels();
    return nullptr;
}

void CSpectrum::setFrozen(bool frozen) {
    m_frozen = frozen;
    if (!frozen && m_resetPending) {
        m_resetPending = false;
        resetChannels();
    }
}

CError* CSpectrum::onFreeze(CAttrMap& parameters) {
    CString source;
    if (CAttrMap::CNode* node = parameters.findCStr("source"))
        if (const CString* text = node->value.readText()) source = *text;
    CButton* button = nullptr;
    KEL_TRY_IN(findObjectChecked(button, source), getFullName());
    m_freezeButtonName = button->getFullName();
    bool state = false;
    CAttrMap::CNode* node = parameters.findCStr("state");
    if (node && node->value.readBool(state)) {
        m_frozen = !state;
        if (state && m_resetPending) {
            m_resetPending = false;
            resetChannels();
        }
    } else {
        m_frozen = true;
    }
    return nullptr;
}

CError* CSpectrum::onGroupChange() {
    KEL_TRY_IN(releaseFreezeButton(), getFullName());
    m_frozen = false;
    resetChannels();
    return nullptr;
}

CError* CSpectrum::onAudioChannelListUpdate() {
    resetChannels();
    return nullptr;
}

CError* CSpectrum::onAudioChannelNamesUpdate() {
    if (m_static) return nullptr;
    CValueList* list = m_channelNamesList.resolve();
    m_channelName = CString();
    if (!list) return nullptr;
    for (int32_t i = 0; i < list->items().count(); ++i) {
        if (i > 0) m_channelName.appendChar(U'+');
        m_channelName.append(list->items()[i]);
    }
    return nullptr;
}

CError* CSpectrum::onAudioGroupNameUpdate() {
    if (m_static) return nullptr;
    CValueList* list = m_groupNameList.resolve();
    if (list && list->items().count() > 0) m_groupName = list->items()[0];
    return nullptr;
}

CError* CSpectrum::onMinMaxUpdate() {
    markCurveChanged();
    return nullptr;
}

CError* CSpectrum::onMinMaxFreqUpdate() {
    markCurveChanged();
    return nullptr;
}

// ---- Attributes and display settings --------------------------------------------------------------

CError* CSpectrum::attrColorIndex(CAttrValue&) {
    updateCurveColor();
    invalidate();
    return nullptr;
}

CError* CSpectrum::attrIsFilled(CAttrValue& value) {
    if (!isImported() || !m_importFilling) return nullptr;
    m_filled = attrBoolOr(value, false);
    invalidate();
    return nullptr;
}

void CSpectrum::followImportFilling() {
    if (m_importFilling) {
        CAttrMap::CNode* filled = attributes().find("is-filled");
        m_filled = filled && attrBoolOr(filled->value, false);
    } else if (m_paramFilled) {
        m_filled = m_paramFilled->getValue(0).v[0] >= 0.5;
    }
}

CError* CSpectrum::attrIsImportSpectrumFilling(CAttrValue& value) {
    m_importFilling = attrBoolOr(value, false);
    if (!isImported()) return nullptr;
    const bool before = m_filled;
    followImportFilling();
    if (m_filled != before) invalidate();
    return nullptr;
}

CError* CSpectrum::attrGainShift(CAttrValue& value) {
    double gain = 0.0;
    if (m_curves.count() == 0) return nullptr; // applied again by initChilds
    curve().gainShift = value.readDouble(gain) ? gain : 0.0;
    markCurveChanged();
    return nullptr;
}

void CSpectrum::onUIParamRegister(CUIParam* uiParam) {
    const CString name = uiParam->getShortName();
    struct Binding {
        const char* name;
        CUIParam* CSpectrum::*member;
    };
    static const Binding bindings[] = {
        {"ui-param-filled-display", &CSpectrum::m_paramFilled},
        {"ui-param-static-filled-display", &CSpectrum::m_paramStaticFilled},
        {"ui-param-slope", &CSpectrum::m_paramSlope},
        {"ui-param-smoothing", &CSpectrum::m_paramSmoothing},
        {"ui-param-offset", &CSpectrum::m_paramOffset},
        {"ui-param-align0db", &CSpectrum::m_paramAlign0dB},
        {"ui-param-antialias", &CSpectrum::m_paramAntialias},
    };
    for (const Binding& b : bindings)
        if (name.equals(b.name)) this->*b.member = uiParam;
}

CError* CSpectrum::onUIParamChange(CUIParam* uiParam, int32_t, int32_t) {
    if (!uiParam || m_curves.count() == 0) return nullptr;
    const double value = uiParam->getValue(0).v[0];
    CSpectrumCurve& c = curve();
    bool changed = false, recompute = false;
    if (uiParam == m_paramFilled) {
        if (isImported() && m_importFilling) return nullptr;
        changed = m_filled != (value >= 0.5);
        m_filled = value >= 0.5;
    } else if (uiParam == m_paramStaticFilled) {
        if (!m_static) return nullptr;
        changed = m_staticFilled != (value >= 0.5);
        m_staticFilled = value >= 0.5;
    } else if (uiParam == m_paramSlope) {
        changed = recompute =
            std::fabs(c.slope - value) > (std::fabs(c.slope) + std::fabs(value)) * kSlopeTolerance;
        if (changed) c.slope = value;
    } else if (uiParam == m_paramSmoothing) {
        const int32_t v = roundHalfAway(value);
        changed = recompute = c.smoothing != v;
        c.smoothing = v;
    } else if (uiParam == m_paramOffset) {
        const int32_t v = roundHalfAway(value);
        changed = recompute = c.offsetMode != v;
        c.offsetMode = v;
    } else if (uiParam == m_paramAlign0dB) {
        changed = recompute = c.align0dB != (value >= 0.5);
        c.align0dB = value >= 0.5;
    } else if (uiParam == m_paramAntialias) {
        changed = m_antialiased != (value >= 0.5);
        m_antialiased = value >= 0.5;
    }
    if (recompute) m_curveChanged = true;
    if (changed) invalidate();
    return nullptr;
}

// ---- Queries --------------------------------------------------------------------------------------

bool CSpectrum::hasData() const {
    if (m_curves.count() == 0) return false;
    const CSpectrumCurve& c = curve();
    bool any = false;
    for (uint8_t flag : c.channelFlags) any = any || flag;
    return any && c.merged && c.merged->blockSize > 0;
}

CAudioVizDataSpectrum* CSpectrum::getStaticRecord() const {
    if (!m_static || m_curves.count() == 0 || curve().channels.count() == 0) return nullptr;
    return curve().channels[0];
}

void CSpectrum::markCurveChanged() {
    m_curveChanged = true;
    invalidate();
}

void CSpectrum::updateCurveNow() {
    if (!m_curveChanged || m_curves.count() == 0) return;
    m_curveChanged = false;
    recomputeCurves();
}

void CSpectrum::refreshIfSized() {
    const CViewArea* a = area();
    if (!a) return;
    if (a->totalRect().width >= 1e-5 && a->totalRect().height >= 1e-5) markCurveChanged();
}

// ---- Curve and drawing ----------------------------------------------------------------------------

void CSpectrum::applyDisplaySettings(CSpectrumCurve& c) {
    const CViewArea* a = area();
    const CLayoutRect full = a ? a->totalRect() : CLayoutRect();
    const CLayoutRect visible = a ? a->clipRect() : CLayoutRect();
    if (full.width < 1.0) {
        c.lowFrequency = c.highFrequency = 0.0;
        c.pointCount = 0;
    } else {
        const double u0 = (visible.x - full.x) / full.width;
        const double u1 = u0 + visible.width / full.width;
        if (CMinMax* range = m_frequencyRange.resolve()) {
            c.lowFrequency = frequencyAt(*range, u0);
            c.highFrequency = frequencyAt(*range, u1);
        } else {
            c.lowFrequency = c.highFrequency = 0.0;
        }
        c.pointCount = roundHalfAway(visible.width);
    }
    if (CMinMax* range = m_levelRange.resolve()) {
        c.rangeBottom = range->minValue;
        c.rangeTop = range->maxValue;
    }
    c.xOrigin = visible.x;
    c.topRow = full.y;
    c.bottomRow = full.y + full.height - 1.0;
}

void CSpectrum::recomputeCurves() {
    for (CSpectrumCurve* c : m_curves) {
        applyDisplaySettings(*c);
        c->compute(true, true);
        ++m_computeCount;
    }
}

CError* CSpectrum::handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) {
    KEL_TRY_IN(CView::handleViewAreaUpdate(total, clip), getFullName());
    m_areaChanged = true;
    return nullptr;
}

bool CSpectrum::prepareDraw() {
    if (m_areaChanged) {
        m_areaChanged = false;
        refreshIfSized();
    }
    if (m_curveChanged) {
        m_curveChanged = false;
        recomputeCurves();
    }
    const CSpectrumCurve& c = curve();
    const int32_t n = c.points.count();
    if (n < 2) {
        m_pathCount = 0;
        return false;
    }
    const CBrush* brush =
        m_antialiased ? &CBrushCache::getBrush(1.5 * (area() ? area()->totalScale() : 1.0)) : nullptr;
    const double lineOpacity = m_secondary ? (m_secondaryOpacity ? m_secondaryOpacity->opacity : 0.55) : 1.0;
    const double fillOpacity = m_fillOpacity ? m_fillOpacity->opacity : 0.45;
    // The curve's points are x, y pairs, laid out as the path records read them.
    const double* points = &c.points[0].x;
    m_pathCount = 0;
    if (m_static ? m_staticFilled : m_filled) {
        CPathFill& fill = m_paths[m_pathCount++];
        fill = CPathFill();
        fill.points = points;
        fill.count = n;
        fill.color = m_curveColor;
        fill.opacity = fillOpacity * lineOpacity;
        fill.edgeRamp = brush != nullptr;
        initPathFill(fill, true, true, true, 0, 1.0, 1.0, 1.0);
    }
    CPathFill& line = m_paths[m_pathCount++];
    line = CPathFill();
    line.points = points;
    line.count = n;
    line.color = m_curveColor;
    line.opacity = lineOpacity;
    line.brush = brush;
    initPathFill(line, brush == nullptr, true, false, 0, 1.0, 1.0, 1.0);
    return true;
}

void CSpectrum::draw(CSectorMap::CTile* tile) {
    for (int32_t i = 0; i < m_pathCount; ++i) fillPath(tile, m_paths[i]);
}

// ---- Spectrum files -------------------------------------------------------------------------------

CError* CSpectrum::readFromCSVFile(const CString& path, CUIParam& param, int32_t element, CString* reason) {
    KEL_TRY_IN(CSpectrumFiles::readCSVIntoParam(path, param, element, reason), getFullName());
    return nullptr;
}

CError* CSpectrum::readFromCSFFile(const CString& path, CUIParam& param, int32_t element, CString* reason) {
    KEL_TRY_IN(CSpectrumFiles::readCSFIntoParam(path, param, element, reason), getFullName());
    return nullptr;
}

CError* CSpectrum::readFromParamData(CUIParam& param, int32_t element) {
    setChannelCount(1);
    const CByteBuffer* bytes = param.getDataItem(element, 0);
    KEL_TRY_IN(CSpectrumFiles::decodeIntoCurve(bytes, curve(), m_groupName, m_channelName), getFullName());
    if (curve().channelFlags.count() > 0 && curve().channelFlags[0]) m_channelTimes[0] = getTime();
    markCurveChanged();
    return nullptr;
}

CError* CSpectrum::writeToParamData(CUIParam& param, int32_t element) {
    CError* error = CSpectrumFiles::writeCurveToParam(curve(), m_groupName, m_channelName, param, element);
    if (!error || CSpectrumFiles::isNoData(error)) return error; // "no data" reaches the caller as it is
    return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), getFullName());
}

CError* CSpectrum::writeToCSFFile(const CString& path) {
    CSpectrumData record;
    CAudioVizDataSpectrum empty;
    const CAudioVizDataSpectrum* source = curve().channels.count() > 0 ? curve().channels[0] : &empty;
    record.encode(*source, m_groupName, m_channelName, true);
    KEL_TRY_IN(CSpectrumFiles::writeCSF(path, record), getFullName());
    return nullptr;
}

} // namespace kel
