// The zlib and QPAC blocks: header layout and check values, the zip adapters, damaged input and
// round trips through every kind of source stream.
#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Streams/CInputZipStream.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CMemoryReaderStatic.h"
#include "Core/Streams/COutputZipStream.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/Streams/CompressedBlockEnd.h"

#include "Core/StreamTestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>

namespace compressedblocktest {

using namespace kel;
using namespace streamtest;

namespace {

// Copies test bytes into the buffer type that the writers take. For an empty vector data() may be
// null, and memcpy with a null pointer is undefined even for zero bytes, so the copy is skipped.
// EXPECT rather than ASSERT is needed because gtest's fatal assertions work only in functions
// returning void.
CByteBuffer bufferOf(const Bytes& bytes) {
    CByteBuffer b;
    EXPECT_TRUE(b.allocate(int32_t(bytes.size())));
    if (!bytes.empty()) std::memcpy(b.data(), bytes.data(), bytes.size());
    return b;
}

// An empty buffer may have a null data(), so size zero yields an empty vector without touching the
// pointer.
Bytes bytesOf(const CByteBuffer& b) {
    return b.size() ? Bytes(b.data(), b.data() + b.size()) : Bytes();
}

// Takes the top eight bits of each generator word. The mt19937 sequence is fixed by the C++
// standard, so the same seed gives the same bytes on each run and a failure can be repeated.
Bytes noise(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto& b : out) b = uint8_t(rng() >> 24);
    return out;
}

// Records shaped like stored settings: tags, small integers, doubles from a short list and names.
Bytes structured(size_t n, uint32_t seed) {
    static const char* const kNames[] = {"Band 1 Gain", "Band 2 Freq", "Threshold",
                                         "Ratio",       "Attack",      "Output"};
    static const double kValues[] = {0.0, 1.0, -6.0, 440.0, 0.707, 2.5};
    std::mt19937 rng(seed);
    Bytes out;
    // Whole records are appended until at least n bytes exist, and the resize below trims the
    // surplus, so the last record is usually cut. A record takes 20 bytes plus its name: 25 with
    // "Ratio", 31 with "Band 1 Gain". With n = 0 the loop does not run.
    while (out.size() < n) {
        append(out, le32(tag("aprs")));
        append(out, le32(rng() % 64));
        double v = kValues[rng() % 6];
        // About one value in eight is replaced by an arbitrary double, so the data mixes long
        // repeats with bytes that compress badly.
        if (rng() % 8 == 0) v = double(rng()) / 7.0;
        uint8_t raw[8];
        std::memcpy(raw, &v, 8);
        out.insert(out.end(), raw, raw + 8);
        const char* name = kNames[rng() % 6];
        append(out, le32(uint32_t(std::strlen(name))));
        out.insert(out.end(), name, name + std::strlen(name));
    }
    out.resize(n);
    return out;
}

// Writes a real block and returns its bytes. The layout is the identifier at 0, the uncompressed
// size at 4, the Adler-32 of those four size bytes at 8 and the zlib stream from offset 12. Tests
// below slice at 12, so they depend on this header length.
Bytes zlibBlock(const Bytes& data, uint32_t id) {
    CRecordingStream out;
    EXPECT_EQ(takeLines(out.writeCompressedData(bufferOf(data), id)), std::vector<std::string>{});
    return out.bytes;
}

// The QPAC header is four bytes longer than the zlib one: identifier at 0, uncompressed size n at
// 4, packed size m at 8, Adler-32 of both sizes at 12, packed bytes from offset 16.
Bytes qpacBlock(const Bytes& data, uint32_t id) {
    CRecordingStream out;
    EXPECT_EQ(takeLines(out.writeCompressedDataQPAC(bufferOf(data), id)), std::vector<std::string>{});
    return out.bytes;
}

// A QPAC block around a hand-made stream, with a valid header check.
Bytes qpacBlockAround(const Bytes& stream, int32_t n, uint32_t id = 0) {
    // The caller chooses n freely while m follows the stream's real length. Since the check is
    // computed over whatever sizes result, a false n gets past the check and reaches the later
    // stages. The identifier is outside the check.
    Bytes header = le32(uint32_t(n));
    append(header, le32(uint32_t(stream.size())));
    Bytes block = le32(id);
    append(block, header);
    append(block, le32(referenceAdler32(header.data(), 8)));
    append(block, stream);
    return block;
}

// A zlib block with a valid header check around any stream bytes.
Bytes zlibBlockAround(const Bytes& stream, int32_t n, uint32_t id) {
    // The check covers the four size bytes, not the identifier or the stream. A test can therefore
    // pair a stream with a size that does not fit it and still get beyond the header check.
    Bytes size = le32(uint32_t(n));
    Bytes block = le32(id);
    append(block, size);
    append(block, le32(referenceAdler32(size.data(), 4)));
    append(block, stream);
    return block;
}

// The same block is read through three stream classes because they do not share one path: for a
// QPAC block cut short, the Static and Memory readers fail at different places in CInputStream.
enum class Source { Memory, Static, Plain };

// Reads one block through the chosen stream class and returns the error lines, which are empty on
// success. The streams live inside their branches, while the target buffer and the error outlive
// them and are evaluated afterwards.
std::vector<std::string> readBlock(const Bytes& block, uint32_t id, bool qpac, Source source,
                                   Bytes* result = nullptr) {
    CByteBuffer target;
    CError* error = nullptr;
    if (source == Source::Plain) {
        CPlainInput in(block);
        in.clamp = true;
        error = qpac ? in.readCompressedDataQPAC(target, id) : in.readCompressedData(target, id);
    } else if (source == Source::Static) {
        CMemoryReaderStatic in(block.data(), int32_t(block.size()));
        error = qpac ? in.readCompressedDataQPAC(target, id) : in.readCompressedData(target, id);
    } else {
        CMemoryReader in(block.data(), int32_t(block.size()));
        error = qpac ? in.readCompressedDataQPAC(target, id) : in.readCompressedData(target, id);
    }
    // The result is written on success only. After a failure the caller's vector keeps what it
    // held before, so it says nothing about partly read data.
    if (!error && result) *result = bytesOf(target);
    return takeLines(error);
}

// Gives the first line, or an empty string where the read unexpectedly succeeded. The comparison
// in the test then fails normally instead of indexing an empty vector.
std::string message(const std::vector<std::string>& lines) {
    return lines.empty() ? "" : lines[0];
}

} // namespace

TEST(ZlibBlock, DstrExample) {
    const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8};
    const Bytes block = zlibBlock(data, tag("dstr"));
    // Twelve header bytes plus the two zlib header bytes are indexed below, so a shorter block has
    // to stop the test here.
    ASSERT_GE(block.size(), 14u);
    const Bytes header(block.begin(), block.begin() + 12);
    EXPECT_EQ(header, (Bytes{0x64, 0x73, 0x74, 0x72, 0x08, 0, 0, 0, 0x09, 0x00, 0x24, 0x00}));
    // Adler-32 of 08 00 00 00: a = 1 + 8 = 9, b = 4 × 9 = 36.
    EXPECT_EQ(referenceAdler32(header.data() + 4, 4), 0x00240009u);
    // Level 5 with a 32 KiB window: CMF 0x78, FLG 0x5E (FLEVEL 1, check bits making 0x785E % 31 = 0).
    EXPECT_EQ(block[12], 0x78);
    EXPECT_EQ(block[13], 0x5E);
    // 0x785E is 30814, which is 31 × 994.
    EXPECT_EQ((0x78 * 256 + 0x5E) % 31, 0);
    // The stream is a complete zlib stream of the data: zlib's own one-shot inflater agrees.
    Bytes inflated(data.size());
    // uncompress reads this variable as the room available and overwrites it with the number of
    // bytes produced, so it must be set before each call.
    uLongf inflatedSize = uLongf(inflated.size());
    ASSERT_EQ(uncompress(inflated.data(), &inflatedSize, block.data() + 12, uLong(block.size() - 12)), Z_OK);
    EXPECT_EQ(inflated, data);
}

TEST(ZlibBlock, RoundTrips) {
    // The sizes around 32768 put the end of the data just before, at and just after a 32 KiB
    // boundary, the size of the adapter's input buffer. Zero covers a stream without payload, and
    // 3 MiB needs many buffers.
    const size_t sizes[] = {0, 1, 100, 32767, 32768, 32769, 100000, 3u << 20};
    for (size_t n : sizes) {
        for (int kind = 0; kind < 2; ++kind) {
            const Bytes data = kind ? noise(n, uint32_t(n)) : structured(n, uint32_t(n));
            const Bytes block = zlibBlock(data, tag("aprs"));
            for (Source source : {Source::Memory, Source::Static, Source::Plain}) {
                Bytes back;
                EXPECT_EQ(readBlock(block, tag("aprs"), false, source, &back), std::vector<std::string>{})
                    << n;
                EXPECT_EQ(back, data) << n << " kind " << kind;
            }
            // The extra byte keeps the destination non-empty for n = 0. It also leaves room for a
            // stream that holds one byte too many, which the size comparison below would then
            // reveal.
            Bytes inflated(n + 1);
            uLongf inflatedSize = uLongf(inflated.size());
            ASSERT_EQ(uncompress(inflated.data(), &inflatedSize, block.data() + 12, uLong(block.size() - 12)),
                      Z_OK);
            EXPECT_EQ(inflatedSize, n);
        }
    }
}

TEST(ZlibBlock, DamagedHeaders) {
    const Bytes data = structured(500, 1);
    const Bytes good = zlibBlock(data, tag("aprs"));

    // Wrong identifier: refused after the identifier alone.
    CMemoryReader in(good.data(), int32_t(good.size()));
    CByteBuffer target;
    auto lines = takeLines(in.readCompressedData(target, tag("abnk")));
    EXPECT_EQ(lines,
              (std::vector<std::string>{"Invalid ID encountered when reading compressed data (expected " +
                                            std::to_string(int32_t(tag("abnk"))) + ", read " +
                                            std::to_string(int32_t(tag("aprs"))) + ").",
                                        "Core/CInputStream( 86 )"}));
    EXPECT_EQ(in.position(), 4);

    // Altered size: the stored check no longer matches.
    Bytes altered = good;
    // The size 500 is stored as F4 01 00 00; flipping the lowest bit makes it 501 while the check
    // still belongs to 500.
    altered[4] ^= 0x01;
    const uint32_t stored = referenceAdler32(good.data() + 4, 4);
    const uint32_t computed = referenceAdler32(altered.data() + 4, 4);
    lines = readBlock(altered, tag("aprs"), false, Source::Memory);
    // In this message "expected" is the check stored in the block and "read" is the one computed
    // from the size bytes. Both are printed as signed 32-bit numbers, hence the casts.
    EXPECT_EQ(lines,
              (std::vector<std::string>{"Invalid CRC encountered when reading compressed data (expected " +
                                            std::to_string(int32_t(stored)) + ", read " +
                                            std::to_string(int32_t(computed)) + ").",
                                        "Core/CInputStream( 102 )"}));

    // Short headers fail with the reader's error and this operation's location.
    struct Cut {
        size_t keep;
        std::string location;
    };
    // Each cut ends inside a different header field: 2 bytes inside the identifier (0 to 3), 6
    // inside the size (4 to 7) and 10 inside the check (8 to 11). The last error line tells which
    // read failed.
    for (const Cut& c : {Cut{2, "Core/CInputStream( 79 )"}, Cut{6, "Core/CInputStream( 90 )"},
                         Cut{10, "Core/CInputStream( 93 )"}}) {
        lines =
            readBlock(Bytes(good.begin(), good.begin() + long(c.keep)), tag("aprs"), false, Source::Memory);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.location);
    }
}

TEST(ZlibBlock, DamagedStreams) {
    // Noise hardly compresses, so the stream is about as long as the data. Taking 40 bytes off its
    // end therefore removes payload as well as the four-byte zlib check value, and the read cannot
    // complete.
    const Bytes data = noise(5000, 2);
    const Bytes good = zlibBlock(data, 7);
    const Bytes stream(good.begin() + 12, good.end());
    const std::vector<std::string> eof = {"Premature end of file.", "Core/CInputZipStream( 29 )",
                                          "Core/CInputStream( 111 )"};
    // Truncated stream.
    for (Source source : {Source::Memory, Source::Static, Source::Plain})
        EXPECT_EQ(readBlock(Bytes(good.begin(), good.end() - 40), 7, false, source), eof);

    // A size (with a matching check) larger than the stream holds, with more bytes after the block.
    Bytes longer = zlibBlockAround(stream, 5001, 7);
    // The stream yields 5000 bytes and the header asks for 5001. The bytes of the second block are
    // available to the reader, yet they must not be taken as a continuation of the ended stream.
    append(longer, zlibBlock(data, 7));
    for (Source source : {Source::Memory, Source::Static, Source::Plain})
        EXPECT_EQ(readBlock(longer, 7, false, source), eof);

    // A size of nearly 2 GB in front of a small stream fails at the end of the stream.
    EXPECT_EQ(readBlock(zlibBlockAround(stream, 0x7FFFFFFF, 7), 7, false, Source::Memory), eof);

    // A negative size is refused before anything is read or allocated.
    auto lines = readBlock(zlibBlockAround(stream, -1, 7), 7, false, Source::Memory);
    // The check over the bytes of -1 is valid here, so it is the sign of the size that causes the
    // refusal, not the check.
    EXPECT_EQ(message(lines), "Invalid uncompressed size -1 encountered when reading compressed data.");

    // Damaged deflate data.
    Bytes broken = good;
    // The two zlib header bytes, read as one big-endian number, must be a multiple of 31. 0x775E
    // is 30558, which leaves 23, so inflate stops with Z_DATA_ERROR (-3) before it decodes any
    // data.
    broken[12] = 0x77; // no longer a valid zlib header; the check value covers the size only
    lines = readBlock(broken, 7, false, Source::Memory);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "zlib inflate error -3 (incorrect header check).");
    EXPECT_EQ(lines[1], "Core/CInputZipStream( 40 )");

    // No bytes after the header at all.
    lines = readBlock(zlibBlockAround({}, 10, 7), 7, false, Source::Memory);
    EXPECT_EQ(message(lines), "Premature end of file.");
}

TEST(ZlibBlock, FuzzedStreamsFailCleanly) {
    const Bytes data = structured(20000, 3);
    const Bytes good = zlibBlock(data, 9);
    std::mt19937 rng(5);
    for (int round = 0; round < 300; ++round) {
        Bytes damaged = good;
        // Offsets start at 12 so that the header stays intact and the damage reaches the inflater
        // instead of being caught by the size check. The four positions may coincide, and a random
        // byte may equal the one it replaces.
        for (int k = 0; k < 4; ++k) damaged[12 + rng() % (damaged.size() - 12)] = uint8_t(rng());
        Bytes back;
        const auto lines = readBlock(damaged, 9, false, Source::Plain, &back);
        // Success is allowed, because some damage leaves a stream that still decodes. What must
        // hold then is that the buffer has exactly the size the header announced.
        if (lines.empty()) {
            EXPECT_EQ(back.size(), data.size());
        }
    }
}

TEST(ZlibBlock, WriteFailuresCarryLocations) {
    const Bytes small = {1, 2, 3};
    const Bytes large = noise(100000, 4); // incompressible: the adapter writes full buffers
    struct Case {
        const Bytes* data;
        int32_t failFrom;
        std::vector<std::string> tail;
    };
    // failFrom is the zero-based index of the first refused write. Indexes 0 to 2 hit the three
    // header fields. At index 3 the stream itself begins: the small payload is still held back and
    // fails when the adapter is closed, while the large one fails during the write, so the
    // locations differ.
    const Case cases[] = {
        {&small, 0, {"Core/COutputStream( 26 )"}},
        {&small, 1, {"Core/COutputStream( 31 )"}},
        {&small, 2, {"Core/COutputStream( 32 )"}},
        {&small, 3, {"Core/COutputZipStream( 95 )", "Core/COutputStream( 38 )"}},
        {&large, 3, {"Core/COutputZipStream( 35 )", "Core/COutputStream( 37 )"}},
    };
    for (const Case& c : cases) {
        CRecordingStream out;
        out.failFrom = c.failFrom;
        auto lines = takeLines(out.writeCompressedData(bufferOf(*c.data), 1));
        // The lines must outnumber the tail: the refusal comes first, and the subtraction from
        // lines.end() below needs at least tail.size() entries. Lines between the first and the
        // tail are not compared.
        ASSERT_GT(lines.size(), c.tail.size());
        EXPECT_EQ(lines[0], "Refused.");
        EXPECT_EQ(std::vector<std::string>(lines.end() - long(c.tail.size()), lines.end()), c.tail);
    }
}

// A reader that must take a block whole learns in the same pass where its stream ended: after
// every payload size (the adapter's 32 KiB input buffer crossed or not), with and without bytes
// after the block, and never for a stream cut in its check value or longer than the header says.
TEST(ZlibBlock, TheReaderReportsWhereTheStreamEnded) {
    struct Case {
        const char* name;
        size_t size;
        size_t tail;     // bytes appended after the block
        size_t cut;      // bytes taken off the block's end
        int32_t shortBy; // the header's length below the stream's
        bool ended;
    };
    const Case cases[] = {
        {"empty payload", 0, 0, 0, 0, true},
        {"small", 100, 0, 0, 0, true},
        {"small, bytes after", 100, 5, 0, 0, true},
        {"past one input buffer", 100000, 0, 0, 0, true},
        {"past one input buffer, bytes after", 100000, 7, 0, 0, true},
        {"check value cut", 100, 0, 2, 0, false},
        {"stream longer than the header says", 100, 0, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes data = noise(c.size, uint32_t(c.size) + 3);
        Bytes block = zlibBlock(data, tag("abnk"));
        // Measured before the block is rebuilt, cut or extended, so it is the length of the
        // undamaged stream without its 12-byte header.
        const size_t streamBytes = block.size() - 12;
        // The same stream gets a header that says one byte less, 99 instead of 100, with a check
        // that matches. The read then ends before the stream does, without a header error.
        if (c.shortBy)
            block = zlibBlockAround(Bytes(block.begin() + 12, block.end()), int32_t(c.size) - c.shortBy,
                                    tag("abnk"));
        // A cut of two bytes takes half of the four-byte Adler-32 at the end of the zlib stream
        // and leaves the compressed data whole.
        block.resize(block.size() - c.cut);
        for (size_t i = 0; i < c.tail; ++i) block.push_back(uint8_t(0xA5));
        CMemoryReader reader(block.data(), int32_t(block.size()));
        CByteBuffer payload;
        CCompressedBlockEnd end;
        const std::vector<std::string> lines =
            takeLines(readCompressedDataToEnd(reader, payload, tag("abnk"), end));
        if (c.cut) {
            // The payload itself may still come out whole; the stream's end never does.
            EXPECT_FALSE(end.isStreamEnd);
            continue;
        }
        // Reading fewer bytes than the stream holds is not an error: the case with shortBy = 1
        // returns 99 bytes and no lines. The difference shows in isStreamEnd alone.
        EXPECT_EQ(lines, std::vector<std::string>{});
        EXPECT_EQ(end.isStreamEnd, c.ended);
        if (c.ended) {
            // The count excludes the header and the appended tail. A caller can thus find the
            // first byte after the block even though the adapter reads its input in buffers.
            EXPECT_EQ(end.streamBytes, int64_t(streamBytes));
        }
        EXPECT_EQ(payload.size(), int32_t(c.size) - c.shortBy);
    }
}

TEST(ZipStreams, ClosedAdapters) {
    CInputZipStream in;
    uint8_t b[4];
    EXPECT_EQ(takeLines(in.read(b, 4)),
              (std::vector<std::string>{"Input stream not specified.", "Core/CInputZipStream( 14 )"}));
    // Closing an adapter that was never opened is no error, unlike reading from it.
    EXPECT_EQ(in.close(), nullptr);

    COutputZipStream out;
    EXPECT_EQ(takeLines(out.write(b, 4)),
              (std::vector<std::string>{"Output stream not specified.", "Core/COutputZipStream( 15 )"}));
    EXPECT_EQ(out.close(), nullptr);
}

TEST(ZipStreams, ReopenStartsANewStream) {
    CRecordingStream first, second;
    COutputZipStream out;
    ASSERT_EQ(out.open(&first, 5), nullptr);
    ASSERT_EQ(out.write("hello", 5), nullptr);
    ASSERT_EQ(out.open(&second, 9), nullptr); // closes the first stream
    ASSERT_EQ(out.write("world", 5), nullptr);
    ASSERT_EQ(out.close(), nullptr);
    // Inflating the first stream too proves that reopening completed it: uncompress returns Z_OK
    // only for a stream that reaches its end, check value included. n is set anew for each stream
    // because the call overwrites it.
    for (CRecordingStream* s : {&first, &second}) {
        char text[6] = {};
        uLongf n = 5;
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(text), &n, s->bytes.data(), uLong(s->bytes.size())),
                  Z_OK);
        EXPECT_EQ(n, 5u);
    }
    // 0x78DA is 30938 = 31 × 998, the zlib header for the highest compression setting. It shows
    // that the second open's level replaced the first's.
    EXPECT_EQ(second.bytes[1], 0xDA); // level 9
}

TEST(QpacBlock, EmptySource) {
    const Bytes block = qpacBlock({}, tag("font"));
    // Adler-32 of eight zero bytes: a = 1, b = 8.
    Bytes expected = le32(tag("font"));
    // Both sizes are zero, and the check 0x00080001 is stored lowest byte first. The block ends
    // after these 16 bytes, with no packed data.
    append(expected, {0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x08, 0x00});
    EXPECT_EQ(block, expected);
    for (Source source : {Source::Memory, Source::Static, Source::Plain}) {
        // The vector starts non-empty so that finding it empty proves that the read succeeded and
        // delivered a result.
        Bytes back = {1};
        EXPECT_EQ(readBlock(block, tag("font"), true, source, &back), std::vector<std::string>{});
        EXPECT_TRUE(back.empty());
    }
}

TEST(QpacBlock, EncoderExamplesInsideTheEnvelope) {
    struct Case {
        Bytes data;
        Bytes stream;
    };
    // Packed data can be longer than its source: sixteen zeros become 3 + 16 = 19 bytes, and three
    // letters are padded to 8. The hundred equal bytes shrink to 2 + 9 + 11 + 6 = 28.
    Bytes hundred(100, 0x61);
    Bytes hundredStream = {0x25, 0x49};
    hundredStream.insert(hundredStream.end(), 9, 0x61);
    append(hundredStream, {0x95, 0x00, 0x9E, 0x04, 0x10, 0x09, 0x10, 0xD0, 0x0E, 0x02, 0x06});
    hundredStream.insert(hundredStream.end(), 6, 0x61);
    Bytes sixteenZeros = {0x25, 0x00, 0x00};
    sixteenZeros.insert(sixteenZeros.end(), 16, 0);
    const Case cases[] = {
        {{'a', 'b', 'c'}, {0x25, 0x03, 0x61, 0x62, 0x63, 0, 0, 0}},
        {{'a', 'b', 'c', 'd', 'e', 'f'}, {0x25, 0x06, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66}},
        {Bytes(16, 0), sixteenZeros},
        {hundred, hundredStream},
    };
    for (const Case& c : cases) {
        const Bytes block = qpacBlock(c.data, 0);
        // Compares the encoder's output byte for byte. An encoder that makes other choices fails
        // here even if its output still decodes correctly.
        EXPECT_EQ(block, qpacBlockAround(c.stream, int32_t(c.data.size()))) << c.data.size();
        for (Source source : {Source::Memory, Source::Static, Source::Plain}) {
            Bytes back;
            EXPECT_EQ(readBlock(block, 0, true, source, &back), std::vector<std::string>{});
            EXPECT_EQ(back, c.data);
        }
    }
}

TEST(QpacBlock, RoundTrips) {
    const size_t sizes[] = {1, 5, 6, 15, 16, 17, 100, 4096, 65536, 1u << 20, 5u << 20};
    for (size_t n : sizes) {
        for (int kind = 0; kind < 3; ++kind) {
            Bytes data = kind == 0 ? structured(n, uint32_t(n)) : noise(n, uint32_t(n));
            if (kind == 2) // long runs and far repeats: references of every kind and long lengths
                for (size_t i = 0; i < n; ++i)
                    data[i] = (i / 700) % 3 == 0 ? uint8_t(i / 700) : data[i % 300000];
            // For kind 2 the loop above has rewritten the noise in place. Bytes 0 to 699 are 0,
            // 700 to 2099 stay noise, and 2100 to 2799 are 3. From 300000 on, the noise parts are
            // copied from earlier positions: byte 301000 repeats byte 1000. That needs ascending
            // order and occurs only in the two largest sizes.
            const Bytes block = qpacBlock(data, 0x12345678);
            for (Source source : {Source::Memory, Source::Static, Source::Plain}) {
                Bytes back;
                EXPECT_EQ(readBlock(block, 0x12345678, true, source, &back), std::vector<std::string>{}) << n;
                EXPECT_EQ(back, data) << n << " kind " << kind;
            }
        }
    }
}

TEST(QpacBlock, SameDataThroughBothKinds) {
    const Bytes data = structured(200000, 8);
    Bytes viaZlib, viaQpac;
    ASSERT_EQ(readBlock(zlibBlock(data, 1), 1, false, Source::Memory, &viaZlib), std::vector<std::string>{});
    ASSERT_EQ(readBlock(qpacBlock(data, 1), 1, true, Source::Static, &viaQpac), std::vector<std::string>{});
    EXPECT_EQ(viaZlib, data);
    EXPECT_EQ(viaQpac, data);
}

TEST(QpacBlock, InPlaceDecodingTakesNoScratchBlock) {
    const Bytes data = structured(50000, 9);
    const Bytes block = qpacBlock(data, 0);
    CByteBuffer target;
    CMemoryReaderStatic in(block.data(), int32_t(block.size()));
    // Taken after the source block and the reader exist, so the difference counts allocations made
    // by the read itself.
    const uint64_t before = CMemoryPool::threadAllocCount();
    ASSERT_EQ(in.readCompressedDataQPAC(target, 0), nullptr);
    EXPECT_EQ(CMemoryPool::threadAllocCount() - before, 1u); // the target only
    // Decoding directly from the source memory must still advance the stream past the packed
    // bytes, or the next read would start inside this block.
    EXPECT_EQ(in.position(), in.size());
    EXPECT_EQ(bytesOf(target), data);
}

// Whatever the decoder says, the message names the packed size m and then the uncompressed size n.
TEST(QpacBlock, DecoderFailuresNamePackedAndUncompressedSizes) {
    const Bytes abcdef = {0x25, 0x06, 'a', 'b', 'c', 'd', 'e', 'f'};
    struct Case {
        const char* what;
        Bytes stream;
        int32_t n;
    };
    // abcdef unpacks to six bytes, so n = 5 is too small and n = 7 is one too many. With n = 5 the
    // message reads "expected 8 bytes, read 5": the first number is the length of the packed
    // stream, not the wanted output size.
    const Case cases[] = {
        {"format 2 stream below 8 bytes", {0x25, 0x03, 'a', 'b', 'c', 0, 0}, 3},
        {"output beyond the expected size", abcdef, 5},
        {"reference before the start", {0x25, 0x11, 0x05, 0x06, 'a', 'b', 'c', 'd', 'e', 'f'}, 11},
        {"stream ends one byte short", abcdef, 7},
        {"unknown format 3", {0x35, 0x06, 'a', 'b', 'c', 'd', 'e', 'f'}, 6},
        {"packed bytes for an empty block", abcdef, 0},
    };
    for (const Case& c : cases) {
        const Bytes block = qpacBlockAround(c.stream, c.n);
        for (Source source : {Source::Memory, Source::Static, Source::Plain}) {
            const auto lines = readBlock(block, 0, true, source);
            EXPECT_EQ(lines, (std::vector<std::string>{"Invalid uncompressed data (expected " +
                                                           std::to_string(c.stream.size()) + " bytes, read " +
                                                           std::to_string(c.n) + ").",
                                                       "Core/CInputStream( 174 )"}))
                << c.what;
        }
    }
}

TEST(QpacBlock, DamagedHeaders) {
    const Bytes good = qpacBlock(structured(3000, 1), tag("imgs"));
    auto lines = readBlock(good, tag("font"), true, Source::Memory);
    EXPECT_EQ(lines,
              (std::vector<std::string>{"Invalid ID encountered when reading compressed data (expected " +
                                            std::to_string(int32_t(tag("font"))) + ", read " +
                                            std::to_string(int32_t(tag("imgs"))) + ").",
                                        "Core/CInputStream( 130 )"}));
    // The offsets select the lowest byte of n, of m and of the check. For n = 3000 the byte 0xB8
    // becomes 0xA8, which gives 2984. In the last case the sizes are intact and the stored check
    // is the wrong side.
    for (size_t at : {4u, 8u, 12u}) {
        Bytes altered = good;
        altered[at] ^= 0x10;
        uint32_t storedField; // the check field as stored (altered itself in the last case)
        std::memcpy(&storedField, altered.data() + 12, 4);
        const uint32_t computed = referenceAdler32(altered.data() + 4, 8);
        lines = readBlock(altered, tag("imgs"), true, Source::Memory);
        EXPECT_EQ(lines, (std::vector<std::string>{
                             "Invalid CRC encountered when reading compressed data (expected " +
                                 std::to_string(int32_t(storedField)) + ", read " +
                                 std::to_string(int32_t(computed)) + ").",
                             "Core/CInputStream( 146 )"}));
    }
    struct Cut {
        size_t keep;
        std::string location;
    };
    // 3 bytes end inside the identifier, 9 inside the packed size (8 to 11) and 15 inside the
    // check (12 to 15).
    for (const Cut& c : {Cut{3, "Core/CInputStream( 123 )"}, Cut{9, "Core/CInputStream( 134 )"},
                         Cut{15, "Core/CInputStream( 137 )"}}) {
        lines =
            readBlock(Bytes(good.begin(), good.begin() + long(c.keep)), tag("imgs"), true, Source::Memory);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.location);
    }
}

TEST(QpacBlock, SizesAreCheckedBeforeAnythingIsAllocated) {
    const Bytes abcdef = {0x25, 0x06, 'a', 'b', 'c', 'd', 'e', 'f'};
    // Refused sizes: negative ones, and an unpacked size no stream of m bytes can reach.
    struct Case {
        int32_t n;
        int32_t m;
    };
    // 1089 is one more than 136 times the 8 packed bytes. The pair 1 and 0 asks for output from no
    // input at all. The reverse, n = 0 with packed bytes, is not refused here but by the decoder,
    // as the test above shows.
    for (const Case& c : {Case{-1, 8}, Case{6, -8}, Case{0x7FFFFFFF, 8}, Case{8 * 136 + 1, 8}, Case{1, 0}}) {
        // Built by hand because qpacBlockAround takes m from the stream's length and so cannot
        // state a false one.
        Bytes header = le32(uint32_t(c.n));
        append(header, le32(uint32_t(c.m)));
        Bytes block = le32(0);
        append(block, header);
        append(block, le32(referenceAdler32(header.data(), 8)));
        append(block, abcdef);
        for (Source source : {Source::Memory, Source::Static, Source::Plain}) {
            const auto lines = readBlock(block, 0, true, source);
            EXPECT_EQ(message(lines),
                      "Invalid block sizes encountered when reading compressed data (unpacked " +
                          std::to_string(c.n) + ", packed " + std::to_string(c.m) + ").");
        }
    }
    // A packed size beyond the end of the data: refused before the decoder runs.
    const Bytes beyond = qpacBlockAround(abcdef, 6);
    Bytes cut = beyond;
    // The whole block has 16 + 8 = 24 bytes. With one removed, the 8 packed bytes from position 16
    // no longer fit into 23.
    cut.resize(cut.size() - 1);
    auto lines = readBlock(cut, 0, true, Source::Static);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Premature end of memory resource while skipping (pos 16, count 8, size 23).");
    EXPECT_EQ(lines.back(), "Core/CInputStream( 167 )");
    lines = readBlock(cut, 0, true, Source::Memory);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Core/CInputStream( 159 )");
    // A forged packed size of nearly 2 GB in front of a few bytes.
    Bytes forgedHeader = le32(100);
    // n = 100 is plausible for so large an m, so the size comparison does not reject the block;
    // the missing data must. The test asks each source for some error, not for a particular text.
    append(forgedHeader, le32(0x7FFFFFF0));
    Bytes forged = le32(0);
    append(forged, forgedHeader);
    append(forged, le32(referenceAdler32(forgedHeader.data(), 8)));
    append(forged, abcdef);
    for (Source source : {Source::Memory, Source::Static, Source::Plain})
        EXPECT_FALSE(readBlock(forged, 0, true, source).empty());
}

TEST(QpacBlock, EncoderFailureIsAWriteFailure) {
    // A source above the encoder's limit: the write fails and nothing reaches the stream, instead
    // of a block with m = 0 that could never be read back. The pages are never touched.
    CByteBuffer huge;
    // A machine that cannot provide two billion bytes skips the test instead of failing it.
    if (!huge.allocate(2000000001)) GTEST_SKIP() << "no address space for the test block";
    CRecordingStream out;
    const auto lines = takeLines(out.writeCompressedDataQPAC(huge, 0));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "QPAC compression of 2000000001 bytes failed (error -1).");
    EXPECT_TRUE(out.bytes.empty());
    // Not even the identifier was offered to the stream, so the encoder's failure must be known
    // before the first write.
    EXPECT_TRUE(out.writes.empty());
}

TEST(QpacBlock, WriteFailuresCarryLocations) {
    const Bytes data = structured(300, 1);
    const char* const locations[] = {"Core/COutputStream( 48 )", "Core/COutputStream( 59 )",
                                     "Core/COutputStream( 60 )", "Core/COutputStream( 61 )"};
    // Refuses the first, second, third and fourth write in turn. Each must add its own location
    // after the line of the recording stream, so that a report tells which part of the block was
    // lost.
    for (int32_t failFrom = 0; failFrom < 4; ++failFrom) {
        CRecordingStream out;
        out.failFrom = failFrom;
        const auto lines = takeLines(out.writeCompressedDataQPAC(bufferOf(data), 1));
        EXPECT_EQ(lines, (std::vector<std::string>{"Refused.", "Tests/Recording( 1 )", locations[failFrom]}));
    }
}

} // namespace compressedblocktest
