// Turns the meter blocks of one viz name into the levels its owner draws ("ui:level-meter-listener",
// a child of a CLevelMeterListenerOwner). Per channel and band it keeps the latest RMS and peak
// level of each block (linear), combines them across bands and channels with the owner's modes,
// converts channel results to dB (20 log10(|x| + 1e-15), so silence is -300 dB), time-stamps
// everything for expiry and tells the owner what changed. Main thread only; its clock is the main
// run loop's.
#pragma once

#include "Core/Base/CArray.h"
#include "Core/Base/CPtrArray.h"
#include "Core/Base/CString.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"
#include "UI/Binding/CVizListener.h"

#include <cstdint>

namespace kel {

class CLevelMeterListenerOwner;

class CLevelMeterListener : public CObject, public CVizListener {
public:
    // The dB value of silence and the floor of every level.
    static constexpr double kSilentDb = -300.0;
    // Highest channel or band index a meter block may carry.
    static constexpr int32_t kMaxMeterIndex = 255;

    // [main thread]
    CLevelMeterListener() = default;
    // [main thread]
    ~CLevelMeterListener() override = default;

    // Registers "ui:level-meter-listener" (once). [main thread]
    static void registerTypes();
    // [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // The parent as owner, the group selector ("group-selector"), the flags, "viz-name"
    // (required), the registration with the exchange at "ui.viz-exchange" (when there is one),
    // and the expiry timer (from the template named by "interval-timer-tag", when
    // "inactive-timeout" is above 0.01). [main thread]
    CError* init() override;
    // Binds ".group-per-channel-values". [main thread]
    CError* initChilds() override;
    // Leaves the exchange. [main thread]
    void detachFromParent() override;

    // Called by the owner's init: its index and the owner's value lists (may be null); listens
    // to their changes and resets when a list or an initial band count is given. [main thread]
    void bindToOwner(int32_t index, CLevelMeterValueSource* channelList, CLevelMeterValueSource* inputLabels);

    // CVizListener. [main thread]
    void onVizReset() override;
    void onVizData(const CString& vizName, const CAudioVizData* block) override;
    // Expiry: bands first, then channels (which resets the listener). [main thread]
    virtual CError* onUpdateTimer();
    virtual void onAudioChannelsListUpdate();
    virtual void onGroupPerChannelListUpdate();

    // Sizes the per-channel arrays; true (owner told) when the count changed. [main thread]
    bool setChannelCount(int32_t n);
    // Sizes the per-band arrays; fix keeps the count (and makes it the initial one). [main thread]
    void setBandCount(int32_t n, bool fix);
    // Silent, invalid bands; empty band arrays per channel. [main thread]
    void resetLevels();
    // A channel's levels combined over its valid bands (linear); false when there are none.
    // [main thread]
    bool getCombinedLevel(int32_t channel, double& peak, double& level) const;
    // A band's levels combined over the valid channels that have it. [main thread]
    bool combineBand(int32_t band, double& peak, double& level) const;
    // A channel's peak or RMS value in dB (-300 and false for -1 or no channels). [main thread]
    bool getChannelLevel(int32_t channel, bool peak, double& db) const;
    // Hold: while set, blocks and resets are ignored; releasing it resets. [main thread]
    void setActive(bool hold);
    // The combination of values by mode (0 sum, 1 max, 2 min, 3 avg, 4 rms; others 0); false
    // and silent without values. [any thread]
    static bool combineValues(const double* values, int32_t count, int32_t mode, double& result);
    // 20 log10(|x| + 1e-15). [any thread]
    static double toDb(double x);

    int32_t channelCount() const { return m_channelDb.count(); } // [main thread]
    int32_t bandCount() const { return m_bandLevel.count(); }    // [main thread]
    bool isChannelValid(int32_t c) const { return c >= 0 && c < m_channelValid.count() && m_channelValid[c]; }
    bool isBandValid(int32_t b) const { return b >= 0 && b < m_bandValid.count() && m_bandValid[b]; }
    double channelPeakDb(int32_t c) const { return m_channelDb[c].peak; }   // [main thread]
    double channelLevelDb(int32_t c) const { return m_channelDb[c].level; } // [main thread]
    double bandPeak(int32_t b) const { return m_bandLevel[b].peak; }        // [main thread]
    double bandLevel(int32_t b) const { return m_bandLevel[b].level; }      // [main thread]
    int32_t ownerIndex() const { return m_ownerIndex; }                     // [main thread]
    const CArray<int32_t>& groupsPerChannel() const { return m_groupsPerChannel; }
    const CString& vizName() const { return m_vizName; }
    // The owner's channel list and input-label list (null when it has none). [main thread]
    const CLevelMeterValueSource* channelList() const { return m_channelList; }
    const CLevelMeterValueSource* inputLabels() const { return m_inputLabels; }

private:
    struct CPair {
        double peak;
        double level;
    };
    // The levels of one channel, per band.
    struct CChannelBands {
        CArray<CPair> bands;
    };

    double now() const;
    void markBandDirty(int32_t band);
    void updateBands(double time);
    int32_t selectedGroup();
    void logOwnerError(CError* error);

    CLevelMeterListenerOwner* m_owner = nullptr;
    int32_t m_ownerIndex = -1;
    CLevelMeterValueSource* m_channelList = nullptr;
    CLevelMeterValueSource* m_inputLabels = nullptr;
    CTarget<CLevelMeterValueSource*> m_groupPerChannel;
    CArray<int32_t> m_groupsPerChannel;
    CTarget<CLevelMeterGroupSource*> m_groupSelector;
    CTarget<CVizListenerRegistry*> m_exchange;
    bool m_registered = false;

    CString m_vizName;
    bool m_ignoreAllChannelMeters = false;
    bool m_rawMode = false;
    int32_t m_initBandCount = 0;
    double m_inactiveTimeout = 0.0;
    bool m_hold = false;
    bool m_bandCountFixed = false;

    CPtrArray<CChannelBands> m_channelBands;
    CArray<uint8_t> m_channelValid;
    CArray<double> m_channelTime;
    CArray<CPair> m_channelDb;
    CArray<uint8_t> m_bandValid;
    CArray<double> m_bandTime;
    CArray<uint8_t> m_bandDirty;
    CArray<CPair> m_bandLevel;
};

} // namespace kel
