/*
 * Advances a three-word generator held in the caller's state; the sample functions pass that state
 * to convertSamplesIn along with their arrays. The one thing owners share is a locked seed
 * counter.
 */
#include "Audio/Env/DenormalNoise.h"

#include "Audio/Env/SampleKernels.h"
#include "Platform/CSpinLock.h"

namespace kel {

namespace {

// The process-wide seed counter and its lock: held for one increment and one read.
CSpinLock s_seedLock;
uint64_t s_seedCounter = 0;

// One step on a state held in registers by the caller.
inline uint64_t step(uint64_t& s0, uint64_t& s1, uint64_t& s2) {
    // The multiplier is odd, so the product modulo 2^64 loses nothing of s0; with s1 = 0 it is 1
    // and t equals s0.
    const uint64_t t = s0 * (2 * s1 + 1);
    const uint64_t r = (t << 32) | (t >> 32);
    s2 = s2 + r + 0xAAAAAAAAAAAAAAAAull;
    s1 = s1 + t + 0x5555555555555555ull;
    // Needs the s2 updated above; another order gives another sequence.
    s0 = t ^ s2;
    return r ^ s1;
}

} // namespace

uint64_t stepDenormalNoise(CDenormalNoiseState& state) {
    return step(state.s0, state.s1, state.s2);
}

void fillDenormalNoiseWords(CDenormalNoiseState& state, uint64_t* words, int32_t count) {
    // Local copies, because words has the element type of the state and might alias it, forcing
    // memory accesses at each step.
    uint64_t s0 = state.s0, s1 = state.s1, s2 = state.s2;
    for (int32_t i = 0; i < count; ++i) words[i] = step(s0, s1, s2);
    state.s0 = s0;
    state.s1 = s1;
    state.s2 = s2;
}

void seedDenormalNoiseFrom(CDenormalNoiseState& state, uint64_t value) {
    state.s0 = value;
    state.s1 = 0;
    state.s2 = 0;
    // Seeds 1 and 2 start with t = 1 and t = 2; the dropped steps spread such small differences.
    for (int i = 0; i < 5; ++i) stepDenormalNoise(state);
}

void seedDenormalNoise(CDenormalNoiseState& state) {
    uint64_t value;
    {
        CSpinLockGuard guard(s_seedLock);
        // The lock ends before the seeding steps run.
        value = ++s_seedCounter;
    }
    seedDenormalNoiseFrom(state, value);
}

uint64_t denormalSeedCounterValue() {
    CSpinLockGuard guard(s_seedLock);
    return s_seedCounter;
}

void generateDenormalNoise(CDenormalNoiseState& state, double* destination, int32_t n) {
    convertSamplesIn(nullptr, false, 1, destination, n, false, 0.0, &state);
}

void addDenormalNoise(CDenormalNoiseState& state, const double* source, double* destination, int32_t n) {
    convertSamplesIn(source, true, 1, destination, n, false, 0.0, &state);
}

void addDenormalNoiseFloat(CDenormalNoiseState& state, const float* source, double* destination, int32_t n) {
    // False selects float input, true above double.
    convertSamplesIn(source, false, 1, destination, n, false, 0.0, &state);
}

} // namespace kel
