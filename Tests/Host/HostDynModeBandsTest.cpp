// A channel group's dynamics mode reaches every band of the group. Noise bursts go through one
// dynamic band (Peaking, 1 kHz, -12 dB, 2 octaves, 100 % dynamics) placed at band 1, 2, 5 or 32 of
// group 1 or 2, at 1X and 8X, made into a preset by the tool's factory-bank command and rendered by
// halmira-host with the group's host parameter "NDynmod" set as a host sets it. The other bands
// are off and pass their input through untouched, so the band's place in the chain changes
// nothing: wherever it sits, a mode renders exactly as it does on band 1, and the three modes
// (whose attack and release times differ by a factor of up to 50) render differently.
#include "Support/FloatWaveFile.h"
#include "Support/PresetFiles.h"
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace hostdynmodebandstest {

namespace {

using kel::test::runProgram;

constexpr uint32_t kRate = 48000;
constexpr int kChannels = 4;
constexpr double kSeconds = 2.5;

// 0.3 s bursts of white noise at -6 dBFS RMS starting every second, on all four channels (each its
// own noise), silence between them: every burst starts the band's envelope from rest, where attack
// and release times show most.
std::vector<float> bursts() {
    std::vector<float> out(size_t(kSeconds * kRate) * kChannels, 0.0f);
    uint32_t state = 12345;
    const double amplitude = std::pow(10.0, -6.0 / 20.0) * std::sqrt(3.0); // uniform noise's RMS is a/sqrt(3)
    for (size_t frame = 0; frame < out.size() / kChannels; ++frame) {
        const bool on = std::fmod(double(frame) / kRate, 1.0) < 0.3;
        for (int c = 0; c < kChannels; ++c) {
            state = state * 1664525u + 1013904223u;
            const double uniform = double(state >> 8) / double(1u << 24) * 2.0 - 1.0;
            if (on) out[frame * kChannels + size_t(c)] = float(amplitude * uniform);
        }
    }
    return out;
}

struct Placement {
    int group; // 0 or 1 (host parameters "1..." or "2...")
    const char* oversampling;
};

class HostDynModeBands : public ::testing::TestWithParam<Placement> {
protected:
    std::string path(const std::string& name) const { return m_folder.path() + "/" + name; }

    // A preset with host channels 3 and 4 routed to internal channels 2 and 3 (group 2 by the
    // default grouping), 32 bands in the placement's group and one dynamic peak at `band`.
    std::string presetFor(int band) {
        const int g = GetParam().group;
        const std::string name = "band" + std::to_string(band);
        std::ofstream text(path(name + ".txt"));
        text << "preset z0or:" << name << "\n"
             << "set oversampling 0 0 " << GetParam().oversampling << "\n"
             << "set io-params.in-routing 0 2 3\nset io-params.in-routing 0 3 4\n"
             << "set io-params.out-routing 0 2 3\nset io-params.out-routing 0 3 4\n"
             << "set modHalmira.eq-params.band-count " << g << " 0 32\n";
        for (const auto& [param, value] : std::map<std::string, std::string>{
                 {"mode", "Peaking"}, {"freq", "1000"}, {"gain", "-12"}, {"bw", "2"}, {"dyn", "100"}})
            text << "set modHalmira.eq-params." << param << " " << g << " " << band << " " << value << "\n";
        text.close();
        const std::string folder = path(name);
        const auto r = kel::test::writePresetFiles(path(name + ".txt"), folder);
        EXPECT_EQ(r.status, 0) << r.err;
        return folder + "/00.cpf";
    }

    // The channels of the placement's group, as rendered with the group's dynamics mode set.
    std::vector<float> render(const std::string& preset, const char* mode) {
        const std::string dynmode = std::to_string(GetParam().group + 1) + "Dynmod=" + mode;
        const auto r = runProgram(HALMIRA_HOST_PATH, {"render", path("in.wav"), path("out.wav"), "--preset",
                                                      preset, "--set", dynmode});
        EXPECT_EQ(r.status, 0) << r.err;
        const kel::test::CFloatWave wave = kel::test::readFloatWave(path("out.wav"));
        std::vector<float> out;
        for (uint16_t c = uint16_t(2 * GetParam().group); c < 2 * GetParam().group + 2; ++c) {
            const std::vector<float> channel = wave.channel(c);
            out.insert(out.end(), channel.begin(), channel.end());
        }
        EXPECT_EQ(out.size(), size_t(2 * kSeconds * kRate));
        return out;
    }

    kel::test::CTempFolder m_folder{"host-dynmode-bands"};
};

double largestDifference(const std::vector<float>& a, const std::vector<float>& b) {
    double most = 0.0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        most = std::max(most, std::fabs(double(a[i]) - b[i]));
    return most;
}

TEST_P(HostDynModeBands, EveryBandOfTheGroupRunsOnTheGroupsDynamicsMode) {
    kel::test::writeFloatWave(path("in.wav"), bursts(), kChannels, kRate);
    const char* const modes[] = {"Normal", "Instant", "Relaxed"};
    // Band 1: the three modes sound different (the dry bursts peak near 1).
    std::map<std::string, std::vector<float>> first;
    const std::string band1 = presetFor(0);
    for (const char* mode : modes) first[mode] = render(band1, mode);
    EXPECT_GT(largestDifference(first["Normal"], first["Instant"]), 0.05);
    EXPECT_GT(largestDifference(first["Normal"], first["Relaxed"]), 0.05);
    EXPECT_GT(largestDifference(first["Instant"], first["Relaxed"]), 0.05);
    // Bands 2, 5 and 32: each mode exactly as on band 1.
    for (int band : {1, 4, 31}) {
        const std::string preset = presetFor(band);
        for (const char* mode : {"Instant", "Relaxed"}) {
            const std::vector<float> out = render(preset, mode);
            ASSERT_EQ(out.size(), first[mode].size());
            EXPECT_EQ(largestDifference(out, first[mode]), 0.0) << "band " << band + 1 << ", mode " << mode;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(GroupsAndFactors, HostDynModeBands,
                         ::testing::Values(Placement{0, "1X"}, Placement{0, "8X"}, Placement{1, "1X"},
                                           Placement{1, "8X"}),
                         [](const ::testing::TestParamInfo<Placement>& info) {
                             return "Group" + std::to_string(info.param.group + 1) + "At" +
                                    info.param.oversampling;
                         });

} // namespace

} // namespace hostdynmodebandstest
