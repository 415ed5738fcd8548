// The denormal-noise generator: one step worked out by hand, the value lattice and range, the use
// of steps across requests, seeding from the process-wide counter, and the adding forms.
#include "Audio/Env/DenormalNoise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace denormalnoisetest {

using namespace kel;

namespace {

bool sameState(const CDenormalNoiseState& a, const CDenormalNoiseState& b) {
    return a.s0 == b.s0 && a.s1 == b.s1 && a.s2 == b.s2;
}

// The four values of one step's output, lowest field first, by the documented rule.
std::vector<double> fieldsOf(uint64_t r) {
    std::vector<double> v;
    for (int k = 0; k < 4; ++k)
        v.push_back(std::ldexp(double((r >> (16 * k)) & 0xFFFF), -57) - std::ldexp(1.0, -42));
    return v;
}

} // namespace

// From (1, 0, 0): t = 1, r = 2^32, s2 = 2^32 + 0xAAAA...AA, s1 = 1 + 0x5555...55, s0 = t ^ s2,
// output r ^ s1.
TEST(DenormalNoise, OneStepByHand) {
    CDenormalNoiseState s{1, 0, 0};
    EXPECT_EQ(stepDenormalNoise(s), 0x5555555455555556ull);
    EXPECT_EQ(s.s0, 0xAAAAAAABAAAAAAABull);
    EXPECT_EQ(s.s1, 0x5555555555555556ull);
    EXPECT_EQ(s.s2, 0xAAAAAAABAAAAAAAAull);

    // The next step: t = s0 (2 s1 + 1) mod 2^64.
    const uint64_t t = 0xAAAAAAABAAAAAAABull * (2 * 0x5555555555555556ull + 1);
    const uint64_t r = (t << 32) | (t >> 32);
    const uint64_t s2 = 0xAAAAAAABAAAAAAAAull + r + 0xAAAAAAAAAAAAAAAAull;
    const uint64_t s1 = 0x5555555555555556ull + t + 0x5555555555555555ull;
    EXPECT_EQ(stepDenormalNoise(s), r ^ s1);
    EXPECT_EQ(s.s0, t ^ s2);
}

// Seeding runs five steps from (n, 0, 0), dropping their outputs.
TEST(DenormalNoise, SeedingRunsFiveStepsFromTheCounterValue) {
    CDenormalNoiseState seeded;
    seedDenormalNoiseFrom(seeded, 7);
    CDenormalNoiseState manual{7, 0, 0};
    for (int i = 0; i < 5; ++i) stepDenormalNoise(manual);
    EXPECT_TRUE(sameState(seeded, manual));
}

TEST(DenormalNoise, ValuesLieOnTheLatticeInsideTheRange) {
    CDenormalNoiseState s;
    seedDenormalNoiseFrom(s, 1);
    std::vector<double> v(100003);
    generateDenormalNoise(s, v.data(), int32_t(v.size()));
    const double lo = std::ldexp(1.0, -42);
    bool sawLow = false, sawHigh = false;
    for (double x : v) {
        ASSERT_GE(x, -lo);
        ASSERT_LT(x, lo);
        const double field = std::ldexp(x + lo, 57);
        ASSERT_EQ(field, std::floor(field));
        ASSERT_LE(field, 65535.0);
        sawLow |= field < 1024;
        sawHigh |= field > 64511;
    }
    EXPECT_TRUE(sawLow && sawHigh); // the whole range is used
}

// A request for five values takes two steps; the next request starts with a fresh step.
TEST(DenormalNoise, RequestsUseWholeSteps) {
    CDenormalNoiseState s, ref;
    seedDenormalNoiseFrom(s, 3);
    ref = s;
    std::vector<double> first(5), second(4);
    generateDenormalNoise(s, first.data(), 5);
    generateDenormalNoise(s, second.data(), 4);
    const std::vector<double> o1 = fieldsOf(stepDenormalNoise(ref));
    const std::vector<double> o2 = fieldsOf(stepDenormalNoise(ref));
    const std::vector<double> o3 = fieldsOf(stepDenormalNoise(ref));
    EXPECT_EQ(first, (std::vector<double>{o1[0], o1[1], o1[2], o1[3], o2[0]}));
    EXPECT_EQ(second, o3);
    EXPECT_TRUE(sameState(s, ref));

    // Nothing asked, nothing taken.
    generateDenormalNoise(s, second.data(), 0);
    generateDenormalNoise(s, second.data(), -2);
    EXPECT_TRUE(sameState(s, ref));
}

TEST(DenormalNoise, SameSeedSameSequenceAndNeighbouringSeedsDiffer) {
    auto sequence = [](uint64_t seed) {
        CDenormalNoiseState s;
        seedDenormalNoiseFrom(s, seed);
        std::vector<double> v(64);
        generateDenormalNoise(s, v.data(), 64);
        return v;
    };
    EXPECT_EQ(sequence(1), sequence(1));
    EXPECT_NE(sequence(1), sequence(2));
    EXPECT_NE(sequence(2), sequence(3));
}

// Each seeding takes the counter's next value: two owners seeded one after the other get
// consecutive values and different sequences.
TEST(DenormalNoise, SeedingTakesConsecutiveCounterValues) {
    const uint64_t before = denormalSeedCounterValue();
    CDenormalNoiseState a, b, expectA, expectB;
    seedDenormalNoise(a);
    seedDenormalNoise(b);
    EXPECT_EQ(denormalSeedCounterValue(), before + 2);
    seedDenormalNoiseFrom(expectA, before + 1);
    seedDenormalNoiseFrom(expectB, before + 2);
    EXPECT_TRUE(sameState(a, expectA));
    EXPECT_TRUE(sameState(b, expectB));
    EXPECT_FALSE(sameState(a, b));
}

TEST(DenormalNoise, AddingFormsAddTheSameNoise) {
    const int32_t n = 11;
    CDenormalNoiseState s;
    seedDenormalNoiseFrom(s, 5);
    CDenormalNoiseState s2 = s, s3 = s;
    std::vector<double> noise(n);
    generateDenormalNoise(s, noise.data(), n);

    std::vector<double> source(n), out(n);
    std::vector<float> sourceF(n);
    for (int32_t i = 0; i < n; ++i) {
        source[size_t(i)] = i % 2 ? 0.0 : 0.25 * i;
        sourceF[size_t(i)] = 0.1f * float(i);
    }
    addDenormalNoise(s2, source.data(), out.data(), n);
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(out[size_t(i)], source[size_t(i)] + noise[size_t(i)]);
    // In place.
    addDenormalNoise(s3, source.data(), source.data(), n);
    EXPECT_EQ(source, out);
    EXPECT_TRUE(sameState(s2, s));

    CDenormalNoiseState s4;
    seedDenormalNoiseFrom(s4, 5);
    addDenormalNoiseFloat(s4, sourceF.data(), out.data(), n);
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(out[size_t(i)], double(sourceF[size_t(i)]) + noise[size_t(i)]);
}

} // namespace denormalnoisetest
