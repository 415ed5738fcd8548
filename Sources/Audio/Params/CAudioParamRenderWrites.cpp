#include "Audio/Params/CAudioParamRenderWrites.h"

#include "Audio/Env/CAudioLogQueue.h"
#include "Audio/Params/CAudioParam.h"
#include "Core/Base/KelAssert.h"

#include <cstring>

namespace kel {

namespace {

uint64_t bitsOf(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

double valueOf(uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

bool CAudioParamRenderWrites::note(CAudioParam* param, int32_t group, double value) {
    KEL_ASSERT(param != nullptr && group >= 0);
    const int32_t used = m_used.load(std::memory_order_relaxed);
    CSlot* slot = nullptr;
    for (int32_t i = 0; i < used; ++i) {
        if (m_slots[i].param.load(std::memory_order_relaxed) == param && m_slots[i].group == group) {
            slot = &m_slots[i];
            break;
        }
    }
    if (!slot) {
        if (used == kCapacity) {
            CAudioLogQueue::global().push("Parameter write of group %d dropped: no free slot", int(group));
            return false;
        }
        slot = &m_slots[used];
        slot->group = group;
        slot->param.store(param, std::memory_order_relaxed);
        // The key is complete before the main thread can see the slot.
        m_used.store(used + 1, std::memory_order_release);
    }
    // The value before the flag: a run that sees the flag reads this value or a later one.
    slot->valueBits.store(bitsOf(value), std::memory_order_relaxed);
    slot->pending.store(true, std::memory_order_release);
    return true;
}

int32_t CAudioParamRenderWrites::run() {
    const int32_t used = m_used.load(std::memory_order_acquire);
    int32_t writes = 0;
    for (int32_t i = 0; i < used; ++i) {
        CSlot& slot = m_slots[i];
        // Clearing the flag first: a value noted after this point raises it again and is written
        // by the next run, even when this run already read it.
        if (!slot.pending.exchange(false, std::memory_order_acquire)) continue;
        const double value = valueOf(slot.valueBits.load(std::memory_order_relaxed));
        slot.param.load(std::memory_order_relaxed)->setValue(slot.group, nullptr, nullptr, value);
        ++writes;
    }
    return writes;
}

int32_t CAudioParamRenderWrites::pendingCount() const {
    const int32_t used = m_used.load(std::memory_order_acquire);
    int32_t count = 0;
    for (int32_t i = 0; i < used; ++i)
        if (m_slots[i].pending.load(std::memory_order_relaxed)) ++count;
    return count;
}

} // namespace kel
