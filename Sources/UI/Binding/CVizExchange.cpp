/*
 * Hands visual data blocks from the audio side to the listeners registered for them, and tells the
 * audio side how fast to send. onVizData reads a batch, dispatches blocks that are due and holds
 * later ones in m_pending until a later batch's time reaches them. Each timer tick ages the
 * registrations, resets listeners that have gone quiet and requests data at the tick rate really
 * achieved. Listener callbacks may change the registrations, so the loops that call them collect
 * their targets first and look each one up again.
 */
#include "UI/Binding/CVizExchange.h"

#include "Audio/Channel/CAudioVizData.h"
#include "Audio/Channel/VizChannelMessages.h"
#include "Core/Base/CArray.h"
#include "Core/Base/CError.h"
#include "Core/Objects/CObjectTypeRecord.h"
#include "Core/Streams/CInputStream.h"
#include "UI/Binding/UIClock.h"

#include <algorithm>
#include <cmath>

#define KEL_SOURCE "UI/CVizExchange"

namespace kel {

namespace {

// NaN, infinity and rates below 1 all become 1, which keeps 1.0 / m_fps finite and at most one
// second.
double atLeastOne(double fps) {
    return std::isfinite(fps) && fps >= 1.0 ? fps : 1.0;
}

} // namespace

// Owns the block. Code that takes the block over must null this pointer, as releasePending does,
// or it is deleted twice.
CVizExchange::CPendingBlock::~CPendingBlock() {
    delete block;
}

CVizExchange::CVizExchange() {
    m_lastTick = uiClockNanoseconds();
}

CVizExchange::~CVizExchange() {
    m_pending.clear();
    m_listeners.clear();
}

CAudioInterfaceClient* CVizExchange::client() {
    return m_client.resolve();
}

CError* CVizExchange::init() {
    KEL_TRY_IN(CObject::init(), getFullName());
    m_fps = atLeastOne(getAttrDouble("fps"));
    // The smoothing starts as if the nominal rate had already been reached. At 60 fps both periods
    // begin at 1/60 s, so the first ticks do not have to climb from zero.
    m_rateEstimate = m_fps;
    m_period1 = m_period2 = 1.0 / m_fps;
    m_client.init(this, CString::emptyString, CString::emptyString, nullptr, CString("interface-client"));
    m_client.reportMissing = true;
    m_running = true;
    // Without a client nothing can be sent or received; the reference has logged why.
    if (CAudioInterfaceClient* c = m_client.get()) {
        c->setVizProcessor(this);
        c->requestExportSlotNames();
    }
    return nullptr;
}

CError* CVizExchange::release() {
    if (CAudioInterfaceClient* c = client()) {
        // Another processor may have been set on the client since init, and that one must stay in
        // place.
        if (c->vizProcessor() == this) c->setVizProcessor(nullptr);
        for (auto& names : m_listeners)
            for (auto& entry : names.value) c->unlistenViz(entry.value.vizId);
    }
    return CObject::release();
}

// --- Timer ---------------------------------------------------------------------------------------

CError* CVizExchange::attrFps(CAttrValue& value) {
    // An unreadable value becomes 0 and then 1 through atLeastOne.
    double fps = 0.0;
    if (!value.readDouble(fps)) fps = 0.0;
    m_fps = atLeastOne(fps);
    double timeout = getAttrDouble("inactive-timeout");
    if (!std::isfinite(timeout) || timeout < 0.01) timeout = 0.5;
    const double limit = std::ceil(timeout * m_fps);
    // Turns the timeout into whole ticks, rounded up: 0.5 s is 30 ticks at 60 fps and 13 at 25
    // fps. The upper bound keeps the cast within int32_t.
    m_idleLimit = limit < 1.0 ? 1 : limit > 1e9 ? 1000000000 : int32_t(limit);
    // The timer is created once. Later changes only pass the new rate on to it.
    if (m_timer) {
        KEL_TRY_IN(m_timer->setAttrDouble(CString("fps"), m_fps, true), getFullName());
        return nullptr;
    }
    CAttrMap arguments;
    arguments.findOrInsertCStr("fps")->value.setDouble(m_fps);
    arguments.findOrInsertCStr("order-asc")->value.setInt(-1000);
    CObject* timer = nullptr;
    KEL_TRY_IN(createChild(timer, getAttrString("timer-tag"), CString("timer"), true, &arguments),
               getFullName());
    m_timer = timer;
    // Restarts the measurement, so the first interval does not include the time before the timer
    // existed.
    m_lastTick = uiClockNanoseconds();
    // Each "tick" of the timer arrives here as the event "on-timer", which registerTypeEvents ties
    // to onTimer. The two names must match.
    listenObject(timer->getFullName(), CString("tick"), CString("on-timer"));
    return nullptr;
}

CError* CVizExchange::onTimer() {
    // While stopped, listeners do not age towards a reset, but the rate is still measured and
    // requested below.
    if (m_running) resetListeners(false);

    // The rate actually achieved, smoothed twice; the estimate follows large differences quickly
    // and differences of a few ticks per second only slowly, so the audio side's measuring
    // intervals do not wobble with the timer's jitter.
    const int64_t now = uiClockNanoseconds();
    const double dt = double(now - m_lastTick) * 1e-9;
    m_lastTick = now;
    const double t = std::tanh(m_rateEstimate / 60.0);
    // The step shrinks as the rate grows, from about 0.35 near 1 fps to 0.176 at 60 and towards
    // 0.05, so faster timers are averaged over more ticks.
    const double k = 0.35 - 0.3 * t * t;
    m_period1 += k * (dt - m_period1);
    m_period2 += k * (m_period1 - m_period2);
    const double f = std::clamp(1.0 / (m_period2 + 1e-15), 1.0, kMaxRate);
    const double d = f - m_rateEstimate;
    // At an estimate of 60, a difference of 1 moves it by about 0.025, while a difference of 20
    // moves it by about 3.5.
    m_rateEstimate += k * d * (0.02 + 0.98 * std::tanh(std::fabs(d) * 0.125));
    double rate = std::round(m_rateEstimate); // halves away from zero
    // Written as a negated test so that NaN also ends up as 1.
    if (!(rate >= 1.0)) rate = 1.0;
    if (CAudioInterfaceClient* c = client()) c->requestVizData(rate);
    return nullptr;
}

void CVizExchange::resetListeners(bool all) {
    // Collected first: a listener may change the registrations from its reset.
    struct CDue {
        CVizListener* listener = nullptr;
        CString name;
    };
    CPtrArray<CDue> due;
    for (auto& names : m_listeners)
        for (auto& node : names.value) {
            CEntry& entry = node.value;
            if (all) {
                {
                    CDue& d = due.addNew();
                    d.listener = node.key;
                    d.name = names.key;
                }
            } else if (entry.idleTicks != m_idleLimit) {
                ++entry.idleTicks;
            } else if (!entry.resetDone) {
                {
                    CDue& d = due.addNew();
                    d.listener = node.key;
                    d.name = names.key;
                }
            }
        }
    for (int32_t i = 0; i < due.count(); ++i) {
        auto* names = m_listeners.find(due[i].name);
        auto* node = names ? names->value.find(due[i].listener) : nullptr;
        if (!node) continue;
        // Set before the callback, because onVizReset may remove this registration and the node
        // with it.
        node->value.resetDone = true;
        due[i].listener->onVizReset();
    }
}

// --- Processor -----------------------------------------------------------------------------------

void CVizExchange::onStartViz() {
    m_running = true;
}

void CVizExchange::onStopViz() {
    m_running = false;
}

void CVizExchange::onClearClient() {
    // Held blocks go first, so none of them can be shown after the listeners have been reset.
    m_pending.clear();
    resetListeners(true);
}

// The caller keeps ownership and deletes the block after the call, so a listener must copy what it
// needs beyond onVizData.
void CVizExchange::dispatch(const CString& vizName, const CAudioVizData* block) {
    auto* names = m_listeners.find(vizName);
    if (!names) return;
    CArray<CVizListener*> matched;
    for (auto& node : names->value) {
        const CEntry& e = node.value;
        if (block->sourceSlot != e.slot) continue;
        // A group filter of -1 accepts every group, and the filter counts only for registrations
        // with a negative slot.
        if (e.group != -1 && e.group != block->group && e.slot < 0) continue;
        // A block with channel -1 passes every channel filter. A filter of 2 accepts blocks for
        // channel 2 or -1, but not 3.
        if (e.channel != -1 && e.channel != block->channel && block->channel != -1) continue;
        matched.add(node.key);
    }
    for (int32_t i = 0; i < matched.count(); ++i) {
        // Looked up again: an earlier listener may have removed this one.
        names = m_listeners.find(vizName);
        auto* node = names ? names->value.find(matched[i]) : nullptr;
        if (!node) continue;
        node->value.idleTicks = 0;
        node->value.resetDone = false;
        matched[i]->onVizData(vizName, block);
    }
}

void CVizExchange::releasePending(double time) {
    // Taken out before dispatch: a listener's callback never sees a half-walked map.
    CPtrArray<CPendingBlock> due;
    for (auto* node = m_pending.first(); node;) {
        // Fetched before the node may be removed, as the walk could not continue from a removed
        // node.
        auto* next = node->next();
        const bool isDue = node->key <= time;
        // Blocks too far ahead of the current time are dropped undelivered, which can happen when
        // the time has jumped back since they were stored.
        if (isDue || node->key > time + kPendingHorizon) {
            if (isDue)
                while (!node->value.isEmpty()) {
                    CPendingBlock& block = due.addNew();
                    block.vizName = node->value[0].vizName;
                    block.block = node->value[0].block;
                    // Ownership has moved to the entry in due. Without this, removeAt would delete
                    // a block that is still to be dispatched.
                    node->value[0].block = nullptr;
                    node->value.removeAt(0);
                }
            m_pending.removeNode(node);
        }
        node = next;
    }
    for (int32_t i = 0; i < due.count(); ++i) dispatch(due[i].vizName, due[i].block);
}

// A batch is a header with the current time, then groups of blocks, ended by a group with count 0.
// A read error ends the batch, but blocks dispatched or held before it are not taken back.
CError* CVizExchange::onVizData(CInputStream& stream) {
    CVizDataMessage batch;
    KEL_TRY_IN(readFields(stream, batch), getFullName());
    const double time = batch.time;
    if (!std::isfinite(time))
        return chainError(
            nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
            CString("@kelstr_CVizExchange_onVizData_BadTime Visual data time is not a number."));
    // Runs before the new blocks are read, so held blocks that have come due reach listeners ahead
    // of this batch.
    releasePending(time);
    for (;;) {
        CVizDataGroup group;
        KEL_TRY_IN(readFields(stream, group), getFullName());
        if (group.count == 0) return nullptr;
        const CString& name = group.vizName;
        for (int32_t i = 0; i < group.count; ++i) {
            CAudioVizData* block = nullptr;
            KEL_TRY_IN(CAudioVizData::readNew(stream, block), getFullName());
            if (!block) continue; // a type without a class here
            const double stamp = block->displayTime;
            if (!std::isfinite(stamp)) {
                delete block; // no time it could ever be shown at
            } else if (stamp <= time) {
                dispatch(name, block);
                delete block;
            } else if (stamp <= time + kPendingHorizon) {
                // Several blocks can share one display time, so each key holds a list. At time
                // 10.0, a block stamped 9.9 is dispatched at once, while a later one within the
                // horizon waits here.
                CPendingBlock& held = m_pending.findOrInsert(stamp)->value.addNew();
                held.vizName = name;
                held.block = block;
            } else {
                delete block; // beyond the horizon: the audio clock cannot be that far ahead
            }
        }
    }
}

CError* CVizExchange::onExportSlotNames(CInputStream& stream) {
    CExportSlotNamesMessage names;
    KEL_TRY_IN(readFields(stream, names), getFullName());
    // Cleared only once the header has been read, so a failure there leaves the old names in
    // place.
    m_slotNames.clear();
    // Each entry is kept as it is read: those before a read error stay.
    for (int32_t i = 0; i < names.count; ++i) {
        CExportSlotName entry;
        KEL_TRY_IN(readFields(stream, entry), getFullName());
        m_slotNames.findOrInsert(entry.slot)->value = entry.name;
    }
    KEL_TRY_IN(sendEventNoArgs(CString("export-slot-names-changed"), false), getFullName());
    return nullptr;
}

// --- Registrations -------------------------------------------------------------------------------

void CVizExchange::addVizListener(CVizListener* listener, const CString& vizName, int32_t slot,
                                  int32_t groupFilter, int32_t channelFilter) {
    if (!listener) return;
    CEntrySet& set = m_listeners.findOrInsert(vizName)->value;
    bool inserted = false;
    auto* node = set.findOrInsert(listener, &inserted);
    // A listener registers once per name. A second call changes nothing, not even the slot or
    // filters, so it must be removed first to change them.
    if (!inserted) return;
    CEntry& entry = node->value;
    entry.slot = slot;
    entry.group = groupFilter;
    entry.channel = channelFilter;
    entry.idleTicks = 0;
    // Nothing has been shown yet, so no idle reset is due until a first block arrives.
    entry.resetDone = true;
    CAudioInterfaceClient* c = client();
    const int32_t id = c ? c->listenViz(slot, vizName) : CParamInterfaceClient::kNoId;
    // Found again: the request runs code that may have changed the registrations.
    auto* names = m_listeners.find(vizName);
    if (auto* again = names ? names->value.find(listener) : nullptr) again->value.vizId = id;
}

void CVizExchange::removeVizListener(CVizListener* listener, const CString& vizName) {
    auto* names = m_listeners.find(vizName);
    auto* node = names ? names->value.find(listener) : nullptr;
    if (!node) return;
    // Copied out because the node is removed before the client is called. Code run by unlistenViz
    // then no longer finds this registration.
    const int32_t id = node->value.vizId;
    names->value.removeNode(node);
    if (names->value.count() == 0) m_listeners.removeNode(names);
    if (id != CParamInterfaceClient::kNoId)
        if (CAudioInterfaceClient* c = client()) c->unlistenViz(id);
}

int32_t CVizExchange::pendingBlockCount() const {
    int32_t n = 0;
    for (const auto& node : m_pending) n += node.value.count();
    return n;
}

// Counts pairs of name and listener, so a listener registered under two names counts twice.
int32_t CVizExchange::registrationCount() const {
    int32_t n = 0;
    for (const auto& node : m_listeners) n += node.value.count();
    return n;
}

// kNoId can mean either that there is no such registration or that it was made without a client.
int32_t CVizExchange::vizIdOf(CVizListener* listener, const CString& vizName) const {
    const auto* names = m_listeners.find(vizName);
    const auto* node = names ? names->value.find(listener) : nullptr;
    return node ? node->value.vizId : CParamInterfaceClient::kNoId;
}

// --- Type ----------------------------------------------------------------------------------------

void CVizExchange::registerTypeEvents(CObjectTypeRecord& record) {
    CObject::registerTypeEvents(record);
    record.setAttrHandler("fps", [](CObject* o, CAttrValue& v) {
        return handlerResult(static_cast<CVizExchange*>(o)->attrFps(v), KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setEventHandler("on-timer", [](CObject* o) {
        return handlerResult(static_cast<CVizExchange*>(o)->onTimer(), KEL_LOC(KEL_SOURCE, __LINE__));
    });
}

} // namespace kel
