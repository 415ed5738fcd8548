/*
 * Reduces the channel levels of the first listener to one combined peak and one combined level,
 * and keeps the texts and thresholds that go with them. init() reads the flags and checks the
 * number format; initChilds() has to follow, since listeners, channel names and the first
 * thresholds come from there. Then onLevelsUpdated() runs per data block and hands its results on
 * as attributes and list texts, printed by formatLevel(). Parameter changes, group changes and the
 * single-band attribute end in updateThresholds(), which rebuilds its map from scratch.
 */
#include "UI/Meters/CLevelMeterBase.h"

#include "Core/Base/CError.h"
#include "Core/Base/CStringArray.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Objects/CObjectTypeRecord.h"
#include "UI/Binding/CParamBridge.h"
#include "UI/Binding/CParamGroupSelector.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Binding/CValueList.h"
#include "UI/Meters/CLevelMeterListener.h"

#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <locale.h>

#define KEL_SOURCE "UI/CLevelMeterBase"

namespace kel {

namespace {

constexpr const char* kNoListeners =
    "@kelstr_CLevelMeterBase_init_NoListeners At least one listener object is required.";
constexpr const char* kBadFormat = "@kelstr_CLevelMeterBase_init_BadFormat Level format '%1' is not a format "
                                   "for one number; '%0.1f' is used.";
constexpr const char* kWideText =
    "@kelstr_CLevelMeterBase_formatLevel_WideText Level text of format '%1' does not fit; '%g' is used.";

// The "C" locale, made once: level texts never take the host's decimal comma.
locale_t cLocale() {
    // Initialised once on first use and kept for the life of the process, so formatLevel() can
    // switch to it on each call without allocating.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return locale;
}

bool isFlagChar(char c) {
    return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0';
}

} // namespace

// The lambda captures nothing and gets its object from the caller. The operations are virtual, so
// an override in a derived meter is reached through the same registration.
#define KEL_METER_BASE_ATTR(name, operation)                                                                 \
    record.setAttrHandler(name, [](CObject* object, CAttrValue& value) -> CError* {                          \
        return handlerResult(static_cast<CLevelMeterBase*>(object)->operation(value),                        \
                             KEL_LOC(KEL_SOURCE, __LINE__));                                                 \
    })

void CLevelMeterBase::registerTypeEvents(CObjectTypeRecord& record) {
    CView::registerTypeEvents(record);
    KEL_METER_BASE_ATTR("accept-single-band", attrAcceptSingleBand);
    record.setEventParamHandler("freeze", [](CObject* object, CAttrMap& parameters) {
        return handlerResult(static_cast<CLevelMeterBase*>(object)->onFreeze(parameters),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setEventHandler("group-change", [](CObject* object) {
        return handlerResult(static_cast<CLevelMeterBase*>(object)->onGroupChange(),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
}

#undef KEL_METER_BASE_ATTR

CLevelMeterBase::~CLevelMeterBase() {
    m_outValueList.reset();
    m_freezeSource.reset();
    m_groupSelector.reset();
}

// Scans the text once and counts conversions. "%0.1f dB" passes with one; "100%%" fails with none,
// "%d" and "%lf" fail on the letter, and "%100f" fails on its three width digits.
bool CLevelMeterBase::isValidLevelFormat(const char* format) {
    if (!format) return false;
    int32_t conversions = 0;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') continue;
        ++p;
        // "%%" prints a percent sign and reads no argument, so it does not count.
        if (*p == '%') continue;
        while (isFlagChar(*p)) ++p;
        // Width and precision as digits only ('*' would read an argument that is not there);
        // two digits each keep every level text short.
        int32_t digits = 0;
        while (std::isdigit(static_cast<unsigned char>(*p))) ++p, ++digits;
        if (digits > 2) return false;
        if (*p == '.') {
            ++p;
            digits = 0;
            while (std::isdigit(static_cast<unsigned char>(*p))) ++p, ++digits;
            if (digits > 2) return false;
        }
        // strchr also finds the terminating zero, so a text that ends in a lone '%' needs the
        // second test. Without it the loop would step past the end of the string.
        if (!std::strchr("fFeEgGaA", *p) || *p == 0) return false;
        ++conversions;
    }
    // No conversion would show no number, and a second one would read an argument that
    // formatLevel() does not pass.
    return conversions == 1;
}

CError* CLevelMeterBase::init() {
    KEL_TRY_IN(CView::init(), getFullName());
    m_groupSelector.init(this, CString(), CString(), nullptr, CString("group-selector"));
    m_groupSelector.reportMissing = true;
    // The event name has to match the one registered in registerTypeEvents(), which leads to
    // onGroupChange().
    m_groupSelector.addEvent(CString("group-change"), CString("group-change"));

    singleBand = getAttrInt("accept-single-band");
    m_isAlwaysShowAllChannels = getAttrBool("is-always-show-all-channels");
    m_isExportPeaks = getAttrBool("is-export-peaks");
    m_isInverted = getAttrBool("is-inverted");
    m_isMultibandDisplay = getAttrBool("is-multiband-display");
    m_isRawData = getAttrBool("is-raw-data");
    m_isSurroundCombo = getAttrBool("is-surround-combo");
    // The attribute gives the starting mode. When it is set, onUIParamChange() ignores the
    // show-all-channels parameter, so the mode stays on.
    allChannelsMode = m_isAlwaysShowAllChannels;
    // Only whether the attribute has text counts here; updateThresholds() does nothing when it is
    // empty.
    m_hasThresholdBridge = !getAttrString("threshold-bridge").isEmpty();
    m_isThresholdInverse = getAttrBool("is-threshold-inverse");
    m_isZeroBase = getAttrBool("is-zerobase");

    // The format comes from the definitions and is handed to printf with a double: anything
    // else would read what was never passed.
    CString format = getAttrString("out-format");
    // Both the check and snprintf read plain char text, so a wide string is converted before
    // either sees it.
    if (format.isWide()) format = CString::initNarrowCopy(format);
    if (isValidLevelFormat(format.narrowData())) {
        m_outFormat = format;
    } else {
        CError::log(chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), kBadFormat, format));
        m_outFormat = CString(kDefaultFormat);
    }
    m_outValueList.init(this, CString(), CString(), nullptr, CString("out-value-list"));
    return nullptr;
}

CError* CLevelMeterBase::initChilds() {
    KEL_TRY_IN(CView::initChilds(), getFullName());
    // Emptied before the owner's init, so that a repeated call does not keep listeners from the
    // previous one.
    listeners.clear();
    KEL_TRY_IN(CLevelMeterListenerOwner::init(this), getFullName());
    // Stays null unless routing is on and a path is given. onLevelsUpdated() then skips the name
    // lookup and gives each channel the weight 1.
    m_channelNames = nullptr;
    if (getAttrBool("use-channel-routing")) {
        const CString path = getAttrString("audio-channels-names");
        if (!path.isEmpty()) {
            CValueList* names = nullptr;
            KEL_TRY_IN(findObjectChecked(names, path), getFullName());
            m_channelNames = names;
        }
    }
    updateThresholds();
    if (listeners.count() == 0)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), kNoListeners);
    // Runs the change handler once by hand, so the listeners have their band or channel count
    // before the first real change arrives.
    if (m_corrFreqsParam) KEL_TRY_IN(onUIParamChange(m_corrFreqsParam, 0, 0), getFullName());
    return nullptr;
}

void CLevelMeterBase::detachFromParent() {
    // This method returns nothing, so an error can only be logged; the detach goes on regardless.
    if (CObject* source = m_freezeSource.resolve())
        if (CError* error = source->setAttrInt(CString("is-active"), 0, true))
            CError::log(chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), getFullName()));
    CView::detachFromParent();
}

// Gives -1 without a selector. That matches no entry in updateThresholds(), which skips channels
// whose group is -1.
int32_t CLevelMeterBase::currentGroup() {
    CParamGroupSelector* selector = m_groupSelector.resolve();
    return selector ? selector->getGroup() : -1;
}

// ---- UI parameters ------------------------------------------------------------------------------

void CLevelMeterBase::onUIParamRegister(CUIParam* uiParam) {
    // Only the pointers are kept here. onUIParamChange() tells the parameters apart by comparing
    // pointers, not names.
    const CString name = uiParam->getShortName();
    if (name == CString("ui-param-corr-freqs"))
        m_corrFreqsParam = uiParam;
    else if (name == CString("ui-param-show-all-channels"))
        m_showAllChannelsParam = uiParam;
    else if (name == CString("ui-param-threshold"))
        m_thresholdParam = uiParam;
    else if (name == CString("ui-param-threshold-enabled"))
        m_thresholdEnabledParam = uiParam;
}

CError* CLevelMeterBase::onUIParamChange(CUIParam* p, int32_t, int32_t) {
    if (!p) return nullptr;
    if (p == m_corrFreqsParam) {
        const int32_t n = p->getElementCount(-1);
        for (CLevelMeterListener* listener : listeners) {
            // The element count of this parameter is the number of bars: bands in a multiband
            // display, channels otherwise.
            if (m_isMultibandDisplay)
                listener->setBandCount(n, true);
            else
                listener->setChannelCount(n);
        }
        // The threshold map has entries per channel, so it is rebuilt once the listeners have
        // their new count.
        updateThresholds();
    } else if (p == m_showAllChannelsParam) {
        if (!m_isAlwaysShowAllChannels) allChannelsMode = p->getValue(0).v[0] >= 0.5;
    } else if (p == m_thresholdParam || p == m_thresholdEnabledParam) {
        updateThresholds();
    }
    return nullptr;
}

// ---- Levels -------------------------------------------------------------------------------------

CString CLevelMeterBase::formatLevel(double x) const {
    // Written as a negated comparison so that NaN, which fails every comparison, also prints as
    // "-inf".
    if (!(x >= kInfLimitDb)) return CString("-inf");
    // The format is empty until init() has run.
    const char* format = m_outFormat.isEmpty() ? kDefaultFormat : m_outFormat.narrowData();
    char text[32];
    // printf takes its decimal mark from the thread's locale: the "C" one for the time of the
    // call, so that a host running in a decimal-comma locale still gets "-6.0".
    const locale_t previous = uselocale(cLocale());
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // snprintf returns the length it needed, not what it wrote. "%40.1f" passes the format check
    // but needs at least 40 characters, more than the buffer holds, so the branch below prints the
    // value again with "%g".
    int n = std::snprintf(text, sizeof text, format, x);
    if (n < 0 || n >= int(sizeof text)) {
        // A value the format prints too wide (the format was checked at init, the value was not):
        // never a silently cut number.
        CError::log(
            chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), kWideText, m_outFormat));
        n = std::snprintf(text, sizeof text, "%g", x);
    }
#pragma GCC diagnostic pop
    // Both returns that follow come after this line, so the thread gets its own locale back on
    // every path.
    uselocale(previous);
    if (n < 0) return CString();
    // With "%0.1f", -0.04 prints as "-0.0" and leaves here as "0.0"; "-0.5" has a digit other than
    // zero and keeps its sign.
    if (text[0] == '-') {
        bool zero = true;
        for (const char* p = text + 1; *p; ++p)
            if (*p != '0' && *p != '.') zero = false;
        if (zero) return CString(text + 1);
    }
    return CString(text);
}

CError* CLevelMeterBase::updateOutValueList() {
    CValueList* list = m_outValueList.resolve();
    CLevelMeterListener* first = firstListener();
    // A missing list or listener is no error: there is just nothing to fill.
    if (!list || !first) return nullptr;
    CStringArray texts;
    const CArray<int32_t>& groups = first->groupsPerChannel();
    for (int32_t i = 0; i < first->channelCount(); ++i) {
        double level = kFloorDb;
        bool found = first->getChannelLevel(i, m_isExportPeaks, level);
        // With groups 0, 0, 1 and data on channel 0 alone, channel 1 takes over the level of
        // channel 0, while channel 2 finds no partner and gets an empty text.
        if (!found && i < groups.count()) {
            // A channel without data shows its group's first other live channel.
            for (int32_t j = 0; j < first->channelCount() && j < groups.count(); ++j) {
                if (j == i || groups[j] != groups[i]) continue;
                if (first->getChannelLevel(j, m_isExportPeaks, level)) {
                    found = true;
                    break;
                }
            }
        }
        // A text is added even without a level, so that list index and channel index stay the
        // same.
        texts.add(found ? formatLevel(level) : CString());
    }
    KEL_TRY_IN(list->setValues(texts), getFullName());
    return nullptr;
}

// Takes the extreme of the peaks and the mean of the values over the channels with data. In rms
// mode the squares are averaged and the root is taken: 0.6 and 0.8 give (0.36 + 0.64) / 2 = 0.5,
// then about 0.707, which becomes -3.0 dB.
CError* CLevelMeterBase::onLevelsUpdated() {
    KEL_TRY_IN(updateOutValueList(), getFullName());
    double maxPeak = 0.0, mean = 0.0, sum = 0.0;
    int32_t count = 0;
    if (CLevelMeterListener* first = firstListener()) {
        const bool rms = comboMode == kComboRms;
        for (int32_t j = 0; j < first->channelCount(); ++j) {
            double w = 1.0;
            if (m_isSurroundCombo && m_channelNames) {
                const CStringArray& names = m_channelNames->items();
                CString name = j < names.count() ? CString::initNarrowCopy(names[j]) : CString();
                // Holds names of up to seven characters. A longer name leaves the buffer empty and
                // so matches none of the special channels.
                char lower[8] = {0};
                const char* raw = name.narrowData();
                const int32_t length = name.length();
                if (length < int32_t(sizeof lower))
                    for (int32_t c = 0; c < length; ++c)
                        lower[c] = char(std::tolower(static_cast<unsigned char>(raw[c])));
                // This channel is left out of the peak, the sum and the count alike.
                if (std::strcmp(lower, "lfe") == 0) continue;
                // The weight enters the rms sum only; the plain mean below ignores it.
                if (std::strcmp(lower, "ls") == 0 || std::strcmp(lower, "rs") == 0) w = kSurroundWeight;
            }
            double peak = 0.0, value = 0.0;
            // Channels without data are not counted, so they do not pull the mean down.
            if (!first->getCombinedLevel(j, peak, value)) continue;
            // The first channel sets the peak outright. Starting the comparison from 0.0 would
            // leave a minimum stuck at zero.
            if (count == 0)
                maxPeak = peak;
            else if (comboModePeak == kComboMin ? peak < maxPeak : peak > maxPeak)
                maxPeak = peak;
            sum += rms ? w * value * value : value;
            ++count;
        }
        if (count > 0) {
            mean = sum / count;
            if (rms) mean = std::sqrt(mean);
        }
    }
    if (m_isRawData) {
        m_sumPeak = maxPeak;
        m_sumValue = mean;
    } else {
        // 8.6858... is 20 / ln 10, which turns the natural logarithm into decibels. The added
        // 1e-15 keeps log() away from zero: silence gives -300 dB, which formatLevel() prints as
        // "-inf".
        m_sumPeak = std::log(std::fabs(maxPeak) + 1e-15) * 8.685889638065037;
        m_sumValue = std::log(std::fabs(mean) + 1e-15) * 8.685889638065037;
    }
    KEL_TRY_IN(setAttr(CString("sum-peak"), formatLevel(m_sumPeak), true), getFullName());
    KEL_TRY_IN(setAttr(CString("sum-value"), formatLevel(m_sumValue), true), getFullName());
    return nullptr;
}

// ---- Thresholds ---------------------------------------------------------------------------------

void CLevelMeterBase::updateThresholds() {
    CLevelMeterListener* first = firstListener();
    if (!m_hasThresholdBridge || !first) return;
    // Cleared before the enabled test below, so that switching thresholds off leaves no old
    // entries to draw.
    m_thresholds.clear();
    invalidate();
    // A negative singleBand means no single band is chosen; element 0 is read then.
    const int32_t element = singleBand < 0 ? 0 : singleBand;
    if (m_thresholdEnabledParam && m_thresholdEnabledParam->getValue(element).v[0] < 0.5) return;
    m_currentThreshold = 0;
    if (!m_thresholdParam) return;
    const int32_t current = currentGroup();
    // A threshold shared by every channel group belongs to no group in particular.
    CParamBridge* bridge = m_thresholdParam->bridge();
    const bool shared = bridge && bridge->hasInfo() && bridge->isSingleGroup();
    // Counts just the channels that have a group, so the keys run from 0 without gaps: groups 0,
    // -1, 1 give the keys 0 and 1.
    int32_t k = 0;
    for (int32_t g : first->groupsPerChannel()) {
        if (g == -1) continue;
        CString text;
        m_thresholdParam->getValueText(element, text, 0, g, 0);
        bool ok = false;
        double v = parseReal(text, &ok);
        // A text that is not a number counts as a threshold of 0 rather than dropping the entry,
        // which keeps the keys in step.
        if (!ok) v = 0.0;
        if (m_isThresholdInverse) v = -v;
        m_thresholds.findOrInsert(k)->value = v;
        if (g == current && !shared) m_currentThreshold = k;
        ++k;
    }
}

// ---- Attributes and events ----------------------------------------------------------------------

CError* CLevelMeterBase::attrAcceptSingleBand(CAttrValue& value) {
    int32_t band = -1;
    // A value that cannot be read as an integer switches single-band mode off with -1.
    singleBand = value.readInt(band) ? band : -1;
    updateThresholds();
    return nullptr;
}

void CLevelMeterBase::setListenersFrozen(bool frozen) {
    for (CLevelMeterListener* listener : listeners) listener->setActive(frozen);
}

CError* CLevelMeterBase::onFreeze(CAttrMap& parameters) {
    CString source;
    if (CAttrMap::CNode* node = parameters.findCStr("source"))
        if (const CString* text = node->value.readText()) source = *text;
    // Remembered beyond this call: detachFromParent() and onGroupChange() use it to clear the
    // source's "is-active".
    m_freezeSource.init(this, source, CString(), nullptr, CString());
    bool state = false;
    CAttrMap::CNode* node = parameters.findCStr("state");
    const bool frozen = (node && node->value.readBool(state)) ? !state : true;
    setListenersFrozen(frozen);
    return nullptr;
}

CError* CLevelMeterBase::onGroupChange() {
    if (CObject* source = m_freezeSource.resolve())
        KEL_TRY_IN(source->setAttrInt(CString("is-active"), 0, true), getFullName());
    setListenersFrozen(false);
    // The current threshold depends on the selected group, so it has to be found again after the
    // change.
    updateThresholds();
    return nullptr;
}

} // namespace kel
