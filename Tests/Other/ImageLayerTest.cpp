// Image layers: the run-length encoder's bytes worked out by hand from the row format, the level
// rule, the stored form, and the refusal of stored layers whose fields and block disagree.
#include "Core/Base/ByteOrder.h"
#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CError.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CMemoryReaderStatic.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Other/CImageLayer.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

namespace imagelayertest {

using namespace kel;

namespace {

using Bytes = std::vector<uint8_t>;

// Runs the encoder on a bare layer and returns a copy of its block, so that the tests can compare
// plain bytes. The geometry goes in first because the encoder is handed just the pixels and their
// bit depth; the level passed is 0, not negative, so none is computed from the input.
Bytes encode(int w, int h, int bpp, const Bytes& input, int inputBits) {
    CImageLayer l;
    l.setGeometry(0, 2.0, w, h, 0, 0, 0, 0, 0, 0, bpp, 0, input.data(), inputBits);
    l.encodePixels(input.data(), inputBits);
    EXPECT_TRUE(l.isEncoded);
    return Bytes(l.pixels.data(), l.pixels.data() + l.pixels.size());
}

// The block opens with a 16-bit row count and then one 32-bit offset per row, so the entry for row
// 1 sits at byte 6. Offsets count from the start of the block, and 0 marks a row that has no runs.
int32_t rowOffset(const Bytes& b, int row) {
    return int32_t(loadLE32(b.data() + 2 + 4 * row));
}

// The kind takes bits 0 and 1, bit 2 marks a two-byte header and the length starts at bit 3. One
// byte leaves five bits for the length, hence the limit of 31: header(1, 2) is 1 + 16 = 17. With
// 32 pixels, header(3, 32) is 3 + 4 + 256 = 263, stored low byte first as 7, 1.
Bytes header(int kind, int length) {
    if (length <= 31) return {uint8_t(kind | length << 3)};
    const uint16_t v = uint16_t(kind | 4 | length << 3);
    return {uint8_t(v & 255), uint8_t(v >> 8)};
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Returns the text up to its first zero byte, or an empty string when there is none. Callers look
// for a fragment with find instead of comparing the whole text.
std::string firstLine(CError* e) {
    CString text;
    CError::takeText(e, text);
    const CByteBuffer u = CByteBuffer::initUtf8(text);
    return u.size() > 0 ? std::string(reinterpret_cast<const char*>(u.data())) : std::string();
}

} // namespace

// One row per case: the encoded block is the table plus the runs written out from the format.
TEST(ImageLayerEncode, RunsAndHeaders) {
    struct Case {
        const char* what;
        int w, bpp, bits;
        Bytes input; // one row
        Bytes runs;  // expected bytes after the 6-byte table; empty = offset 0
    };
    // Kind 0 is transparent, 1 translucent with colour and alpha for each pixel, 2 opaque with a
    // colour for each pixel, and 3 opaque with one shared colour. In the third case the pairs
    // 7/255, 7/254, 8/255, 9/255 all count as opaque but differ in level, so the alphas are
    // dropped and 7, 7, 8, 9 follow the header. 32-bit input is in blue, green, red, alpha order;
    // a 4-byte layer stores red first, while a 2-byte layer takes its level from byte 0.
    const Case cases[] = {
        {"alpha 3 transparent, 4 and 253 translucent, 254 opaque",
         4,
         1,
         8,
         {3, 4, 253, 254},
         cat({header(0, 1), header(1, 2), {4, 253}, header(3, 1)})},
        {"1-byte opaque runs carry no bytes", 3, 1, 8, {255, 254, 255}, cat({header(3, 3)})},
        {"2-byte uniform and varying opaque runs",
         4,
         2,
         16,
         {7, 255, 7, 254, 8, 255, 9, 255},
         cat({header(2, 4), {7, 7, 8, 9}})},
        {"2-byte uniform run stores its level once",
         3,
         2,
         16,
         {9, 255, 9, 255, 9, 254},
         cat({header(3, 3), {9}})},
        {"2-byte translucent run", 2, 2, 16, {5, 100, 6, 4}, cat({header(1, 2), {5, 100, 6, 4}})},
        {"4-byte opaque alpha 254 stored as 255, differing alpha still uniform",
         2,
         4,
         32,
         {10, 20, 30, 254, 10, 20, 30, 255},
         cat({header(3, 2), {30, 20, 10, 255}})},
        {"4-byte translucent pixel in red, green, blue, alpha",
         1,
         4,
         32,
         {10, 20, 30, 128},
         cat({header(1, 1), {30, 20, 10, 128}})},
        {"32-bit input into a 2-byte layer",
         2,
         2,
         32,
         {40, 0, 0, 255, 41, 0, 0, 255},
         cat({header(2, 2), {40, 41}})},
    };
    for (const Case& c : cases) {
        const Bytes b = encode(c.w, 1, c.bpp, c.input, c.bits);
        // Stops here if the block is shorter than its table of 2 + 4 bytes, since the reads below
        // would run past the end.
        ASSERT_GE(b.size(), 6u) << c.what;
        EXPECT_EQ(int16_t(loadLE16(b.data())), 1) << c.what;
        EXPECT_EQ(rowOffset(b, 0), 6) << c.what;
        EXPECT_EQ(Bytes(b.begin() + 6, b.end()), c.runs) << c.what;
    }
}

TEST(ImageLayerEncode, RunLengthLimits) {
    // 31 pixels: one-byte header; 32: two bytes.
    for (int n : {31, 32}) {
        const Bytes b = encode(n, 1, 1, Bytes(size_t(n), 255), 8);
        EXPECT_EQ(Bytes(b.begin() + 6, b.end()), header(3, n)) << n;
    }
    // 8192 opaque pixels: runs of 8191 and 1.
    const Bytes opaque = encode(8192, 1, 1, Bytes(8192, 255), 8);
    // A two-byte header has 13 bits for the length, so 8191 is the longest run: 8191 * 8 + 7 =
    // 65535 fills all 16 bits. The pixel left over needs a run of its own.
    EXPECT_EQ(Bytes(opaque.begin() + 6, opaque.end()), cat({header(3, 8191), header(3, 1)}));
    // A transparent row up to 8191 pixels: offset 0, no bytes at all.
    const Bytes empty = encode(8191, 2, 1, Bytes(2 * 8191, 0), 8);
    // Two bytes of row count and two 4-byte offsets, with nothing after them.
    EXPECT_EQ(empty.size(), 10u);
    EXPECT_EQ(rowOffset(empty, 0), 0);
    EXPECT_EQ(rowOffset(empty, 1), 0);
    // 10,000 transparent pixels: two transparent runs with two-byte headers.
    const Bytes wide = encode(10000, 1, 1, Bytes(10000, 0), 8);
    // Although every pixel is transparent, a row this wide does not get offset 0: its runs are
    // written out, starting right after the 6-byte table.
    EXPECT_EQ(rowOffset(wide, 0), 6);
    EXPECT_EQ(Bytes(wide.begin() + 6, wide.end()), cat({header(0, 8191), header(0, 1809)}));
}

TEST(ImageLayerEncode, ZeroWidthAndRowOffsets) {
    // The input is empty here, so the encoder has no pixel to read, yet the table still lists all
    // five rows: 4 * 5 + 2 = 22 bytes.
    const Bytes zero = encode(0, 5, 2, {}, 16);
    ASSERT_EQ(zero.size(), 4u * 5 + 2);
    EXPECT_EQ(int16_t(loadLE16(zero.data())), 5);
    for (int r = 0; r < 5; ++r) EXPECT_EQ(rowOffset(zero, r), 0);
    // Rows: transparent, two translucent pixels, opaque: offsets skip the empty row.
    const Bytes b = encode(2, 3, 1, {0, 0, 9, 9, 255, 255}, 8);
    EXPECT_EQ(rowOffset(b, 0), 0);
    // Row 0 adds no bytes, so row 1 starts right behind the table, at 2 + 4 * 3 = 14. Its one-byte
    // header and two alphas put row 2 at 17.
    EXPECT_EQ(rowOffset(b, 1), 14);
    EXPECT_EQ(rowOffset(b, 2), 14 + 1 + 2);
    EXPECT_EQ(Bytes(b.begin() + 14, b.end()), cat({header(1, 2), {9, 9}, header(3, 2)}));
}

TEST(ImageLayerLevel, Rule) {
    // A layer one pixel wide gives 255 even though its bytes are all 7, so the pixels have no say
    // in this case.
    Bytes tall(1 * 40 * 4, 7);
    EXPECT_EQ(CImageLayer::computeLevel(tall.data(), 1, 40, 32), 255);
    Bytes two(2 * 2 * 4, 0);
    two[(1 * 2 + 1) * 4] = 77; // byte 0 of pixel (1, 1)
    EXPECT_EQ(CImageLayer::computeLevel(two.data(), 2, 2, 32), 77);
    // 100 x 100: mean of columns and rows 1..6; value x + y there gives a mean of 7.
    Bytes big(100 * 100 * 4, 200);
    // The surrounding 200s act as a guard: a pixel outside the 6 x 6 window, or a byte other than
    // byte 0, would pull the mean away from 7. Columns and rows 1 to 6 each average 3.5, which
    // makes 7 together.
    for (int y = 1; y <= 6; ++y)
        for (int x = 1; x <= 6; ++x) big[size_t(y * 100 + x) * 4] = uint8_t(x + y);
    EXPECT_EQ(CImageLayer::computeLevel(big.data(), 100, 100, 32), 7);
    // Half-way rounds up: 36 pixels summing to 36 * 3 + 18.
    for (int y = 1; y <= 6; ++y)
        for (int x = 1; x <= 6; ++x) big[size_t(y * 100 + x) * 4] = uint8_t(3 + (y <= 3 ? 1 : 0));
    EXPECT_EQ(CImageLayer::computeLevel(big.data(), 100, 100, 32), 4);
    const Bytes ramp16 = {123, 255, 9, 255};
    // With two bytes per pixel the level is the first of each pair. The result is that of pixel 0,
    // not the 9 of pixel 1.
    EXPECT_EQ(CImageLayer::computeLevel(ramp16.data(), 2, 1, 16), 123);
    // Zero width gives 255 as well, here with a null pixel pointer.
    EXPECT_EQ(CImageLayer::computeLevel(nullptr, 0, 3, 16), 255);
    // setGeometry computes it only for a negative level.
    CImageLayer l;
    l.setGeometry(0, 2.0, 2, 1, 0, 0, 0, 0, 0, 0, 2, -1, ramp16.data(), 16);
    EXPECT_EQ(l.level, 123);
    l.setGeometry(0, 2.0, 2, 1, 0, 0, 0, 0, 0, 0, 2, 40, ramp16.data(), 16);
    EXPECT_EQ(l.level, 40);
}

namespace {

// A stored layer written field by field, as the format describes it.
Bytes storedLayer(int slot, double scale, std::initializer_list<int> int16s, double advance, int bpp,
                  int encoded, const Bytes& block, int blockSize = -1) {
    // The fields before the pixels take 41 bytes: slot 2, scale 8, eight 16-bit values 16, advance
    // 8, bytes per pixel 2, encoded flag 1 and block size 4. Tests that index into stored bytes
    // depend on this order.
    Bytes out(2);
    storeLE16(out.data(), uint16_t(slot));
    uint8_t d[8];
    storeLEDouble(d, scale);
    out.insert(out.end(), d, d + 8);
    // Low byte first in two's complement, so -5 becomes 251, 255.
    for (int v : int16s) {
        out.push_back(uint8_t(v & 255));
        out.push_back(uint8_t((v >> 8) & 255));
    }
    storeLEDouble(d, advance);
    out.insert(out.end(), d, d + 8);
    out.push_back(uint8_t(bpp));
    out.push_back(0);
    out.push_back(uint8_t(encoded));
    uint8_t n[4];
    // By default the size field matches the block. Passing a blockSize makes the field disagree
    // with the bytes that follow, which the damaged cases use.
    storeLE32(n, uint32_t(blockSize >= 0 ? blockSize : int(block.size())));
    out.insert(out.end(), n, n + 4);
    out.insert(out.end(), block.begin(), block.end());
    return out;
}

} // namespace

TEST(ImageLayerStored, RoundTripAndInt16Truncation) {
    CImageLayer l;
    const Bytes px = {1, 200, 2, 201, 3, 202, 4, 203, 5, 204, 6, 205};
    // The level of -1 asks for a computed one, which is the 1 that ends the list of 16-bit values
    // in the expected bytes below. The pixels are then copied in by hand and not encoded, so the
    // flag is 0 and the block is px unchanged.
    l.setGeometry(-2, 2.0, 3, 2, -5, -7, -4, -6, 10, 6.75, 2, -1, px.data(), 16);
    l.pixels.allocate(int32_t(px.size()));
    std::copy(px.begin(), px.end(), l.pixels.data());
    CWriteSeqBuffer out;
    ASSERT_EQ(l.write(out), nullptr);
    CByteBuffer bytes;
    out.moveTo(bytes);
    const Bytes expected = storedLayer(-2, 2.0, {3, 2, -5, -7, -4, -6, 10, 1}, 6.75, 2, 0, px);
    EXPECT_EQ(Bytes(bytes.data(), bytes.data() + bytes.size()), expected);

    // Copying read: own pixels; in-place read: pixels stay in the block.
    for (bool inPlace : {false, true}) {
        CImageLayer r;
        CError* e;
        if (inPlace) {
            // The reader is gone before the layer is checked, but an in-place layer points into
            // bytes, which outlives both.
            CMemoryReaderStatic in(bytes.data(), bytes.size());
            e = r.read(in);
        } else {
            CMemoryReader in(bytes.data(), bytes.size());
            e = r.read(in);
        }
        ASSERT_EQ(e, nullptr) << firstLine(e);
        EXPECT_EQ(r.colorSlot, -2);
        // The file holds the scale, 2.0, while the layer keeps its reciprocal.
        EXPECT_EQ(r.invScale, 0.5);
        EXPECT_EQ(r.offsetX, -5);
        EXPECT_EQ(r.extraHeight, -6);
        EXPECT_EQ(r.advance, 6.75);
        EXPECT_EQ(r.level, 1);
        EXPECT_EQ(r.externalPixels != nullptr, inPlace);
        // The pixel block is the last field, so its start is the total size less the 12 pixel
        // bytes: 53 - 12 = 41.
        EXPECT_EQ(r.externalPixels, inPlace ? bytes.data() + expected.size() - px.size() : nullptr);
        EXPECT_EQ(Bytes(r.pixelData(), r.pixelData() + r.pixelSize()), px);
        // Written again, a layer read in place writes the bytes it points at.
        CWriteSeqBuffer again;
        ASSERT_EQ(r.write(again), nullptr);
        CByteBuffer b2;
        again.moveTo(b2);
        EXPECT_EQ(Bytes(b2.data(), b2.data() + b2.size()), expected);
    }

    // A width of 40,000 written and read becomes -25,536 (and is then refused as negative).
    CImageLayer wide;
    wide.width = 40000;
    CWriteSeqBuffer w;
    ASSERT_EQ(wide.write(w), nullptr);
    CByteBuffer wb;
    w.moveTo(wb);
    // The width follows the 2-byte slot and the 8-byte scale, at byte 10. Only its low 16 bits are
    // written: 40000 - 65536 = -25536.
    EXPECT_EQ(int16_t(loadLE16(wb.data() + 10)), -25536);
    CMemoryReader in(wb.data(), wb.size());
    CImageLayer back;
    CError* e = back.read(in);
    // The refused layer still carries the width it read; the check comes after the field is
    // stored.
    EXPECT_EQ(back.width, -25536);
    EXPECT_NE(firstLine(e).find("Invalid layer size -25536 x 0."), std::string::npos);
}

TEST(ImageLayerStored, DamagedLayersAreRefused) {
    // A valid encoded 2 x 2 one-byte block: row 0 one translucent run of 2, row 1 empty.
    const Bytes good = cat({{2, 0, 10, 0, 0, 0, 0, 0, 0, 0}, header(1, 2), {50, 60}});
    struct Case {
        const char* what;
        Bytes stored;
        const char* message; // null: accepted
    };
    // Each message shows which check stops the read. A run of 3 exceeds the width of 2, whereas a
    // run of 1 leaves a pixel uncovered, so the decoder looks for another header and finds the
    // block at its end. The 20 zero bytes also hold a scale of 0, but running out of data is what
    // gets reported.
    const Case cases[] = {
        {"raw block of the right size, negative extras and offsets",
         storedLayer(0, 2, {2, 2, -9, -9, -3, -3, 0, 255}, 0, 1, 0, Bytes(4, 1)), nullptr},
        {"raw block one byte short", storedLayer(0, 2, {2, 2, 0, 0, 0, 0, 0, 255}, 0, 1, 0, Bytes(3, 1)),
         "Layer pixel block of 3 bytes does not match 2 x 2 pixels of 1 bytes."},
        {"raw block one byte long", storedLayer(0, 2, {2, 2, 0, 0, 0, 0, 0, 255}, 0, 2, 0, Bytes(9, 1)),
         "Layer pixel block of 9 bytes does not match 2 x 2 pixels of 2 bytes."},
        {"negative height", storedLayer(0, 2, {2, -1, 0, 0, 0, 0, 0, 255}, 0, 1, 0, Bytes(0)),
         "Invalid layer size 2 x -1."},
        {"three bytes per pixel", storedLayer(0, 2, {1, 1, 0, 0, 0, 0, 0, 255}, 0, 3, 0, Bytes(3)),
         "Invalid layer pixel size 3 (1, 2 or 4 bytes)."},
        {"encoded block as written", storedLayer(0, 2, {2, 2, 0, 0, 0, 0, 0, 255}, 0, 1, 1, good), nullptr},
        {"encoded row count differs", storedLayer(0, 2, {2, 1, 0, 0, 0, 0, 0, 255}, 0, 1, 1, good),
         "row count"},
        {"encoded row offset past the block",
         storedLayer(0, 2, {2, 2, 0, 0, 0, 0, 0, 255}, 0, 1, 1,
                     cat({{2, 0, 99, 0, 0, 0, 0, 0, 0, 0}, header(1, 2), {50, 60}})),
         "row offset"},
        {"encoded run longer than the row",
         storedLayer(0, 2, {2, 2, 0, 0, 0, 0, 0, 255}, 0, 1, 1,
                     cat({{2, 0, 10, 0, 0, 0, 0, 0, 0, 0}, header(1, 3), {50, 60, 70}})),
         "run length"},
        {"encoded run data cut",
         storedLayer(0, 2, {2, 2, 0, 0, 0, 0, 0, 255}, 0, 1, 1,
                     cat({{2, 0, 10, 0, 0, 0, 0, 0, 0, 0}, header(1, 2), {50}})),
         "run data"},
        {"encoded runs short of the width",
         storedLayer(0, 2, {2, 2, 0, 0, 0, 0, 0, 255}, 0, 1, 1,
                     cat({{2, 0, 10, 0, 0, 0, 0, 0, 0, 0}, header(3, 1)})),
         "run header"},
        {"block size beyond the bytes",
         storedLayer(0, 2, {2, 2, 0, 0, 0, 0, 0, 255}, 0, 1, 0, Bytes(4, 1), 5000), "Premature end"},
        {"truncated before the flag", Bytes(20, 0), "Premature end"},
        {"scale 0", storedLayer(0, 0.0, {1, 1, 0, 0, 0, 0, 0, 255}, 0, 1, 0, Bytes(1)),
         "Invalid layer scale 0."},
        {"scale not a number", storedLayer(0, std::nan(""), {1, 1, 0, 0, 0, 0, 0, 255}, 0, 1, 0, Bytes(1)),
         "Invalid layer scale"},
        {"scale 1e300", storedLayer(0, 1e300, {1, 1, 0, 0, 0, 0, 0, 255}, 0, 1, 0, Bytes(1)),
         "Invalid layer scale 1e+300."},
    };
    for (const Case& c : cases) {
        // Both readers must give the same verdict, whether the pixels are copied or left in place.
        for (bool inPlace : {false, true}) {
            CImageLayer l;
            CError* e;
            if (inPlace) {
                CMemoryReaderStatic in(c.stored.data(), int32_t(c.stored.size()));
                e = l.read(in);
            } else {
                CMemoryReader in(c.stored.data(), int32_t(c.stored.size()));
                e = l.read(in);
            }
            if (!c.message) {
                // The streamed text is evaluated only when the check fails, so firstLine is not
                // called with a null error here.
                EXPECT_EQ(e, nullptr) << c.what << ": " << firstLine(e);
                continue;
            }
            const std::string line = firstLine(e);
            EXPECT_NE(line.find(c.message), std::string::npos) << c.what << ": " << line;
            // A refused layer must not be left holding pixels of its own, whichever field or run
            // caused the refusal.
            EXPECT_EQ(l.pixels.size(), 0) << c.what;
        }
    }
}

} // namespace imagelayertest
