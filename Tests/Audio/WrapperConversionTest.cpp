// The render call's sample conversion end to end, through an instance whose graph passes every
// channel straight to the output node: host samples full of NaNs, infinities, overloads and
// denormals, in every host format (float or double, planar or interleaved, main and side chain),
// with and without the denormal noise, a missing input and a missing output channel, rendered in
// sub-blocks at every register width the processor has. Each output sample must be, bit for bit,
// what the conversion rules give one sample at a time: the input widened, 0 beyond 2^20 or not
// finite, the noise of the instance's generator added in channel order per sub-block, then
// narrowed and 0 where not finite.
#include "WrapperTestSupport.h"

#include "Audio/Env/DenormalNoise.h"
#include "Audio/Env/SampleKernels.h"
#include "Support/FloatModes.h"

#include <cfloat>
#include <cstring>
#include <limits>
#include <random>

// Named, as the suite's units are compiled in batches where other units have helpers of the same
// names.
namespace wrapperconversiontest {

using namespace wraptest;
using kel::test::bitsOf;

constexpr int32_t kFrames = 1300; // sub-blocks of 512, 512 and 276 frames
constexpr double kLimit = 1048576.0;

// One host channel's samples as doubles (exact for float sources), with the special values spread
// through them.
std::vector<double> channelSamples(int32_t channel, bool isDouble) {
    std::mt19937 gen(uint32_t(17 + channel));
    std::uniform_real_distribution<double> audio(-0.9, 0.9);
    std::vector<double> x(static_cast<size_t>(kFrames));
    for (double& v : x) v = isDouble ? audio(gen) : double(float(audio(gen)));
    const double inf = std::numeric_limits<double>::infinity();
    const double specials[] = {std::numeric_limits<double>::quiet_NaN(),
                               inf,
                               -inf,
                               kLimit,
                               -kLimit,
                               std::nextafter(kLimit, inf),
                               1e30,
                               -0.0,
                               double(std::numeric_limits<float>::denorm_min()),
                               isDouble ? 1e-310 : double(FLT_MAX),
                               isDouble ? 1e200 : -double(FLT_MAX)};
    std::uniform_int_distribution<int32_t> where(0, kFrames - 1);
    for (int k = 0; k < 40; ++k) x[size_t(where(gen))] = specials[k % 11];
    x[511] = x[512] = x[kFrames - 1] = std::numeric_limits<double>::quiet_NaN(); // at the sub-block edges
    return x;
}

// The host buffers of channels laid out in one format: planar (one buffer per channel) or
// interleaved (all in buffer 0).
struct HostBuffers {
    std::vector<std::vector<unsigned char>> storage;
    std::vector<const void*> pointers;

    HostBuffers(const std::vector<std::vector<double>>& channels, bool isDouble, bool interleaved) {
        const size_t c = channels.size(), size = isDouble ? sizeof(double) : sizeof(float);
        storage.assign(interleaved ? 1 : c,
                       std::vector<unsigned char>(size_t(kFrames) * size * (interleaved ? c : 1)));
        for (size_t ch = 0; ch < c; ++ch)
            for (size_t j = 0; j < size_t(kFrames); ++j) {
                unsigned char* to =
                    storage[interleaved ? 0 : ch].data() + (interleaved ? j * c + ch : j) * size;
                if (isDouble)
                    std::memcpy(to, &channels[ch][j], size);
                else {
                    const float f = float(channels[ch][j]);
                    std::memcpy(to, &f, size);
                }
            }
        for (size_t ch = 0; ch < c; ++ch) pointers.push_back(storage[interleaved ? 0 : ch].data());
    }
};

double readSample(const std::vector<unsigned char>& buffer, size_t element, bool isDouble) {
    if (isDouble) {
        double d;
        std::memcpy(&d, buffer.data() + element * sizeof d, sizeof d);
        return d;
    }
    float f;
    std::memcpy(&f, buffer.data() + element * sizeof f, sizeof f);
    return double(f);
}

struct Format {
    bool inDouble, inInterleaved, outDouble, outInterleaved, sideDouble, sideInterleaved;
};

class WrapperConversion : public ::testing::TestWithParam<int32_t> {
protected:
    void SetUp() override {
        sampleKernelsLimitLanes(GetParam());
        if (sampleKernelLanes() != GetParam()) GTEST_SKIP() << GetParam() << " lanes: not on this processor";
    }
    void TearDown() override { sampleKernelsLimitLanes(8); }

    // Renders one call of kFrames through an instance and checks every output sample.
    void check(bool noise, const Format& f, bool missingInput, bool sideChain) {
        SCOPED_TRACE(std::string("noise=") + std::to_string(noise) + " in " +
                     (f.inDouble ? "double" : "float") + (f.inInterleaved ? " interleaved" : " planar") +
                     ", out " + (f.outDouble ? "double" : "float") +
                     (f.outInterleaved ? " interleaved" : " planar") +
                     (missingInput ? ", input 1 missing" : "") + (sideChain ? ", side chain" : ""));
        auto project = defaultProject();
        project["use-denorm"] = noise ? "true" : "false";
        project["use-sidechain"] = sideChain ? "true" : "false";
        WrapperApp app(project);
        TestWrapper wrapper;
        ASSERT_EQ(takeMessage(wrapper.init()), "");
        wrapper.open();
        const int32_t mainCount = 2, sideCount = sideChain ? 2 : 0, outputs = mainCount + sideCount;
        wrapper.configure({"L", "R"}, outputs, 48000.0,
                          sideChain ? std::vector<std::string>{"SL", "SR"} : std::vector<std::string>{});
        wrapper.setSampleFormats(f.inDouble, f.inInterleaved, f.outDouble, f.outInterleaved, f.sideDouble,
                                 f.sideInterleaved);
        wrapper.startProcessing();

        std::vector<std::vector<double>> mainIn, sideIn;
        for (int32_t c = 0; c < mainCount; ++c) mainIn.push_back(channelSamples(c, f.inDouble));
        for (int32_t c = 0; c < sideCount; ++c) sideIn.push_back(channelSamples(10 + c, f.sideDouble));
        HostBuffers mainBuffers(mainIn, f.inDouble, f.inInterleaved);
        // A planar host may leave a channel without a buffer.
        if (missingInput && !f.inInterleaved) mainBuffers.pointers[1] = nullptr;
        HostBuffers sideBuffers(sideIn, f.sideDouble, f.sideInterleaved);
        if (sideChain) wrapper.setSideChainInputs(sideBuffers.pointers.data());

        const size_t outSize = f.outDouble ? sizeof(double) : sizeof(float);
        const unsigned char kGuard = 0xA5;
        std::vector<std::vector<unsigned char>> out(
            f.outInterleaved ? 1 : size_t(outputs),
            std::vector<unsigned char>(size_t(kFrames) * outSize * (f.outInterleaved ? size_t(outputs) : 1),
                                       kGuard));
        std::vector<void*> outPointers;
        for (int32_t c = 0; c < outputs; ++c)
            outPointers.push_back(out[f.outInterleaved ? 0 : size_t(c)].data());
        // A planar host may leave an output without a buffer: it is skipped.
        if (!f.outInterleaved) outPointers[0] = nullptr;

        CDenormalNoiseState state = wrapper.noiseState();
        wrapper.render(mainBuffers.pointers.data(), outPointers.data(), kFrames);
        wrapper.stopProcessing();

        // The reference, one sample at a time, under the render's modes.
        test::CFloatModesScope modes(true); // as the render sets them, for the reference's arithmetic
        std::vector<std::vector<double>> expect(static_cast<size_t>(outputs),
                                                std::vector<double>(static_cast<size_t>(kFrames)));
        for (int32_t start = 0; start < kFrames; start += 512) {
            const int32_t n = std::min(512, kFrames - start);
            for (int32_t c = 0; c < outputs; ++c) {
                const bool side = c >= mainCount;
                const bool present = side || !(missingInput && !f.inInterleaved && c == 1);
                std::vector<double> noiseValues;
                if (noise) {
                    while (int32_t(noiseValues.size()) < n) {
                        const uint64_t r = stepDenormalNoise(state);
                        for (int k = 0; k < 4; ++k)
                            noiseValues.push_back(std::ldexp(double((r >> (16 * k)) & 0xFFFF), -57) -
                                                  std::ldexp(1.0, -42));
                    }
                }
                for (int32_t j = 0; j < n; ++j) {
                    double x = 0.0;
                    if (present) {
                        x = side ? sideIn[size_t(c - mainCount)][size_t(start + j)]
                                 : mainIn[size_t(c)][size_t(start + j)];
                        // The render's denormals-are-zero mode reads a denormal float as 0.
                        if (!(side ? f.sideDouble : f.inDouble)) x = double(float(x));
                        if (!(std::isfinite(x) && std::fabs(x) <= kLimit)) x = 0.0;
                    }
                    if (noise) x = x + noiseValues[size_t(j)];
                    if (!f.outDouble) x = double(float(x));
                    expect[size_t(c)][size_t(start + j)] = std::isfinite(x) ? x : 0.0;
                }
            }
        }
        for (int32_t c = 0; c < outputs; ++c) {
            if (!f.outInterleaved && c == 0) {
                for (unsigned char b : out[0]) ASSERT_EQ(b, kGuard) << "a skipped output was written";
                continue;
            }
            for (int32_t j = 0; j < kFrames; ++j) {
                const size_t element = f.outInterleaved ? size_t(j) * size_t(outputs) + size_t(c) : size_t(j);
                const double got = readSample(out[f.outInterleaved ? 0 : size_t(c)], element, f.outDouble);
                ASSERT_EQ(bitsOf(got), bitsOf(expect[size_t(c)][size_t(j)]))
                    << "channel " << c << " frame " << j << ": " << got << ", expected "
                    << expect[size_t(c)][size_t(j)];
            }
        }
    }
};

TEST_P(WrapperConversion, EveryFormatGivesTheRulesResults) {
    for (int noise = 0; noise < 2; ++noise)
        for (int bits = 0; bits < 16; ++bits) {
            const Format f{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0, false, false};
            check(noise != 0, f, bits % 3 == 0, false);
            if (HasFatalFailure()) return;
        }
}

TEST_P(WrapperConversion, SideChainChannelsFollowTheMainOnesInTheirOwnFormat) {
    const Format formats[] = {{false, false, false, false, true, true},
                              {true, true, true, true, false, false},
                              {false, true, false, true, false, true}};
    for (int noise = 0; noise < 2; ++noise)
        for (const Format& f : formats) {
            check(noise != 0, f, false, true);
            if (HasFatalFailure()) return;
        }
}

INSTANTIATE_TEST_SUITE_P(Widths, WrapperConversion, ::testing::Values(1, 2, 4, 8),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             return std::to_string(info.param) + "Lanes";
                         });

} // namespace wrapperconversiontest
