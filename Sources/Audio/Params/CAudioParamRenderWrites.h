// Parameter writes that graph code wants made while it runs on the render thread. The write path
// (CAudioParam::setValue) takes the parameter's mutex, allocates and notifies listeners, none of
// which the render thread may do; so the render thread only notes the latest value of a
// (parameter, group) pair in a fixed slot of this table, and the main thread makes the writes
// later. Writes to one pair coalesce: only the last value noted before a run is written, and a
// value noted is never lost while its pair has a slot. One thread notes at a time (the thread
// that runs the instance's blocks); one thread runs (the main thread). The collector owns one.
#pragma once

#include <atomic>
#include <cstdint>

namespace kel {

class CAudioParam;

class CAudioParamRenderWrites {
public:
    // Distinct (parameter, group) pairs the table holds; a pair keeps its slot for the table's
    // life, since parameters live as long as their collector.
    static constexpr int32_t kCapacity = 64;

    // An empty table. [any thread, not audio]
    CAudioParamRenderWrites() = default;
    CAudioParamRenderWrites(const CAudioParamRenderWrites&) = delete;
    CAudioParamRenderWrites& operator=(const CAudioParamRenderWrites&) = delete;

    // Notes that element 0 of group of param is to become value (CAudioParam::setValue). A pair
    // noted before and not yet written has its value replaced. False, with a line in
    // CAudioLogQueue, when the pair has no slot and none is free; param is not null and group
    // not negative. No allocation, no waiting lock. [audio thread]
    bool note(CAudioParam* param, int32_t group, double value);

    // Writes every noted pair whose value has not been written yet, in slot order, through
    // CAudioParam::setValue with the parameter as sender. Returns the writes made. A value noted
    // while this runs is written now or by the next run. [main thread]
    int32_t run();

    // Pairs noted and not yet written. [any thread]
    int32_t pendingCount() const;

private:
    struct CSlot {
        std::atomic<CAudioParam*> param{nullptr}; // set once, published before the pair is used
        int32_t group = 0;
        std::atomic<uint64_t> valueBits{0};
        std::atomic<bool> pending{false};
    };

    CSlot m_slots[kCapacity];
    std::atomic<int32_t> m_used{0}; // slots keyed, in order
};

} // namespace kel
