// The receiving side of the editor's visual data: a CVizListener takes the blocks of the viz
// names it registered for, and CVizListenerRegistry is what it registers with (the editor's
// visual-data exchange, found at "ui.viz-exchange"). Main thread only.
#pragma once

#include "Core/Base/CCheckedObject.h"
#include "Core/Base/CString.h"

#include <cstdint>

namespace kel {

class CAudioVizData;

class CVizListener : public CCheckedObject {
public:
    // [main thread]
    ~CVizListener() override = default;
    // The listener's stream stopped or restarted: it drops what it accumulated. [main thread]
    virtual void onVizReset() = 0;
    // One block of a registered name; it stays the caller's and goes after the call, so the
    // listener copies what it keeps. [main thread]
    virtual void onVizData(const CString& vizName, const CAudioVizData* block) = 0;
};

class CVizListenerRegistry {
public:
    // [main thread]
    virtual ~CVizListenerRegistry() = default;
    // Registers a listener once per viz name with an import slot (-1 own data) and group and
    // channel filters (-1 all). [main thread]
    virtual void addVizListener(CVizListener* listener, const CString& vizName, int32_t slot,
                                int32_t groupFilter, int32_t channelFilter) = 0;
    // Drops the listener's registration of a name. [main thread]
    virtual void removeVizListener(CVizListener* listener, const CString& vizName) = 0;
    // Whether visual data is flowing (between "start-viz" and "stop-viz"). [main thread]
    virtual bool isVizRunning() const = 0;
};

// What the level-meter listener needs of the editor's value lists (channel routing, groups per
// channel) and of the channel-group selector.
class CLevelMeterValueSource {
public:
    // [main thread]
    virtual ~CLevelMeterValueSource() = default;
    virtual int32_t valueCount() const = 0;         // [main thread]
    virtual CString valueText(int32_t i) const = 0; // [main thread] 0 <= i < valueCount()
};

class CLevelMeterGroupSource {
public:
    // [main thread]
    virtual ~CLevelMeterGroupSource() = default;
    // The selected channel group. [main thread]
    virtual int32_t getGroup() const = 0;
};

} // namespace kel
