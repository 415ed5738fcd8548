#include "Audio/Env/DenormalNoise.h"

#include "Platform/CSpinLock.h"

namespace kel {

namespace {

// The process-wide seed counter and its lock: held for one increment and one read.
CSpinLock s_seedLock;
uint64_t s_seedCounter = 0;

// A 16-bit field as noise: field x 2^-57 - 2^-42, exact in a double.
inline double noiseOf(uint64_t field) {
    return double(field & 0xFFFF) * 0x1p-57 - 0x1p-42;
}

// Runs one step per four values and hands each value to put(i, noise).
template <class Put>
inline void forEachNoise(CDenormalNoiseState& state, int32_t n, Put put) {
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const uint64_t r = stepDenormalNoise(state);
        put(i, noiseOf(r));
        put(i + 1, noiseOf(r >> 16));
        put(i + 2, noiseOf(r >> 32));
        put(i + 3, noiseOf(r >> 48));
    }
    if (i < n) {
        uint64_t r = stepDenormalNoise(state);
        for (; i < n; ++i, r >>= 16) put(i, noiseOf(r));
    }
}

} // namespace

uint64_t stepDenormalNoise(CDenormalNoiseState& state) {
    const uint64_t t = state.s0 * (2 * state.s1 + 1);
    const uint64_t r = (t << 32) | (t >> 32);
    state.s2 = state.s2 + r + 0xAAAAAAAAAAAAAAAAull;
    state.s1 = state.s1 + t + 0x5555555555555555ull;
    state.s0 = t ^ state.s2;
    return r ^ state.s1;
}

void seedDenormalNoiseFrom(CDenormalNoiseState& state, uint64_t value) {
    state.s0 = value;
    state.s1 = 0;
    state.s2 = 0;
    for (int i = 0; i < 5; ++i) stepDenormalNoise(state);
}

void seedDenormalNoise(CDenormalNoiseState& state) {
    uint64_t value;
    {
        CSpinLockGuard guard(s_seedLock);
        value = ++s_seedCounter;
    }
    seedDenormalNoiseFrom(state, value);
}

uint64_t denormalSeedCounterValue() {
    CSpinLockGuard guard(s_seedLock);
    return s_seedCounter;
}

void generateDenormalNoise(CDenormalNoiseState& state, double* destination, int32_t n) {
    forEachNoise(state, n, [destination](int32_t i, double v) { destination[i] = v; });
}

void addDenormalNoise(CDenormalNoiseState& state, const double* source, double* destination, int32_t n) {
    forEachNoise(state, n, [source, destination](int32_t i, double v) { destination[i] = source[i] + v; });
}

void addDenormalNoiseFloat(CDenormalNoiseState& state, const float* source, double* destination, int32_t n) {
    forEachNoise(state, n,
                 [source, destination](int32_t i, double v) { destination[i] = double(source[i]) + v; });
}

} // namespace kel
