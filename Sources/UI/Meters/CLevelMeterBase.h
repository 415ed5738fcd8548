// "ui:level-meter-base": turns what its level-meter listeners receive into texts and numbers that
// other objects show — the combined peak and level of all channels ("sum-peak", "sum-value"), a
// level text per channel in a value list, and a threshold level per channel group. It draws
// nothing; CLevelMeter draws the bars. Main thread only: listener callbacks come from the
// visual-data exchange's timer, the rest from the object tree.
#pragma once

#include "Core/Base/CMap.h"
#include "Core/Base/CString.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Objects/CTarget.h"
#include "UI/Binding/CUIParamUpdateHandler.h"
#include "UI/Meters/CLevelMeterListenerOwner.h"
#include "UI/Views/CView.h"

#include <cstdint>

namespace kel {

class CParamGroupSelector;
class CUIParam;
class CValueList;

class CLevelMeterBase : public CView, public CLevelMeterListenerOwner, public CUIParamUpdateHandler {
public:
    // The dB floor of silence (20 log10(1e-15)).
    static constexpr double kFloorDb = -300.0;
    // Levels below this print as "-inf".
    static constexpr double kInfLimitDb = -222.1;
    // What "out-format" falls back to when it is not a format for one double.
    static constexpr const char* kDefaultFormat = "%0.1f";
    // Weight of the surround channels "Ls" and "Rs" in an rms combination.
    static constexpr double kSurroundWeight = 1.41;

    // [main thread]
    CLevelMeterBase() = default;
    // [main thread]
    ~CLevelMeterBase() override;

    // CView's, then "accept-single-band", "freeze" (with parameters) and "group-change".
    // [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // The group selector and the flags. A bad "out-format" (anything but literal text and one
    // conversion of a double) is logged and replaced by "%0.1f". [main thread]
    CError* init() override;
    // Combination modes and listeners (at least one, else NoListeners), the channel names,
    // the thresholds. [main thread]
    CError* initChilds() override;
    // Clears the freeze source's "is-active" (errors logged). [main thread]
    void detachFromParent() override;

    // CUIParamUpdateHandler: "ui-param-corr-freqs", "ui-param-show-all-channels",
    // "ui-param-threshold", "ui-param-threshold-enabled". [main thread]
    void onUIParamRegister(CUIParam* uiParam) override;
    CError* onUIParamChange(CUIParam* uiParam, int32_t elementOffset, int32_t elementCount) override;

    // CLevelMeterListenerOwner: after each data block, the per-channel texts, then the combined
    // peak and level into "sum-peak" and "sum-value". [main thread]
    CError* onLevelsUpdated() override;
    bool isInverted() const override { return m_isInverted; }
    bool isMultibandDisplay() const override { return m_isMultibandDisplay; }
    bool isRawData() const override { return m_isRawData; }
    bool isZeroBase() const override { return m_isZeroBase; }
    // The listeners' group layout changed. [main thread]
    void onLayoutChanged() override { updateThresholds(); }

    // Rebuilds the threshold map from the threshold parameters, one entry per channel that has
    // a group; nothing without "threshold-bridge" or listeners. [main thread]
    virtual void updateThresholds();
    // Handlers. [main thread]
    virtual CError* attrAcceptSingleBand(CAttrValue& value);
    virtual CError* onFreeze(CAttrMap& parameters);
    virtual CError* onGroupChange();

    // The text of a level: "-inf" below -222.1, else the value through "out-format" printed
    // with a '.' decimal mark whatever the locale; a rounded negative zero loses its sign.
    // [main thread]
    CString formatLevel(double x) const;
    // Refreshes the per-channel texts of "out-value-list". [main thread]
    CError* updateOutValueList();
    // Whether a text is literal text with exactly one conversion of a double ("%%" allowed).
    // [any thread]
    static bool isValidLevelFormat(const char* format);

    // State, for readers and checks. [main thread]
    double sumPeak() const { return m_sumPeak; }
    double sumValue() const { return m_sumValue; }
    const CMap<int, double>& thresholds() const { return m_thresholds; }
    int32_t currentThreshold() const { return m_currentThreshold; }
    bool hasThresholdBridge() const { return m_hasThresholdBridge; }
    bool isThresholdInverse() const { return m_isThresholdInverse; }
    const CString& outFormat() const { return m_outFormat; }
    CLevelMeterListener* firstListener() const { return listeners.count() > 0 ? listeners[0] : nullptr; }

protected:
    bool m_isInverted = false;
    bool m_isMultibandDisplay = false;
    bool m_isThresholdInverse = false;
    bool m_hasThresholdBridge = false;
    bool m_isZeroBase = false;
    CTarget<CParamGroupSelector*> m_groupSelector;
    int32_t m_currentThreshold = 0;
    CMap<int, double> m_thresholds;
    double m_sumPeak = kFloorDb;
    double m_sumValue = kFloorDb;
    CUIParam* m_corrFreqsParam = nullptr;
    CTarget<CObject*> m_freezeSource;
    bool m_isExportPeaks = false;
    bool m_isRawData = false;
    bool m_isSurroundCombo = false;
    bool m_isAlwaysShowAllChannels = false;
    CString m_outFormat;
    CTarget<CValueList*> m_outValueList;
    CUIParam* m_showAllChannelsParam = nullptr;
    CUIParam* m_thresholdParam = nullptr;
    CUIParam* m_thresholdEnabledParam = nullptr;
    CValueList* m_channelNames = nullptr;

private:
    int32_t currentGroup();
    // Every listener held (true) or released.
    void setListenersFrozen(bool frozen);
};

} // namespace kel
