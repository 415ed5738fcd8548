// The sample loops at the instance's edges against the rules they implement, written here one
// sample at a time: every width the processor has (forced from one lane up), float and double,
// planar and interleaved, every length from 1 to 4096 around the register widths, offsets that
// misalign source and destination, with and without the input check and the denormal noise, and
// inputs full of NaNs, infinities, overloads, denormals and values at the limits. Results must be
// the same bits, nothing outside the written samples may change, and the noise must follow the
// serial generator step for step over many requests of odd lengths. Run with the processor's
// flush-to-zero and denormals-are-zero modes off and on (the render turns them on).
#include "Audio/Env/DenormalNoise.h"
#include "Audio/Env/SampleKernels.h"
#include "Support/FloatModes.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

// Named, as the suite's units are compiled in batches where other units have helpers of the same
// names.
namespace samplekernelstest {

using namespace kel;
using test::bitsOf;

constexpr double kLimit = 1048576.0; // the wrapper's input limit, 2^20

// --- The rules, one sample at a time ------------------------------------------------------------------

// The noise values of n samples by the generator's documented rule: ceil(n / 4) steps, each
// step's 16-bit fields from the lowest, field x 2^-57 - 2^-42.
std::vector<double> referenceNoise(CDenormalNoiseState& state, int32_t n) {
    std::vector<double> v;
    while (int32_t(v.size()) < n) {
        const uint64_t r = stepDenormalNoise(state);
        for (int k = 0; k < 4 && int32_t(v.size()) < n; ++k)
            v.push_back(std::ldexp(double((r >> (16 * k)) & 0xFFFF), -57) - std::ldexp(1.0, -42));
    }
    return v;
}

template <class T>
double referenceIn(T sample, bool check, const double* noise) {
    double x = double(sample);
    if (check && !(std::isfinite(x) && std::fabs(x) <= kLimit)) x = 0.0;
    return noise ? x + *noise : x;
}

template <class T>
T referenceOut(double sample, const double* gain) {
    const T y = T(gain ? sample * *gain : sample);
    return std::isfinite(y) ? y : T(0);
}

// --- Inputs ------------------------------------------------------------------------------------------

// Values that test each rule's edges, for a source of type T; the rest of a buffer is ordinary
// audio from a seeded generator.
template <class T>
std::vector<T> specialValues() {
    const T inf = std::numeric_limits<T>::infinity();
    const T nan = std::numeric_limits<T>::quiet_NaN();
    std::vector<T> v = {T(0),
                        -T(0),
                        inf,
                        -inf,
                        nan,
                        -nan,
                        std::numeric_limits<T>::signaling_NaN(),
                        std::numeric_limits<T>::denorm_min(),
                        -std::numeric_limits<T>::denorm_min(),
                        std::numeric_limits<T>::min() / T(3), // a denormal between
                        std::numeric_limits<T>::max(),
                        -std::numeric_limits<T>::max(),
                        T(kLimit),
                        -T(kLimit),
                        std::nextafter(T(kLimit), inf),
                        -std::nextafter(T(kLimit), inf),
                        std::nextafter(T(kLimit), T(0)),
                        T(1e30),
                        T(-3.5e10),
                        T(0.5),
                        T(-1)};
    if constexpr (sizeof(T) == sizeof(double)) {
        // A double that narrows past the float range, one that rounds to the largest float, one
        // that rounds to infinity (half a float step above the largest float), and denormal
        // results of narrowing.
        v.push_back(1e39);
        v.push_back(-1e300);
        v.push_back(double(FLT_MAX));
        v.push_back(std::ldexp(1.0, 128) - std::ldexp(1.0, 104) + std::ldexp(1.0, 80)); // just below the tie
        v.push_back(std::ldexp(1.0, 128) - std::ldexp(1.0, 104)); // the tie: to infinity
        v.push_back(-std::ldexp(1.0, 128) + std::ldexp(1.0, 104));
        v.push_back(1e-40);
        v.push_back(-std::ldexp(1.0, -149));
        v.push_back(std::ldexp(1.0, -150) * 1.5);
    }
    return v;
}

// count samples: ordinary values with the special ones spread over the buffer, a different spread
// per seed so that specials fall in every lane and in the tails.
template <class T>
std::vector<T> mixedBuffer(size_t count, uint32_t seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> audio(-1.5, 1.5);
    std::vector<T> buffer(count);
    for (T& x : buffer) x = T(audio(gen));
    const std::vector<T> specials = specialValues<T>();
    std::uniform_int_distribution<size_t> where(0, count ? count - 1 : 0);
    for (size_t k = 0; k < specials.size() * 3 && count > 0; ++k)
        buffer[where(gen)] = specials[k % specials.size()];
    // The very last sample is special too (a tail lane).
    if (count > 0) buffer[count - 1] = specials[seed % specials.size()];
    return buffer;
}

// --- The cases ----------------------------------------------------------------------------------------

const int32_t kLengths[] = {1,  2,  3,  4,   5,   6,   7,   8,   9,   11,  15,  16,  17,  23,   31,   32,  33,
                            63, 64, 65, 127, 128, 129, 130, 255, 256, 257, 511, 512, 513, 1000, 4095, 4096};

struct Width {
    int32_t lanes;
};

class SampleKernels : public ::testing::TestWithParam<Width> {
protected:
    void SetUp() override {
        sampleKernelsLimitLanes(GetParam().lanes);
        if (sampleKernelLanes() != GetParam().lanes)
            GTEST_SKIP() << GetParam().lanes << " lanes: not on this processor";
    }
    void TearDown() override { sampleKernelsLimitLanes(8); }
};

std::string widthName(const ::testing::TestParamInfo<Width>& info) {
    return std::to_string(info.param.lanes) + "Lanes";
}

// One input case: source type T, stride (1 planar, else channel `channel` of that many
// interleaved), offset of the first frame, check and noise, both float-control modes.
template <class T>
void checkInput(int32_t n, size_t stride, size_t channel, size_t offset, bool check, bool noise, bool fpModes,
                uint32_t seed) {
    SCOPED_TRACE(std::string(sizeof(T) == 4 ? "float" : "double") + " n=" + std::to_string(n) +
                 " stride=" + std::to_string(stride) + " offset=" + std::to_string(offset) +
                 " check=" + std::to_string(check) + " noise=" + std::to_string(noise) +
                 " ftz=" + std::to_string(fpModes));
    test::CFloatModesScope modes(fpModes);
    const std::vector<T> source = mixedBuffer<T>((offset + size_t(n)) * stride + channel + 3, seed);
    const T* from = source.data() + offset * stride + channel;
    CDenormalNoiseState state, expectState;
    seedDenormalNoiseFrom(state, 40 + seed);
    expectState = state;
    const std::vector<double> noiseValues = noise ? referenceNoise(expectState, n) : std::vector<double>();

    // A destination at an odd offset inside a guarded buffer.
    const size_t lead = 1 + seed % 7;
    const double guard = -12345.678;
    std::vector<double> out(lead + size_t(n) + 9, guard);
    convertSamplesIn(from, sizeof(T) == sizeof(double), stride, out.data() + lead, n, check, kLimit,
                     noise ? &state : nullptr);
    for (size_t j = 0; j < lead; ++j) ASSERT_EQ(bitsOf(out[j]), bitsOf(guard)) << "written before " << j;
    for (int32_t j = 0; j < n; ++j) {
        const double expect =
            referenceIn(from[size_t(j) * stride], check, noise ? &noiseValues[size_t(j)] : nullptr);
        ASSERT_EQ(bitsOf(out[lead + size_t(j)]), bitsOf(expect))
            << "sample " << j << ": " << double(from[size_t(j) * stride]) << " gave " << out[lead + size_t(j)]
            << ", expected " << expect;
    }
    for (size_t j = lead + size_t(n); j < out.size(); ++j)
        ASSERT_EQ(bitsOf(out[j]), bitsOf(guard)) << "written past the end at " << j - lead;
    EXPECT_TRUE(state.s0 == expectState.s0 && state.s1 == expectState.s1 && state.s2 == expectState.s2)
        << "the noise took another number of steps";
}

TEST_P(SampleKernels, InputFollowsTheRulesInEveryLayout) {
    struct Layout {
        size_t stride, channel;
    };
    const Layout layouts[] = {{1, 0}, {2, 0}, {2, 1}, {3, 2}, {8, 5}, {16, 15}};
    uint32_t seed = 1;
    for (const int32_t n : kLengths) {
        for (const Layout& layout : layouts) {
            // Offsets: none, one frame (misaligning a planar source), a few.
            for (const size_t offset : {size_t(0), size_t(1), size_t(5)}) {
                for (int mode = 0; mode < 4; ++mode) {
                    const bool check = mode != 1, noise = mode >= 2;
                    const bool fp = (seed & 1) != 0;
                    checkInput<float>(n, layout.stride, layout.channel, offset, check, noise, fp, seed++);
                    checkInput<double>(n, layout.stride, layout.channel, offset, check, noise, !fp, seed++);
                    if (HasFatalFailure()) return;
                }
            }
        }
    }
}

// A channel without a source: the noise alone, or nothing written at all.
TEST_P(SampleKernels, WithoutASourceOnlyTheNoiseIsWritten) {
    for (const int32_t n : kLengths) {
        CDenormalNoiseState state, expectState;
        seedDenormalNoiseFrom(state, 9);
        expectState = state;
        const std::vector<double> expect = referenceNoise(expectState, n);
        std::vector<double> out(size_t(n) + 3, 7.0);
        convertSamplesIn(nullptr, false, 1, out.data() + 1, n, true, kLimit, &state);
        ASSERT_EQ(out[0], 7.0);
        for (int32_t j = 0; j < n; ++j)
            ASSERT_EQ(bitsOf(out[size_t(j) + 1]), bitsOf(expect[size_t(j)])) << n << " " << j;
        ASSERT_EQ(out[size_t(n) + 1], 7.0);
        ASSERT_EQ(state.s0, expectState.s0);

        std::fill(out.begin(), out.end(), 7.0);
        const CDenormalNoiseState before = state;
        convertSamplesIn(nullptr, true, 1, out.data(), n, true, kLimit, nullptr);
        for (double x : out) ASSERT_EQ(x, 7.0);
        ASSERT_EQ(state.s0, before.s0);
    }
}

// Many requests of odd lengths one after the other, every form of noise use interleaved as the
// wrapper and the modules use them: the values are the serial generator's, step for step.
TEST_P(SampleKernels, NoiseFollowsTheSerialGeneratorOverManyRequests) {
    CDenormalNoiseState state, reference;
    seedDenormalNoiseFrom(state, 77);
    reference = state;
    std::mt19937 gen(5);
    std::uniform_int_distribution<int32_t> length(1, 1100);
    for (int request = 0; request < 600; ++request) {
        const int32_t n = request % 7 == 0 ? 4 * length(gen) : length(gen);
        const std::vector<double> noise = referenceNoise(reference, n);
        std::vector<double> out(static_cast<size_t>(n));
        std::vector<float> f = mixedBuffer<float>(size_t(n), uint32_t(request));
        std::vector<double> d = mixedBuffer<double>(size_t(n), uint32_t(request) + 1000);
        switch (request % 4) {
        case 0:
            generateDenormalNoise(state, out.data(), n);
            for (int32_t j = 0; j < n; ++j) ASSERT_EQ(bitsOf(out[size_t(j)]), bitsOf(noise[size_t(j)]));
            break;
        case 1: {
            // In place, unchecked: a NaN stays a NaN.
            const std::vector<double> original = d;
            addDenormalNoise(state, d.data(), d.data(), n);
            for (int32_t j = 0; j < n; ++j)
                ASSERT_EQ(bitsOf(d[size_t(j)]), bitsOf(original[size_t(j)] + noise[size_t(j)])) << j;
            break;
        }
        case 2:
            addDenormalNoiseFloat(state, f.data(), out.data(), n);
            for (int32_t j = 0; j < n; ++j)
                ASSERT_EQ(bitsOf(out[size_t(j)]), bitsOf(double(f[size_t(j)]) + noise[size_t(j)])) << j;
            break;
        default:
            convertSamplesIn(f.data(), false, 1, out.data(), n, true, kLimit, &state);
            for (int32_t j = 0; j < n; ++j)
                ASSERT_EQ(bitsOf(out[size_t(j)]), bitsOf(referenceIn(f[size_t(j)], true, &noise[size_t(j)])))
                    << j;
            break;
        }
        ASSERT_TRUE(state.s0 == reference.s0 && state.s1 == reference.s1 && state.s2 == reference.s2)
            << "request " << request << " of " << n;
    }
}

template <class T>
void checkOutput(int32_t n, size_t stride, size_t channel, bool withGains, bool fpModes, uint32_t seed) {
    SCOPED_TRACE(std::string(sizeof(T) == 4 ? "float" : "double") + " n=" + std::to_string(n) +
                 " stride=" + std::to_string(stride) + " gains=" + std::to_string(withGains) +
                 " ftz=" + std::to_string(fpModes));
    test::CFloatModesScope modes(fpModes);
    // The source at an odd offset, so that it is not aligned to a register.
    const std::vector<double> buffer = mixedBuffer<double>(size_t(n) + 1, seed);
    const double* source = buffer.data() + 1;
    // A fade's gains, and a few that push samples over the float range or to denormals.
    std::vector<double> gains(static_cast<size_t>(n));
    for (int32_t j = 0; j < n; ++j)
        gains[size_t(j)] = j % 13 == 5 ? 1e30 : (j % 17 == 3 ? 1e-300 : 0.5 - 0.5 * std::cos(0.01 * j));
    const T guard = T(-777.25);
    const size_t lead = 3;
    std::vector<T> out(lead + size_t(n) * stride + stride + 2, guard);
    T* to = out.data() + lead + channel;
    convertSamplesOut(source, withGains ? gains.data() : nullptr, to, sizeof(T) == sizeof(double), stride, n);
    for (size_t k = 0; k < out.size(); ++k) {
        const ptrdiff_t at = ptrdiff_t(k) - ptrdiff_t(lead + channel);
        const bool written = at >= 0 && size_t(at) % stride == 0 && size_t(at) / stride < size_t(n);
        if (!written) {
            ASSERT_EQ(bitsOf(out[k]), bitsOf(guard)) << "element " << k << " is not this channel's";
            continue;
        }
        const size_t j = size_t(at) / stride;
        const T expect = referenceOut<T>(source[j], withGains ? &gains[j] : nullptr);
        ASSERT_EQ(bitsOf(out[k]), bitsOf(expect))
            << "sample " << j << ": " << source[j] << " gave " << out[k] << ", expected " << expect;
    }
}

TEST_P(SampleKernels, OutputFollowsTheRulesInEveryLayout) {
    struct Layout {
        size_t stride, channel;
    };
    const Layout layouts[] = {{1, 0}, {2, 1}, {3, 0}, {6, 4}, {16, 15}};
    uint32_t seed = 100;
    for (const int32_t n : kLengths) {
        for (const Layout& layout : layouts) {
            for (int gains = 0; gains < 2; ++gains) {
                const bool fp = (seed & 2) != 0;
                checkOutput<float>(n, layout.stride, layout.channel, gains != 0, fp, seed++);
                checkOutput<double>(n, layout.stride, layout.channel, gains != 0, !fp, seed++);
                if (HasFatalFailure()) return;
            }
        }
    }
}

// Nothing asked, nothing written, no noise taken.
TEST_P(SampleKernels, EmptyRequestsDoNothing) {
    CDenormalNoiseState state;
    seedDenormalNoiseFrom(state, 3);
    const CDenormalNoiseState before = state;
    double d[2] = {5.0, 5.0};
    const float f[2] = {1.0f, 2.0f};
    for (const int32_t n : {0, -1, -100}) {
        convertSamplesIn(f, false, 1, d, n, true, kLimit, &state);
        convertSamplesIn(nullptr, false, 1, d, n, true, kLimit, &state);
        generateDenormalNoise(state, d, n);
        convertSamplesOut(d, nullptr, d, true, 1, n);
    }
    EXPECT_EQ(d[0], 5.0);
    EXPECT_EQ(d[1], 5.0);
    EXPECT_TRUE(state.s0 == before.s0 && state.s1 == before.s1 && state.s2 == before.s2);
}

INSTANTIATE_TEST_SUITE_P(Widths, SampleKernels, ::testing::Values(Width{1}, Width{2}, Width{4}, Width{8}),
                         widthName);

// The widest form is chosen where the processor has it: on a processor with AVX-512 F, DQ and VL
// the loops run on eight lanes unless a test limits them.
#if defined(__x86_64__)
TEST(SampleKernelWidth, TheWidestRegistersAreChosen) {
    __builtin_cpu_init();
    const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                        __builtin_cpu_supports("avx512vl");
    sampleKernelsLimitLanes(8);
    EXPECT_EQ(sampleKernelLanes(), avx512 ? 8 : (__builtin_cpu_supports("avx2") ? 4 : 2));
    sampleKernelsLimitLanes(2);
    EXPECT_EQ(sampleKernelLanes(), 2);
    sampleKernelsLimitLanes(8);
}
#endif

} // namespace samplekernelstest
