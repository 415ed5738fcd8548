// Noise far below audibility (about -253 dB, values in [-2^-42, 2^-42)) that the wrapper adds to
// its input and that gain and bypass modules write instead of exact silence, so that recursive
// filters never decay into denormal numbers. A tiny generator: three 64-bit words per owner, one
// multiply per four values. Every owner seeds its state from a process-wide counter, so no two
// owners produce the same sequence. A state is used only on the thread of its owner.
#pragma once

#include <cstdint>

namespace kel {

struct CDenormalNoiseState {
    uint64_t s0 = 0;
    uint64_t s1 = 0;
    uint64_t s2 = 0;
};

// Takes the next value of the process-wide seed counter (1 for the first seeding in a process)
// under its spin lock and seeds the state from it. [audio thread]
void seedDenormalNoise(CDenormalNoiseState& state);
// Seeds the state from a given counter value: s0 = value, s1 = s2 = 0, then five steps dropped.
// [any thread]
void seedDenormalNoiseFrom(CDenormalNoiseState& state, uint64_t value);
// The seed counter's current value (the last value handed out). [any thread]
uint64_t denormalSeedCounterValue();

// One step: advances the state and returns its 64-bit output, whose four 16-bit fields give four
// noise values (lowest field first). [any thread]
uint64_t stepDenormalNoise(CDenormalNoiseState& state);
// count steps (none for count <= 0), their outputs into words[0..count-1]. Each step needs the one
// before (a product of two state words), so the steps run one after the other; what turns the
// fields into values runs apart, on vector registers. [any thread]
void fillDenormalNoiseWords(CDenormalNoiseState& state, uint64_t* words, int32_t count);

// Fills n doubles with noise (nothing for n <= 0). A request runs ceil(n / 4) steps and drops the
// unused fields of the last one, so the next request starts with a fresh step. [audio thread]
void generateDenormalNoise(CDenormalNoiseState& state, double* destination, int32_t n);
// destination[i] = source[i] + noise, the noise taken as generateDenormalNoise takes it; source
// and destination may be one array. [audio thread]
void addDenormalNoise(CDenormalNoiseState& state, const double* source, double* destination, int32_t n);
// destination[i] = source[i] widened to double + noise. [audio thread]
void addDenormalNoiseFloat(CDenormalNoiseState& state, const float* source, double* destination, int32_t n);

} // namespace kel
