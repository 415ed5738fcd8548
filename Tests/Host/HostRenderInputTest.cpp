// halmira-host render with inputs a user may be handed: every container the harness reads (WAVE,
// Wave64, RF64, AIFF, FLAC) cut short of what its header declares, or holding no frames, is
// refused the same way, naming the file, with OUT left as it was; a header's sample rate outside
// what the plug-in serves is refused naming the rate before anything is sized by it, while the
// rates at both ends of that range render; and non-finite input samples are reported, not hidden
// behind the peak. The files are written byte by byte from the formats' layouts.
#include "Support/FileBytes.h"
#include "Support/FlacFileWriter.h"
#include "Support/FloatWaveFile.h"
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace hostrenderinputtest {

namespace {

using Bytes = std::vector<uint8_t>;

void putLE(Bytes& b, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void putBE(Bytes& b, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}
void putText(Bytes& b, const char* four) {
    b.insert(b.end(), four, four + 4);
}

// 16-bit samples of a quiet 1 kHz tone, interleaved stereo; big-endian for AIFF.
Bytes toneSamples(uint32_t frames, bool bigEndian) {
    Bytes b;
    for (uint32_t i = 0; i < frames; ++i) {
        const int16_t v = int16_t(std::lround(3000.0 * std::sin(2.0 * M_PI * 1000.0 * i / 48000.0)));
        for (int c = 0; c < 2; ++c) (bigEndian ? putBE : putLE)(b, uint16_t(v), 2);
    }
    return b;
}

// A rate as an 80-bit IEEE 754 extended number: 1.f x 2^e with the integer bit explicit, the
// exponent biased by 16383. 44,100 gives 40 0E AC 44 00 ...
void putExtended(Bytes& b, double rate) {
    int e = 0;
    const double fraction = std::frexp(rate, &e); // rate = fraction x 2^e, 0.5 <= fraction < 1
    putBE(b, uint64_t(e - 1 + 16383), 2);
    putBE(b, uint64_t(std::ldexp(fraction, 64)), 8);
}

// A stereo 16-bit AIFF file whose "COMM" states statedFrames and whose "SSND" holds heldFrames.
Bytes aiff(uint32_t statedFrames, uint32_t heldFrames, double rate = 48000.0) {
    const Bytes samples = toneSamples(heldFrames, true);
    Bytes b;
    putText(b, "FORM");
    putBE(b, 4 + 8 + 18 + 8 + 8 + samples.size(), 4);
    putText(b, "AIFF");
    putText(b, "COMM");
    putBE(b, 18, 4);
    putBE(b, 2, 2);
    putBE(b, statedFrames, 4);
    putBE(b, 16, 2);
    putExtended(b, rate);
    putText(b, "SSND");
    putBE(b, 8 + samples.size(), 4);
    putBE(b, 0, 4); // offset
    putBE(b, 0, 4); // block size
    b.insert(b.end(), samples.begin(), samples.end());
    return b;
}

// The PCM "fmt " content of a stereo 16-bit file.
void putPcmFormat(Bytes& b, uint32_t rate) {
    putLE(b, 1, 2);
    putLE(b, 2, 2);
    putLE(b, rate, 4);
    putLE(b, uint64_t(rate) * 4 % (uint64_t(1) << 32), 4);
    putLE(b, 4, 2);
    putLE(b, 16, 2);
}

// A stereo 16-bit WAVE file of the given frames at rate.
Bytes wave(uint32_t frames, uint32_t rate = 48000) {
    const Bytes samples = toneSamples(frames, false);
    Bytes b;
    putText(b, "RIFF");
    putLE(b, 4 + 8 + 16 + 8 + samples.size(), 4);
    putText(b, "WAVE");
    putText(b, "fmt ");
    putLE(b, 16, 4);
    putPcmFormat(b, rate);
    putText(b, "data");
    putLE(b, samples.size(), 4);
    b.insert(b.end(), samples.begin(), samples.end());
    return b;
}

// The same as RF64: every size in "ds64", the 32-bit fields 0xFFFFFFFF.
Bytes rf64(uint32_t frames) {
    const Bytes samples = toneSamples(frames, false);
    Bytes b;
    putText(b, "RF64");
    putLE(b, 0xFFFFFFFFu, 4);
    putText(b, "WAVE");
    putText(b, "ds64");
    putLE(b, 28, 4);
    putLE(b, 4 + 36 + 24 + 8 + samples.size(), 8); // container size
    putLE(b, samples.size(), 8);                   // data size
    putLE(b, frames, 8);                           // sample count
    putLE(b, 0, 4);                                // no table
    putText(b, "fmt ");
    putLE(b, 16, 4);
    putPcmFormat(b, 48000);
    putText(b, "data");
    putLE(b, 0xFFFFFFFFu, 4);
    b.insert(b.end(), samples.begin(), samples.end());
    return b;
}

// The same as Wave64: GUID chunk identifiers ("riff" and the others followed by the format's
// fixed tails) and 64-bit sizes that count the 24-byte chunk headers.
Bytes wave64(uint32_t frames) {
    const uint8_t riffTail[12] = {0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
    const uint8_t tail[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
    const auto guid = [](Bytes& b, const char* four, const uint8_t* rest) {
        putText(b, four);
        b.insert(b.end(), rest, rest + 12);
    };
    const Bytes samples = toneSamples(frames, false);
    Bytes b;
    guid(b, "riff", riffTail);
    putLE(b, 24 + 16 + 24 + 16 + 24 + samples.size(), 8);
    guid(b, "wave", tail);
    guid(b, "fmt ", tail);
    putLE(b, 24 + 16, 8);
    putPcmFormat(b, 48000);
    guid(b, "data", tail);
    putLE(b, 24 + samples.size(), 8);
    b.insert(b.end(), samples.begin(), samples.end());
    return b;
}

class HostRenderInputTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return m_folder.file(name); }
    void write(const std::string& name, const Bytes& bytes) const {
        std::ofstream out(path(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Writes bytes cut to their first keep bytes.
    void writeCut(const std::string& name, const Bytes& bytes, size_t keep) const {
        write(name, Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(keep)));
    }
    kel::test::CToolResult render(const std::string& in) {
        return kel::test::runProgram(HALMIRA_HOST_PATH,
                                     {"render", path(in), path("out.wav"), "--state-out", path("out.state")});
    }
    // A render that must fail with message on standard error, leaving OUT and the state file
    // as they were.
    void expectRefused(const std::string& in, const std::string& message) {
        SCOPED_TRACE(in);
        {
            std::ofstream keep(path("out.wav"), std::ios::binary | std::ios::trunc);
            keep << "keep";
        }
        std::filesystem::remove(path("out.state"));
        const auto r = render(in);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        EXPECT_EQ(kel::test::readWholeFile(path("out.wav")), "keep");
        EXPECT_FALSE(std::filesystem::exists(path("out.state")));
    }

    kel::test::CTempFolder m_folder{"host-render-input"};
};

// Each container declares 4,800 frames (0.1 s) and holds 2,400, or holds none at all.
TEST_F(HostRenderInputTest, EveryFormatCutShortOrEmptyIsRefusedNamingTheFile) {
    const size_t halfData = 2400 * 4;
    const Bytes whole = wave(4800), whole64 = wave64(4800), wholeRf = rf64(4800);
    writeCut("cut.wav", whole, whole.size() - halfData);
    writeCut("cut.w64", whole64, whole64.size() - halfData);
    writeCut("cut.rf64", wholeRf, wholeRf.size() - halfData);
    // AIFF's "COMM" states the length apart from "SSND": 4.8 million frames over 4,800 held, and
    // 4,800 over none, each with chunk sizes that agree with the bytes present.
    write("overclaim.aiff", aiff(4800000, 4800));
    write("nodata.aiff", aiff(4800, 0));
    const Bytes wholeAiff = aiff(4800, 4800);
    writeCut("cut.aiff", wholeAiff, wholeAiff.size() - halfData);
    write("empty.aiff", aiff(0, 0));
    write("empty.wav", wave(0));
    std::vector<int32_t> codes(4800 * 2);
    for (size_t i = 0; i < codes.size(); ++i) codes[i] = int32_t((i * 7919) % 20000) - 10000;
    ASSERT_TRUE(kel::test::writeFlacFile(path("whole.flac"), codes, 2, 16, 48000, 1024));
    std::filesystem::copy_file(path("whole.flac"), path("cut.flac"));
    std::filesystem::resize_file(path("cut.flac"), std::filesystem::file_size(path("whole.flac")) / 2);
    ASSERT_TRUE(kel::test::writeFlacFile(path("empty.flac"), {}, 2, 16, 48000));

    const struct {
        const char* file;
        std::string message;
    } cases[] = {
        {"cut.wav", " is cut short: 4800 frames declared, 2400 present"},
        {"cut.w64", " is cut short: 4800 frames declared, 2400 present"},
        {"cut.rf64", " is cut short: 4800 frames declared, 2400 present"},
        {"overclaim.aiff", " is cut short: 4800000 frames declared, 4800 present"},
        {"nodata.aiff", " is cut short: 4800 frames declared, 0 present"},
        {"cut.aiff", " is cut short: 4800 frames declared, 2400 present"},
        {"empty.aiff", " holds no sample frames"},
        {"empty.wav", "cannot read "}, // the reader itself finds no sound data in it
        {"empty.flac", " holds no sample frames"},
        {"cut.flac", "cannot read "},
    };
    for (const auto& c : cases) expectRefused(c.file, c.message);
    // The message names the file: its path leads the cut-short and empty messages and follows
    // "cannot read".
    for (const auto& c : cases) {
        const auto r = render(c.file);
        EXPECT_NE(r.err.find(path(c.file)), std::string::npos) << r.err;
    }

    // The whole files of each container render, so the refusals above are about the cut alone.
    write("whole.wav", whole);
    write("whole.w64", whole64);
    write("whole.rf64", wholeRf);
    write("whole.aiff", wholeAiff);
    for (const char* file : {"whole.wav", "whole.w64", "whole.rf64", "whole.aiff", "whole.flac"}) {
        const auto r = render(file);
        EXPECT_EQ(r.status, 0) << file << ": " << r.err;
        EXPECT_NE(r.out.find("rendered 0.100 s of 2 channel(s) at 48000 Hz"), std::string::npos)
            << file << ": " << r.out;
    }
}

// A header's rate is whatever its bytes say: 2^31 Hz (and its neighbours) must not reach the
// plug-in, whose set-up would size itself by it, nor anything the harness sizes by it.
TEST_F(HostRenderInputTest, ARateThePlugInDoesNotServeIsRefusedNamingTheRate) {
    const struct {
        const char* file;
        double rate;
        const char* text;
    } cases[] = {
        {"r31.wav", 2147483648.0, "2147483648"},    {"r31m1.wav", 2147483647.0, "2147483647"},
        {"r32m1.wav", 4294967295.0, "4294967295"},  {"low.wav", 7999.0, "7999"},
        {"high.wav", 768001.0, "768001"},           {"r31.aiff", 2147483648.0, "2147483648"},
        {"r32m1.aiff", 4294967295.0, "4294967295"}, {"fraction.aiff", 4000.5, "4000.500"},
    };
    for (const auto& c : cases) {
        const std::string name = c.file;
        if (name.ends_with(".aiff"))
            write(name, aiff(4800, 4800, c.rate));
        else
            write(name, wave(4800, uint32_t(c.rate)));
        expectRefused(name,
                      path(name) + " has a sample rate of " + c.text + " Hz; 8000 to 768000 Hz are rendered");
    }
}

// Both ends of the range are served: the render runs at the file's rate and its output is
// finite (a failed or non-finite render exits 1).
TEST_F(HostRenderInputTest, TheLowestAndHighestServedRatesRender) {
    for (const uint32_t rate : {8000u, 768000u}) {
        SCOPED_TRACE(rate);
        const std::string name = "edge" + std::to_string(rate) + ".wav";
        write(name, wave(4800, rate));
        const auto r = render(name);
        ASSERT_EQ(r.status, 0) << r.err;
        char line[80];
        std::snprintf(line, sizeof line, "rendered %.3f s of 2 channel(s) at %u Hz", 4800.0 / rate, rate);
        EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
        EXPECT_EQ(kel::test::readFloatWave(path("out.wav")).samples.size(), size_t(4800 * 2));
    }
}

// A float file whose peak is 1e38 (760 dBFS) and that also holds an infinity and a NaN: the peak
// is that of the finite samples, as large as it is, and the line says that two samples were not
// finite (they were read as 0) instead of leaving the peak to stand for the whole file.
TEST_F(HostRenderInputTest, NonFiniteInputSamplesAreCountedBesideTheLevels) {
    std::vector<float> samples(4800 * 2, 0.0f);
    samples[100] = 1e38f;
    samples[201] = std::numeric_limits<float>::infinity();
    samples[302] = std::numeric_limits<float>::quiet_NaN();
    kel::test::writeFloatWave(path("odd.wav"), samples, 2, 48000);
    std::vector<float> plain(4800 * 2, 0.0f);
    plain[100] = 0.5f;
    kel::test::writeFloatWave(path("plain.wav"), plain, 2, 48000);

    const auto r = render("odd.wav");
    ASSERT_EQ(r.status, 0) << r.err;
    // 20 log10(1e38) = 760; the RMS of one such sample among 9,600: 760 - 10 log10(9600).
    char expected[160];
    std::snprintf(
        expected, sizeof expected,
        "input:  peak 760.00 dBFS, RMS %.2f dBFS; 2 non-finite sample(s) (infinity or NaN) read as 0\n",
        760.0 - 10.0 * std::log10(9600.0));
    EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
    // A file without such samples says nothing of them: 0.5 is -6.02 dBFS.
    const auto p = render("plain.wav");
    ASSERT_EQ(p.status, 0) << p.err;
    EXPECT_NE(p.out.find("input:  peak -6.02 dBFS"), std::string::npos) << p.out;
    EXPECT_EQ(p.out.find("non-finite"), std::string::npos) << p.out;
}

} // namespace

} // namespace hostrenderinputtest
