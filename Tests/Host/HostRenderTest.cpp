// halmira-host describe and render end to end: the built plug-in library loaded by the harness,
// its description and host parameters, audio rendered through host automation and compared with
// what a peaking band does at its centre frequency, state files, and refusals of bad input that
// leave OUT alone.
#include "Support/FileBytes.h"
#include "Support/FlacFileWriter.h"
#include "Support/FloatWaveFile.h"
#include "Support/KelTestSupport.h"
#include "Support/PresetFiles.h"
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace hostrendertest {

namespace {

using kel::test::runProgram;

constexpr int kRate = 48000;

// A sine in every channel; channel c has amplitude amplitude / (1 + c), so that channels cannot
// stand in for one another.
void writeSine(const std::string& path, double frequency, double amplitude, double seconds,
               uint16_t channels = 2, uint32_t mask = 0) {
    const uint32_t frames = uint32_t(seconds * kRate);
    std::vector<float> samples(size_t(frames) * channels);
    for (uint32_t i = 0; i < frames; ++i)
        for (uint16_t c = 0; c < channels; ++c)
            samples[size_t(i) * channels + c] =
                float(amplitude / (channels > 2 ? 1 + c : 1) * std::sin(2.0 * M_PI * frequency * i / kRate));
    kel::test::writeFloatWave(path, samples, channels, kRate, mask);
}

// A stereo file of frames samples, silent but for one impulse of the given height at frame at.
void writeImpulse(const std::string& path, uint32_t frames, uint32_t at, float height) {
    std::vector<float> samples(size_t(frames) * 2, 0.0f);
    samples[size_t(at) * 2] = samples[size_t(at) * 2 + 1] = height;
    kel::test::writeFloatWave(path, samples, 2, kRate);
}

// Every channel of a 32-bit float WAVE file.
std::vector<std::vector<float>> readChannels(const std::string& path) {
    const kel::test::CFloatWave wave = kel::test::readFloatWave(path);
    std::vector<std::vector<float>> out;
    for (uint16_t c = 0; c < wave.channels; ++c) out.push_back(wave.channel(c));
    return out;
}

std::vector<float> readLeft(const std::string& path) {
    return kel::test::readFloatWave(path).channel(0);
}

double rmsDb(const std::vector<float>& x, double from, double to, double reference) {
    double sum = 0.0;
    const size_t a = size_t(from * kRate), b = size_t(to * kRate);
    for (size_t i = a; i < b && i < x.size(); ++i) sum += double(x[i]) * x[i];
    return 20.0 * std::log10(std::sqrt(sum / double(b - a)) / reference);
}

std::string fileBytes(const std::string& path) {
    return kel::test::readWholeFile(path);
}

class HostRenderTest : public ::testing::Test {
protected:
    std::string path(const char* name) const { return m_folder.path() + "/" + name; }
    kel::test::CToolResult host(const std::vector<std::string>& args) {
        return runProgram(HALMIRA_HOST_PATH, args);
    }

    kel::test::CTempFolder m_folder{"host-render"};
};

TEST_F(HostRenderTest, DescribeListsTheComponentsAndTheFiftySixHostParameters) {
    const auto r = host({"describe"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("category EQ (1)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("components: 13"), std::string::npos);
    EXPECT_NE(r.out.find("host parameters: 56"), std::string::npos);
    EXPECT_NE(r.out.find("MasterBypassID   Master Bypass    steps  2"), std::string::npos);
    EXPECT_NE(r.out.find("1Freq1           1Freq1           steps 55"), std::string::npos);
    EXPECT_NE(r.out.find("2Dyn5            2Dyn5            steps 55"), std::string::npos);
}

TEST_F(HostRenderTest, ModeAutomationSwitchesAPeakingBandInAtItsTime) {
    // A peaking band's response at its own centre is its gain, whatever its width: +12 dB there.
    writeSine(path("in.wav"), 1000.0, 0.1, 1.0);
    const auto r =
        host({"render", path("in.wav"), path("out.wav"), "--set", "1Freq1=1000", "--set", "1Gain1=12",
              "--set", "1Dyn1=0", "--automate", "1Mode1=0:Off,0.5:Peaking", "--block", "129"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<float> out = readLeft(path("out.wav"));
    ASSERT_EQ(out.size(), size_t(kRate));
    const double reference = 0.1 / std::sqrt(2.0);
    EXPECT_NEAR(rmsDb(out, 0.2, 0.45, reference), 0.0, 0.01);
    EXPECT_NEAR(rmsDb(out, 0.8, 1.0, reference), 12.0, 0.05);
    EXPECT_NE(r.out.find("real-time factor"), std::string::npos);
    EXPECT_NE(r.out.find("latency: 0 samples"), std::string::npos);
}

TEST_F(HostRenderTest, FrequencyAutomationMovesTheBandOntoTheTone) {
    writeSine(path("in.wav"), 1000.0, 0.1, 1.0);
    const auto r =
        host({"render", path("in.wav"), path("out.wav"), "--set", "1Mode1=Peaking", "--set", "1Freq1=250",
              "--set", "1Gain1=12", "--set", "1BW1=1", "--set", "1Dyn1=0", "--automate", "1Freq1=0.5:1000"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<float> out = readLeft(path("out.wav"));
    const double reference = 0.1 / std::sqrt(2.0);
    // Two octaves below the tone, a one-octave band lifts it by about half a decibel only.
    const double before = rmsDb(out, 0.2, 0.45, reference);
    EXPECT_GT(before, 0.0);
    EXPECT_LT(before, 1.5);
    EXPECT_NEAR(rmsDb(out, 0.8, 1.0, reference), 12.0, 0.05);
}

TEST_F(HostRenderTest, BlockSizeDoesNotChangeTheResultAndStateFilesCarryTheSettings) {
    writeSine(path("in.wav"), 1000.0, 0.1, 0.5);
    const auto a =
        host({"render", path("in.wav"), path("a.wav"), "--set", "1Mode1=Peaking", "--set", "1Freq1=1000",
              "--set", "1Gain1=-6", "--set", "1Dyn1=0", "--state-out", path("state.bin")});
    ASSERT_EQ(a.status, 0) << a.err;
    const auto b =
        host({"render", path("in.wav"), path("b.wav"), "--state-in", path("state.bin"), "--block", "77"});
    ASSERT_EQ(b.status, 0) << b.err;
    // Other block boundaries change rounding only.
    const std::vector<float> first = readLeft(path("a.wav"));
    const std::vector<float> out = readLeft(path("b.wav"));
    ASSERT_EQ(first.size(), out.size());
    float worst = 0.0f;
    for (size_t i = 0; i < out.size(); ++i) worst = std::max(worst, std::fabs(first[i] - out[i]));
    EXPECT_LT(worst, 1e-6f);
    EXPECT_NEAR(rmsDb(out, 0.25, 0.5, 0.1 / std::sqrt(2.0)), -6.0, 0.05);
}

// Save, restore, save: the same bytes, and the same audio to the bit from the restored state, for
// typed-in values (which the float host parameters cannot carry exactly) and for factory programs.
// A restored state writes every parameter, typed-in values only some: the bands the state writes
// again with the values they have must sound exactly as the ones nothing touched.
TEST_F(HostRenderTest, ARestoredStateSavesTheSameBytesAndRendersTheSame) {
    const std::vector<std::vector<std::string>> settings{
        {"--set", "1Mode1=Peaking", "--set", "1Freq1=125", "--set", "1BW1=2.5", "--set", "1Gain1=6"},
        {"--program", "2"},
        {"--program", "4"},
        // A static type alone, at its default gain of 0 dB; the output gain alone.
        {"--set", "1Mode2=Peaking Plain"},
        {"--set", "1OGain=3.5"},
        // Frequencies and widths of static types.
        {"--set", "1Mode1=Lo-pass 12", "--set", "1Freq1=1234.5", "--set", "1BW1=0.7", "--set",
         "1Mode4=Notch 4", "--set", "1Freq4=3300", "--set", "1BW4=0.3"},
        // Dynamic bands, normal and inverted, and a group's dynamics mode.
        {"--set", "1Dynmod=Instant", "--set", "1Mode2=Peaking Inv", "--set", "1Gain2=-8", "--set",
         "1Dyn2=150", "--set", "1Mode5=Lo-shelf", "--set", "1Gain5=4.5", "--set", "1Dyn5=40"},
        // Oversampled twice.
        {"--set", "Oversmp=2X", "--set", "1Mode3=Bandpass", "--set", "1Gain3=6", "--set", "1BW3=0.5", "--set",
         "1Mode1=Hi-pass 24", "--set", "1Freq1=80"},
        // Mid and side in groups 1 and 2, each with typed-in bands.
        {"--program", "5", "--set", "2Mode2=Peaking Plain", "--set", "2Gain2=4", "--set", "1Mode3=Peaking 8",
         "--set", "1Gain3=-3"},
    };
    for (const auto& setting : settings) {
        SCOPED_TRACE(setting[1]);
        std::vector<std::string> first{"render", "--demo", path("a.wav"), "--state-out", path("a.state")};
        first.insert(first.end(), setting.begin(), setting.end());
        const auto a = host(first);
        ASSERT_EQ(a.status, 0) << a.err;
        const auto b = host({"render", "--demo", path("b.wav"), "--state-in", path("a.state"), "--state-out",
                             path("b.state")});
        ASSERT_EQ(b.status, 0) << b.err;
        ASSERT_FALSE(fileBytes(path("a.state")).empty());
        EXPECT_EQ(fileBytes(path("b.state")), fileBytes(path("a.state")));
        EXPECT_EQ(readLeft(path("b.wav")), readLeft(path("a.wav")));
        EXPECT_EQ(fileBytes(path("b.wav")), fileBytes(path("a.wav")));
    }
}

// The impulse response of the low-pass biquad of the textbook formulas with the bandwidth in
// octaves (no bilinear correction): frequency f, width bw octaves, at kRate; n samples of an
// impulse of the given height, in long double.
std::vector<double> lowPassImpulse(double f, double bw, double height, size_t n) {
    const long double w0 = 2.0L * 3.141592653589793238462643383279L * f / kRate;
    const long double s = std::sin(w0), c = std::cos(w0);
    const long double alpha = s * std::sinh(0.34657359027997265470861606072909L * bw);
    const long double a0 = 1.0L + alpha;
    const long double b0 = (1.0L - c) / 2.0L / a0, b1 = (1.0L - c) / a0, b2 = b0;
    const long double a1 = -2.0L * c / a0, a2 = (1.0L - alpha) / a0;
    std::vector<double> y(n);
    long double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t i = 0; i < n; ++i) {
        const long double x = i == 0 ? height : 0.0L;
        const long double v = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = v;
        y[i] = double(v);
    }
    return y;
}

// The largest difference between a[i] and b[shift + i] over n samples.
double worstDifference(const std::vector<float>& a, const std::vector<float>& b, size_t shift, size_t n) {
    double worst = 0.0;
    for (size_t i = 0; i < n; ++i) worst = std::max(worst, std::fabs(double(a[i]) - double(b[shift + i])));
    return worst;
}

// A band of a static type set by a restored state or by the host's first values is in the output
// from the first sample: an impulse at sample 0 comes out as the settled filter's response, the
// same as one a tenth of a second later. Each type is tried both ways; the low-pass also against
// its biquad worked out from the formulas (1 kHz, the default 2.5 octaves: -5.8 dB at 1 kHz).
TEST_F(HostRenderTest, ABandTypeSetBeforeTheFirstBlockIsHeardFromTheFirstSample) {
    constexpr uint32_t kLater = 4800; // 100 ms: long past any fade
    constexpr uint32_t kFrames = 2 * kLater;
    constexpr float kHeight = 0.5f;
    writeImpulse(path("first.wav"), kFrames, 0, kHeight);
    writeImpulse(path("later.wav"), kFrames, kLater, kHeight);
    const std::vector<std::vector<std::string>> types{
        {"--set", "1Mode1=Lo-pass 12", "--set", "1Freq1=1000"},
        {"--set", "1Mode1=Hi-pass 24", "--set", "1Freq1=500", "--set", "1BW1=1"},
        {"--set", "1Mode1=Peaking Plain", "--set", "1Freq1=2000", "--set", "1Gain1=9", "--set", "1BW1=0.5"},
        {"--set", "1Mode1=Notch 4", "--set", "1Freq1=700"},
        {"--set", "1Mode1=Peaking 8", "--set", "1Freq1=400", "--set", "1Gain1=-6", "--set", "1BW1=0.3"},
        {"--set", "1Mode1=Bandpass", "--set", "1Freq1=3000", "--set", "1Gain1=6", "--set", "1BW1=1"},
        {"--set", "1Mode1=Lo-pass 6", "--set", "1Freq1=300"},
    };
    for (const auto& type : types) {
        SCOPED_TRACE(type[1]);
        // The host's first values, saved as the session's state.
        std::vector<std::string> set{"render",     path("first.wav"), path("set.wav"),   "--set",
                                     "Oversmp=1X", "--state-out",     path("band.state")};
        set.insert(set.end(), type.begin(), type.end());
        const auto a = host(set);
        ASSERT_EQ(a.status, 0) << a.err;
        const auto b =
            host({"render", path("first.wav"), path("restored.wav"), "--state-in", path("band.state")});
        ASSERT_EQ(b.status, 0) << b.err;
        const auto c =
            host({"render", path("later.wav"), path("settled.wav"), "--state-in", path("band.state")});
        ASSERT_EQ(c.status, 0) << c.err;
        const std::vector<float> settled = readLeft(path("settled.wav"));
        ASSERT_EQ(settled.size(), size_t(kFrames));
        double peak = 0.0;
        for (float v : settled) peak = std::max(peak, double(std::fabs(v)));
        ASSERT_GT(peak, 0.01);
        // Other block boundaries and the output's float rounding only.
        for (const char* name : {"set.wav", "restored.wav"}) {
            SCOPED_TRACE(name);
            const std::vector<float> out = readLeft(path(name));
            ASSERT_EQ(out.size(), size_t(kFrames));
            EXPECT_LT(worstDifference(out, settled, kLater, kLater), 1e-6 * peak);
        }
        if (type[1] != "1Mode1=Lo-pass 12") continue;
        const std::vector<double> golden = lowPassImpulse(1000.0, 2.5, kHeight, kLater);
        for (const char* name : {"set.wav", "restored.wav", "settled.wav"}) {
            SCOPED_TRACE(name);
            const std::vector<float> out = readLeft(path(name));
            const size_t at = std::string(name) == "settled.wav" ? kLater : 0;
            double worst = 0.0;
            for (size_t i = 0; i < kLater; ++i) worst = std::max(worst, std::fabs(out[at + i] - golden[i]));
            EXPECT_LT(worst, 1e-7);
        }
    }
}

TEST_F(HostRenderTest, BadInputIsNamedAndLeavesOutAlone) {
    writeSine(path("in.wav"), 1000.0, 0.1, 0.1);
    {
        std::ofstream bad(path("bad.state"), std::ios::binary);
        bad << "not a state at all";
    }
    std::filesystem::resize_file(path("bad.state"), (size_t(4) << 20) + 1);
    std::filesystem::copy_file(path("bad.state"), path("big.state"));
    std::filesystem::resize_file(path("bad.state"), 18);
    // A stereo file of 4,800 frames cut to 2,397 whole frames and half of the next.
    writeSine(path("cut.wav"), 1000.0, 0.1, 0.1);
    std::filesystem::resize_file(path("cut.wav"), 44 + 2397 * 8 + 4);
    writeSine(path("nine.wav"), 1000.0, 0.1, 0.01, 9);
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"render", path("missing.wav"), path("out.wav")}, "cannot read"},
        {{"render", path("in.wav"), path("out.wav"), "--set", "NoSuchParam=1"},
         "unknown parameter \"NoSuchParam\""},
        {{"render", path("in.wav"), path("out.wav"), "--set", "1Mode1=banana"},
         "\"banana\" is not a value of 1Mode1"},
        {{"render", path("in.wav"), path("out.wav"), "--automate", "1Freq1=0.1:loud"},
         "\"loud\" is not a value"},
        {{"render", path("in.wav"), path("out.wav"), "--automate", "1Freq1=abc"}, "is not TIME:TEXT"},
        {{"render", path("in.wav"), path("out.wav"), "--state-in", path("bad.state")}, "is damaged"},
        {{"render", path("in.wav"), path("out.wav"), "--preset", path("absent.cpf")},
         "cannot read the preset"},
        {{"render", path("in.wav"), path("out.wav"), "--program", "two"}, "\"two\" is not a program number"},
        {{"render", path("in.wav"), path("out.wav"), "--program", "3x"}, "\"3x\" is not a program number"},
        {{"render", path("in.wav"), path("out.wav"), "--program", ""}, "\"\" is not a program number"},
        {{"render", path("in.wav"), path("out.wav"), "--program", "-1"}, "has no factory program -1"},
        {{"render", path("in.wav"), path("out.wav"), "--program", "999"}, "has no factory program 999"},
        {{"render", path("in.wav"), path("out.wav"), "--program", "99999999999"}, "is not a program number"},
        // A preset or state that is no file, a device without end, or far too large to be one.
        {{"render", path("in.wav"), path("out.wav"), "--preset", m_folder.path()},
         "cannot read the preset " + m_folder.path() + ": it is a folder"},
        {{"render", path("in.wav"), path("out.wav"), "--state-in", "/dev/zero"},
         "cannot read the state file /dev/zero: it is not a regular file"},
        {{"render", path("in.wav"), path("out.wav"), "--state-in", path("big.state")},
         "cannot read the state file " + path("big.state") + ": it is larger than 4 MB"},
        // A time that is empty or not finite is no time.
        {{"render", path("in.wav"), path("out.wav"), "--automate", "1Freq1=:1000"},
         "automation point \":1000\" of 1Freq1: the time \"\" is not a finite number of seconds"},
        {{"render", path("in.wav"), path("out.wav"), "--automate", "1Freq1=0.1:500,inf:1000"},
         "the time \"inf\" is not a finite number of seconds"},
        {{"render", path("in.wav"), path("out.wav"), "--automate", "1Freq1=-inf:1000"}, "is not TIME:TEXT"},
        {{"render", path("cut.wav"), path("out.wav")},
         path("cut.wav") + " is cut short: 4800 frames declared, 2397 present"},
        {{"render", path("nine.wav"), path("out.wav")}, "has 9 channels; 1 to 8 are rendered"},
    };
    for (const auto& c : cases) {
        {
            std::ofstream keep(path("out.wav"), std::ios::binary | std::ios::trunc);
            keep << "keep";
        }
        // Nothing of a failed render is written: neither OUT nor the state file.
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--state-out", path("failed.state")});
        const auto r = host(args);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(fileBytes(path("out.wav")), "keep") << c.message;
        EXPECT_FALSE(std::filesystem::exists(path("failed.state"))) << c.message;
    }
    // OUT that cannot be written fails the render after it ran: no state file either.
    const auto unwritable =
        host({"render", path("in.wav"), path("no/folder/out.wav"), "--state-out", path("failed.state")});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.err.find("cannot write " + path("no/folder/out.wav")), std::string::npos)
        << unwritable.err;
    EXPECT_FALSE(std::filesystem::exists(path("failed.state")));
    EXPECT_EQ(host({"render", "--demo"}).status, 2);
    EXPECT_EQ(host({"render", "--demo", path("o.wav"), "--block", "0"}).status, 2);
}

// A finite time past the input's end is simply never reached, however large: the band stays off.
TEST_F(HostRenderTest, AutomationPastTheEndIsNeverApplied) {
    writeSine(path("in.wav"), 1000.0, 0.1, 0.5);
    const auto r = host({"render", path("in.wav"), path("out.wav"), "--set", "1Freq1=1000", "--set",
                         "1Gain1=12", "--set", "1Dyn1=0", "--automate", "1Mode1=0.6:Peaking,1e15:Peaking",
                         "--automate", "1Mode1=1e300:Peaking"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<float> out = readLeft(path("out.wav"));
    ASSERT_EQ(out.size(), size_t(kRate / 2));
    EXPECT_NEAR(rmsDb(out, 0.1, 0.5, 0.1 / std::sqrt(2.0)), 0.0, 0.01);
}

// Files of every channel count the plug-in has a layout for render through that layout. The
// product's routing puts all of a surround track's channels in group 1, so one +12 dB peaking
// band at the tone lifts every channel by 12 dB.
TEST_F(HostRenderTest, SurroundFilesRenderWithGroupOneOverEveryChannel) {
    for (const uint16_t channels : {1, 6, 8}) {
        SCOPED_TRACE(channels);
        writeSine(path("in.wav"), 1000.0, 0.1, 0.5, channels);
        const auto r = host({"render", path("in.wav"), path("out.wav"), "--set", "1Mode1=Peaking", "--set",
                             "1Freq1=1000", "--set", "1Gain1=12", "--set", "1Dyn1=0"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("of " + std::to_string(channels) + " channel(s)"), std::string::npos) << r.out;
        const std::vector<std::vector<float>> out = readChannels(path("out.wav"));
        ASSERT_EQ(out.size(), size_t(channels));
        for (uint16_t c = 0; c < channels; ++c) {
            ASSERT_EQ(out[c].size(), size_t(kRate / 2));
            const double reference = 0.1 / (channels > 2 ? 1 + c : 1) / std::sqrt(2.0);
            EXPECT_NEAR(rmsDb(out[c], 0.25, 0.5, reference), 12.0, 0.05) << "channel " << c;
        }
    }
    // The usage names the layout of each count.
    const auto usage = host({"render"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_NE(usage.err.find("6: 5.1 (L C R Ls Rs LFE)"), std::string::npos) << usage.err;
    EXPECT_NE(usage.err.find("8: 7.1 (L C R Lss Rss Lsr Rsr LFE)"), std::string::npos);
}

// A state saved before the routing followed the host (every host channel routed straight through,
// "1" to "16", no group names; saved with band 1 of group 1 at -6 dB and of group 2 at +6 dB, both
// peaking at 1 kHz) restores as it was saved: on stereo both channels are in group 1, and on 5.1
// the stored grouping (pairs in groups 1, 2 and 3) is kept rather than replaced by the layout's.
TEST_F(HostRenderTest, AStateOfTheEarlierRoutingRestoresAsSaved) {
    const std::string state = HALMIRA_TEST_DATA "/states/routing-1-to-16-two-groups.state";
    const struct {
        uint16_t channels;
        std::vector<double> gains;
    } cases[] = {{2, {-6, -6}}, {6, {-6, -6, 6, 6, 0, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channels);
        writeSine(path("in.wav"), 1000.0, 0.1, 0.5, c.channels);
        const auto r = host({"render", path("in.wav"), path("out.wav"), "--state-in", state});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::vector<float>> out = readChannels(path("out.wav"));
        ASSERT_EQ(out.size(), size_t(c.channels));
        for (uint16_t ch = 0; ch < c.channels; ++ch) {
            const double reference = 0.1 / (c.channels > 2 ? 1 + ch : 1) / std::sqrt(2.0);
            EXPECT_NEAR(rmsDb(out[ch], 0.25, 0.5, reference), c.gains[ch], 0.05) << "channel " << ch;
        }
    }
}

// An extensible 5.1 file names its speakers L R C LFE Ls Rs (side or rear) in its mask, while the
// plug-in's 5.1 is L C R Ls Rs LFE: each channel reaches the plug-in position of its speaker and
// comes back in its own place under the same mask. The state's grouping (plug-in pairs in groups
// 1, 2, 3 with band 1 at -6, +6 and 0 dB) shows where each channel was: L and C in group 1, R and
// Ls in group 2, Rs and LFE in group 3. A 5.1 file without a mask keeps file order.
TEST_F(HostRenderTest, ExtensibleSurroundFilesAreRenderedSpeakerBySpeaker) {
    const std::string state = HALMIRA_TEST_DATA "/states/routing-1-to-16-two-groups.state";
    const struct {
        uint32_t mask;
        std::vector<double> gains; // per file channel
    } cases[] = {
        {0x3F, {-6, 6, -6, 0, 6, 0}},  // L R C LFE Lrear Rrear
        {0x60F, {-6, 6, -6, 0, 6, 0}}, // L R C LFE Lside Rside
        {0, {-6, -6, 6, 6, 0, 0}},     // no speakers named: file order
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mask 0x" << std::hex << c.mask);
        writeSine(path("in.wav"), 1000.0, 0.1, 0.5, 6, c.mask);
        const auto r = host({"render", path("in.wav"), path("out.wav"), "--state-in", state});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::vector<float>> out = readChannels(path("out.wav"));
        ASSERT_EQ(out.size(), 6u);
        for (uint16_t ch = 0; ch < 6; ++ch) {
            // The input's own amplitude of the channel: 0.1 / (1 + ch).
            const double reference = 0.1 / (1 + ch) / std::sqrt(2.0);
            EXPECT_NEAR(rmsDb(out[ch], 0.25, 0.5, reference), c.gains[ch], 0.05) << "channel " << ch;
        }
        const kel::test::CFloatWave written = kel::test::readFloatWave(path("out.wav"));
        EXPECT_EQ(written.format, c.mask ? 0xFFFE : 3);
        EXPECT_EQ(written.mask, c.mask);
    }
}

// A host selecting factory program N renders exactly as the same preset restored from the preset
// file the factory-bank command writes for it; program 0 holds every default.
TEST_F(HostRenderTest, FactoryProgramsRenderAsTheirPresetFiles) {
    const std::string presets = m_folder.path() + "/presets";
    const auto bank = kel::test::writePresetFiles(HALMIRA_FACTORY_PRESETS, presets);
    ASSERT_EQ(bank.status, 0) << bank.err;
    const auto render = [this](const std::vector<std::string>& extra, const char* out) {
        std::vector<std::string> args{"render", "--demo", path(out), "--block", "300"};
        args.insert(args.end(), extra.begin(), extra.end());
        const auto r = host(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return readLeft(path(out));
    };
    const std::vector<float> plain = render({}, "plain.wav");
    ASSERT_EQ(plain.size(), size_t(6 * kRate));
    EXPECT_EQ(render({"--program", "0"}, "p0.wav"), plain);
    // "Vocal Presence" (static bands), "De-esser" (a dynamic band) and "Mastering Air" (2X).
    for (const char* n : {"1", "2", "4"}) {
        const std::string file = presets + "/0" + n + ".cpf";
        const std::vector<float> program = render({"--program", n}, "p.wav");
        const std::vector<float> preset = render({"--preset", file}, "f.wav");
        ASSERT_EQ(program.size(), plain.size()) << n;
        EXPECT_EQ(program, preset) << "program " << n;
        EXPECT_NE(program, plain) << "program " << n << " changed nothing";
    }
    // A preset restored after the program has the last word.
    EXPECT_EQ(render({"--program", "1", "--preset", presets + "/00.cpf"}, "p.wav"), plain);
}

// Every module of the graph finds its parameters at every oversampling factor: the library's log
// names no missing slot and drops no line.
TEST_F(HostRenderTest, TheDemoAtEveryFactorLogsNoMissingParameter) {
    kel::test::CEnvironment env;
    for (const char* factor : {"1X", "2X", "4X", "8X"}) {
        SCOPED_TRACE(factor);
        const std::string logFile = path("render.log");
        std::remove(logFile.c_str());
        env.set("HALMIRA_LOG_FILE", logFile);
        const auto r =
            host({"render", "--demo", path("demo.wav"), "--set", std::string("Oversmp=") + factor});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string log = fileBytes(logFile);
        EXPECT_NE(log.find("CAudioWrapper init time"), std::string::npos) << log;
        EXPECT_EQ(log.find("regModuleParam error"), std::string::npos) << log;
        EXPECT_EQ(log.find("Audio log lines dropped"), std::string::npos) << log;
    }
}

// Kept off 512-bit registers (as on a processor without AVX-512), the library renders the same
// audio to the bit: a dynamic band at 8X, through the band bank and the FFT. A width it does not
// know is named in the log and changes nothing.
TEST_F(HostRenderTest, WithoutWideRegistersTheAudioIsTheSameToTheBit) {
    kel::test::CEnvironment env;
    const auto render = [this](const char* out) {
        const auto r =
            host({"render", "--demo", path(out), "--offline", "--program", "2", "--set", "Oversmp=8X"});
        EXPECT_EQ(r.status, 0) << r.err;
        return readChannels(path(out));
    };
    const auto wide = render("wide.wav");
    ASSERT_EQ(wide.size(), size_t(2));
    ASSERT_EQ(wide[0].size(), size_t(6 * kRate));
    env.set("HALMIRA_VECTOR_WIDTH", "256");
    EXPECT_EQ(render("narrow.wav"), wide);
    const std::string logFile = path("render.log");
    env.set("HALMIRA_LOG_FILE", logFile);
    env.set("HALMIRA_VECTOR_WIDTH", "384");
    EXPECT_EQ(render("unknown.wav"), wide);
    EXPECT_NE(fileBytes(logFile).find("HALMIRA_VECTOR_WIDTH '384' is not used"), std::string::npos);
}

TEST_F(HostRenderTest, TheDemoRendersWithoutFiles) {
    const auto r = host({"render", "--demo", path("demo.wav"), "--offline", "--block", "1000"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readLeft(path("demo.wav")).size(), size_t(6 * kRate));
    EXPECT_NE(r.out.find("(offline)"), std::string::npos);
}

// A FLAC input is the same audio as the WAVE file of the same codes: the renders match bit for
// bit. A damaged FLAC input is refused like a damaged WAVE file, and OUT is not written.
TEST_F(HostRenderTest, FlacInputRendersAsTheSameAudioInWave) {
    const uint32_t frames = kRate / 2;
    std::vector<int32_t> codes(size_t(frames) * 2);
    uint32_t seed = 1;
    for (uint32_t i = 0; i < frames; ++i) {
        seed = seed * 1664525u + 1013904223u;
        codes[2 * i] = int32_t(std::lround(12000.0 * std::sin(2.0 * M_PI * 440.0 * i / kRate)));
        codes[2 * i + 1] = int32_t(seed >> 20) - 2048;
    }
    ASSERT_TRUE(kel::test::writeFlacFile(path("in.flac"), codes, 2, 16, kRate));
    {
        std::ofstream out(path("in.wav"), std::ios::binary);
        const auto u32 = [&out](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        const auto u16 = [&out](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        out.write("RIFF", 4);
        u32(4 + 8 + 16 + 8 + frames * 4);
        out.write("WAVEfmt ", 8);
        u32(16);
        u16(1);
        u16(2);
        u32(kRate);
        u32(kRate * 4);
        u16(4);
        u16(16);
        out.write("data", 4);
        u32(frames * 4);
        for (int32_t c : codes) u16(uint16_t(int16_t(c)));
    }
    const std::vector<std::string> settings = {"--set",      "1Mode1=Peaking", "--set",
                                               "1Freq1=440", "--set",          "1Gain1=9"};
    auto args = [&](const char* in, const char* out) {
        std::vector<std::string> a = {"render", path(in), path(out)};
        a.insert(a.end(), settings.begin(), settings.end());
        return a;
    };
    const auto fromWave = host(args("in.wav", "wave.wav"));
    ASSERT_EQ(fromWave.status, 0) << fromWave.err;
    const auto fromFlac = host(args("in.flac", "flac.wav"));
    ASSERT_EQ(fromFlac.status, 0) << fromFlac.err;
    const std::string a = fileBytes(path("wave.wav")), b = fileBytes(path("flac.wav"));
    ASSERT_GT(a.size(), size_t(frames) * 8);
    EXPECT_TRUE(a == b);

    std::string damaged = fileBytes(path("in.flac"));
    damaged.resize(damaged.size() / 2);
    std::ofstream(path("cut.FLAC"), std::ios::binary) << damaged;
    const auto cut = host(args("cut.FLAC", "cut.wav"));
    EXPECT_EQ(cut.status, 1);
    EXPECT_NE(cut.err.find("FLAC stream decoding error"), std::string::npos) << cut.err;
    EXPECT_FALSE(std::filesystem::exists(path("cut.wav")));
}

} // namespace

} // namespace hostrendertest
