// One bad input sample (a NaN, an infinity, or a finite overload burst) in one channel of an
// instance of the product, with every factory program at 1X and 8X: the other channel comes out
// as if nothing had happened, the channel that carried it is back to what a clean render gives
// once the filters' response to the fault has decayed, and no output sample is ever non-finite.
// The references are further instances of the same program fed the clean signal and the signal
// with zeros in place of the fault.
#include "Audio/ProductTreeSupport.h"
#include "Support/HostedInstanceSupport.h"

#include "Audio/AAX/CAudioWrapperAAX.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioPresetBank.h"
#include "Fakes/CFakeController.h"
#include "Fakes/CFakeHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace bindingbadsampletest {

namespace {

using namespace kel;

constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 256;
constexpr int32_t kFrames = int32_t(1.25 * kRate) / kBlock * kBlock;
constexpr int32_t kFaultAt = 4800;                    // 0.1 s
constexpr int32_t kRecovered = 24000 + kFaultAt + 64; // 0.5 s after the end of the longest fault

// A stereo test signal: two tones and a little noise, different in each channel.
std::vector<std::vector<float>> cleanSignal() {
    std::vector<std::vector<float>> x(2, std::vector<float>(size_t(kFrames)));
    uint32_t seed = 12345u;
    for (int32_t i = 0; i < kFrames; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double noise = double(seed >> 8) / double(1u << 24) - 0.5;
        const double t = double(i) / kRate;
        x[0][size_t(i)] = float(0.3 * std::sin(2.0 * M_PI * 220.0 * t) + 0.05 * noise);
        x[1][size_t(i)] = float(0.3 * std::sin(2.0 * M_PI * 1250.0 * t + 1.0) - 0.05 * noise);
    }
    return x;
}

// One hosted instance of the product with a factory program and an oversampling factor, rendered
// block by block as a host does.
class Instance {
public:
    Instance(int32_t program, const char* oversampling) {
        host.inputFormat = host.outputFormat = 0x00010002;
        host.sampleRate = float(kRate);
        host.setAnswer(CFakeController::Answer::kImmediately);
        const test::CHostedInstanceParts parts = test::createHostedInstance(host);
        params = parts.params;
        wrapper = parts.wrapper;
        if (!params || parts.attachResult != kAAX_Success) return;
        params->fillInstanceData(kAAX_FieldPrivateData, &slot, sizeof slot);
        ok = params->onHostNotification(kAAX_NotifySelectProgram, &program, sizeof program) == kAAX_Success;
        double normalised = -1.0;
        ok = ok && params->hostParamValueFromText("Oversmp", &normalised, CFakeHostString(oversampling)) ==
                       kAAX_Success;
        ok = ok && params->acceptHostParamValue("Oversmp", normalised, 0) == kAAX_Success;
        wrapper->runMainThreadTasks();
    }
    ~Instance() {
        if (!params) return;
        params->detachController();
        params->Release();
    }

    std::vector<std::vector<float>> render(const std::vector<std::vector<float>>& x) {
        std::vector<std::vector<float>> y(2, std::vector<float>(size_t(kFrames)));
        int32_t length = kBlock;
        AAX_AlgorithmContext context{};
        float* in[2];
        float* out[2];
        context.inputs = in;
        context.outputs = out;
        context.bufferLength = &length;
        context.privateData = &slot;
        AAX_AlgorithmContext* batch[] = {&context};
        for (int32_t at = 0; at < kFrames; at += kBlock) {
            for (size_t c = 0; c < 2; ++c) {
                in[c] = const_cast<float*>(x[c].data()) + at;
                out[c] = y[c].data() + at;
            }
            CAudioWrapperAAX::renderCallback(batch, batch + 1);
            wrapper->runMainThreadTasks();
        }
        return y;
    }

    CFakeController host;
    AAX_IACFEffectParameters_V3* params = nullptr;
    CAudioWrapperAAX* wrapper = nullptr;
    void* slot = nullptr;
    bool ok = false;
};

struct Fault {
    const char* name;
    float value;
    int32_t length;
};

const Fault kFaults[] = {
    {"NaN", std::numeric_limits<float>::quiet_NaN(), 1},
    {"PlusInf", std::numeric_limits<float>::infinity(), 1},
    {"Burst1e30", 1e30f, 64},
};

class BadSample : public ::testing::TestWithParam<const char*> {};

TEST_P(BadSample, FaultIsHeardAsZerosAndNothingNonFiniteComesOut) {
    audiotest::ProductTree tree;
    ASSERT_EQ(tree.error, std::vector<std::string>{});
    const std::vector<std::vector<float>> clean = cleanSignal();
    int32_t programs = 0;
    {
        Instance probe(0, "1X");
        ASSERT_TRUE(probe.ok);
        programs = probe.wrapper->paramRegistry()->factoryBank()->presetCount();
    }
    ASSERT_GT(programs, 0);
    for (int32_t program = 0; program < programs; ++program) {
        Instance reference(program, GetParam());
        ASSERT_TRUE(reference.ok);
        const std::vector<std::vector<float>> expected = reference.render(clean);
        // The render of the input with zeros in the fault's place, one per fault length: faults
        // of one length have the same zeroed input, which a fresh instance renders the same.
        std::map<int32_t, std::vector<std::vector<float>>> zeroedRenders;
        for (const Fault& fault : kFaults) {
            SCOPED_TRACE(std::string("program ") + std::to_string(program) + ", " + fault.name);
            std::vector<std::vector<float>> x = clean, zeroed = clean;
            for (int32_t i = 0; i < fault.length; ++i) {
                x[0][size_t(kFaultAt + i)] = fault.value;
                zeroed[0][size_t(kFaultAt + i)] = 0.0f;
            }
            Instance instance(program, GetParam());
            ASSERT_TRUE(instance.ok);
            const std::vector<std::vector<float>> y = instance.render(x);
            auto known = zeroedRenders.find(fault.length);
            if (known == zeroedRenders.end()) {
                Instance withZeros(program, GetParam());
                ASSERT_TRUE(withZeros.ok);
                known = zeroedRenders.emplace(fault.length, withZeros.render(zeroed)).first;
            }
            const std::vector<std::vector<float>>& z = known->second;
            int32_t nonFinite = 0;
            double fromZeroed = 0.0, lateFromClean = 0.0;
            for (int32_t i = 0; i < kFrames; ++i)
                for (size_t c = 0; c < 2; ++c) {
                    const float v = y[c][size_t(i)];
                    nonFinite += std::isfinite(v) ? 0 : 1;
                    fromZeroed = std::max(fromZeroed, double(std::fabs(v - z[c][size_t(i)])));
                    if (i >= kRecovered)
                        lateFromClean =
                            std::max(lateFromClean, double(std::fabs(v - expected[c][size_t(i)])));
                }
            EXPECT_EQ(nonFinite, 0);
            // The fault is heard as zeros in its place, no more: both channels (the other one
            // included, whatever the program mixes between them) are those of the zeroed input.
            // Two instances differ only by their own denormal noise, far below this.
            EXPECT_LT(fromZeroed, 1e-6);
            // And once the filters' response to those zeros has decayed, the clean render's.
            EXPECT_LT(lateFromClean, 1e-4);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Oversampling, BadSample, ::testing::Values("1X", "8X"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

} // namespace

} // namespace bindingbadsampletest
