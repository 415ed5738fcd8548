#pragma once

// What a change made round after round costs each time it is made, from the render calls timed
// while the rounds ran: for each change, its slowest call in each round, and of those the least.
// A machine that takes the processor away unseen (a virtual processor descheduled while the
// thread's own processor time runs on) lengthens one call of one round; a change's own cost comes
// back in every round. [any thread]

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// One timed call: the change it began in (its index over the whole run: round * perRound +
// change within the round; -1 outside the changes) and its length. Only calls the system did not
// preempt belong here.
struct CChangeCallTime {
    int32_t change;
    float micros;
};

struct CRepeatedChangeCost {
    int32_t change = -1; // the costliest change's index within a round; -1 when none counts
    float micros = 0.0f; // its slowest call in its least costly round
    size_t call = 0;     // that call's index in the calls given
};

// The costliest change. A change that has no call in some round (every one preempted) tells
// nothing of its cost and does not count.
inline CRepeatedChangeCost costliestRepeatedChange(const std::vector<CChangeCallTime>& calls,
                                                   int32_t perRound, int32_t rounds) {
    const size_t changes = size_t(std::max(0, perRound)) * size_t(std::max(0, rounds));
    constexpr size_t kNone = SIZE_MAX;
    std::vector<size_t> slowest(changes, kNone);
    for (size_t i = 0; i < calls.size(); ++i) {
        const CChangeCallTime& c = calls[i];
        if (c.change < 0 || size_t(c.change) >= changes) continue;
        size_t& s = slowest[size_t(c.change)];
        if (s == kNone || c.micros > calls[s].micros) s = i;
    }
    CRepeatedChangeCost costliest;
    for (int32_t k = 0; k < perRound; ++k) {
        size_t least = kNone;
        for (int32_t round = 0; round < rounds; ++round) {
            const size_t s = slowest[size_t(round) * size_t(perRound) + size_t(k)];
            if (s == kNone) {
                least = kNone;
                break;
            }
            if (least == kNone || calls[s].micros < calls[least].micros) least = s;
        }
        if (least != kNone && (costliest.change < 0 || calls[least].micros > costliest.micros))
            costliest = {k, calls[least].micros, least};
    }
    return costliest;
}
