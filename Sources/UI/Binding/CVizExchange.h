// The editor's hub for visual data ("ui:viz-exchange", the object "viz-exchange" under "ui"). It is
// the visual-data processor of the editor's interface client ("interface-client"): on every tick
// of its timer (made from the template named by "timer-tag" at the rate "fps") it asks the audio
// side for the data collected so far, passing a smoothed estimate of the tick rate it actually
// achieves; it reads each "viz-data" batch, hands every block whose time has come to the
// listeners registered under its viz name (by slot, group and channel), and holds back blocks
// stamped later than their batch's time until a later batch reaches it. A listener that received
// data and then nothing for "inactive-timeout" seconds (0.5 when below 0.01) is reset once per
// silence. It keeps the export slot names the audio side announces and raises
// "export-slot-names-changed" when they arrive.
//
// Held-back blocks are bounded in time: a block stamped more than kPendingHorizon seconds after
// its batch's time is dropped, and so are held blocks that a batch finds that far ahead of it (the
// audio clock went back, as after a reset); a block or batch time that is not a finite number is
// refused (the block dropped, the batch an error).
//
// Main thread only: the timer ticks on the main run loop, the handlers run in the client's reply
// dispatch. The clock is the run loop's (uiClockNanoseconds), so tests drive it on virtual time.
// A listener may register, unregister or destroy listeners from inside its callbacks.
#pragma once

#include "Audio/Channel/CAudioInterfaceClient.h"
#include "Audio/Channel/CAudioInterfaceVizProcessor.h"
#include "Core/Base/CMap.h"
#include "Core/Base/CPtrArray.h"
#include "Core/Base/CString.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"
#include "UI/Binding/CVizListener.h"

#include <cstdint>

namespace kel {

class CAudioVizData;

class CVizExchange : public CObject, public CAudioInterfaceVizProcessor, public CVizListenerRegistry {
public:
    // How far past its batch's time a block may be held back, in seconds.
    static constexpr double kPendingHorizon = 2.0;
    // The rate sent is kept within 1 .. kMaxRate requests per second.
    static constexpr double kMaxRate = 144.0;

    // Not running, fps 1, no timer; the last tick is now. [main thread]
    CVizExchange();
    // Frees the held blocks and the registrations (not their listeners); the client was left at
    // release. [main thread]
    ~CVizExchange() override;

    // CObject's init; fps from "fps" (at least 1), rate estimate fps, both periods 1 / fps; binds
    // "interface-client"; running; installs itself as the client's processor and asks for the
    // export slot names. [main thread]
    CError* init() override;
    // Withdraws from the client and unlistens every registration's viz id, then releases the
    // object. [main thread]
    CError* release() override;

    // --- Operations after those of CObject -----------------------------------------------------

    // "fps": the rate (at least 1) and the idle limit ceil(timeout x fps); sets the timer's
    // "fps", or makes the timer the first time. An error of either is returned. [main thread]
    virtual CError* attrFps(CAttrValue& value);
    // One tick: idle counting (while running), the rate estimate, "request-viz-data".
    // [main thread]
    virtual CError* onTimer();

    // CAudioInterfaceVizProcessor. [main thread]
    void onStartViz() override;
    void onStopViz() override;
    // Drops the held blocks and resets every listener, including those that never had data.
    void onClearClient() override;
    CError* onVizData(CInputStream& stream) override;
    // Replaces the slot names (a repeated slot keeps its last name), then raises
    // "export-slot-names-changed"; a read error leaves the pairs read so far and raises nothing.
    CError* onExportSlotNames(CInputStream& stream) override;

    // CVizListenerRegistry: once per listener and name, with a viz id from the client.
    // [main thread]
    void addVizListener(CVizListener* listener, const CString& vizName, int32_t slot, int32_t groupFilter,
                        int32_t channelFilter) override;
    void removeVizListener(CVizListener* listener, const CString& vizName) override;
    bool isVizRunning() const override { return m_running; }

    // --- State, for readers and checks ----------------------------------------------------------

    const CMap<int32_t, CString>& exportSlotNames() const { return m_slotNames; } // [main thread]
    double fps() const { return m_fps; }                                          // [main thread]
    double rateEstimate() const { return m_rateEstimate; }                        // [main thread]
    int32_t idleLimit() const { return m_idleLimit; }                             // [main thread]
    int32_t pendingBlockCount() const;                                            // [main thread]
    int32_t registrationCount() const;                                            // [main thread]
    // The viz id of a registration, or CParamInterfaceClient::kNoId. [main thread]
    int32_t vizIdOf(CVizListener* listener, const CString& vizName) const;
    CObject* timer() const { return m_timer; } // [main thread]

    // CObject's handlers, the attribute "fps" and the event "on-timer". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

private:
    struct CEntry {
        int32_t vizId = -1;
        int32_t slot = -1;
        int32_t group = -1;
        int32_t channel = -1;
        int32_t idleTicks = 0;
        bool resetDone = true;
    };
    using CEntrySet = CMap<CVizListener*, CEntry>;
    struct CPendingBlock {
        CString vizName;
        CAudioVizData* block = nullptr; // owned
        ~CPendingBlock();
    };

    // Hands one block to the matching listeners of its name. [main thread]
    void dispatch(const CString& vizName, const CAudioVizData* block);
    // Calls onVizReset of every listener whose entry selects it (all, or only the silent ones
    // past the idle limit), marking it reset. [main thread]
    void resetListeners(bool all);
    // Delivers and frees the held lists due at time, and drops those beyond the horizon.
    void releasePending(double time);
    // The client, or null. [main thread]
    CAudioInterfaceClient* client();

    bool m_running = false;
    CTarget<CAudioInterfaceClient*> m_client;
    double m_fps = 1.0;
    double m_period1 = 1.0;
    double m_period2 = 1.0;
    double m_rateEstimate = 1.0;
    int64_t m_lastTick = 0;
    CObject* m_timer = nullptr; // a child
    CMap<int32_t, CString> m_slotNames;
    CMap<CString, CEntrySet> m_listeners;
    int32_t m_idleLimit = 1;
    CMap<double, CPtrArray<CPendingBlock>> m_pending;
};

} // namespace kel
