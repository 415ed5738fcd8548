/*
 * Keeps the client's sample rate and the processing rate derived from it and two quality
 * parameters. The client's event and the registering, activity and value changes of the parameters
 * all lead to onSampleRateChange, which computes both rates afresh from the current state and
 * sends "update" only when one of them differs.
 */
#include "UI/Binding/CSampleRateMonitor.h"

#include "Audio/Channel/CAudioInterfaceClient.h"
#include "Core/Base/ErrorSink.h"
#include "Core/Base/KelLog.h"
#include "Core/Base/KelMath.h"
#include "UI/Binding/CUIParam.h"

#include <cmath>

#define KEL_SOURCE "UI/CSampleRateMonitor"

namespace kel {

namespace {

bool sameRate(double a, double b) {
    // The tolerance grows with the rates: at 48000 it is about 2.1e-11, enough for rounding noise
    // only. The "<=" lets 0 equal 0.
    return std::fabs(a - b) <= (std::fabs(a) + std::fabs(b)) * 2.2204461e-16;
}

} // namespace

CError* CSampleRateMonitor::init() {
    KEL_TRY_IN(CObject::init(), getFullName());
    sampleRate = -1.0;
    processSampleRate = -1.0;
    m_interfaceClient.init(this, CString::emptyString, CString("sample-rate-change"), nullptr,
                           CString("interface-client"));
    m_interfaceClient.addEvent(CString("update-sample-rate"), CString("sample-rate-change"));
    // The -1 start values differ from a real rate, so this call already sends "update" when the
    // client resolves.
    KEL_TRY_IN(onSampleRateChange(), getFullName());
    return nullptr;
}

int32_t CSampleRateMonitor::oversamplingExponent(double quality, double hostMode) {
    const int32_t q = roundHalfAway(quality);
    const int32_t h = roundHalfAway(hostMode);
    // A quality of 3 with host mode 0 gives 2. Quality 0 with host mode 2 gives 2, and a negative
    // host mode overrides the quality: 3 with -1 gives 1.
    return q != 0 && h >= 0 ? q - 1 : (h < 0 ? -h : h);
}

CError* CSampleRateMonitor::onSampleRateChange() {
    if (!m_interfaceClient.owner()) return nullptr; // a child registering before init
    CAudioInterfaceClient* client = m_interfaceClient.resolve();
    if (!client) {
        if (!m_reportedNoClient) {
            m_reportedNoClient = true;
            logLine("%s: no interface client, the sample rates stay unknown.", getFullName().narrowData());
        }
        return nullptr;
    }
    const double base = client->sampleRate();
    double rate = base;
    if (qualityParam && hostQualityParam && qualityParam->isActive() && hostQualityParam->isActive()) {
        const int32_t k =
            oversamplingExponent(qualityParam->getValue(0).v[0], hostQualityParam->getValue(0).v[0]);
        // A base of 48000 with k = 2 gives 192000; zero or a negative exponent leaves the base
        // rate.
        if (k > 0) rate = std::ldexp(base, k);
    }
    // Both are compared, because a quality change moves the processing rate alone.
    if (sameRate(base, sampleRate) && sameRate(rate, processSampleRate)) return nullptr;
    // Stored before "update" goes out, so its handlers read the new rates.
    sampleRate = base;
    processSampleRate = rate;
    logAndDrop(sendEventNoArgs(CString("update"), false));
    return nullptr;
}

void CSampleRateMonitor::recomputeAndLog() {
    // The callbacks that come through here return nothing, so an error cannot be passed up.
    logAndDrop(onSampleRateChange());
}

void CSampleRateMonitor::onUIParamRegister(CUIParam* uiParam) {
    const CString name = uiParam->getShortName();
    if (name == CString("quality-param"))
        qualityParam = uiParam;
    else if (name == CString("host-quality-param"))
        hostQualityParam = uiParam;
    else
        return;
    recomputeAndLog();
}

void CSampleRateMonitor::onUIParamActive(CUIParam*) {
    recomputeAndLog();
}

void CSampleRateMonitor::onUIParamInactive(CUIParam*) {
    recomputeAndLog();
}

CError* CSampleRateMonitor::onUIParamChange(CUIParam*, int32_t, int32_t) {
    KEL_TRY_IN(onSampleRateChange(), getFullName());
    return nullptr;
}

void CSampleRateMonitor::registerTypeEvents(CObjectTypeRecord& record) {
    CObject::registerTypeEvents(record);
    record.setEventHandler("sample-rate-change", [](CObject* o) {
        return handlerResult(static_cast<CSampleRateMonitor*>(o)->onSampleRateChange(),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
}

} // namespace kel
