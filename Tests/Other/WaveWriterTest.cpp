// The writer: byte layouts of the header and metadata chunks, the dither and clipping of integer
// samples against a reference written from the generator's definition, write -> read round trips
// of every format and metadata kind, promotion to RF64 through sparse files, and the failure
// paths (format refused before writing, failed writes, an unfinished writer).
#include "Core/App/CApplication.h"
#include "Core/Streams/CFileReader.h"
#include "Core/Streams/CMemoryReader.h"
#include "Other/CWaveFile.h"
#include "SoundTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <random>
#include <sys/resource.h>
#include <vector>

namespace wavewritertest {

using namespace kel;
using namespace soundtest;

namespace {

// Sets the format fields directly on the file object, as a caller of create would. The block
// alignment is derived from the container size, so 2 channels of 24 significant bits in 32-bit
// slots give 2 * 32 / 8 = 8 bytes a frame. In the layouts tested below, a mask of 0 goes with the
// plain fmt chunk and a non-zero mask with the extensible one.
void setFormat(CWaveFile& f, int channels, double rate, int bitsReal, int bitsPhysical, bool isFloat,
               uint64_t mask = 0) {
    f.channelCount = channels;
    f.sampleRate = rate;
    f.bitsReal = bitsReal;
    f.bitsPhysical = bitsPhysical;
    f.isFloat = isFloat;
    f.blockAlign = channels * bitsPhysical / 8;
    f.channelMask = mask;
}

// Writes the given channels (all of one length) in pieces of `piece` frames.
void writeAll(CWaveFile& f, const std::vector<std::vector<double>>& channels, int32_t piece = 1000) {
    // The length of channel 0 is taken for the whole set, so a shorter channel would be read past
    // its end. With 20000 frames and pieces of 777, 25 full pieces cover 19425 frames and the last
    // call gets the remaining 575.
    const int32_t n = int32_t(channels[0].size());
    for (int32_t at = 0; at < n; at += piece) {
        std::vector<const double*> pointers;
        for (const auto& c : channels) pointers.push_back(c.data() + at);
        // The assertion sits in a helper, so a failure returns from writeAll and not from the
        // calling test; the test goes on and its later checks run against a short file.
        ASSERT_EQ(takeMessage(f.writeFrames(pointers.data(), std::min(piece, n - at))), "");
    }
}

// Decodes from the current position of the file to its end, in blocks of up to 4096 frames, and
// gathers the samples by channel. The caller must have opened the file first, because the buffers
// are sized from its channel count. A read error is recorded as a test failure and the frames
// gathered so far are still returned.
std::vector<std::vector<double>> readBack(CWaveFile& f) {
    std::vector<std::vector<double>> out(size_t(f.channelCount));
    std::vector<std::vector<double>> buffers(size_t(f.channelCount), std::vector<double>(4096));
    std::vector<double*> pointers;
    for (auto& b : buffers) pointers.push_back(b.data());
    for (;;) {
        int32_t delivered = 0;
        CError* error = f.readFrames(pointers.data(), 4096, delivered);
        if (error) {
            ADD_FAILURE() << takeMessage(error);
            break;
        }
        // A negative count marks the end of the data. A count of 0 would append nothing and lead
        // to another read, so the end has to be told apart from it.
        if (delivered < 0) break;
        for (size_t c = 0; c < buffers.size(); ++c)
            out[c].insert(out[c].end(), buffers[c].begin(), buffers[c].begin() + delivered);
    }
    return out;
}

std::vector<std::vector<double>> constant(int channels, int frames, double value) {
    return std::vector<std::vector<double>>(size_t(channels), std::vector<double>(size_t(frames), value));
}

// The region sub-chunk the writer produces for a point of id 5.
Bytes ltxt5(uint32_t length) {
    ByteWriter w;
    // The payload is 4 (id) + 4 (length) + 4 (purpose) + 8 zero bytes = 20. With the 8-byte chunk
    // header that makes 28 bytes, the distance the cue test steps over before it looks for the
    // label.
    w.code("ltxt").le32(20).le32(5).le32(length).code("rgn ").zeros(8);
    return w.b;
}

// GoogleTest builds a new fixture object for each test, so files with the same name in different
// tests do not meet. Tests that count directory entries rely on the folder holding nothing but
// what they wrote.
class WaveWriter : public ::testing::Test {
protected:
    std::string path(const char* name) const { return m_folder.file(name); }
    CString cpath(const char* name) const { return CString(path(name).c_str()); }
    TempFolder m_folder;
};

// --- Layouts -------------------------------------------------------------------------------------

TEST_F(WaveWriter, PlainHeaderLayout) {
    CWaveFile f;
    setFormat(f, 2, 44100, 16, 16, false);
    ASSERT_EQ(takeMessage(f.create(cpath("a.wav"))), "");
    writeAll(f, constant(2, 10, 0.0));
    ASSERT_EQ(takeMessage(f.finalize()), "");
    const Bytes b = readFile(path("a.wav"));
    // The fixed header is 12 bytes of RIFF/WAVE, 36 of junk, 24 of fmt and 8 of data chunk header,
    // 80 in all. Many tests below use 80 as the offset of the first sample; an extensible fmt
    // chunk or a bext chunk moves it.
    ASSERT_EQ(b.size(), 80u + 4 * 10);
    EXPECT_EQ(codeAt(b, 0), "RIFF");
    // The RIFF size leaves out its own 8-byte header: 120 bytes of file give 112.
    EXPECT_EQ(le32At(b, 4), b.size() - 8);
    EXPECT_EQ(codeAt(b, 8), "WAVE");
    EXPECT_EQ(codeAt(b, 12), "junk");
    // 28 bytes of payload plus the 8-byte header are exactly the room of the ds64 chunk checked in
    // the RF64 test. A file that outgrows 32-bit sizes can therefore be turned into RF64 in place,
    // without moving the samples.
    EXPECT_EQ(le32At(b, 16), 28u);
    EXPECT_EQ(Bytes(b.begin() + 20, b.begin() + 48), Bytes(28, 0));
    EXPECT_EQ(Bytes(b.begin() + 48, b.begin() + 72), fmtPcm(2, 44100, 16));
    EXPECT_EQ(codeAt(b, 72), "data");
    EXPECT_EQ(le32At(b, 76), 40u);
}

TEST_F(WaveWriter, OddDataGetsAPadByte) {
    CWaveFile f;
    setFormat(f, 1, 8000, 8, 8, false);
    ASSERT_EQ(takeMessage(f.create(cpath("a.wav"))), "");
    writeAll(f, constant(1, 3, 0.0));
    ASSERT_EQ(takeMessage(f.finalize()), "");
    const Bytes b = readFile(path("a.wav"));
    // Three 8-bit samples end at offset 83 and one pad byte brings the file to 84. The data size
    // stays 3, since a chunk size does not count its padding, while the RIFF size does include it:
    // 84 - 8 = 76.
    ASSERT_EQ(b.size(), 84u);
    EXPECT_EQ(le32At(b, 76), 3u);
    EXPECT_EQ(b[83], 0);
    EXPECT_EQ(le32At(b, 4), 76u);
}

TEST_F(WaveWriter, ExtensibleAndFloatFormatChunks) {
    {
        CWaveFile f;
        // The non-zero mask selects the extensible chunk, which takes 48 bytes with its header
        // instead of 24. Finishing without a single frame is valid, so the header can be checked
        // alone.
        setFormat(f, 2, 48000, 24, 24, false, 3);
        ASSERT_EQ(takeMessage(f.create(cpath("ext.wav"))), "");
        ASSERT_EQ(takeMessage(f.finalize()), "");
        const Bytes b = readFile(path("ext.wav"));
        EXPECT_EQ(Bytes(b.begin() + 48, b.begin() + 48 + 48),
                  fmtExtensible(2, 48000, 6, 24, 24, 3, kPcmGuid));
    }
    {
        CWaveFile f;
        setFormat(f, 1, 96000, 32, 32, true);
        ASSERT_EQ(takeMessage(f.create(cpath("float.wav"))), "");
        ASSERT_EQ(takeMessage(f.finalize()), "");
        const Bytes b = readFile(path("float.wav"));
        // Format tag 3 is IEEE float. With a mask of 0 it goes straight into the 24-byte chunk;
        // the next block has a mask, so the float kind is carried by the sub-format GUID instead.
        EXPECT_EQ(Bytes(b.begin() + 48, b.begin() + 72), fmtPlain(3, 1, 96000, 4, 32));
    }
    {
        CWaveFile f;
        setFormat(f, 2, 44100.5, 32, 32, true, 3);
        ASSERT_EQ(takeMessage(f.create(cpath("floatext.wav"))), "");
        ASSERT_EQ(takeMessage(f.finalize()), "");
        const Bytes b = readFile(path("floatext.wav"));
        // The rate is rounded half away from zero.
        EXPECT_EQ(Bytes(b.begin() + 48, b.begin() + 96), fmtExtensible(2, 44101, 8, 32, 32, 3, kFloatGuid));
    }
}

// 24 significant bits are stored left-justified in 32-bit slots. The plain fmt chunk names the
// significant bits, and the slot size follows from the block alignment: 8 bytes / 2 channels = 32
// bits.
TEST_F(WaveWriter, SignificantBitsInWiderSlots) {
    CWaveFile f;
    setFormat(f, 2, 48000, 24, 32, false);
    ASSERT_EQ(takeMessage(f.create(cpath("a.wav"))), "");
    writeAll(f, constant(2, 4, 0.5));
    ASSERT_EQ(takeMessage(f.finalize()), "");
    const Bytes b = readFile(path("a.wav"));
    EXPECT_EQ(b[48 + 8 + 12], 8);  // block alignment 4 x 2
    EXPECT_EQ(b[48 + 8 + 14], 24); // bits per sample: the significant bits
    // 4 frames of 2 channels make 8 interleaved samples. The low byte is unused and must stay
    // zero, and the upper 24 bits hold 0.5 * 2^23 = 2^22. The dither is smaller than one step, so
    // rounding moves this whole number by 1 at most.
    for (int i = 0; i < 8; ++i) {
        const int32_t v = int32_t(le32At(b, 80 + 4 * size_t(i)));
        EXPECT_EQ(v & 0xFF, 0);
        EXPECT_LE(std::abs((v >> 8) - (1 << 22)), 1);
    }
}

// Pins the offsets inside the bext chunk, which is placed between the junk and fmt chunks. It
// therefore shifts everything after it, and the usual offset of 80 for the samples does not hold
// in this file.
TEST_F(WaveWriter, BroadcastChunkLayout) {
    CWaveFile f;
    setFormat(f, 2, 48000, 24, 24, false);
    f.broadcastInfo = poolNew<CWaveBroadcastInfo>();
    f.broadcastInfo->description = "Desc";
    f.broadcastInfo->originationDate = "2024-05-06-extra"; // longer than its 10 bytes
    // The 64-bit time reference is stored as two 32-bit words, the low one first. This value has a
    // different pattern in each: 0x23456789 at offset 338 and 1 at offset 342.
    f.broadcastInfo->timeReference = 0x123456789ull;
    for (int i = 0; i < 64; ++i) f.broadcastInfo->umid[i] = uint8_t(i);
    f.broadcastInfo->reserved[0] = 9; // not written
    ASSERT_EQ(takeMessage(f.create(cpath("b.wav"))), "");
    ASSERT_EQ(takeMessage(f.finalize()), "");
    const Bytes b = readFile(path("b.wav"));
    // The writer builds this line from the format and adds it to the empty history. There is no T=
    // part because no software name is set; the metadata round trip below shows the line with one.
    const std::string history = "A=PCM,F=48000,W=24,M=stereo\r\n";
    ASSERT_EQ(history.size(), 29u);
    EXPECT_EQ(codeAt(b, 48), "bext");
    // The fixed part of the chunk is 602 bytes and the history adds 29, which gives 631. That is
    // odd, so a pad byte follows and the fmt chunk starts 632 bytes after the payload began.
    ASSERT_EQ(le32At(b, 52), 631u);
    const size_t c = 56;
    // The explicit length of 5 keeps the zero byte in the expected string, so the check also
    // covers the zero after the text. The date field below is filled to its full 10 characters and
    // has no room for one.
    EXPECT_EQ(std::string(b.begin() + c, b.begin() + c + 5), std::string("Desc\0", 5));
    EXPECT_EQ(std::string(b.begin() + c + 320, b.begin() + c + 330), "2024-05-06");
    EXPECT_EQ(le32At(b, c + 338), 0x23456789u);
    EXPECT_EQ(le32At(b, c + 342), 1u);
    EXPECT_EQ(b[c + 346], 1); // version
    EXPECT_EQ(b[c + 348 + 63], 63);
    EXPECT_EQ(Bytes(b.begin() + c + 412, b.begin() + c + 602), Bytes(190, 0));
    EXPECT_EQ(std::string(b.begin() + c + 602, b.begin() + c + 631), history);
    EXPECT_EQ(b[c + 631], 0); // pad byte
    EXPECT_EQ(codeAt(b, c + 632), "fmt ");
}

TEST_F(WaveWriter, CuePointAndLabelLayout) {
    // The length decides whether a region sub-chunk is written. Length 0 leaves the label alone in
    // the list; length 500 puts a 28-byte ltxt in front of it and moves the label by as much.
    for (int64_t length : {int64_t(0), int64_t(500)}) {
        CWaveFile f;
        setFormat(f, 1, 44100, 16, 16, false);
        ASSERT_EQ(takeMessage(f.create(cpath("c.wav"))), "");
        writeAll(f, constant(1, 2000, 0.0));
        // Cue points may be added after the frames, since the cue chunk and its labels are written
        // behind the data.
        CWaveCuePoint& p = f.cuePoints.addNew();
        p.id = 5;
        p.position = 1000;
        p.chunk = 0x61746164; // "data"
        p.length = length;
        ASSERT_EQ(takeMessage(f.finalize()), "");
        const Bytes b = readFile(path("c.wav"));
        // 2000 mono 16-bit frames take 4000 bytes after the 80-byte header. The cue chunk then has
        // 8 bytes of header, 4 of count and 24 for the one entry: size field 28, and 36 bytes to
        // the start of the list.
        const size_t cue = 80 + 4000;
        EXPECT_EQ(codeAt(b, cue), "cue ");
        EXPECT_EQ(le32At(b, cue + 4), 28u);
        EXPECT_EQ(le32At(b, cue + 8), 1u);
        EXPECT_EQ(Bytes(b.begin() + long(cue) + 12, b.begin() + long(cue) + 36),
                  cuePoint(5, 1000, "data", 0, 0));
        size_t list = cue + 36;
        EXPECT_EQ(codeAt(b, list), "LIST");
        EXPECT_EQ(codeAt(b, list + 8), "adtl");
        size_t at = list + 12;
        if (length) {
            EXPECT_EQ(Bytes(b.begin() + long(at), b.begin() + long(at) + 28), ltxt5(500));
            at += 28;
        }
        EXPECT_EQ(codeAt(b, at), "labl");
        // An empty label still gets a sub-chunk: 4 bytes of id plus the terminating zero give size
        // 5, and the odd size brings a pad byte. The list size is then 18 without the region (4 +
        // 14) and 46 with it.
        EXPECT_EQ(le32At(b, at + 4), 5u);
        EXPECT_EQ(le32At(b, at + 8), 5u);
        EXPECT_EQ(b[at + 12], 0);
        EXPECT_EQ(b[at + 13], 0); // pad byte
        EXPECT_EQ(le32At(b, list + 4), at + 14 - list - 8);
        EXPECT_EQ(b.size(), at + 14);
    }
}

// Positions outside the file are moved to the nearest frame when the file is finished. With 2000
// frames, -5 becomes 0 and 10000 becomes 1999. An empty file has no last frame, so there
// everything becomes 0, including the loop start of 10.
TEST_F(WaveWriter, CuePositionsAreClippedIntoTheFile) {
    for (int frames : {0, 2000}) {
        CWaveFile f;
        setFormat(f, 1, 44100, 16, 16, false);
        ASSERT_EQ(takeMessage(f.create(cpath("c.wav"))), "");
        if (frames) writeAll(f, constant(1, frames, 0.0));
        for (int64_t position : {int64_t(-5), int64_t(0), int64_t(10000)}) {
            CWaveCuePoint& p = f.cuePoints.addNew();
            // The offset of 100 keeps the ids positive and distinct: 95, 100 and 10100.
            p.id = uint64_t(position + 100);
            p.position = position;
            p.chunk = 0x61746164;
        }
        f.samplerInfo = poolNew<CWaveSamplerInfo>();
        CWaveSampleLoop& loop = f.samplerInfo->loops.addNew();
        loop = CWaveSampleLoop{};
        loop.start = 10;
        // A loop end of 2^31 lies far beyond both files and is wrong if read as a signed 32-bit
        // number, so it checks that clipping works on the unsigned value.
        loop.end = 1u << 31;
        ASSERT_EQ(takeMessage(f.finalize()), "");
        CWaveFile r;
        ASSERT_EQ(takeMessage(r.open(cpath("c.wav"))), "");
        ASSERT_EQ(r.cuePoints.count(), 3);
        const int64_t last = frames ? frames - 1 : 0;
        EXPECT_EQ(r.cuePoints[0].position, 0);
        EXPECT_EQ(r.cuePoints[1].position, 0);
        EXPECT_EQ(r.cuePoints[2].position, last);
        EXPECT_EQ(r.samplerInfo->loops[0].start, uint64_t(frames ? 10 : 0));
        EXPECT_EQ(r.samplerInfo->loops[0].end, uint64_t(last));
    }
}

TEST_F(WaveWriter, InfoItemLayout) {
    CWaveFile f;
    setFormat(f, 1, 44100, 16, 16, false);
    f.title = "abc";                                   // length 3: size 4, no pad
    f.author = "abcd";                                 // length 4: size 5, pad
    f.comment = CString(U"\u03A9 wide");               // 32-bit characters: left out
    f.infoTexts.findOrInsertCStr("IART")->value = "x"; // after the five, in key order
    f.infoTexts.findOrInsertCStr("IARL")->value = "";  // empty: left out
    ASSERT_EQ(takeMessage(f.create(cpath("i.wav"))), "");
    ASSERT_EQ(takeMessage(f.finalize()), "");
    const Bytes b = readFile(path("i.wav"));
    ByteWriter expected;
    // The list size counts the INFO code and the three items with their headers and padding: INAM
    // 8 + 4 = 12, IENG 8 + 5 + 1 = 14, IART 8 + 2 = 10, so 4 + 36 = 40. The item sizes themselves
    // include the terminating zero but not the pad byte.
    expected.code("LIST").le32(4 + 12 + 14 + 10).code("INFO");
    expected.code("INAM").le32(4).text("abc").u8(0);
    expected.code("IENG").le32(5).text("abcd").u8(0).u8(0);
    expected.code("IART").le32(2).text("x").u8(0);
    // No frames were written, so the list begins at offset 80 straight after the empty data chunk.
    // Comparing up to the end of the file also proves that neither the wide comment nor the empty
    // item left anything behind.
    EXPECT_EQ(Bytes(b.begin() + 80, b.end()), expected.b);
}

TEST_F(WaveWriter, FullBlocksAreWrittenAsTheyFill) {
    CWaveFile f;
    setFormat(f, 2, 44100, 16, 16, false);
    ASSERT_EQ(takeMessage(f.create(cpath("a.wav"))), "");
    // One call hands over a full block and one frame more, so the writer has to split it. The
    // block reaches the file at once and the odd frame waits in memory until finalize, which is
    // why the size seen in between is one frame short of the final one.
    writeAll(f, constant(2, CWaveFile::kBufferFrames + 1, 0.25), CWaveFile::kBufferFrames + 1);
    int64_t size = 0;
    ASSERT_EQ(takeMessage(f.writer.getSize(size)), "");
    EXPECT_EQ(size, 80 + 4 * CWaveFile::kBufferFrames);
    ASSERT_EQ(takeMessage(f.finalize()), "");
    EXPECT_EQ(readFile(path("a.wav")).size(), size_t(80 + 4 * (CWaveFile::kBufferFrames + 1)));
}

// --- Samples -------------------------------------------------------------------------------------

// The generator and the dithered quantiser written out from their definitions.
struct ReferenceDither {
    // The state is three 64-bit words, of which only the first takes the seed. Unsigned arithmetic
    // wraps modulo 2^64 and the generator depends on that.
    uint64_t s0, s1 = 0, s2 = 0;
    explicit ReferenceDither(uint64_t seed) : s0(seed) {
        // The first five outputs are thrown away. The count is part of the definition: one more or
        // one fewer would shift the whole sequence against the writer's.
        for (int i = 0; i < 5; ++i) next();
    }
    uint64_t next() {
        // The order of these steps matters. The product uses the old s1, s0 is mixed with the
        // already updated s2, and the result is mixed with the already updated s1. The factor 2 *
        // s1 + 1 is odd, so the multiplication maps different values of s0 to different products.
        const uint64_t x = s0 * (2 * s1 + 1);
        const uint64_t r = (x << 32) | (x >> 32);
        s2 += r + 0xAAAAAAAAAAAAAAAAull;
        s1 += x + 0x5555555555555555ull;
        s0 = x ^ s2;
        return r ^ s1;
    }
    // Expects finite input whose scaled value fits 64 bits; the test feeds it -1 to 1. It draws
    // exactly one number a sample, so sample i of a channel depends on the i draws before it.
    int64_t quantise(double x, int bitsReal, int bitsPhysical) {
        const uint64_t g = next();
        // The low half minus the high half of one draw, each scaled to 0..1, gives a triangular
        // dither between -1 and 1 steps, both ends excluded. Swapping the halves would flip the
        // sign and no longer match the writer.
        const double d = (double(uint32_t(g)) - double(uint32_t(g >> 32))) / 4294967296.0;
        const double v = x * std::ldexp(1.0, bitsReal - 1) + d;
        // Rounds half away from zero at the significant bits and then moves the result up into the
        // container. For 24 bits in 32 the factor is 256, which keeps the low byte zero. Rounding
        // after the shift would put dither into those unused bits.
        int64_t q = int64_t(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)) *
                    (int64_t(1) << (bitsPhysical - bitsReal));
        // Clipping comes after the dither. At 16 bits an input of 1.0 scales to 32768, the dither
        // leaves it above 32767, and rounding gives 32767 or more, so the result is 32767 whatever
        // the draw.
        const int64_t hi = (int64_t(1) << (bitsPhysical - 1)) - 1;
        return q > hi ? hi : (q < -hi - 1 ? -hi - 1 : q);
    }
};

TEST_F(WaveWriter, DitherMatchesTheGeneratorWithAFixedSeed) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<std::vector<double>> input(2, std::vector<double>(20000));
    for (auto& c : input)
        for (double& x : c) x = dist(rng);
    // Three known inputs replace random ones at the start of the left channel, for the checks at
    // the end of the test: half scale, the positive limit and the negative limit.
    input[0][0] = 0.5;
    input[0][1] = 1.0;
    input[0][2] = -1.0;

    // The counter is set before the writer exists. From 1000 the two channels get the seeds 1001
    // and 1002, left first, so each channel has a generator of its own.
    setRandomSeedCounter(1000);
    CWaveFile f;
    setFormat(f, 2, 44100, 16, 16, false);
    ASSERT_EQ(takeMessage(f.create(cpath("d.wav"))), "");
    // 777 does not divide 20000, so the generators have to carry their state from one call to the
    // next. Restarting them at a call would show up as mismatches.
    writeAll(f, input, 777);
    ASSERT_EQ(takeMessage(f.finalize()), "");

    const Bytes b = readFile(path("d.wav"));
    ReferenceDither left(1001), right(1002);
    int mismatches = 0;
    for (size_t i = 0; i < 20000; ++i) {
        // A frame holds left then right, two bytes each with the low byte first. The cast to
        // uint16_t and then int16_t restores the sign: bytes 00 80 become -32768.
        const int64_t l = int16_t(uint16_t(b[80 + 4 * i] | b[81 + 4 * i] << 8));
        const int64_t r = int16_t(uint16_t(b[82 + 4 * i] | b[83 + 4 * i] << 8));
        if (l != left.quantise(input[0][i], 16, 16)) ++mismatches;
        if (r != right.quantise(input[1][i], 16, 16)) ++mismatches;
        // Whatever the dither, within a step and a half of the exact value.
        EXPECT_LE(std::abs(double(l) - input[0][i] * 32768.0), 1.5);
    }
    EXPECT_EQ(mismatches, 0);
    const int64_t half = int16_t(uint16_t(b[80] | b[81] << 8));
    EXPECT_LE(std::abs(half - 16384), 1);
    EXPECT_EQ(int16_t(uint16_t(b[84] | b[85] << 8)), 32767);
    // Bytes 88 and 89 are the left sample of frame 2, whose input is -1.0. Unlike +1.0 it can
    // differ by a step: -32768 plus a dither close to 1 rounds to -32767, while a negative dither
    // is clipped back to -32768.
    EXPECT_GE(int16_t(uint16_t(b[88] | b[89] << 8)), -32768);
    EXPECT_LE(int16_t(uint16_t(b[88] | b[89] << 8)), -32767);
}

TEST_F(WaveWriter, SameSeedSameFile) {
    Bytes files[2];
    for (int i = 0; i < 2; ++i) {
        // The counter is set again for each pass, because taking seeds moves it on (1000 gave 1001
        // and 1002 in the test above). Otherwise the second file would get other dither.
        setRandomSeedCounter(77);
        CWaveFile f;
        setFormat(f, 1, 44100, 24, 24, false);
        ASSERT_EQ(takeMessage(f.create(cpath("s.wav"))), "");
        writeAll(f, constant(1, 5000, 0.1));
        ASSERT_EQ(takeMessage(f.finalize()), "");
        files[i] = readFile(path("s.wav"));
    }
    EXPECT_EQ(files[0], files[1]);
}

TEST_F(WaveWriter, GridValuesStayWithinOneStep) {
    // Values on the grid of the significant bits come back within one step of the grid.
    for (int bits : {8, 16, 24, 32}) {
        SCOPED_TRACE(bits);
        const double step = std::ldexp(1.0, 1 - bits);
        std::vector<std::vector<double>> input(1);
        const double top = std::ldexp(1.0, bits - 1) - 1;
        // Spreads 601 whole step numbers over the range. At 8 bits the top is 127 and the step
        // 1/128, so the inputs run from -127/128 to 127/128; -1.0 is added separately as the one
        // value without a positive counterpart.
        for (int i = -300; i <= 300; ++i) input[0].push_back(std::floor(i / 300.0 * top) * step);
        input[0].push_back(-1.0);
        CWaveFile f;
        setFormat(f, 1, 44100, bits, bits, false);
        ASSERT_EQ(takeMessage(f.create(cpath("g.wav"))), "");
        writeAll(f, input);
        ASSERT_EQ(takeMessage(f.finalize()), "");
        CWaveFile r;
        ASSERT_EQ(takeMessage(r.open(cpath("g.wav"))), "");
        const auto got = readBack(r);
        ASSERT_EQ(got[0].size(), input[0].size());
        // One step is enough here, not one and a half: a value on the grid scales to a whole
        // number, and a dither of less than 1 can move its rounding by at most 1.
        for (size_t i = 0; i < got[0].size(); ++i) ASSERT_LE(std::abs(got[0][i] - input[0][i]), step) << i;
    }
}

TEST_F(WaveWriter, NonFiniteAndOutOfRangeSamples) {
    const double nan = std::nan("");
    const double inf = HUGE_VAL;
    const std::vector<double> x = {nan, inf, -inf, 5.0, -5.0, 1e300, -1e300};
    // Integer formats clip to their range: anything too large reads back as 1 minus one step,
    // 127/128 at 8 bits, and anything too small as -1.0. The huge finite values check that
    // clipping happens before a conversion to integer could overflow.
    for (int bits : {8, 16, 24, 32}) {
        SCOPED_TRACE(bits);
        CWaveFile f;
        setFormat(f, 1, 44100, bits, bits, false);
        ASSERT_EQ(takeMessage(f.create(cpath("n.wav"))), "");
        writeAll(f, {x});
        ASSERT_EQ(takeMessage(f.finalize()), "");
        CWaveFile r;
        ASSERT_EQ(takeMessage(r.open(cpath("n.wav"))), "");
        const auto got = readBack(r);
        const double step = std::ldexp(1.0, 1 - bits);
        EXPECT_LE(std::abs(got[0][0]), step); // NaN is silence (give or take the dither)
        EXPECT_EQ(got[0][1], 1.0 - step);
        EXPECT_EQ(got[0][2], -1.0);
        EXPECT_EQ(got[0][3], 1.0 - step);
        EXPECT_EQ(got[0][4], -1.0);
        EXPECT_EQ(got[0][5], 1.0 - step);
        EXPECT_EQ(got[0][6], -1.0);
    }
    // Float formats get no dither and no clipping, so 5.0 comes back as 5.0; NaN is still replaced
    // by silence. All the expected values are exact in 32-bit float, which allows comparing for
    // equality.
    for (int bits : {32, 64}) {
        CWaveFile f;
        setFormat(f, 1, 44100, bits, bits, true);
        ASSERT_EQ(takeMessage(f.create(cpath("f.wav"))), "");
        writeAll(f, {{nan, 5.0, -0.125}});
        ASSERT_EQ(takeMessage(f.finalize()), "");
        CWaveFile r;
        ASSERT_EQ(takeMessage(r.open(cpath("f.wav"))), "");
        const auto got = readBack(r);
        EXPECT_EQ(got[0], (std::vector<double>{0.0, 5.0, -0.125}));
    }
}

// --- Round trips ---------------------------------------------------------------------------------

TEST_F(WaveWriter, RoundTripOfEveryFormat) {
    struct Format {
        int bitsReal, bitsPhysical;
        bool isFloat;
        uint64_t mask;
    };
    const Format formats[] = {{8, 8, false, 0},   {16, 16, false, 0},   {24, 24, false, 0},
                              {32, 32, false, 0}, {24, 32, false, 0},   {20, 24, false, 3},
                              {12, 16, false, 0}, {32, 32, true, 0},    {64, 64, true, 0},
                              {32, 32, true, 3},  {16, 16, false, 0x3F}};
    std::mt19937 rng(5);
    // The range stops short of full scale so that clipping cannot hide in the tolerance. At 8 bits
    // 0.95 scales to 121.6, and a full step of dither still rounds to no more than 123, below the
    // top of 127.
    std::uniform_real_distribution<double> dist(-0.95, 0.95);
    for (const Format& format : formats) {
        // Builds a readable number for failure messages: 24 bits in 32 gives 24032, 32-bit float
        // 132032. The mask is not part of it, so formats that differ only in the mask share a
        // number.
        SCOPED_TRACE(format.bitsReal * 1000 + format.bitsPhysical + (format.isFloat ? 100000 : 0));
        // The mask 0x3F has six bits set and mask 3 has two, so the channel count agrees with the
        // mask wherever there is one.
        const int channels = format.mask == 0x3F ? 6 : 2;
        std::vector<std::vector<double>> input(size_t(channels), std::vector<double>(20000));
        for (auto& c : input)
            for (double& x : c) x = dist(rng);
        CWaveFile f;
        setFormat(f, channels, 48000, format.bitsReal, format.bitsPhysical, format.isFloat, format.mask);
        ASSERT_EQ(takeMessage(f.create(cpath("r.wav"))), "");
        writeAll(f, input, 3000);
        ASSERT_EQ(takeMessage(f.finalize()), "");

        CWaveFile r;
        ASSERT_EQ(takeMessage(r.open(cpath("r.wav"))), "");
        EXPECT_EQ(r.channelCount, channels);
        EXPECT_EQ(r.sampleRate, 48000.0);
        EXPECT_EQ(r.bitsReal, format.bitsReal);
        // For 24 in 32 and 12 in 16 there is no mask, so the plain chunk names only the
        // significant bits; the container size read back here has to come from the block
        // alignment.
        EXPECT_EQ(r.bitsPhysical, format.bitsPhysical);
        EXPECT_EQ(r.isFloat, format.isFloat);
        EXPECT_EQ(r.channelMask, format.mask);
        EXPECT_EQ(r.frameCount, 20000);
        const auto got = readBack(r);
        // Float samples must match exactly. For integers the bound is one step of dither plus half
        // a step of rounding, counted in significant bits: 20 bits in a 24-bit slot are judged by
        // the 20-bit step.
        const double tolerance = format.isFloat ? 0 : 1.5 * std::ldexp(1.0, 1 - format.bitsReal);
        for (int c = 0; c < channels; ++c)
            for (size_t i = 0; i < 20000; ++i) {
                // A 32-bit float file cannot hold the full double, so the input is rounded to
                // float before the exact comparison.
                const double expected = format.bitsPhysical == 32 && format.isFloat
                                            ? double(float(input[size_t(c)][i]))
                                            : input[size_t(c)][i];
                ASSERT_LE(std::abs(got[size_t(c)][i] - expected), tolerance)
                    << "channel " << c << " frame " << i;
            }
    }
}

TEST_F(WaveWriter, RoundTripOfEveryMetadataKind) {
    CWaveFile f;
    setFormat(f, 2, 44100, 16, 16, false);
    f.broadcastInfo = poolNew<CWaveBroadcastInfo>();
    f.broadcastInfo->description = "A description";
    f.broadcastInfo->originator = "Halmira";
    f.broadcastInfo->originatorReference = "REF-1";
    f.broadcastInfo->originationDate = "2024-05-06";
    f.broadcastInfo->originationTime = "01:02:03";
    // One bit wider than 32, so a lost high word would read back as 0xFFFFFFFF.
    f.broadcastInfo->timeReference = 0x1FFFFFFFFull;
    f.broadcastInfo->codingHistory = "A=PCM,F=44100,W=16,M=stereo,T=Recorder\r\n";
    for (int i = 0; i < 64; ++i) f.broadcastInfo->umid[i] = uint8_t(255 - i);
    f.software = "Halmira"; // named in the coding-history line that creation adds
    ASSERT_EQ(takeMessage(f.create(cpath("m.wav"))), "");
    writeAll(f, constant(2, 3000, 0.0));
    f.title = "Title";
    f.author = "Author";
    f.rightsText = "(c) 2024";
    f.comment = "Comment text";
    f.infoTexts.findOrInsertCStr("IART")->value = "Artist";
    f.infoTexts.findOrInsertCStr("IGNR")->value = "Genre!";
    // The positions stay inside the 3000 frames, the last one on the final frame, so clipping at
    // finalize does not change them.
    const int64_t positions[] = {10, 2000, 2999};
    const char* labels[] = {"first", "", "third label"};
    for (int i = 0; i < 3; ++i) {
        CWaveCuePoint& p = f.cuePoints.addNew();
        p.id = uint64_t(i + 1);
        p.position = positions[i];
        p.chunk = 0x61746164;
        // The three cue points differ on purpose: the first has a block start, the second a length
        // but no label, the third a label only. A value written to the wrong entry would show in
        // the comparison.
        p.blockStart = i == 0 ? 7 : 0;
        p.sampleOffset = positions[i];
        p.length = i == 1 ? 441 : 0;
        p.label = labels[i];
    }
    f.samplerInfo = poolNew<CWaveSamplerInfo>();
    f.samplerInfo->manufacturer = 0x01000041;
    f.samplerInfo->midiUnityNote = 60;
    f.samplerInfo->samplePeriod = 22675;
    CWaveSampleLoop loop{1, 0, 100, 2900, 0, 0};
    f.samplerInfo->loops.add(loop);
    loop.cuePointId = 2;
    loop.type = 1;
    f.samplerInfo->loops.add(loop);
    // Three bytes of extra sampler data follow the loops. The odd length also checks that the
    // exact size is kept when it is read back.
    f.samplerInfo->samplerData.allocate(3);
    std::memcpy(f.samplerInfo->samplerData.data(), "xyz", 3);
    ASSERT_EQ(takeMessage(f.finalize()), "");

    CWaveFile r;
    ASSERT_EQ(takeMessage(r.open(cpath("m.wav"))), "");
    EXPECT_EQ(r.frameCount, 3000);
    EXPECT_EQ(text(r.title), "Title");
    EXPECT_EQ(text(r.author), "Author");
    EXPECT_EQ(text(r.rightsText), "(c) 2024");
    EXPECT_EQ(text(r.comment), "Comment text");
    EXPECT_EQ(text(r.software), "Halmira");
    // Only the two items added by code land here; the title, author, rights, comment and software
    // texts go to their own members.
    ASSERT_EQ(r.infoTexts.count(), 2);
    EXPECT_EQ(text(r.infoTexts.findCStr("IGNR")->value), "Genre!");
    ASSERT_EQ(r.cuePoints.count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.cuePoints[i].id, uint64_t(i + 1));
        EXPECT_EQ(r.cuePoints[i].position, positions[i]);
        EXPECT_EQ(r.cuePoints[i].sampleOffset, positions[i]);
        EXPECT_EQ(text(r.cuePoints[i].label), labels[i]);
    }
    EXPECT_EQ(r.cuePoints[0].blockStart, 7);
    EXPECT_EQ(r.cuePoints[1].length, 441);
    EXPECT_EQ(r.cuePoints[0].length, 0);
    ASSERT_NE(r.samplerInfo, nullptr);
    EXPECT_EQ(r.samplerInfo->manufacturer, 0x01000041u);
    EXPECT_EQ(r.samplerInfo->midiUnityNote, 60u);
    EXPECT_EQ(r.samplerInfo->samplePeriod, 22675u);
    ASSERT_EQ(r.samplerInfo->loops.count(), 2);
    EXPECT_EQ(r.samplerInfo->loops[1].cuePointId, 2u);
    EXPECT_EQ(r.samplerInfo->loops[1].type, 1u);
    EXPECT_EQ(r.samplerInfo->loops[1].start, 100u);
    EXPECT_EQ(r.samplerInfo->loops[1].end, 2900u);
    ASSERT_EQ(r.samplerInfo->samplerData.size(), 3);
    EXPECT_EQ(std::memcmp(r.samplerInfo->samplerData.data(), "xyz", 3), 0);
    ASSERT_NE(r.broadcastInfo, nullptr);
    const CWaveBroadcastInfo& b = *r.broadcastInfo;
    EXPECT_EQ(text(b.description), "A description");
    EXPECT_EQ(text(b.originator), "Halmira");
    EXPECT_EQ(text(b.originatorReference), "REF-1");
    EXPECT_EQ(text(b.originationDate), "2024-05-06");
    EXPECT_EQ(text(b.originationTime), "01:02:03");
    EXPECT_EQ(b.timeReference, 0x1FFFFFFFFull);
    EXPECT_EQ(b.version, 1u);
    EXPECT_EQ(b.umid[10], 245);
    // Every creation adds its own line to the coding history.
    EXPECT_EQ(text(b.codingHistory),
              "A=PCM,F=44100,W=16,M=stereo,T=Recorder\r\nA=PCM,F=44100,W=16,M=stereo,T=Halmira\r\n");
}

TEST_F(WaveWriter, ReadCopyWriteKeepsEverything) {
    // A file read, its format and metadata copied into a new writer, and every frame written again
    // by writeCopy (more than one block of them).
    const int frames = CWaveFile::kBufferFrames + 100;
    // Writes the source file of the copy. 0.25 lies on the 24-bit grid (0.25 * 2^23 = 2097152),
    // which keeps the error of a single write within one step.
    CWaveFile first;
    setFormat(first, 1, 22050, 24, 24, false);
    ASSERT_EQ(takeMessage(first.create(cpath("one.wav"))), "");
    writeAll(first, constant(1, frames, 0.25));
    first.title = "Copied";
    CWaveCuePoint& p = first.cuePoints.addNew();
    p.id = 3;
    p.position = 50;
    p.chunk = 0x61746164;
    p.label = "mark";
    ASSERT_EQ(takeMessage(first.finalize()), "");

    CWaveFile source;
    ASSERT_EQ(takeMessage(source.open(cpath("one.wav"))), "");
    CWaveFile copy;
    // Format, texts and markers have to be in place before writeCopy, which creates the target,
    // moves the frames and finishes the file in one call. The finalize after it is refused for
    // that reason.
    copy.copyFormat(source);
    copy.copyTexts(source);
    copy.copyMarkers(source);
    ASSERT_EQ(takeMessage(copy.writeCopy(source, cpath("two.wav"))), "");
    // The copy is finished and in place.
    EXPECT_EQ(takeMessage(copy.finalize()), "Sound file '" + path("two.wav") + "' is not open for writing.");

    CWaveFile again;
    ASSERT_EQ(takeMessage(again.open(cpath("two.wav"))), "");
    EXPECT_EQ(again.sampleRate, 22050.0);
    EXPECT_EQ(again.frameCount, frames);
    EXPECT_EQ(text(again.title), "Copied");
    ASSERT_EQ(again.cuePoints.count(), 1);
    EXPECT_EQ(again.cuePoints[0].position, 50);
    EXPECT_EQ(text(again.cuePoints[0].label), "mark");
    const auto twice = readBack(again);
    ASSERT_EQ(twice[0].size(), size_t(frames));
    // The samples are quantised twice, once in each file, and each pass may add a step of dither,
    // hence two 24-bit steps.
    for (double x : twice[0]) ASSERT_LE(std::abs(x - 0.25), 2 * std::ldexp(1.0, -23));
}

TEST_F(WaveWriter, WideLabelsAndBroadcastTextsAreWrittenAsBytes) {
    CWaveFile f;
    setFormat(f, 1, 44100, 16, 16, false);
    f.broadcastInfo = poolNew<CWaveBroadcastInfo>();
    // The accented letter fits in one byte and is kept as E9; the Greek letter does not and
    // becomes a question mark. INFO texts behave differently: the test of their layout shows a
    // comment with such a character left out altogether.
    f.broadcastInfo->description = CString(U"caf\u00E9 \u03A9");
    ASSERT_EQ(takeMessage(f.create(cpath("w.wav"))), "");
    writeAll(f, constant(1, 10, 0.0));
    CWaveCuePoint& p = f.cuePoints.addNew();
    p.id = 1;
    p.chunk = 0x61746164;
    p.label = CString(U"\u03A9mega");
    ASSERT_EQ(takeMessage(f.finalize()), "");
    CWaveFile r;
    ASSERT_EQ(takeMessage(r.open(cpath("w.wav"))), "");
    EXPECT_EQ(text(r.cuePoints[0].label), "?mega");
    EXPECT_EQ(text(r.broadcastInfo->description), "caf\xE9 ?");
}

// --- RF64 promotion ------------------------------------------------------------------------------

// Moves a freshly created writer `frames` frames ahead, leaving a hole in a sparse file.
void skipAhead(CWaveFile& f, int64_t frames) {
    // Meant for a writer that has just been created and holds no frames. The 8 bytes step over the
    // id and size of the data chunk. The file position and the frame counter must move together:
    // finalize gets the sizes from the frames counted, and the hole must be as long as the count
    // says.
    ASSERT_EQ(takeMessage(f.writer.setPosition(f.dataStart + 8 + frames * f.blockAlign)), "");
    f.framesLoaded = frames;
}

TEST_F(WaveWriter, PromotionToRf64AboveFourGigabytes) {
    // 2^32 / 4 + 1000 = 1073742824 frames. With the 5 real frames the data takes 4294971316 bytes,
    // more than a 32-bit size can hold.
    const int64_t hole = (int64_t(4) << 30) / 4 + 1000; // past 4 GB of 16-bit stereo
    CWaveFile f;
    setFormat(f, 2, 48000, 16, 16, false);
    ASSERT_EQ(takeMessage(f.create(cpath("big.wav"))), "");
    skipAhead(f, hole);
    writeAll(f, constant(2, 5, -0.5));
    f.title = "Large";
    CWaveCuePoint& p = f.cuePoints.addNew();
    p.id = 1;
    p.position = hole + 2;
    p.chunk = 0x61746164;
    ASSERT_EQ(takeMessage(f.finalize()), "");

    const int64_t frames = hole + 5;
    const int64_t dataBytes = frames * 4;
    const int fd = ::open(path("big.wav").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // Only the first 80 bytes are fetched; reading the whole file would take over 4 GB of memory.
    Bytes head(80);
    ASSERT_EQ(::pread(fd, head.data(), 80, 0), 80);
    struct stat info {};
    ASSERT_EQ(fstat(fd, &info), 0);
    ::close(fd);
    // The true sizes go into ds64, and both 32-bit size fields are set to 0xFFFFFFFF to send
    // readers there. The ds64 chunk fills bytes 12 to 48, where the junk chunk of a small file
    // lies, so the data header is still at 72.
    const uint64_t riffSize = uint64_t(info.st_size) - 8;
    EXPECT_EQ(codeAt(head, 0), "RF64");
    EXPECT_EQ(le32At(head, 4), 0xFFFFFFFFu);
    EXPECT_EQ(codeAt(head, 8), "WAVE");
    EXPECT_EQ(Bytes(head.begin() + 12, head.begin() + 48),
              ds64(riffSize, uint64_t(dataBytes), uint64_t(frames)));
    EXPECT_EQ(le32At(head, 76), 0xFFFFFFFFu);

    CWaveFile r;
    ASSERT_EQ(takeMessage(r.open(cpath("big.wav"))), "");
    EXPECT_TRUE(r.isRF64);
    EXPECT_EQ(r.frameCount, frames);
    EXPECT_EQ(text(r.title), "Large");
    ASSERT_EQ(r.cuePoints.count(), 1);
    // The position is 1073742826 here: the limit crossed is one of bytes, not of frames, so the
    // cast leaves the value unchanged.
    EXPECT_EQ(r.cuePoints[0].position, int64_t(uint32_t(hole + 2))); // the field keeps the low 32 bits
    // Jumps to the end of the hole, so that only the 5 written frames are decoded and not the
    // gigabyte of frames before them.
    ASSERT_EQ(takeMessage(r.setSamplePos(hole)), "");
    const auto got = readBack(r);
    ASSERT_EQ(got[0].size(), 5u);
    for (double v : got[1]) EXPECT_LE(std::abs(v + 0.5), 1.5 / 32768);
}

TEST_F(WaveWriter, PromotionThreshold) {
    // 8-bit mono: RIFF size = 72 + data bytes (+ 1 pad byte when odd).
    for (int64_t dataBytes : {int64_t(0xFFFFFFFEu) - 72, int64_t(0xFFFFFFFEu) - 71}) {
        CWaveFile f;
        setFormat(f, 1, 8000, 8, 8, false);
        ASSERT_EQ(takeMessage(f.create(cpath("t.wav"))), "");
        // Leaves room for the two real frames, so that the total is exactly dataBytes.
        skipAhead(f, dataBytes - 2);
        writeAll(f, constant(1, 2, 0.0));
        ASSERT_EQ(takeMessage(f.finalize()), "");
        Bytes head(80);
        const int fd = ::open(path("t.wav").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pread(fd, head.data(), 80, 0), 80);
        ::close(fd);
        // The even size is the plain RIFF case and the odd one the promoted case, so parity is
        // enough to tell them apart.
        if (dataBytes % 2 == 0) {
            EXPECT_EQ(codeAt(head, 0), "RIFF");
            EXPECT_EQ(le32At(head, 4), 0xFFFFFFFEu);
            EXPECT_EQ(le32At(head, 76), uint32_t(dataBytes));
        } else {
            EXPECT_EQ(codeAt(head, 0), "RF64");
            EXPECT_EQ(codeAt(head, 12), "ds64");
        }
        CWaveFile r;
        ASSERT_EQ(takeMessage(r.open(cpath("t.wav"))), "");
        EXPECT_EQ(r.frameCount, dataBytes);
    }
}

// --- Failures ------------------------------------------------------------------------------------

TEST_F(WaveWriter, FormatIsCheckedBeforeAnythingIsWritten) {
    struct Case {
        int channels, bitsReal, bitsPhysical;
        bool isFloat;
        int blockAlign;
        double rate;
        std::string error;
    };
    // Each row breaks one rule and expects the message that names the offending value. The last
    // rate is a valid number but exceeds 4294967295, the largest a 32-bit rate field can hold.
    const Case table[] = {
        {0, 16, 16, false, 0, 44100, "Unsupported channel count '0'."},
        {257, 16, 16, false, 514, 44100, "Unsupported channel count '257'."},
        {2, 16, 20, false, 5, 44100, "Unsupported physical bit depth '20'."},
        {2, 17, 16, false, 4, 44100, "Unsupported real bit depth '17' (physical '16')."},
        {1, 24, 24, true, 3, 44100, "Unsupported IEEE floating point bit depth '24'."},
        {1, 32, 64, true, 8, 44100, "Real bit depth '32' is not equal to physical bit depth '64'."},
        {2, 16, 16, false, 6, 44100,
         "Inconsistent sound format (channels 2, block alignment 6, physical bits 16)."},
        {2, 16, 16, false, 4, 0, "Unsupported sample rate '0'."},
        {2, 16, 16, false, 4, std::nan(""), "Unsupported sample rate 'nan'."},
        {2, 16, 16, false, 4, 5e9, "Unsupported sample rate '5e+09'."},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.error);
        CWaveFile f;
        // The fields are set one by one instead of through setFormat, which would derive the block
        // alignment and so could not produce the inconsistent row.
        f.channelCount = c.channels;
        f.bitsReal = c.bitsReal;
        f.bitsPhysical = c.bitsPhysical;
        f.isFloat = c.isFloat;
        f.blockAlign = c.blockAlign;
        f.sampleRate = c.rate;
        EXPECT_EQ(takeMessage(f.create(cpath("bad.wav"))), c.error);
        EXPECT_NE(access(path("bad.wav").c_str(), F_OK), 0);
        // Two pointers serve for all rows, even the one with 257 channels, because the call has to
        // be refused before it touches any of them.
        double x = 0;
        const double* channels[] = {&x, &x};
        EXPECT_EQ(takeMessage(f.writeFrames(channels, 1)),
                  "Sound file '" + path("bad.wav") + "' is not open for writing.");
    }
}

TEST_F(WaveWriter, FailedWriteKeepsTheOldFile) {
    ASSERT_TRUE(writeFile(path("keep.wav"), textBytes("old content")));
    // Files may not grow beyond 100,000 bytes: the second block of frames fails.
    std::signal(SIGXFSZ, SIG_IGN);
    // With the signal ignored, a write beyond the limit returns an error instead of ending the
    // process. The old limit is saved first, since it applies to the whole process and would make
    // later tests fail too.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again without special rights.
    small.rlim_cur = 100000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // Messages are collected while the limit is in force and compared after it is lifted. An
    // assertion that returned early in between would leave the limit set for the rest of the run.
    std::string first, second, finish;
    {
        CWaveFile f;
        setFormat(f, 2, 44100, 16, 16, false);
        const std::string created = takeMessage(f.create(cpath("keep.wav")));
        const auto frames = constant(2, CWaveFile::kBufferFrames * 2, 0.1);
        std::vector<const double*> pointers = {frames[0].data(), frames[1].data()};
        // The first call reports the write error itself. After that the output is dropped, so
        // later calls, finalize included, give the second message even though the cause may have
        // passed.
        first = takeMessage(f.writeFrames(pointers.data(), CWaveFile::kBufferFrames * 2));
        second = takeMessage(f.writeFrames(pointers.data(), 10));
        finish = takeMessage(f.finalize());
        // The limit is lifted before the writer is destroyed. Its destructor could write again
        // now, and the checks below show that it still does not replace the old file.
        setrlimit(RLIMIT_FSIZE, &old);
        EXPECT_EQ(created, "");
    }
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_NE(first.find("Unable to write to file"), std::string::npos) << first;
    const std::string dropped =
        "Sound file '" + path("keep.wav") + "' was dropped after an earlier write failure.";
    EXPECT_EQ(second, dropped);
    EXPECT_EQ(finish, dropped);
    EXPECT_EQ(readFile(path("keep.wav")), textBytes("old content"));
    EXPECT_EQ(entriesIn(m_folder.path()), 1u); // no temporary file left behind
}

TEST_F(WaveWriter, ExistingFileIsReplacedOnlyWhenFinished) {
    ASSERT_TRUE(writeFile(path("r.wav"), textBytes("old")));
    CWaveFile f;
    setFormat(f, 1, 44100, 16, 16, false);
    ASSERT_EQ(takeMessage(f.create(cpath("r.wav"))), "");
    writeAll(f, constant(1, 100, 0.0));
    // The new samples go to a temporary file beside the target, so until finalize a reader of this
    // name gets the old content.
    EXPECT_EQ(readFile(path("r.wav")), textBytes("old"));
    ASSERT_EQ(takeMessage(f.finalize()), "");
    EXPECT_EQ(readFile(path("r.wav")).size(), 80u + 200);
    EXPECT_EQ(entriesIn(m_folder.path()), 1u);
    // Finished is finished: nothing more is accepted.
    EXPECT_EQ(takeMessage(f.finalize()), "Sound file '" + path("r.wav") + "' is not open for writing.");
}

TEST_F(WaveWriter, WriterDestroyedWithoutFinishingStillFinishes) {
    {
        CWaveFile f;
        setFormat(f, 2, 44100, 24, 24, false);
        ASSERT_EQ(takeMessage(f.create(cpath("u.wav"))), "");
        // One full block is written to disk at once and 10 frames are still in memory when the
        // object goes out of scope. The destructor has to write those, the comment set afterwards
        // and the final sizes.
        writeAll(f, constant(2, CWaveFile::kBufferFrames + 10, 0.5));
        f.comment = "unfinished";
    }
    CWaveFile r;
    ASSERT_EQ(takeMessage(r.open(cpath("u.wav"))), "");
    EXPECT_EQ(r.frameCount, CWaveFile::kBufferFrames + 10);
    EXPECT_EQ(text(r.comment), "unfinished");
    const auto got = readBack(r);
    // The last sample is one of the 10 that were still buffered, so this shows that the destructor
    // wrote them with their right values.
    EXPECT_LE(std::abs(got[1].back() - 0.5), 2 * std::ldexp(1.0, -23));
}

// --- Abandoning ----------------------------------------------------------------------------------

TEST_F(WaveWriter, AbandonLeavesTheTargetAsItWas) {
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed);
        // Each pass has a folder of its own, so the entry counts start from zero and do not see
        // files of the other pass.
        TempFolder folder;
        const std::string target = folder.file("a.wav");
        if (existed) {
            ASSERT_TRUE(writeFile(target, textBytes("old content")));
        }
        {
            CWaveFile f;
            setFormat(f, 2, 44100, 16, 16, false);
            ASSERT_EQ(takeMessage(f.create(CString(target.c_str()))), "");
            // A full block and a part: some frames are in the temporary file already.
            writeAll(f, constant(2, CWaveFile::kBufferFrames + 10, 0.5));
            f.abandon();
            EXPECT_EQ(entriesIn(folder.path()), existed ? 1u : 0u); // the temporary file is gone
            const std::string notOpen = "Sound file '" + target + "' is not open for writing.";
            double x = 0;
            const double* channels[] = {&x, &x};
            EXPECT_EQ(takeMessage(f.writeFrames(channels, 1)), notOpen);
            EXPECT_EQ(takeMessage(f.finalize()), notOpen);
            f.abandon(); // twice is harmless
        }                // and destruction finishes nothing
        if (existed) {
            EXPECT_EQ(readFile(target), textBytes("old content"));
        } else {
            EXPECT_NE(access(target.c_str(), F_OK), 0);
        }
        // Checked again after the writer is gone, because an unfinished writer normally completes
        // its file on destruction; abandon must have switched that off.
        EXPECT_EQ(entriesIn(folder.path()), existed ? 1u : 0u);
    }
}

TEST_F(WaveWriter, AbandonWithoutAFileDoesNothingAndTheWriterStaysUsable) {
    CWaveFile f;
    setFormat(f, 1, 44100, 16, 16, false);
    // At this point there is nothing open, so the call has no effect and the format set above
    // stays valid for create.
    f.abandon();
    ASSERT_EQ(takeMessage(f.create(cpath("first.wav"))), "");
    writeAll(f, constant(1, 10, 0.0));
    f.abandon();
    // A new file on the same object is written and finished as usual.
    ASSERT_EQ(takeMessage(f.create(cpath("second.wav"))), "");
    writeAll(f, constant(1, 10, 0.0));
    ASSERT_EQ(takeMessage(f.finalize()), "");
    f.abandon(); // a finished file stays
    // The abandoned name must not exist, and the finished file must have survived the abandon that
    // came after finalize: 80 bytes of header and 10 frames of 2 bytes.
    EXPECT_NE(access(path("first.wav").c_str(), F_OK), 0);
    EXPECT_EQ(readFile(path("second.wav")).size(), 80u + 20);
    EXPECT_EQ(entriesIn(m_folder.path()), 1u);
}

// Reads a file through the file reader and fails every read after the first readsBeforeFailure
// ones, as a disk with a bad sector would: the file itself stays whole.
class CFailingFileStream : public CPosInputStream {
public:
    // Keeps a reference and does not own the reader, so the reader must outlive this object.
    explicit CFailingFileStream(CFileReader& inner) : m_inner(inner) {}
    using CInputStream::read;
    // A count of 0 means that this read and the following ones fail, since 0 is not lowered
    // further; -1 is not lowered either and so lets everything pass. Set to 1, the next read
    // succeeds and the one after it fails. The using line above keeps the other read overloads of
    // the base class visible, which this override would hide.
    CError* read(void* dst, int32_t count) override {
        if (readsBeforeFailure == 0)
            return chainError(nullptr, KEL_LOC("Tests/FailingFile", 1), CString::emptyString,
                              "@kelstr_Test_read Input/output error.");
        if (readsBeforeFailure > 0) --readsBeforeFailure;
        return m_inner.read(dst, count);
    }
    // Position and size are passed on without being counted or failing, so the stream still
    // reports the full length after a read error.
    CError* getPosition(int64_t& position) override { return m_inner.getPosition(position); }
    CError* setPosition(int64_t position) override { return m_inner.setPosition(position); }
    CError* getSize(int64_t& size) override { return m_inner.getSize(size); }
    int32_t readsBeforeFailure = -1; // -1: never fail

private:
    CFileReader& m_inner;
};

// A copy whose source fails after the copy has begun (a file cut short after it was opened, or a
// read error) reports the failure and leaves OUT as it was: absent, its old content, or, when OUT
// is IN, the source file itself.
TEST_F(WaveWriter, FailedCopyNeverReplacesItsOutput) {
    enum class Out { fresh, existing, source };
    const int64_t frames = 3 * CWaveFile::kBufferFrames + 100; // 16-bit stereo: 4 bytes a frame
    // Both kinds of failure are combined with the three kinds of target, six cases in all, each in
    // a folder of its own.
    for (const bool cut : {true, false}) {
        for (const Out out : {Out::fresh, Out::existing, Out::source}) {
            SCOPED_TRACE(std::string(cut ? "cut" : "read error") + ", out " + std::to_string(int(out)));
            TempFolder folder;
            const std::string in = folder.file("in.wav");
            {
                CWaveFile w;
                setFormat(w, 2, 48000, 16, 16, false);
                w.title = "Source";
                ASSERT_EQ(takeMessage(w.create(CString(in.c_str()))), "");
                writeAll(w, constant(2, int(frames), 0.25), CWaveFile::kBufferFrames);
                ASSERT_EQ(takeMessage(w.finalize()), "");
            }
            const std::string target = out == Out::source ? in : folder.file("out.wav");
            if (out == Out::existing) {
                ASSERT_TRUE(writeFile(target, textBytes("old content")));
            }

            CFileReader reader;
            ASSERT_EQ(takeMessage(reader.open(CString(in.c_str()))), "");
            CFailingFileStream input(reader);
            CWaveFile source;
            // The header is read while the stream is still whole. The failure is set up
            // afterwards, so the frame count promises more frames than can be delivered and the
            // error falls in the middle of the copy.
            ASSERT_EQ(takeMessage(source.openFile(&input)), "");
            ASSERT_EQ(source.frameCount, frames);
            // The first block is read; the second fails.
            const int64_t kept = 80 + 4 * 20000;
            if (cut) {
                // 20000 frames remain, more than one block and less than two. The first block of
                // 65536 bytes ends at 65616, so the second one finds 80080 - 65616 = 14464 bytes
                // and comes up short.
                ASSERT_EQ(::truncate(in.c_str(), off_t(kept)), 0);
            } else {
                input.readsBeforeFailure = 1;
            }
            // Taken after the truncation: when the target is the source itself, the state to keep
            // is the file as cut, not as first written.
            const Bytes before = readFile(target);
            const size_t entries = entriesIn(folder.path());
            {
                CWaveFile copy;
                copy.copyFormat(source);
                copy.copyTexts(source);
                copy.copyMarkers(source);
                const std::string expected =
                    cut ? "Unable to read from file '" + in + "' (required 65536 bytes, read " +
                              std::to_string(kept - (80 + 4 * CWaveFile::kBufferFrames)) + " bytes)."
                        : "Input/output error.";
                // The error of the source has to come through unchanged. The target is compared
                // both here and after the writer is destroyed, since destruction could otherwise
                // finish the partial copy.
                EXPECT_EQ(takeMessage(copy.writeCopy(source, CString(target.c_str()))), expected);
                EXPECT_EQ(readFile(target), before);
                EXPECT_EQ(entriesIn(folder.path()), entries); // no temporary file left
            }                                                 // destroying the writer finishes nothing
            EXPECT_EQ(readFile(target), before);
            if (out == Out::fresh) {
                EXPECT_NE(access(target.c_str(), F_OK), 0);
            }
            if (out == Out::existing) {
                EXPECT_EQ(before, textBytes("old content"));
            }
            // Reopening makes sense only for the read error; in the other case the test itself has
            // shortened the source.
            if (out == Out::source && !cut) {
                // The source is whole and still holds every frame.
                CWaveFile again;
                ASSERT_EQ(takeMessage(again.open(CString(in.c_str()))), "");
                EXPECT_EQ(again.frameCount, frames);
                EXPECT_EQ(text(again.title), "Source");
            }
        }
    }
}

TEST_F(WaveWriter, CueSampleOffsetCountsSamples) {
    // The sample offset is written in samples (as other tools write and read it) and the block
    // start in bytes; both come back as written.
    CWaveFile f;
    setFormat(f, 2, 44100, 24, 24, false); // 6-byte frames
    ASSERT_EQ(takeMessage(f.create(cpath("o.wav"))), "");
    writeAll(f, constant(2, 500, 0.0));
    CWaveCuePoint& p = f.cuePoints.addNew();
    p.id = 1;
    p.position = 300;
    p.chunk = 0x61746164;
    p.blockStart = 2;
    p.sampleOffset = 300;
    ASSERT_EQ(takeMessage(f.finalize()), "");
    const Bytes b = readFile(path("o.wav"));
    // 500 frames of 6 bytes take 3000 bytes after the header; the cue chunk header and the count
    // add 12. Inside the entry the block start is at 16 and the sample offset at 20.
    const size_t entry = 80 + 3000 + 12;
    EXPECT_EQ(le32At(b, entry + 16), 12u);  // block start: 2 frames of 6 bytes
    EXPECT_EQ(le32At(b, entry + 20), 300u); // sample offset: samples
    // A cue chunk as other tools write it (block start 0, sample offset = position) reads back in
    // frames as well.
    const Bytes other = riff(concat(
        {fmtPcm(2, 44100, 24), chunk("data", Bytes(600, 0)), cueChunk({cuePoint(9, 77, "data", 0, 77)})}));
    // The second half reads a file built in memory instead of one from this writer, so an error
    // made the same way in writing and reading cannot cancel out. Its 600 data bytes are 100
    // frames, and position 77 lies inside them.
    CMemoryReader input(other.data(), int32_t(other.size()));
    CWaveFile r;
    ASSERT_EQ(takeMessage(r.openFile(&input)), "");
    EXPECT_EQ(r.cuePoints[0].sampleOffset, 77);
    EXPECT_EQ(r.cuePoints[0].blockStart, 0);
}

} // namespace

} // namespace wavewritertest
