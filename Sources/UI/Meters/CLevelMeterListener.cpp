/*
 * Collects meter blocks for one visual name, keeps a peak and a level per channel and band, and
 * hands combined values to the owner. A block enters through onVizData, is filtered and stored,
 * then combined over the channel's bands and over the band's channels before the owner is
 * notified. Outside raw mode, values are passed on only while the owner index, set by bindToOwner,
 * is 0 or more. Validity flags decide what takes part; the timer clears them when data stops, and
 * a reset sizes the arrays afresh.
 */
#include "UI/Meters/CLevelMeterListener.h"

#include "Audio/Channel/CAudioVizData.h"
#include "Core/Base/CError.h"
#include "Core/Objects/CObjectTypeRecord.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Platform/CMainRunLoop.h"
#include "UI/Meters/CLevelMeterListenerOwner.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#define KEL_SOURCE "UI/CLevelMeterListener"

namespace kel {

namespace {

constexpr const char* kNoVizName =
    "@kelstr_CLevelMeterListener_init_NoVizName Visual object name is not defined.";
constexpr const char* kNotOwner = "@kelstr_CLevelMeterListener_init_NoOwner The parent of a level-meter "
                                  "listener is not a level-meter owner.";
// Whole numbers of a group-per-channel list above this are not groups.
constexpr long kMaxGroup = 0x7FFF;

CError* runTimer(CObject* object) {
    return static_cast<CLevelMeterListener*>(object)->onUpdateTimer();
}

} // namespace

void CLevelMeterListener::registerTypes() {
    static const CObjectCreatorEntry table[] = {
        {"ui:level-meter-listener", createObjectOf<CLevelMeterListener>,
         CLevelMeterListener::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    if (!CObjectTypeRegistry::findCreator(CString("ui:level-meter-listener")))
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
}

// Base events come first, then this class's own. The three names are repeated as target events in
// init, initChilds and bindToOwner, so renaming one here means renaming it there too.
void CLevelMeterListener::registerTypeEvents(CObjectTypeRecord& record) {
    CObject::registerTypeEvents(record);
    record.setEventHandler("audio-channels-list-update", [](CObject* object) -> CError* {
        static_cast<CLevelMeterListener*>(object)->onAudioChannelsListUpdate();
        return nullptr;
    });
    record.setEventHandler("group-per-channel-list-update", [](CObject* object) -> CError* {
        static_cast<CLevelMeterListener*>(object)->onGroupPerChannelListUpdate();
        return nullptr;
    });
    record.setEventHandler("update-timer", runTimer);
}

// The 1e-15 keeps the logarithm finite: 0 gives about -300 dB, 0.5 about -6 dB and 1 gives 0 dB.
// The sign of x is ignored.
double CLevelMeterListener::toDb(double x) {
    return 20.0 * std::log10(std::fabs(x) + 1e-15);
}

double CLevelMeterListener::now() const {
    return CMainRunLoop::forCurrentThread().now();
}

// For onVizData and onVizReset, which return void and so cannot pass the owner's error on. Null is
// accepted and does nothing.
void CLevelMeterListener::logOwnerError(CError* error) {
    if (!error) return;
    CError::log(chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), getFullName()));
    CError::destroy(error);
}

CError* CLevelMeterListener::init() {
    KEL_TRY_IN(CObject::init(), getFullName());
    m_owner = dynamic_cast<CLevelMeterListenerOwner*>(parent());
    if (!m_owner) return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), kNotOwner);
    m_groupSelector.init(this, CString(), CString(), nullptr, CString("group-selector"));
    m_bandCountFixed = false;
    m_ignoreAllChannelMeters = getAttrBool("is-ignore-all-channel-meters");
    m_rawMode = getAttrBool("is-raw-mode");
    m_initBandCount = std::max(0, getAttrInt("init-band-count"));
    m_vizName = getAttrString("viz-name");
    if (m_vizName.isEmpty())
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), kNoVizName);
    m_exchange.init(this, CString("ui.viz-exchange"), CString(), nullptr, CString());
    // Without an exchange nothing can arrive; the listener still works for an owner that feeds it.
    if (CVizListenerRegistry* exchange = m_exchange.resolve()) {
        exchange->addVizListener(this, m_vizName, -1, -1, -1);
        m_registered = true;
    }
    m_inactiveTimeout = getAttrDouble("inactive-timeout");
    // Without a timer template the owner may still drive the expiry through "update-timer".
    if (m_inactiveTimeout > 0.01 && !getAttrString("interval-timer-tag").isEmpty()) {
        CAttrMap arguments;
        arguments.findOrInsertCStr("interval")->value.setDouble(m_inactiveTimeout);
        CObject* timer = nullptr;
        KEL_TRY_IN(createChild(timer, getAttrString("interval-timer-tag"), CString("update-timer"), true,
                               &arguments),
                   getFullName());
        CString path = timer->getFullName();
        listenObject(path, CString("tick"), CString("update-timer"));
    }
    return nullptr;
}

CError* CLevelMeterListener::initChilds() {
    KEL_TRY_IN(CObject::initChilds(), getFullName());
    m_groupPerChannel.init(this, CString(".group-per-channel-values"),
                           CString("group-per-channel-list-update"), nullptr, CString());
    m_groupPerChannel.addEvent(CString("values-changed"), CString("group-per-channel-list-update"));
    return nullptr;
}

// Leaves the exchange before the base class detaches, since the exchange was given a pointer to
// this object. It is resolved anew because it may be gone by now; the flag is cleared either way,
// so a second call skips this step.
void CLevelMeterListener::detachFromParent() {
    if (m_registered) {
        if (CVizListenerRegistry* exchange = m_exchange.resolve())
            exchange->removeVizListener(this, m_vizName);
        m_registered = false;
    }
    CObject::detachFromParent();
}

void CLevelMeterListener::bindToOwner(int32_t index, CLevelMeterValueSource* channelList,
                                      CLevelMeterValueSource* inputLabels) {
    // Stored before the reset below, which reports to the owner under this index.
    m_ownerIndex = index;
    m_channelList = channelList;
    m_inputLabels = inputLabels;
    // Either list may be null: the cast then yields null and nothing is listened to. Both raise
    // the same event, so a change in one or the other ends in a full reset.
    for (CLevelMeterValueSource* list : {channelList, inputLabels})
        if (auto* object = dynamic_cast<CObject*>(list))
            listenObject(object->getFullName(), CString("values-changed"),
                         CString("audio-channels-list-update"));
    if (channelList || inputLabels || m_initBandCount > 0) onVizReset();
}

// ---- Counts ---------------------------------------------------------------------------------------

bool CLevelMeterListener::setChannelCount(int32_t n) {
    if (n < 0) n = 0;
    const int32_t old = channelCount();
    if (n == old) return false;
    m_channelBands.setCount(n);
    m_channelValid.setCount(n);
    m_channelTime.setCount(n);
    m_channelDb.setCount(n);
    // Channels that already existed keep their values; added ones start invalid and silent.
    for (int32_t c = old; c < n; ++c) {
        m_channelValid[c] = 0;
        m_channelTime[c] = 0.0;
        m_channelDb[c] = CPair{kSilentDb, kSilentDb};
    }
    // Reached only when the count changed, so the owner is not made to lay out again for each
    // block.
    if (m_owner) {
        m_owner->layoutDirty = true;
        m_owner->onListenerReset(m_ownerIndex);
    }
    return true;
}

// With fix, n also becomes the count a later reset returns to, and until that reset onVizData
// skips bands beyond it. Without fix the count can grow block by block.
void CLevelMeterListener::setBandCount(int32_t n, bool fix) {
    if (n < 0) n = 0;
    const int32_t old = bandCount();
    m_bandLevel.setCount(n);
    m_bandValid.setCount(n);
    m_bandTime.setCount(n);
    // The dirty list never shrinks, so it may be longer than the band count; updateBands therefore
    // checks both limits.
    m_bandDirty.setCount(std::max(n, m_bandDirty.count()));
    for (int32_t b = old; b < n; ++b) {
        m_bandLevel[b] = CPair{0.0, 0.0};
        m_bandValid[b] = 0;
        m_bandTime[b] = 0.0;
        m_bandDirty[b] = 1;
    }
    if (fix) {
        m_initBandCount = n;
        m_bandCountFixed = true;
    }
    if (m_owner) m_owner->layoutDirty = true;
}

// Clearing the dirty marks as well keeps updateBands from sending the emptied bands; the next
// block marks its own band again. Channel decibels stay, but getChannelLevel returns false while
// the channel is invalid.
void CLevelMeterListener::resetLevels() {
    for (int32_t b = 0; b < bandCount(); ++b) {
        m_bandLevel[b] = CPair{0.0, 0.0};
        m_bandValid[b] = 0;
    }
    for (int32_t b = 0; b < m_bandDirty.count(); ++b) m_bandDirty[b] = 0;
    for (CChannelBands& channel : m_channelBands) channel.bands.clear();
}

// ---- Combination ----------------------------------------------------------------------------------

bool CLevelMeterListener::combineValues(const double* values, int32_t count, int32_t mode, double& result) {
    result = 0.0;
    // An empty list fails, which also keeps the divisions by count from meeting zero. For 0.2 and
    // 0.4 the modes give sum 0.6, maximum 0.4, minimum 0.2, average 0.3 and root mean square about
    // 0.316.
    if (count <= 0) return false;
    double sum = 0.0;
    switch (mode) {
    case CLevelMeterListenerOwner::kComboSum:
        for (int32_t i = 0; i < count; ++i) sum += values[i];
        result = sum;
        break;
    case CLevelMeterListenerOwner::kComboMax:
        result = -1e15;
        for (int32_t i = 0; i < count; ++i) result = std::max(result, values[i]);
        break;
    case CLevelMeterListenerOwner::kComboMin:
        result = 1e15;
        for (int32_t i = 0; i < count; ++i) result = std::min(result, values[i]);
        break;
    case CLevelMeterListenerOwner::kComboAvg:
        for (int32_t i = 0; i < count; ++i) sum += values[i];
        result = sum / count;
        break;
    case CLevelMeterListenerOwner::kComboRms:
        for (int32_t i = 0; i < count; ++i) sum += values[i] * values[i];
        result = std::sqrt(sum / count);
        break;
    default:
        result = 0.0;
        break;
    }
    return true;
}

// Combines the valid bands of one channel; combineBand does the same across the channels for one
// band. Peak and level have their own modes, and without an owner they fall back to maximum and
// sum.
bool CLevelMeterListener::getCombinedLevel(int32_t c, double& peak, double& level) const {
    peak = level = 0.0;
    if (!isChannelValid(c) || c >= m_channelBands.count()) return false;
    CArray<double> peaks, levels;
    const CArray<CPair>& bands = m_channelBands[c].bands;
    for (int32_t b = 0; b < bands.count(); ++b) {
        // An expired band keeps its old numbers, so without this test they would still be counted.
        if (!isBandValid(b)) continue;
        peaks.add(bands[b].peak);
        levels.add(bands[b].level);
    }
    const int32_t peakMode = m_owner ? m_owner->comboModePeak : CLevelMeterListenerOwner::kComboMax;
    const int32_t levelMode = m_owner ? m_owner->comboMode : CLevelMeterListenerOwner::kComboSum;
    const bool a = combineValues(peaks.data(), peaks.count(), peakMode, peak);
    const bool b = combineValues(levels.data(), levels.count(), levelMode, level);
    if (!a || !b) peak = level = 0.0;
    return a && b;
}

bool CLevelMeterListener::combineBand(int32_t b, double& peak, double& level) const {
    peak = level = 0.0;
    if (!isBandValid(b)) return false;
    CArray<double> peaks, levels;
    for (int32_t c = 0; c < m_channelBands.count(); ++c) {
        const CArray<CPair>& bands = m_channelBands[c].bands;
        if (b >= bands.count() || !isChannelValid(c)) continue;
        peaks.add(bands[b].peak);
        levels.add(bands[b].level);
    }
    const int32_t peakMode = m_owner ? m_owner->comboModePeak : CLevelMeterListenerOwner::kComboMax;
    const int32_t levelMode = m_owner ? m_owner->comboMode : CLevelMeterListenerOwner::kComboSum;
    const bool x = combineValues(peaks.data(), peaks.count(), peakMode, peak);
    const bool y = combineValues(levels.data(), levels.count(), levelMode, level);
    if (!x || !y) peak = level = 0.0;
    return x && y;
}

void CLevelMeterListener::markBandDirty(int32_t b) {
    if (b < 0) return;
    if (b >= m_bandDirty.count()) {
        const int32_t old = m_bandDirty.count();
        m_bandDirty.setCount(b + 1);
        for (int32_t i = old; i <= b; ++i) m_bandDirty[i] = 1;
    }
    m_bandDirty[b] = 1;
}

void CLevelMeterListener::updateBands(double time) {
    for (int32_t b = 0; b < m_bandDirty.count() && b < bandCount(); ++b) {
        if (!m_bandDirty[b]) continue;
        double peak = 0.0, level = 0.0;
        // A band that cannot be combined yet keeps its mark and is tried again at the next call.
        if (!combineBand(b, peak, level)) continue;
        // Stored before the owner is called, so the value is in place if the owner reads it back
        // during that call.
        m_bandLevel[b] = CPair{peak, level};
        m_bandDirty[b] = 0;
        if (m_ownerIndex >= 0) m_owner->setMeterValue(m_ownerIndex, b, time);
    }
}

bool CLevelMeterListener::getChannelLevel(int32_t c, bool peak, double& db) const {
    db = kSilentDb;
    if (c < 0 || channelCount() == 0 || c >= channelCount()) return false;
    // An expired channel still delivers its last value but returns false; an index out of range
    // delivers kSilentDb.
    db = peak ? m_channelDb[c].peak : m_channelDb[c].level;
    return isChannelValid(c);
}

// ---- Blocks, resets, expiry -----------------------------------------------------------------------

int32_t CLevelMeterListener::selectedGroup() {
    CLevelMeterGroupSource* selector = m_groupSelector.resolve();
    return selector ? selector->getGroup() : -1;
}

void CLevelMeterListener::onVizData(const CString& vizName, const CAudioVizData* record) {
    if (m_hold || !record || CString::compare(vizName, m_vizName) != 0) return;
    if (record->type() != CAudioVizData::kTypeMeter) return;
    const auto* block = static_cast<const CAudioVizDataMeter*>(record);
    // Without a selector every group is the selected one.
    const int32_t group = selectedGroup();
    if (group >= 0 && block->group != group) {
        // A block of another group passes only when the owner shows all channels and this listener
        // does not opt out of that.
        if (m_ignoreAllChannelMeters || !m_owner || !m_owner->isAllChannelsMode()) return;
    }
    int32_t band = block->band;
    if (m_owner && m_owner->singleBand >= 0) {
        // With a single band chosen, that band is stored as band 0, so band 5 of the data fills
        // the first slot.
        if (band != m_owner->singleBand) return;
        band = 0;
    }
    // A block with a negative band, a channel below -1 (no single channel) or an index far beyond
    // any meter would write outside the arrays or only make them grow: it is ignored.
    if (band < 0 || band > kMaxMeterIndex || block->channel < -1 || block->channel > kMaxMeterIndex) return;

    int32_t n = 0;
    CString key;
    if (m_channelList) {
        n = m_channelList->valueCount();
        // The key is one character counted up from '1' (49), so channel 0 looks for the text 1 and
        // channel 2 for 3.
        key.appendChar(char32_t(49 + block->channel));
    } else {
        n = std::max(channelCount(), block->channel + 1);
    }
    setChannelCount(n);
    const double t = now();
    for (int32_t c = 0; c < n; ++c) {
        const bool match =
            m_channelList ? CString::compare(m_channelList->valueText(c), key) == 0 : c == block->channel;
        if (!match) continue;
        // Raw blocks go straight to the owner and leave flags, times and levels untouched, so
        // onUpdateTimer finds nothing to expire for them.
        if (m_rawMode) {
            if (m_owner)
                m_owner->setRawValues(m_ownerIndex, c, block->displayTime, block->level1, block->level2);
            return;
        }
        CArray<CPair>& bands = m_channelBands[c].bands;
        while (bands.count() <= band) bands.add(CPair{0.0, 0.0});
        if (band >= bandCount()) {
            if (m_bandCountFixed) continue;
            setBandCount(band + 1, false);
        }
        bands[band] = CPair{block->level2, block->level1};
        markBandDirty(band);
        // Flags and times are set before the combination, which skips invalid channels and bands
        // and would otherwise miss this very block.
        m_channelValid[c] = 1;
        m_channelTime[c] = t;
        m_bandValid[band] = 1;
        m_bandTime[band] = t;
        double peak = 0.0, level = 0.0;
        if (getCombinedLevel(c, peak, level)) {
            const bool raw = m_owner && m_owner->isRawData();
            // Values are combined first and converted after: 0.5 and 0.5 summed make 1, that is 0
            // dB, whereas adding their decibels would give about -12.
            m_channelDb[c] = raw ? CPair{peak, level} : CPair{toDb(peak), toDb(level)};
            if (m_ownerIndex >= 0) m_owner->setChannelValue(m_ownerIndex, c, block->displayTime);
        }
        if (m_ownerIndex >= 0) {
            updateBands(block->displayTime);
            logOwnerError(m_owner->onLevelsUpdated());
        }
        return;
    }
}

void CLevelMeterListener::onVizReset() {
    if (m_hold) return;
    // Flags are cleared first, then the counts are set, then the levels wiped, so bands added by
    // setBandCount end up unmarked. The owner gets -1 in place of a channel or band index because
    // no single one is meant.
    m_bandCountFixed = false;
    for (int32_t b = 0; b < m_bandValid.count(); ++b) m_bandValid[b] = 0;
    for (int32_t c = 0; c < m_channelValid.count(); ++c) m_channelValid[c] = 0;
    if (m_channelList) setChannelCount(m_channelList->valueCount());
    setBandCount(m_initBandCount, false);
    resetLevels();
    if (m_ownerIndex < 0 || !m_owner) return;
    if (m_rawMode) {
        m_owner->setRawValues(m_ownerIndex, -1, 0.0, 0.0, 0.0);
        return;
    }
    m_owner->setChannelValue(m_ownerIndex, -1, 0.0);
    m_owner->setMeterValue(m_ownerIndex, -1, -1.0);
    logOwnerError(m_owner->onLevelsUpdated());
}

// Checks bands, then channels. Nothing is reported while one of them is still valid; only the tick
// on which the last valid one expires acts, and later ticks find nothing left to expire.
CError* CLevelMeterListener::onUpdateTimer() {
    if (m_inactiveTimeout < 0.01) return nullptr;
    // With the exchange gone no data can come, so what is shown expires as well.
    if (CVizListenerRegistry* exchange = m_exchange.resolve())
        if (!exchange->isVizRunning()) return nullptr;
    const double t = now();
    bool expired = false, anyValid = false;
    for (int32_t b = 0; b < m_bandValid.count(); ++b) {
        if (!m_bandValid[b]) continue;
        // With a timeout of 2, a value stamped at 10.0 survives a tick at 11.9 and expires at
        // 12.0.
        if (t - m_bandTime[b] >= m_inactiveTimeout) {
            m_bandValid[b] = 0;
            expired = true;
        } else {
            anyValid = true;
        }
    }
    if (expired && !anyValid && m_ownerIndex >= 0 && m_owner) {
        m_owner->setMeterValue(m_ownerIndex, -1, -1.0);
        KEL_TRY_IN(m_owner->onLevelsUpdated(), getFullName());
    }
    expired = anyValid = false;
    for (int32_t c = 0; c < m_channelValid.count(); ++c) {
        if (!m_channelValid[c]) continue;
        if (t - m_channelTime[c] >= m_inactiveTimeout) {
            m_channelValid[c] = 0;
            expired = true;
        } else {
            anyValid = true;
        }
    }
    if (expired && !anyValid) onVizReset();
    return nullptr;
}

void CLevelMeterListener::onAudioChannelsListUpdate() {
    onVizReset();
}

void CLevelMeterListener::onGroupPerChannelListUpdate() {
    CLevelMeterValueSource* list = m_groupPerChannel.resolve();
    if (!list) return;
    m_groupsPerChannel.clear();
    for (int32_t i = 0; i < list->valueCount(); ++i) {
        const CString text = list->valueText(i);
        // Eight digits at most fit the buffer and stay below 100000000, which a long holds without
        // overflow.
        if (text.isEmpty() || text.length() > 8) continue;
        char digits[16];
        int32_t k = 0;
        bool whole = true;
        for (; k < text.length(); ++k) {
            const char32_t ch = text.charAt(k);
            // One foreign character rules out the whole entry: 12a becomes -1 and is left out
            // rather than read as 12.
            if (ch < U'0' || ch > U'9') whole = false;
            digits[k] = char(ch);
        }
        digits[k] = 0;
        const long value = whole ? std::strtol(digits, nullptr, 10) : -1;
        if (value >= 0 && value <= kMaxGroup) m_groupsPerChannel.add(int32_t(value));
    }
    if (m_owner) m_owner->onLayoutChanged();
    if (!m_ignoreAllChannelMeters && m_owner && m_owner->isAllChannelsMode()) return;
    const int32_t group = selectedGroup();
    bool dropped = false;
    for (int32_t c = 0; c < m_groupsPerChannel.count() && c < m_channelValid.count(); ++c) {
        if (m_groupsPerChannel[c] == group || !m_channelValid[c]) continue;
        m_channelValid[c] = 0;
        dropped = true;
    }
    if (dropped && m_ownerIndex >= 0 && m_owner) m_owner->setMeterValue(m_ownerIndex, -1, 0.0);
}

// A true argument freezes the display, as onVizData and onVizReset then return at once. The flag
// is stored before the reset on release, which would otherwise return too; that reset drops the
// values from before the hold.
void CLevelMeterListener::setActive(bool hold) {
    if (hold == m_hold) return;
    m_hold = hold;
    if (!hold) onVizReset();
}

} // namespace kel
