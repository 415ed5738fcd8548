// Reading frames: every sample format to the exact doubles its definition gives, the
// end-of-data convention, positioning bounds, buffer boundaries, damaged and short files, and a
// sparse RF64 file above 4 GB read through the file reader.
#include "Core/Streams/CFileReader.h"
#include "Core/Streams/CMemoryReader.h"
#include "Other/CWaveFile.h"
#include "SoundTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace waveframestest {

using namespace kel;
using namespace soundtest;

namespace {

std::vector<std::vector<double>> readAll(CWaveFile& file, int32_t request, int64_t limit = 1 << 24) {
    std::vector<std::vector<double>> out(size_t(file.channelCount));
    std::vector<std::vector<double>> buffers(size_t(file.channelCount), std::vector<double>(size_t(request)));
    std::vector<double*> pointers;
    for (auto& b : buffers) pointers.push_back(b.data());
    for (int64_t guard = 0; guard < limit; ++guard) {
        int32_t delivered = 0;
        CError* error = file.readFrames(pointers.data(), request, delivered);
        if (error) {
            ADD_FAILURE() << takeMessage(error);
            break;
        }
        if (delivered < 0) break;
        for (size_t c = 0; c < buffers.size(); ++c)
            out[c].insert(out[c].end(), buffers[c].begin(), buffers[c].begin() + delivered);
    }
    return out;
}

// One channel of samples from a file built of the given format chunk (or AIFF form) and bytes.
struct FormatCase {
    const char* name;
    Bytes file;
    std::vector<double> expected;
};

Bytes wav(const Bytes& fmt, const Bytes& data) {
    return riff(concat({fmt, chunk("data", data)}));
}
Bytes aiff(uint32_t bits, const Bytes& data, const char* compression = nullptr) {
    const uint32_t bytes = (bits + 7) / 8;
    return form(compression ? "AIFC" : "AIFF",
                concat({commChunk(1, uint32_t(data.size() / bytes), bits, extended80(44100), compression),
                        ssndChunk(data)}));
}

TEST(WaveFrames, EverySampleFormatConvertsExactly) {
    const double p7 = std::ldexp(1.0, -7), p15 = std::ldexp(1.0, -15), p23 = std::ldexp(1.0, -23),
                 p31 = std::ldexp(1.0, -31);
    const FormatCase table[] = {
        {"wav u8", wav(fmtPcm(1, 8000, 8), {0, 128, 255, 1}), {-1.0, 0.0, 0.9921875, -127 * p7}},
        {"aiff s8", aiff(8, {0x80, 0x7F, 0x00, 0xFF}), {-1.0, 0.9921875, 0.0, -p7}},
        {"wav s16",
         wav(fmtPcm(1, 8000, 16), {0x00, 0x80, 0xFF, 0x7F, 0x01, 0x00, 0xFF, 0xFF}),
         {-1.0, 1 - p15, p15, -p15}},
        {"aiff s16", aiff(16, {0x80, 0x00, 0x00, 0x01, 0x7F, 0xFF}), {-1.0, p15, 1 - p15}},
        {"aifc sowt s16", aiff(16, {0x00, 0x80, 0x01, 0x00}, "sowt"), {-1.0, p15}},
        {"aifc none s16", aiff(16, {0x80, 0x00, 0x00, 0x01}, "NONE"), {-1.0, p15}},
        {"wav s24",
         wav(fmtPcm(1, 8000, 24), {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF}),
         {-1.0, 1 - p23, p23, -p23}},
        {"aiff s24",
         aiff(24, {0x80, 0x00, 0x00, 0x00, 0x00, 0x01, 0x12, 0x34, 0x56}),
         {-1.0, p23, 0x123456 * p23}},
        {"wav s32",
         wav(fmtPcm(1, 8000, 32), {0x00, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0x7F, 0x01, 0, 0, 0}),
         {-1.0, 1 - p31, p31}},
        {"aiff s32", aiff(32, {0x80, 0, 0, 0, 0, 0, 0, 0x01}), {-1.0, p31}},
        // The slot decides the scale: 20 significant bits in 24-bit slots, 24 in 32-bit slots.
        {"wav 20 in 24",
         wav(fmtExtensible(1, 8000, 3, 24, 20, 4, kPcmGuid), {0xF0, 0xFF, 0x7F}),
         {1 - 16 * p23}},
        {"wav 24 in 32",
         wav(fmtExtensible(1, 8000, 4, 32, 24, 4, kPcmGuid), {0x00, 0x00, 0x00, 0x80}),
         {-1.0}},
        {"aiff 12 bit", aiff(12, {0x7F, 0xF0, 0x80, 0x00}), {1 - 16 * p15, -1.0}},
        {"wav f32",
         wav(fmtPlain(3, 1, 8000, 4, 32), concat({floatBytes(1.5f, true), floatBytes(-0.1f, true)})),
         {1.5, double(-0.1f)}},
        {"aifc fl32",
         aiff(32, concat({floatBytes(1.5f, false), floatBytes(-3.0f, false)}), "fl32"),
         {1.5, -3.0}},
        {"aifc FL32", aiff(32, floatBytes(0.25f, false), "FL32"), {0.25}},
        {"wav f64",
         wav(fmtPlain(3, 1, 8000, 8, 64), concat({doubleBytes(0.1, true), doubleBytes(-7.5, true)})),
         {0.1, -7.5}},
        {"aifc fl64",
         aiff(64, concat({doubleBytes(0.1, false), doubleBytes(2.0, false)}), "fl64"),
         {0.1, 2.0}},
    };
    for (const FormatCase& c : table) {
        SCOPED_TRACE(c.name);
        CMemoryReader input(c.file.data(), int32_t(c.file.size()));
        CWaveFile file;
        ASSERT_EQ(takeMessage(file.openFile(&input)), "");
        const auto got = readAll(file, 3);
        ASSERT_EQ(got.size(), 1u);
        ASSERT_EQ(got[0].size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(got[0][i], c.expected[i]) << "sample " << i;
    }
}

// A NaN or an infinity stored in any float format is delivered as 0 and counted; finite values
// beside it, in the same channel and in the other, are delivered as stored. Both channels are
// read in requests of 2 frames, so the count grows across requests and channels.
TEST(WaveFrames, NonFiniteFloatSamplesAreDeliveredAsZeroAndCounted) {
    const double nan = std::nan(""), inf = HUGE_VAL;
    // Left channel: 0.5, NaN, -inf, 0.25, +inf; right channel: -0.5, 1.5, -NaN, 2.0, 0.125.
    const double left[] = {0.5, nan, -inf, 0.25, inf};
    const double right[] = {-0.5, 1.5, -nan, 2.0, 0.125};
    const std::vector<double> leftExpected = {0.5, 0.0, 0.0, 0.25, 0.0};
    const std::vector<double> rightExpected = {-0.5, 1.5, 0.0, 2.0, 0.125};
    // Interleaved stereo frames in a float slot of the given width and byte order.
    const auto frames = [&](int bits, bool little) {
        Bytes data;
        for (int i = 0; i < 5; ++i)
            for (double v : {left[i], right[i]})
                data = concat({data, bits == 32 ? floatBytes(float(v), little) : doubleBytes(v, little)});
        return data;
    };
    const auto aifc = [&](int bits, const char* compression) {
        return form("AIFC", concat({commChunk(2, 5, uint32_t(bits), extended80(48000), compression),
                                    ssndChunk(frames(bits, false))}));
    };
    const struct {
        const char* name;
        Bytes file;
    } table[] = {
        {"wav f32", wav(fmtPlain(3, 2, 48000, 8, 32), frames(32, true))},
        {"wav f64", wav(fmtPlain(3, 2, 48000, 16, 64), frames(64, true))},
        {"wav extensible f32", wav(fmtExtensible(2, 48000, 8, 32, 32, 3, kFloatGuid), frames(32, true))},
        {"aifc fl32", aifc(32, "fl32")},
        {"aifc FL32", aifc(32, "FL32")},
        {"aifc fl64", aifc(64, "fl64")},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        CMemoryReader input(c.file.data(), int32_t(c.file.size()));
        CWaveFile file;
        ASSERT_EQ(takeMessage(file.openFile(&input)), "");
        EXPECT_EQ(file.nonFiniteSamples, 0);
        const auto got = readAll(file, 2);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0], leftExpected);
        EXPECT_EQ(got[1], rightExpected);
        EXPECT_EQ(file.nonFiniteSamples, 4);
        // Frames delivered again are counted again; opening anew starts from 0.
        ASSERT_EQ(takeMessage(file.setSamplePos(2)), "");
        readAll(file, 8);
        EXPECT_EQ(file.nonFiniteSamples, 7);
        CMemoryReader again(c.file.data(), int32_t(c.file.size()));
        ASSERT_EQ(takeMessage(file.openFile(&again)), "");
        EXPECT_EQ(file.nonFiniteSamples, 0);
    }
}

// A stereo 16-bit file whose sample value encodes frame and channel: frame f, channel c holds
// (f * 2 + c) modulo 65,536 as a signed 16-bit value.
Bytes patternFile(int64_t frameCount, int64_t extraBytes = 0) {
    ByteWriter data;
    for (int64_t f = 0; f < frameCount; ++f) data.le16(uint32_t(f * 2)).le16(uint32_t(f * 2 + 1));
    data.zeros(size_t(extraBytes));
    return riff(concat({fmtPcm(2, 44100, 16), chunk("data", data.b)}));
}
double patternValue(int64_t frame, int channel) {
    return double(int16_t(uint16_t(frame * 2 + channel))) / 32768.0;
}

TEST(WaveFrames, EndOfDataConvention) {
    const Bytes bytes = patternFile(1000);
    CMemoryReader input(bytes.data(), int32_t(bytes.size()));
    CWaveFile file;
    ASSERT_EQ(takeMessage(file.openFile(&input)), "");
    ASSERT_EQ(file.frameCount, 1000);
    std::vector<double> left(4096), right(4096);
    double* channels[] = {left.data(), right.data()};
    int32_t delivered = 7;
    ASSERT_EQ(takeMessage(file.readFrames(channels, 0, delivered)), "");
    EXPECT_EQ(delivered, 0);
    ASSERT_EQ(takeMessage(file.readFrames(channels, 4096, delivered)), "");
    EXPECT_EQ(delivered, 1000);
    EXPECT_EQ(left[999], patternValue(999, 0));
    EXPECT_EQ(right[999], patternValue(999, 1));
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(takeMessage(file.readFrames(channels, 4096, delivered)), "");
        EXPECT_EQ(delivered, -1);
    }
    ASSERT_EQ(takeMessage(file.readFrames(channels, 0, delivered)), "");
    EXPECT_EQ(delivered, -1);
}

TEST(WaveFrames, PositioningBounds) {
    const Bytes bytes = patternFile(1000);
    CMemoryReader input(bytes.data(), int32_t(bytes.size()));
    CWaveFile file;
    ASSERT_EQ(takeMessage(file.openFile(&input)), "");
    double l[8], r[8];
    double* channels[] = {l, r};
    int32_t delivered = 0;
    ASSERT_EQ(takeMessage(file.setSamplePos(500)), "");
    ASSERT_EQ(takeMessage(file.readFrames(channels, 2, delivered)), "");
    EXPECT_EQ(l[0], patternValue(500, 0));

    EXPECT_EQ(takeMessage(file.setSamplePos(1001)),
              "Changing read position (1001) beyond available sample data (1000) is not allowed.");
    EXPECT_EQ(takeMessage(file.setSamplePos(-1)),
              "Changing read position (-1) beyond available sample data (1000) is not allowed.");
    // A refused move changes nothing: reading goes on after frame 501.
    ASSERT_EQ(takeMessage(file.readFrames(channels, 1, delivered)), "");
    EXPECT_EQ(l[0], patternValue(502, 0));

    ASSERT_EQ(takeMessage(file.setSamplePos(1000)), "");
    ASSERT_EQ(takeMessage(file.readFrames(channels, 8, delivered)), "");
    EXPECT_EQ(delivered, -1);
    ASSERT_EQ(takeMessage(file.setSamplePos(0)), "");
    ASSERT_EQ(takeMessage(file.readFrames(channels, 1, delivered)), "");
    EXPECT_EQ(r[0], patternValue(0, 1));
}

TEST(WaveFrames, RequestsAcrossBufferBoundaries) {
    const int64_t n = 3 * CWaveFile::kBufferFrames + 123;
    const Bytes bytes = patternFile(n);
    for (int32_t request : {1, 7, 4096, CWaveFile::kBufferFrames, CWaveFile::kBufferFrames + 1, 100000}) {
        SCOPED_TRACE(request);
        CMemoryReader input(bytes.data(), int32_t(bytes.size()));
        CWaveFile file;
        ASSERT_EQ(takeMessage(file.openFile(&input)), "");
        const auto got = readAll(file, request);
        ASSERT_EQ(int64_t(got[0].size()), n);
        for (int64_t f = 0; f < n; f += 997) {
            ASSERT_EQ(got[0][size_t(f)], patternValue(f, 0));
            ASSERT_EQ(got[1][size_t(f)], patternValue(f, 1));
        }
        EXPECT_EQ(got[1][size_t(n - 1)], patternValue(n - 1, 1));
    }
}

// A file cut short is not a shorter file: the blocks it holds whole are delivered, and the block
// that reaches past its end fails, naming the frames declared and present.
TEST(WaveFrames, FileCutShortFailsAtTheBlockPastItsEnd) {
    // The data chunk claims 40,000 frames; the file ends 3 bytes into frame 20,001, inside the
    // second block of 16,384 frames.
    Bytes bytes = patternFile(40000);
    bytes.resize(12 + 24 + 8 + 20001 * 4 + 3);
    CMemoryReader input(bytes.data(), int32_t(bytes.size()));
    CWaveFile file;
    ASSERT_EQ(takeMessage(file.openFile(&input)), "");
    EXPECT_EQ(file.frameCount, 40000);
    EXPECT_EQ(file.framesInFile, 20001);
    EXPECT_EQ(file.dataLength, 160000);
    std::vector<double> left(5000), right(5000);
    double* channels[] = {left.data(), right.data()};
    int64_t total = 0;
    std::string message;
    for (int guard = 0; guard < 100 && message.empty(); ++guard) {
        int32_t delivered = -7;
        if (CError* error = file.readFrames(channels, 5000, delivered)) {
            message = takeMessage(error);
            EXPECT_EQ(delivered, -7); // not written on failure
            break;
        }
        ASSERT_GT(delivered, 0) << "the end was reported instead of the damage";
        for (int32_t i = 0; i < delivered; ++i) ASSERT_EQ(right[size_t(i)], patternValue(total + i, 1));
        total += delivered;
    }
    // Frames of the failing request's first block come out before the failure is reported.
    EXPECT_EQ(total, 16384);
    EXPECT_NE(message.find("cut short inside its sample data: 40000 frames declared, 20001 present"),
              std::string::npos)
        << message;
    // Every later request fails the same way; a position inside the whole block reads again.
    int32_t delivered = 0;
    EXPECT_NE(takeMessage(file.readFrames(channels, 10, delivered)), "");
    ASSERT_EQ(takeMessage(file.setSamplePos(100)), "");
    ASSERT_EQ(takeMessage(file.readFrames(channels, 10, delivered)), "");
    EXPECT_EQ(delivered, 10);
    EXPECT_EQ(left[0], patternValue(100, 0));
}

// A file shorter than one block fails at once: nothing is delivered as if it were the whole file.
TEST(WaveFrames, ShortFileCutInsideItsOnlyBlockDeliversNothing) {
    Bytes bytes = patternFile(4800);
    bytes.resize(12 + 24 + 8 + 2397 * 4 + 2);
    CMemoryReader input(bytes.data(), int32_t(bytes.size()));
    CWaveFile file;
    ASSERT_EQ(takeMessage(file.openFile(&input)), "");
    EXPECT_EQ(file.frameCount, 4800);
    EXPECT_EQ(file.framesInFile, 2397);
    std::vector<double> left(8192), right(8192);
    double* channels[] = {left.data(), right.data()};
    int32_t delivered = 0;
    EXPECT_NE(
        takeMessage(file.readFrames(channels, 8192, delivered)).find("4800 frames declared, 2397 present"),
        std::string::npos);
}

TEST(WaveFrames, ThreeChannels24BitLayout) {
    // Channel 2 of frame f lies in the three bytes at 9f + 6 of the data.
    ByteWriter data;
    for (int f = 0; f < 5; ++f)
        for (int c = 0; c < 3; ++c) data.u8(uint8_t(c)).u8(uint8_t(f)).u8(uint8_t(c == 2 ? 0x40 : 0xC0));
    const Bytes bytes = riff(concat({fmtPcm(3, 48000, 24), chunk("data", data.b)}));
    CMemoryReader input(bytes.data(), int32_t(bytes.size()));
    CWaveFile file;
    ASSERT_EQ(takeMessage(file.openFile(&input)), "");
    ASSERT_EQ(file.blockAlign, 9);
    const auto got = readAll(file, 16);
    for (int f = 0; f < 5; ++f) {
        EXPECT_EQ(got[2][size_t(f)], double(0x400000 + f * 256 + 2) / 8388608.0);
        EXPECT_EQ(got[0][size_t(f)], double(int32_t(0xC00000 + f * 256) - 0x1000000) / 8388608.0);
    }
}

TEST(WaveFrames, BytesAfterTheLastChannelAreSkipped) {
    // Nine 16-bit channels in 19-byte frames: the last byte of each frame belongs to no channel.
    ByteWriter data;
    for (int f = 0; f < 3; ++f) {
        for (int c = 0; c < 9; ++c) data.le16(uint32_t(f * 100 + c));
        data.u8(0xAA);
    }
    const Bytes bytes = riff(concat({fmtPlain(1, 9, 48000, 19, 16), chunk("data", data.b)}));
    CMemoryReader input(bytes.data(), int32_t(bytes.size()));
    CWaveFile file;
    ASSERT_EQ(takeMessage(file.openFile(&input)), "");
    ASSERT_EQ(file.bitsPhysical, 16);
    const auto got = readAll(file, 2);
    ASSERT_EQ(got[8].size(), 3u);
    EXPECT_EQ(got[8][2], 208 / 32768.0);
    EXPECT_EQ(got[0][1], 100 / 32768.0);
}

TEST(WaveFrames, SkipFrames) {
    const Bytes bytes = patternFile(50000);
    CMemoryReader input(bytes.data(), int32_t(bytes.size()));
    CWaveFile file;
    ASSERT_EQ(takeMessage(file.openFile(&input)), "");
    double l[4], r[4];
    double* channels[] = {l, r};
    int32_t delivered = 0;
    int64_t skipped = 0;
    ASSERT_EQ(takeMessage(file.readFrames(channels, 4, delivered)), ""); // buffers 16,384 frames
    ASSERT_EQ(takeMessage(file.skipFrames(10, skipped)), "");            // inside the buffer
    EXPECT_EQ(skipped, 10);
    ASSERT_EQ(takeMessage(file.readFrames(channels, 1, delivered)), "");
    EXPECT_EQ(l[0], patternValue(14, 0));
    ASSERT_EQ(takeMessage(file.skipFrames(30000, skipped)), ""); // the rest of the buffer, then the stream
    EXPECT_EQ(skipped, 30000);
    ASSERT_EQ(takeMessage(file.readFrames(channels, 1, delivered)), "");
    EXPECT_EQ(l[0], patternValue(30015, 0));
    ASSERT_EQ(takeMessage(file.skipFrames(100000, skipped)), "");
    EXPECT_EQ(skipped, 50000 - 30016);
    ASSERT_EQ(takeMessage(file.skipFrames(5, skipped)), "");
    EXPECT_EQ(skipped, -1);
    ASSERT_EQ(takeMessage(file.readFrames(channels, 1, delivered)), "");
    EXPECT_EQ(delivered, -1);
}

// A memory stream whose reads can be made to fail, to see the reader recover its position.
class CFlakyStream : public CPosInputStream {
public:
    CFlakyStream(const Bytes& bytes) : m_inner(bytes.data(), int32_t(bytes.size())) {}
    using CInputStream::read;
    CError* read(void* dst, int32_t count) override {
        if (failNext) {
            failNext = false;
            m_inner.skip(count / 2); // a partial read moves the position
            return chainError(nullptr, KEL_LOC("Tests/Flaky", 1), CString::emptyString,
                              "@kelstr_Test_read Refused.");
        }
        return m_inner.read(dst, count);
    }
    CError* getPosition(int64_t& position) override { return m_inner.getPosition(position); }
    CError* setPosition(int64_t position) override { return m_inner.setPosition(position); }
    CError* getSize(int64_t& size) override { return m_inner.getSize(size); }
    bool failNext = false;

private:
    CMemoryReader m_inner;
};

TEST(WaveFrames, ReadFailureLeavesAUsableReader) {
    const Bytes bytes = patternFile(40000);
    CFlakyStream input(bytes);
    CWaveFile file;
    ASSERT_EQ(takeMessage(file.openFile(&input)), "");
    std::vector<double> l(20000), r(20000);
    double* channels[] = {l.data(), r.data()};
    int32_t delivered = 0;
    ASSERT_EQ(takeMessage(file.readFrames(channels, 20000, delivered)), "");
    // The refill fails after 12,768 buffered frames went out: those are delivered, not lost.
    input.failNext = true;
    ASSERT_EQ(takeMessage(file.readFrames(channels, 20000, delivered)), "");
    EXPECT_EQ(delivered, 2 * CWaveFile::kBufferFrames - 20000);
    EXPECT_EQ(l[0], patternValue(20000, 0));
    // With nothing to deliver, the failure is reported.
    input.failNext = true;
    EXPECT_EQ(takeMessage(file.readFrames(channels, 10, delivered)), "Refused.");
    // The stream moved half a block; the next request reads from the right place again.
    ASSERT_EQ(takeMessage(file.readFrames(channels, 10, delivered)), "");
    EXPECT_EQ(delivered, 10);
    EXPECT_EQ(l[0], patternValue(32768, 0));
    EXPECT_EQ(r[9], patternValue(32777, 1));
}

// --- Files ---------------------------------------------------------------------------------------

// Counts what a stream reads, to show that opening does not read the sample data.
class CCountingStream : public CPosInputStream {
public:
    explicit CCountingStream(CFileReader& inner) : m_inner(inner) {}
    using CInputStream::read;
    CError* read(void* dst, int32_t count) override {
        bytesRead += count;
        ++reads;
        return m_inner.read(dst, count);
    }
    CError* getPosition(int64_t& position) override { return m_inner.getPosition(position); }
    CError* setPosition(int64_t position) override { return m_inner.setPosition(position); }
    CError* getSize(int64_t& size) override { return m_inner.getSize(size); }
    int64_t bytesRead = 0;
    int64_t reads = 0;

private:
    CFileReader& m_inner;
};

// An RF64 file of frames 16-bit stereo frames made sparse with ftruncate: only the header and
// the last frames are written. The last three frames hold known values.
bool makeSparseRf64(const std::string& path, int64_t frames) {
    const int64_t dataBytes = frames * 4;
    const Bytes meta = listChunk("INFO", chunk("INAM", {'B', 'i', 'g', 0}));
    const int64_t headerBytes = 12 + 36 + 24 + 8;
    const int64_t riffSize = headerBytes - 8 + dataBytes + int64_t(meta.size());
    const Bytes head = riff(concat({ds64(uint64_t(riffSize), uint64_t(dataBytes), uint64_t(frames)),
                                    fmtPcm(2, 48000, 16), chunk("data", Bytes(), 0xFFFFFFFF)}),
                            "RF64", 0xFFFFFFFF);
    if (int64_t(head.size()) != headerBytes) return false;
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    if (fd < 0) return false;
    bool ok = ::pwrite(fd, head.data(), head.size(), 0) == ssize_t(head.size());
    ok = ok && ::ftruncate(fd, off_t(headerBytes + dataBytes)) == 0;
    ByteWriter tail;
    tail.le16(0x1234).le16(0x8000).le16(0x7FFF).le16(1).le16(2).le16(0xFFFE);
    ok = ok && ::pwrite(fd, tail.b.data(), tail.b.size(), off_t(headerBytes + dataBytes - 12)) == 12;
    ok = ok && ::pwrite(fd, meta.data(), meta.size(), off_t(headerBytes + dataBytes)) == ssize_t(meta.size());
    return ::close(fd) == 0 && ok;
}

TEST(WaveFiles, Rf64AboveFourGigabytesThroughASparseFile) {
    TempFolder folder;
    const std::string path = folder.file("big.rf64");
    const int64_t frames = (int64_t(5) << 30) / 4 + 3; // 5 GB of data and three frames
    ASSERT_TRUE(makeSparseRf64(path, frames));
    CWaveFile file;
    ASSERT_EQ(takeMessage(file.open(CString(path.c_str()))), "");
    EXPECT_TRUE(file.isRF64);
    EXPECT_EQ(file.frameCount, frames);
    EXPECT_EQ(file.dataLength, frames * 4);
    EXPECT_EQ(text(file.title), "Big");
    ASSERT_EQ(takeMessage(file.setSamplePos(frames - 3)), "");
    const auto got = readAll(file, 100);
    ASSERT_EQ(got[0].size(), 3u);
    EXPECT_EQ(got[0][0], 0x1234 / 32768.0);
    EXPECT_EQ(got[1][0], -1.0);
    EXPECT_EQ(got[0][1], 32767 / 32768.0);
    EXPECT_EQ(got[1][2], -2 / 32768.0);
    // The first frames lie in the hole and read as silence.
    ASSERT_EQ(takeMessage(file.setSamplePos(0)), "");
    double l[2], r[2];
    double* channels[] = {l, r};
    int32_t delivered = 0;
    ASSERT_EQ(takeMessage(file.readFrames(channels, 2, delivered)), "");
    EXPECT_EQ(l[1], 0.0);
}

TEST(WaveFiles, OpeningCostDoesNotDependOnTheDataLength) {
    TempFolder folder;
    const std::string small = folder.file("small.rf64");
    const std::string large = folder.file("large.rf64");
    ASSERT_TRUE(makeSparseRf64(small, 1000));
    ASSERT_TRUE(makeSparseRf64(large, (int64_t(6) << 30) / 4));
    int64_t bytes[2], reads[2];
    int i = 0;
    for (const std::string& path : {small, large}) {
        CFileReader reader;
        ASSERT_EQ(takeMessage(reader.open(CString(path.c_str()))), "");
        CCountingStream counting(reader);
        CWaveFile file;
        ASSERT_EQ(takeMessage(file.openFile(&counting)), "");
        EXPECT_EQ(text(file.title), "Big");
        bytes[i] = counting.bytesRead;
        reads[i] = counting.reads;
        ++i;
    }
    EXPECT_EQ(bytes[0], bytes[1]);
    EXPECT_EQ(reads[0], reads[1]);
    EXPECT_LT(bytes[1], 1000);
}

TEST(WaveFiles, MissingFileFailsWithTheReadersMessage) {
    CWaveFile file;
    const std::string message = takeMessage(file.open("/nonexistent/halmira/none.wav"));
    EXPECT_NE(message.find("Unable to open file '/nonexistent/halmira/none.wav' for reading"),
              std::string::npos);
}

} // namespace

} // namespace waveframestest
