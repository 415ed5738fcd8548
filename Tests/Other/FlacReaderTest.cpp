// Reading FLAC files that libFLAC's encoder wrote in the test: every bit depth arrives
// left-justified and scaled by 2^-31, reads of any size cross the decoder's frames exactly,
// and damaged files fail instead of ending quietly early.
#include "Core/Base/CString.h"
#include "Other/CFLACReader.h"
#include "SoundTestSupport.h"
#include "Support/FlacFileWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace flacreadertest {

using namespace kel;
using namespace soundtest;

namespace {

// Deterministic codes filling the full range of a bit depth (so compression cannot flatten them).
std::vector<int32_t> flacNoiseCodes(size_t count, unsigned bits, uint32_t seed) {
    std::vector<int32_t> out(count);
    uint32_t s = seed;
    const int64_t lo = -(int64_t(1) << (bits - 1)), span = int64_t(1) << bits;
    for (auto& v : out) {
        s = s * 1664525u + 1013904223u;
        v = int32_t(lo + int64_t((uint64_t(s) * uint64_t(span)) >> 32));
    }
    return out;
}

// Reads the whole file in calls of `request` frames; returns interleaved doubles and the
// delivered counts, the final -1 included. Stops at the first error and keeps its message.
struct FlacReadResult {
    std::vector<double> samples;
    std::vector<int32_t> counts;
    std::string error;
};
FlacReadResult flacReadAll(CFLACReader& reader, int32_t request) {
    FlacReadResult r;
    const int32_t channels = reader.channelCount;
    std::vector<std::vector<double>> buffers;
    buffers.assign(size_t(channels), std::vector<double>(size_t(request)));
    std::vector<double*> pointers;
    for (auto& b : buffers) pointers.push_back(b.data());
    for (int guard = 0; guard < 100000; ++guard) {
        int32_t delivered = 0;
        if (CError* e = reader.readFrames(pointers.data(), request, delivered)) {
            r.error = takeMessage(e);
            return r;
        }
        r.counts.push_back(delivered);
        if (delivered < 0) return r;
        for (int32_t i = 0; i < delivered; ++i)
            for (int32_t c = 0; c < channels; ++c) r.samples.push_back(buffers[size_t(c)][size_t(i)]);
    }
    r.error = "no end";
    return r;
}

std::string flacMessageOf(CError* error) {
    return takeMessage(error);
}

} // namespace

struct FlacDepthCase {
    unsigned bits;
    unsigned channels;
    size_t frames;
    unsigned blockSize;
    int32_t request;
};

class FlacRoundTrip : public ::testing::TestWithParam<FlacDepthCase> {};

// Every code comes back as code × 2^(32 − bits) × 2^−31, exactly (doubles hold it), whatever the
// bit depth and however the reads cut across the encoder's blocks.
TEST_P(FlacRoundTrip, EveryCodeArrivesLeftJustified) {
    const FlacDepthCase c = GetParam();
    TempFolder folder("flac");
    const std::string path = folder.path() + "/t.flac";
    const auto codes = flacNoiseCodes(c.frames * c.channels, c.bits, 7 + c.bits);
    ASSERT_TRUE(test::writeFlacFile(path, codes, c.channels, c.bits, 48000, c.blockSize));
    CFLACReader reader;
    ASSERT_EQ(flacMessageOf(reader.openFLAC(CString(path.c_str()))), "");
    EXPECT_EQ(reader.sampleRate, 48000.0);
    EXPECT_EQ(reader.channelCount, int32_t(c.channels));
    EXPECT_EQ(reader.frameCount, int64_t(c.frames));
    const FlacReadResult r = flacReadAll(reader, c.request);
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.samples.size(), codes.size());
    const double unit = std::ldexp(1.0, 1 - int(c.bits)); // one code step in [-1, 1)
    for (size_t i = 0; i < codes.size(); ++i)
        ASSERT_EQ(r.samples[i], double(codes[i]) * unit) << "sample " << i;
    EXPECT_EQ(r.counts.back(), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Depths, FlacRoundTrip,
    ::testing::Values(FlacDepthCase{16, 1, 10000, 0, 16384}, FlacDepthCase{24, 2, 9000, 0, 16384},
                      FlacDepthCase{8, 3, 5000, 0, 16384},
                      // Reads smaller than a block leave frames in the FIFO.
                      FlacDepthCase{16, 2, 20000, 4608, 1000}, FlacDepthCase{16, 1, 3000, 1152, 7},
                      // Blocks larger than one read (the format allows 65535).
                      FlacDepthCase{16, 2, 70000, 32768, 16384}, FlacDepthCase{24, 8, 2000, 0, 333}));

TEST(FlacReader, SixteenBitCodeOf16384ReadsOneHalfAndASweepStaysWithinOneCode) {
    TempFolder folder("flac");
    const std::string path = folder.path() + "/sweep.flac";
    // A full-scale logarithmic sweep, quantised to 16 bits, the first sample being 16384.
    const size_t n = 48000;
    std::vector<double> written(n);
    std::vector<int32_t> codes(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / 48000.0;
        const double phase = 2 * M_PI * 20.0 * (std::pow(1000.0, t) - 1) / std::log(1000.0);
        written[i] = i == 0 ? 0.5 : std::sin(phase) * (32767.0 / 32768.0);
        codes[i] = int32_t(std::lround(written[i] * 32768.0));
    }
    ASSERT_EQ(codes[0], 16384);
    ASSERT_TRUE(test::writeFlacFile(path, codes, 1, 16, 48000));
    CFLACReader reader;
    ASSERT_EQ(flacMessageOf(reader.openFLAC(CString(path.c_str()))), "");
    const FlacReadResult r = flacReadAll(reader, 16384);
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.samples.size(), n);
    EXPECT_EQ(r.samples[0], 0.5);
    for (size_t i = 0; i < n; ++i) ASSERT_LE(std::fabs(r.samples[i] - written[i]), std::ldexp(1.0, -15)) << i;
}

TEST(FlacReader, StereoTwentyThousandFramesReadAs16384Then3616ThenEnd) {
    TempFolder folder("flac");
    const std::string path = folder.path() + "/s.flac";
    ASSERT_TRUE(test::writeFlacFile(path, flacNoiseCodes(40000, 16, 3), 2, 16, 44100));
    CFLACReader reader;
    ASSERT_EQ(flacMessageOf(reader.openFLAC(CString(path.c_str()))), "");
    const FlacReadResult r = flacReadAll(reader, 16384);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.counts, (std::vector<int32_t>{16384, 3616, -1}));
    // The end is sticky.
    double a[4], b[4];
    double* p[2] = {a, b};
    int32_t delivered = 0;
    EXPECT_EQ(flacMessageOf(reader.readFrames(p, 4, delivered)), "");
    EXPECT_EQ(delivered, -1);
}

// A request above the buffer is clamped: a caller that asks for more is not written past 16384.
TEST(FlacReader, RequestAboveTheBufferIsClamped) {
    TempFolder folder("flac");
    const std::string path = folder.path() + "/big.flac";
    ASSERT_TRUE(test::writeFlacFile(path, flacNoiseCodes(40000, 16, 5), 1, 16, 44100));
    CFLACReader reader;
    ASSERT_EQ(flacMessageOf(reader.openFLAC(CString(path.c_str()))), "");
    std::vector<double> buffer(40000, 7.0);
    double* p[1] = {buffer.data()};
    int32_t delivered = 0;
    ASSERT_EQ(flacMessageOf(reader.readFrames(p, 40000, delivered)), "");
    EXPECT_EQ(delivered, CFLACReader::kMaxFrames);
    EXPECT_EQ(buffer[size_t(CFLACReader::kMaxFrames)], 7.0);
}

TEST(FlacReader, NonAsciiPathOpens) {
    TempFolder folder("flac");
    const std::string path = folder.path() + "/Mix \xC3\xA9t\xC3\xA9 \xE2\x99\xAA.flac";
    ASSERT_TRUE(test::writeFlacFile(path, flacNoiseCodes(100, 16, 9), 1, 16, 44100));
    CString name;
    name.assignUTF8(path.c_str());
    CFLACReader reader;
    EXPECT_EQ(flacMessageOf(reader.openFLAC(name)), "");
    EXPECT_EQ(reader.frameCount, 100);
}

// A header that leaves the length open (0) still reads to the end.
TEST(FlacReader, UnknownTotalReadsEveryFrame) {
    TempFolder folder("flac");
    const std::string path = folder.path() + "/open.flac";
    const auto codes = flacNoiseCodes(2 * 12345, 16, 11);
    ASSERT_TRUE(test::writeFlacFile(path, codes, 2, 16, 44100));
    Bytes bytes = soundtest::readFile(path);
    // "fLaC", the block header, then STREAMINFO: the 36-bit total starts in the low nibble of
    // byte 8 + 13.
    ASSERT_EQ(codeAt(bytes, 0), "fLaC");
    bytes[21] &= 0xF0;
    for (size_t i = 22; i < 26; ++i) bytes[i] = 0;
    ASSERT_TRUE(soundtest::writeFile(path, bytes));
    CFLACReader reader;
    ASSERT_EQ(flacMessageOf(reader.openFLAC(CString(path.c_str()))), "");
    EXPECT_EQ(reader.frameCount, 0);
    const FlacReadResult r = flacReadAll(reader, 16384);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.samples.size(), codes.size());
}

// Files that are no FLAC stream are refused at the open; files damaged inside their frames
// fail the read that meets the damage instead of ending early with a partial stream.
TEST(FlacReader, DamagedFilesFailTheOpenOrTheRead) {
    TempFolder folder("flac");
    const std::string good = folder.path() + "/good.flac";
    ASSERT_TRUE(test::writeFlacFile(good, flacNoiseCodes(2 * 30000, 16, 13), 2, 16, 44100));
    const Bytes whole = soundtest::readFile(good);
    ASSERT_GT(whole.size(), 4096u);
    const auto cut = [&](size_t n) { return Bytes(whole.begin(), whole.begin() + long(n)); };
    const auto flipped = [&](size_t at) {
        Bytes b = whole;
        b[at] ^= 0x5A;
        return b;
    };
    struct Damage {
        const char* name;
        Bytes bytes;
        bool failsOpen;
    };
    const std::vector<Damage> cases = {
        {"empty file", {}, true},
        {"text", textBytes("this is not a sound file at all"), true},
        {"magic only", textBytes("fLaC"), true},
        {"cut inside the stream header", cut(20), true},
        {"a WAVE header", concat({textBytes("RIFF"), Bytes(40, 0)}), true},
        {"cut in the middle of the frames", cut(whole.size() / 2), false},
        {"cut one byte short", cut(whole.size() - 1), false},
        {"a byte flipped in the middle", flipped(whole.size() / 2), false},
        {"a byte flipped near the end", flipped(whole.size() - 3), false},
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.name);
        const std::string path = folder.path() + "/bad.flac";
        ASSERT_TRUE(soundtest::writeFile(path, d.bytes));
        CFLACReader reader;
        const std::string opened = flacMessageOf(reader.openFLAC(CString(path.c_str())));
        if (d.failsOpen) {
            EXPECT_EQ(opened, "File reader error while loading FLAC file '" + path + "'.");
            EXPECT_FALSE(reader.isOpen());
            continue;
        }
        ASSERT_EQ(opened, "");
        const FlacReadResult r = flacReadAll(reader, 16384);
        EXPECT_EQ(r.error.rfind("FLAC stream decoding error in '" + path + "' after frame ", 0), 0u)
            << r.error;
        // It keeps failing: a caller that goes on reading gets no quiet end.
        double buffer[16];
        double* p[2] = {buffer, buffer};
        int32_t delivered = 0;
        EXPECT_NE(flacMessageOf(reader.readFrames(p, 8, delivered)), "");
    }
}

TEST(FlacReader, MissingFileAndClosedReaderFail) {
    CFLACReader reader;
    EXPECT_EQ(flacMessageOf(reader.openFLAC(CString("/nonexistent/x.flac"))),
              "File reader error while loading FLAC file '/nonexistent/x.flac'.");
    double buffer[4];
    double* p[1] = {buffer};
    int32_t delivered = 5;
    EXPECT_EQ(flacMessageOf(reader.readFrames(p, 4, delivered)), "No FLAC file is open.");
    EXPECT_EQ(delivered, 5);
}

// Opening again replaces the stream: the second file's fields and frames, from its start.
TEST(FlacReader, ReopenReplacesTheStream) {
    TempFolder folder("flac");
    const std::string a = folder.path() + "/a.flac", b = folder.path() + "/b.flac";
    ASSERT_TRUE(test::writeFlacFile(a, flacNoiseCodes(2 * 5000, 16, 1), 2, 16, 44100));
    const auto codesB = flacNoiseCodes(3000, 24, 2);
    ASSERT_TRUE(test::writeFlacFile(b, codesB, 1, 24, 96000));
    CFLACReader reader;
    ASSERT_EQ(flacMessageOf(reader.openFLAC(CString(a.c_str()))), "");
    double x[100], y[100];
    double* p[2] = {x, y};
    int32_t delivered = 0;
    ASSERT_EQ(flacMessageOf(reader.readFrames(p, 100, delivered)), "");
    ASSERT_EQ(flacMessageOf(reader.openFLAC(CString(b.c_str()))), "");
    EXPECT_EQ(reader.channelCount, 1);
    EXPECT_EQ(reader.sampleRate, 96000.0);
    const FlacReadResult r = flacReadAll(reader, 16384);
    ASSERT_EQ(r.samples.size(), codesB.size());
    EXPECT_EQ(r.samples[0], double(codesB[0]) * std::ldexp(1.0, -23));
}

} // namespace flacreadertest
