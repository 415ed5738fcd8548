// The mixin through which level-meter listeners report to the object that draws their levels (the
// level-meter views, the equaliser's response computation). It holds what the listeners read (the
// single band, the all-channels mode, the two combination modes), the list of the owner's
// listeners and a layout-dirty flag; its virtual operations are the listeners' notifications.
// Main thread only.
#pragma once

#include "Core/Base/CArray.h"
#include "Core/Base/CCheckedObject.h"

#include <cstdint>

namespace kel {

class CError;
class CLevelMeterListener;
class CObject;

class CLevelMeterListenerOwner : public CCheckedObject {
public:
    enum : int32_t { kComboSum = 0, kComboMax = 1, kComboMin = 2, kComboAvg = 3, kComboRms = 4 };

    // [main thread]
    CLevelMeterListenerOwner() = default;
    // [main thread]
    ~CLevelMeterListenerOwner() override = default;

    // Reads "combo-mode" and "combo-mode-peak" ("sum", "max", "min", "avg", "rms"; anything else
    // fails), and with "use-channel-routing" the value lists named by "audio-channels-list" and
    // "audio-in-channel-labels" (empty: none); then binds every CLevelMeterListener child of
    // owner, in child order, with its index. [main thread]
    CError* init(CObject* owner);

    // Notifications from the listeners, and what they ask. [main thread]
    virtual CError* onLevelsUpdated() { return nullptr; }
    virtual void setMeterValue(int32_t /*listenerIndex*/, int32_t /*band*/, double /*time*/) {}
    virtual void setChannelValue(int32_t /*listenerIndex*/, int32_t /*channel*/, double /*time*/) {}
    virtual void setRawValues(int32_t /*listenerIndex*/, int32_t /*channel*/, double /*time*/, double /*rms*/,
                              double /*peak*/) {}
    virtual bool isInverted() const { return false; }
    virtual bool isMultibandDisplay() const { return false; }
    virtual bool isRawData() const { return false; }
    virtual bool isAllChannelsMode() const { return allChannelsMode; }
    virtual bool isZeroBase() const { return false; }
    virtual void onListenerReset(int32_t /*listenerIndex*/) {}
    virtual void onLayoutChanged() {}

    // The mode number of a combination word, or -1. [any thread]
    static int32_t comboModeOf(const char* word);

    int32_t singleBand = -1; // -1 all bands; n >= 0 only band n, shown as band 0
    bool allChannelsMode = false;
    CArray<CLevelMeterListener*> listeners; // children of the owning object, not owned
    bool layoutDirty = true;
    int32_t comboMode = kComboSum;
    int32_t comboModePeak = kComboMax;
};

} // namespace kel
