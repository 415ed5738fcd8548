// Spectrum matching of the static spectrum editor: the slots marked "Apply To" give the spectrum
// to correct, those marked "Reference" the one to reach; both are resampled onto one logarithmic
// grid of P points from 20 Hz to 20 kHz, and the level differences (each curve's mean removed)
// become the gains of an EQ curve written as one undo step. A spectrum of a low sample rate stops
// early, so the grid of P is kept and only the points both curves have are written.
#include "UI/Spectrum/CSpectrumStaticEditor.h"

#include "Audio/Channel/CAudioVizData.h"
#include "Audio/Channel/CSpectrumData.h"
#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CError.h"
#include "Core/Base/KelLog.h"
#include "UI/Binding/CParamBridge.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Spectrum/CSpectrum.h"
#include "UI/Spectrum/CSpectrumContainer.h"
#include "UI/Spectrum/CSpectrumCurve.h"

#include <cmath>
#include <string>

#define KEL_SOURCE "UI/Controls/CSpectrumStaticEditor"

namespace kel {

namespace {

constexpr double kMatchLow = 20.0;
constexpr double kMatchHigh = 20000.0;

std::string utf8Of(const CString& text) {
    const CByteBuffer bytes = CByteBuffer::initUtf8(text);
    std::string out(reinterpret_cast<const char*>(bytes.data()), size_t(bytes.size()));
    while (!out.empty() && out.back() == '\0') out.pop_back();
    return out;
}

std::unique_ptr<CSpectrumCurve> newMatchCurve(int32_t points) {
    auto curve = std::make_unique<CSpectrumCurve>();
    curve->lowFrequency = kMatchLow;
    curve->highFrequency = kMatchHigh;
    curve->pointCount = points;
    return curve;
}

} // namespace

int32_t CSpectrumStaticEditor::matchPointCount() {
    CUIParam* points = boundUIParam(m_matchPointsIndex);
    if (!points) return kDefaultMatchPoints;
    CString text;
    points->getValueText(0, text, 0);
    return text.toInt(kDefaultMatchPoints);
}

CError* CSpectrumStaticEditor::addSlotToCurve(int32_t slot, CSpectrumCurve& curve, const CByteBuffer& item) {
    CSpectrumContainer* container = m_spectrumContainer.resolve();
    if (!container || !container->getStaticSpectrum(slot)) return nullptr;
    CSpectrumData record;
    KEL_TRY_IN(record.loadFromBuffer(item), getFullName());
    auto spectrum = std::make_unique<CAudioVizDataSpectrum>();
    CString group, channel;
    record.decode(*spectrum, group, channel);
    // Spectra of any analysis are combined as averages.
    spectrum->spectrumType = 0;
    curve.channels.add(spectrum.release());
    curve.channelFlags.add(1);
    return nullptr;
}

CError* CSpectrumStaticEditor::prepareMatchCurves(const CString& title) {
    CUIParam* data = param(kParamData);
    CUIParam* source = param(kParamSource);
    CUIParam* target = param(kParamTarget);
    m_applyCurve.reset();
    m_referenceCurve.reset();
    if (!isUIParamActive() || !data || !source || !target) return nullptr;
    // The count comes from a free text: outside these limits no curve is built (so nothing of
    // its size is allocated) and nothing is written.
    const int32_t points = matchPointCount();
    if (points < kMinMatchPoints || points > kMaxMatchPoints) {
        logLine("%s: match point count %d outside %d .. %d, nothing matched", utf8Of(getFullName()).c_str(),
                points, kMinMatchPoints, kMaxMatchPoints);
        return nullptr;
    }
    m_applyCurve = newMatchCurve(points);
    m_referenceCurve = newMatchCurve(points);
    for (int32_t slot = 0; slot < kSlotCount; ++slot) {
        const CByteBuffer* item = data->getDataItem(slot, 0);
        if (!item || item->size() <= 0) continue;
        if (source->getValue(slot).v[0] >= 0.5)
            KEL_TRY_IN(addSlotToCurve(slot, *m_applyCurve, *item), getFullName());
        if (target->getValue(slot).v[0] >= 0.5)
            KEL_TRY_IN(addSlotToCurve(slot, *m_referenceCurve, *item), getFullName());
    }
    const char* missing = nullptr;
    if (m_applyCurve->channels.count() == 0)
        missing = "No 'Apply To' spectrum selected";
    else if (m_referenceCurve->channels.count() == 0)
        missing = "No 'Reference' spectrum selected";
    if (missing) {
        m_applyCurve.reset();
        m_referenceCurve.reset();
        showErrorMessage(CString(missing), title, false);
        return nullptr;
    }
    // Mean of the magnitudes where several bins meet a point, plain dB levels.
    m_applyCurve->compute(false, false);
    m_referenceCurve->compute(false, false);
    return nullptr;
}

void CSpectrumStaticEditor::computeMatchPoints(const CSpectrumCurve& apply, const CSpectrumCurve& reference,
                                               int32_t pointCount, std::vector<CMatchPoint>& out) {
    out.clear();
    // The levels belong to the grid of pointCount points; either curve may stop early.
    const int32_t n = std::min(apply.points.count(), reference.points.count());
    if (pointCount < 2 || n <= 0) return;
    double meanA = 0.0, meanR = 0.0;
    for (int32_t k = 0; k < n; ++k) {
        meanA += apply.points[k].y;
        meanR += reference.points[k].y;
    }
    meanA /= n;
    meanR /= n;
    const double logRatio = std::log(kMatchHigh / kMatchLow) / (pointCount - 1);
    out.resize(size_t(n));
    for (int32_t k = 0; k < n; ++k) {
        CMatchPoint& p = out[size_t(k)];
        p.frequency = kMatchLow * std::exp(logRatio * k);
        p.gain = std::pow(10.0, ((reference.points[k].y - meanR) - (apply.points[k].y - meanA)) / 20.0);
    }
}

CError* CSpectrumStaticEditor::onMaskSpectrums() {
    KEL_TRY_IN(prepareMatchCurves(CString("Mask Spectrum")), getFullName());
    return nullptr;
}

CError* CSpectrumStaticEditor::onMatchSpectrums() {
    const CString title("Match Spectrum");
    KEL_TRY_IN(prepareMatchCurves(title), getFullName());
    if (!m_applyCurve || !m_referenceCurve) return nullptr;
    const int32_t index = getAttrInt("selected-curve-index");
    if (index < 0 || index >= kCurveParamCount) {
        showErrorMessage(CString("No EQ curve selected"), title, false);
        return nullptr;
    }
    std::vector<CMatchPoint> points;
    computeMatchPoints(*m_applyCurve, *m_referenceCurve, m_applyCurve->pointCount, points);
    // An empty run would wipe the target curve: nothing is written, nothing committed.
    if (points.empty()) return nullptr;

    CObject* surface = m_controlSurface.resolve();
    if (!surface) {
        logLine("%s: no control surface at '%s', nothing matched", utf8Of(getFullName()).c_str(),
                utf8Of(getAttrString("control-surface")).c_str());
        return nullptr;
    }
    KEL_TRY_IN(surface->runEventNoArgs(CString("disable-freeform-drawing")), getFullName());

    CUIParam* target = isUIParamActive() ? boundUIParam(m_curveParamIndex[index]) : nullptr;
    CParamBridge* bridge = target ? target->bridge() : nullptr;
    if (!target || !bridge)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
                          CString("@kelstr_CSpectrumStaticError_onMatchSpectrums_InvalidParam Unable to find "
                                  "target EQ curve parameter."));
    m_undoGroup.addParam(target);
    std::vector<CUIValue> records(points.size());
    for (size_t k = 0; k < points.size(); ++k) {
        records[k].v[0] = bridge->valueToNorm(0, points[k].frequency);
        records[k].v[1] = bridge->valueToNorm(1, points[k].gain);
    }
    target->setNormValues(0, int32_t(records.size()), records.data(), true, -1);
    m_undoGroup.commit(CString("Spectrum match"));
    return nullptr;
}

} // namespace kel
