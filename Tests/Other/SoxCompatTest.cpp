// Files written by sox, read back: every sample must equal what sox itself reports for the file
// (its raw 64-bit float output). sox is a test dependency (scripts/setup installs it); without it
// these tests are skipped. RF64, which this sox cannot write, is made from sox's WAVE file by
// rewriting its header around the same sample bytes.
#include "Other/CWaveFile.h"
#include "SoundTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace soxcompattest {

using namespace kel;
using namespace soundtest;

namespace {

bool haveSox() {
    return std::system("sox --version >/dev/null 2>&1") == 0;
}

bool run(const std::string& command) {
    return std::system((command + " 2>/dev/null").c_str()) == 0;
}

// What sox reports: interleaved doubles of every frame.
std::vector<double> soxSamples(const std::string& file, const std::string& raw) {
    std::vector<double> out;
    if (!run("sox -V1 '" + file + "' -t f64 '" + raw + "'")) return out;
    const Bytes b = readFile(raw);
    out.resize(b.size() / 8);
    std::memcpy(out.data(), b.data(), out.size() * 8);
    return out;
}

// Every frame our reader delivers, interleaved, read in requests of an odd size.
std::vector<double> ourSamples(CWaveFile& f) {
    std::vector<double> out;
    const int32_t request = 5003;
    std::vector<std::vector<double>> buffers(size_t(f.channelCount), std::vector<double>(request));
    std::vector<double*> pointers;
    for (auto& b : buffers) pointers.push_back(b.data());
    for (;;) {
        int32_t delivered = 0;
        CError* error = f.readFrames(pointers.data(), request, delivered);
        if (error) {
            ADD_FAILURE() << takeMessage(error);
            break;
        }
        if (delivered < 0) break;
        for (int32_t i = 0; i < delivered; ++i)
            for (auto& b : buffers) out.push_back(b[size_t(i)]);
    }
    return out;
}

struct SoxCase {
    const char* name;
    const char* options; // sox output options
    const char* extension;
    int channels;
    bool isFloat; // sox reads floats through 32-bit integers: compare within its precision
    const char* container;
};

class SoxFiles : public ::testing::TestWithParam<SoxCase> {
protected:
    void SetUp() override {
        if (!haveSox()) GTEST_SKIP() << "sox is not installed";
    }
    TempFolder m_folder;
};

void PrintTo(const SoxCase& c, std::ostream* os) {
    *os << c.name;
}

const char* synthFor(int channels) {
    switch (channels) {
    case 1:
        return "synth 1.1 sine 440 vol 0.9";
    case 2:
        return "synth 1.1 sine 440 square 300 vol 0.9";
    default:
        return "synth 1.1 sine 440 square 300 sawtooth 200 triangle 100 sine 3000 pinknoise vol 0.9";
    }
}

void compareWithSox(CWaveFile& f, const std::vector<double>& expected, bool isFloat) {
    const std::vector<double> got = ourSamples(f);
    ASSERT_EQ(got.size(), expected.size());
    ASSERT_GT(got.size(), 40000u);
    const double tolerance = isFloat ? std::ldexp(1.0, -30) : 0.0;
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_LE(std::abs(got[i] - expected[i]), tolerance) << "sample " << i;
}

TEST_P(SoxFiles, ReadsTheSamplesSoxReports) {
    const SoxCase& c = GetParam();
    const std::string file = m_folder.file(std::string("in.") + c.extension);
    ASSERT_TRUE(run(std::string("sox -V1 -n -r 48000 -c ") + std::to_string(c.channels) + " " + c.options +
                    " '" + file + "' " + synthFor(c.channels)));
    const std::vector<double> expected = soxSamples(file, m_folder.file("out.f64"));
    ASSERT_FALSE(expected.empty());

    CWaveFile f;
    ASSERT_EQ(takeMessage(f.open(CString(file.c_str()))), "");
    EXPECT_EQ(f.channelCount, c.channels);
    EXPECT_EQ(f.sampleRate, 48000.0);
    EXPECT_EQ(f.isFloat, c.isFloat);
    if (std::string(c.container) == "w64") {
        EXPECT_TRUE(f.isWave64);
    }
    if (std::string(c.container) == "aiff") {
        EXPECT_FALSE(f.isLittleEndian);
    }
    compareWithSox(f, expected, c.isFloat);
}

INSTANTIATE_TEST_SUITE_P(
    Sox, SoxFiles,
    ::testing::Values(SoxCase{"Wav8", "-b 8 -e unsigned-integer", "wav", 2, false, "wav"},
                      SoxCase{"Wav16", "-b 16 -e signed-integer", "wav", 2, false, "wav"},
                      SoxCase{"Wav24", "-b 24 -e signed-integer", "wav", 2, false, "wav"},
                      SoxCase{"Wav32", "-b 32 -e signed-integer", "wav", 2, false, "wav"},
                      SoxCase{"WavFloat32", "-b 32 -e floating-point", "wav", 2, true, "wav"},
                      SoxCase{"WavFloat64", "-b 64 -e floating-point", "wav", 1, true, "wav"},
                      SoxCase{"Wav16SixChannels", "-b 16 -e signed-integer", "wav", 6, false, "wav"},
                      SoxCase{"Wave64x16", "-b 16 -e signed-integer", "w64", 2, false, "w64"},
                      SoxCase{"Wave64x24", "-b 24 -e signed-integer", "w64", 2, false, "w64"},
                      SoxCase{"Aiff8", "-b 8 -e signed-integer", "aiff", 1, false, "aiff"},
                      SoxCase{"Aiff16", "-b 16 -e signed-integer", "aiff", 2, false, "aiff"},
                      SoxCase{"Aiff24", "-b 24 -e signed-integer", "aiff", 2, false, "aiff"},
                      SoxCase{"Aiff32", "-b 32 -e signed-integer", "aiff", 1, false, "aiff"},
                      SoxCase{"Aifc16", "-b 16 -e signed-integer", "aifc", 2, false, "aiff"},
                      SoxCase{"AifcFloat32", "-b 32 -e floating-point", "aifc", 2, true, "aiff"},
                      SoxCase{"AifcFloat64", "-b 64 -e floating-point", "aifc", 1, true, "aiff"}),
    [](const ::testing::TestParamInfo<SoxCase>& info) { return std::string(info.param.name); });

// This sox reads its own float Wave64 files with a different scale than the values it stored,
// so a float Wave64 file is checked against the same signal in a float WAVE file instead: the two
// must read alike, bit for bit, and the WAVE file as sox reports it.
TEST(SoxWave64Float, ReadsLikeTheSameSignalInAWaveFile) {
    if (!haveSox()) GTEST_SKIP() << "sox is not installed";
    TempFolder folder;
    const std::string wav = folder.file("in.wav");
    const std::string w64 = folder.file("in.w64");
    ASSERT_TRUE(
        run("sox -V1 -n -r 48000 -c 2 -b 32 -e floating-point '" + wav + "' " + std::string(synthFor(2))));
    ASSERT_TRUE(run("sox -V1 '" + wav + "' '" + w64 + "'"));
    const std::vector<double> expected = soxSamples(wav, folder.file("out.f64"));
    CWaveFile a, b;
    ASSERT_EQ(takeMessage(a.open(CString(wav.c_str()))), "");
    ASSERT_EQ(takeMessage(b.open(CString(w64.c_str()))), "");
    EXPECT_TRUE(b.isWave64);
    EXPECT_TRUE(b.isFloat);
    const std::vector<double> fromWav = ourSamples(a);
    EXPECT_EQ(ourSamples(b), fromWav);
    ASSERT_EQ(fromWav.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_LE(std::abs(fromWav[i] - expected[i]), std::ldexp(1.0, -30));
}

// RF64 around the sample bytes of a sox WAVE file: "ds64" first, sizes marked 0xFFFFFFFF.
TEST(SoxRf64, ReadsTheSamplesSoxReportsForTheSameData) {
    if (!haveSox()) GTEST_SKIP() << "sox is not installed";
    TempFolder folder;
    const std::string wav = folder.file("in.wav");
    ASSERT_TRUE(run("sox -V1 -n -r 48000 -c 2 -b 24 '" + wav + "' " + std::string(synthFor(2))));
    const std::vector<double> expected = soxSamples(wav, folder.file("out.f64"));
    const Bytes b = readFile(wav);
    // Take sox's format and data chunks as they are.
    Bytes fmt, data;
    for (size_t at = 12; at + 8 <= b.size();) {
        const uint32_t size = le32At(b, at + 4);
        const Bytes whole(b.begin() + long(at), b.begin() + long(at + 8 + size + (size & 1)));
        if (codeAt(b, at) == "fmt ") fmt = whole;
        if (codeAt(b, at) == "data") data = Bytes(whole.begin() + 8, whole.begin() + 8 + size);
        at += 8 + size + (size & 1);
    }
    ASSERT_FALSE(fmt.empty());
    ASSERT_FALSE(data.empty());
    const Bytes body = concat({ds64(0, data.size(), data.size() / 6), fmt, chunk("data", data, 0xFFFFFFFF)});
    Bytes file = riff(body, "RF64", 0xFFFFFFFF);
    const uint64_t riffSize = file.size() - 8;
    for (int i = 0; i < 8; ++i) file[20 + i] = uint8_t(riffSize >> (8 * i));
    const std::string rf64 = folder.file("in.rf64");
    ASSERT_TRUE(writeFile(rf64, file));

    CWaveFile f;
    ASSERT_EQ(takeMessage(f.open(CString(rf64.c_str()))), "");
    EXPECT_TRUE(f.isRF64);
    EXPECT_TRUE(f.hasDs64);
    compareWithSox(f, expected, false);
}

// Our files as sox reads them: the writer's output, of each format, agrees with sox's report.
TEST(SoxReadsOurFiles, WriterOutputMatchesSox) {
    if (!haveSox()) GTEST_SKIP() << "sox is not installed";
    TempFolder folder;
    struct Format {
        int bits;
        bool isFloat;
        uint64_t mask;
    };
    for (const Format format :
         {Format{16, false, 0}, Format{24, false, 3}, Format{32, false, 0}, Format{32, true, 0}}) {
        SCOPED_TRACE(format.bits);
        const std::string path = folder.file("ours.wav");
        std::vector<std::vector<double>> input(2, std::vector<double>(30000));
        for (size_t i = 0; i < 30000; ++i) {
            input[0][i] = 0.8 * std::sin(double(i) * 0.01);
            input[1][i] = 0.5 * std::cos(double(i) * 0.003);
        }
        CWaveFile w;
        w.channelCount = 2;
        w.sampleRate = 44100;
        w.bitsReal = w.bitsPhysical = format.bits;
        w.isFloat = format.isFloat;
        w.blockAlign = 2 * format.bits / 8;
        w.channelMask = format.mask;
        ASSERT_EQ(takeMessage(w.create(CString(path.c_str()))), "");
        const double* channels[] = {input[0].data(), input[1].data()};
        ASSERT_EQ(takeMessage(w.writeFrames(channels, 30000)), "");
        ASSERT_EQ(takeMessage(w.finalize()), "");
        const std::vector<double> expected = soxSamples(path, folder.file("ours.f64"));
        CWaveFile r;
        ASSERT_EQ(takeMessage(r.open(CString(path.c_str()))), "");
        const std::vector<double> got = ourSamples(r);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_LE(std::abs(got[i] - expected[i]), format.isFloat ? std::ldexp(1.0, -30) : 0.0) << i;
    }
}

} // namespace

} // namespace soxcompattest
