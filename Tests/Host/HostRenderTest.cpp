// halmira-host describe and render end to end: the built plug-in library loaded by the harness,
// its description and host parameters, audio rendered through host automation and compared with
// what a peaking band does at its centre frequency, state files, and refusals of bad input that
// leave OUT alone.
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using kel::test::runProgram;

constexpr int kRate = 48000;

// A stereo 32-bit float WAVE file of a sine, both channels alike.
void writeSine(const std::string& path, double frequency, double amplitude, double seconds) {
    const uint32_t frames = uint32_t(seconds * kRate);
    std::vector<float> samples(size_t(frames) * 2);
    for (uint32_t i = 0; i < frames; ++i)
        samples[2 * i] = samples[2 * i + 1] = float(amplitude * std::sin(2.0 * M_PI * frequency * i / kRate));
    const uint32_t dataBytes = frames * 8;
    std::ofstream out(path, std::ios::binary);
    const auto u32 = [&out](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&out](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(4 + 8 + 16 + 8 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(3); // IEEE float
    u16(2);
    u32(kRate);
    u32(kRate * 8);
    u16(8);
    u16(32);
    out.write("data", 4);
    u32(dataBytes);
    out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(dataBytes));
}

// The left channel of a 32-bit float WAVE file, found by walking its chunks.
std::vector<float> readLeft(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<float> left;
    uint16_t channels = 0;
    for (size_t pos = 12; pos + 8 <= b.size();) {
        uint32_t size = 0;
        std::memcpy(&size, &b[pos + 4], 4);
        if (std::memcmp(&b[pos], "fmt ", 4) == 0) std::memcpy(&channels, &b[pos + 10], 2);
        if (std::memcmp(&b[pos], "data", 4) == 0 && channels > 0) {
            for (size_t i = 0; i + 4 * channels <= size && pos + 8 + i + 4 <= b.size(); i += 4 * channels) {
                float v = 0.0f;
                std::memcpy(&v, &b[pos + 8 + i], 4);
                left.push_back(v);
            }
        }
        pos += 8 + size + (size & 1);
    }
    return left;
}

double rmsDb(const std::vector<float>& x, double from, double to, double reference) {
    double sum = 0.0;
    const size_t a = size_t(from * kRate), b = size_t(to * kRate);
    for (size_t i = a; i < b && i < x.size(); ++i) sum += double(x[i]) * x[i];
    return 20.0 * std::log10(std::sqrt(sum / double(b - a)) / reference);
}

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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

// Save, restore, save: the same bytes, and the same audio from the restored state, for typed-in
// values (which the float host parameters cannot carry exactly) and for factory programs.
TEST_F(HostRenderTest, ARestoredStateSavesTheSameBytesAndRendersTheSame) {
    const std::vector<std::vector<std::string>> settings{
        {"--set", "1Mode1=Peaking", "--set", "1Freq1=125", "--set", "1BW1=2.5", "--set", "1Gain1=6"},
        {"--program", "2"},
        {"--program", "4"},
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

TEST_F(HostRenderTest, BadInputIsNamedAndLeavesOutAlone) {
    writeSine(path("in.wav"), 1000.0, 0.1, 0.1);
    {
        std::ofstream bad(path("bad.state"), std::ios::binary);
        bad << "not a state at all";
    }
    const struct {
        std::vector<std::string> args;
        const char* message;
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
    };
    for (const auto& c : cases) {
        {
            std::ofstream keep(path("out.wav"), std::ios::binary | std::ios::trunc);
            keep << "keep";
        }
        const auto r = host(c.args);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(fileBytes(path("out.wav")), "keep") << c.message;
    }
    EXPECT_EQ(host({"render", "--demo"}).status, 2);
    EXPECT_EQ(host({"render", "--demo", path("o.wav"), "--block", "0"}).status, 2);
}

// A host selecting factory program N renders exactly as the same preset restored from the preset
// file the factory-bank command writes for it; program 0 holds every default.
TEST_F(HostRenderTest, FactoryProgramsRenderAsTheirPresetFiles) {
    const std::string presets = m_folder.path() + "/presets";
    std::filesystem::create_directories(presets);
    const auto bank = runProgram(HALMIRA_TOOL_PATH, {"factory-bank", HALMIRA_RESOURCE_DIR "/SharedData.kdef",
                                                     HALMIRA_RESOURCE_DIR "/dynmode-presets.alst",
                                                     HALMIRA_FACTORY_PRESETS, path("bank.cbf"), presets});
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

TEST_F(HostRenderTest, TheDemoRendersWithoutFiles) {
    const auto r = host({"render", "--demo", path("demo.wav"), "--offline", "--block", "1000"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readLeft(path("demo.wav")).size(), size_t(6 * kRate));
    EXPECT_NE(r.out.find("(offline)"), std::string::npos);
}

} // namespace
