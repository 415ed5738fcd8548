/*
 * Reads, checks and writes stored bitmap layers, and turns raw pixels into the run-length rows
 * that drawing uses. On reading, the fields come first because they decide how the pixel block is
 * checked; the block is then either borrowed from the stream's memory or held in the layer's own
 * buffer. encodedBlockFault walks an encoded block with the same header rules that encodePixels
 * writes by, so a change to one needs the same change in the other. encodePixels takes its size
 * and target format from the layer, which must be set beforehand, usually through setGeometry.
 */
#include "Other/CImageLayer.h"

#include "Core/Base/ByteOrder.h"
#include "Core/Base/CError.h"
#include "Core/Base/CString.h"
#include "Core/Base/KelLog.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputStream.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace kel {

namespace {

constexpr const char* kLayer = "Other/CImageLayer";
constexpr const char* kData = "Other/CImageLayerData";

const char* const kMsgNegativeSize = "@kelstr_CImageLayerData_read_NegativeSize Invalid layer size %1 x %2.";
const char* const kMsgBytesPerPixel =
    "@kelstr_CImageLayerData_read_BytesPerPixel Invalid layer pixel size %1 (1, 2 or 4 bytes).";
const char* const kMsgRawSize = "@kelstr_CImageLayerData_read_RawSize Layer pixel block of %1 bytes "
                                "does not match %2 x %3 pixels of %4 bytes.";
const char* const kMsgScale = "@kelstr_CImageLayerData_read_Scale Invalid layer scale %1.";
const char* const kMsgEncoded = "@kelstr_CImageLayerData_read_BadRuns Damaged run-length layer data (%1).";

CError* readInt16(CInputStream& s, int32_t& v) {
    uint8_t b[2];
    if (CError* e = s.read(b, 2)) return e;
    // The cast through int16_t keeps negative offsets: bytes FE FF become -2, not 65534.
    v = int16_t(loadLE16(b));
    return nullptr;
}
CError* readDouble(CInputStream& s, double& v) {
    uint8_t b[8];
    if (CError* e = s.read(b, 8)) return e;
    v = loadLEDouble(b);
    return nullptr;
}
CError* imageLayerReadInt32(CInputStream& s, int32_t& v) {
    uint8_t b[4];
    if (CError* e = s.read(b, 4)) return e;
    v = int32_t(loadLE32(b));
    return nullptr;
}
CError* writeInt16(COutputStream& s, int32_t v) {
    uint8_t b[2];
    // Only the low 16 bits are stored, so a field must lie in the int16 range to read back
    // unchanged.
    storeLE16(b, uint16_t(v));
    return s.write(b, 2);
}
CError* writeDouble(COutputStream& s, double v) {
    uint8_t b[8];
    storeLEDouble(b, v);
    return s.write(b, 8);
}

CString scaleText(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%g", v);
    return CString(text);
}

// Why an encoded block cannot be drawn safely, or null when every row the blitter may walk stays
// inside the block and adds up to the width.
const char* encodedBlockFault(const uint8_t* p, int32_t size, int32_t width, int32_t height, int32_t bpp) {
    // The row count and one offset per row: a height of 3 gives 14 bytes, the smallest offset a
    // run may have.
    const int64_t table = 2 + 4 * int64_t(height);
    if (size < table) return "row table";
    if (int16_t(loadLE16(p)) != height) return "row count";
    // Bytes of an opaque pixel. The run kind already says that alpha is full, so a 1-byte layer
    // stores nothing and a 2-byte layer only its first byte.
    const int32_t opaque = bpp == 1 ? 0 : bpp == 2 ? 1 : 4;
    for (int32_t r = 0; r < height; ++r) {
        const int32_t off = int32_t(loadLE32(p + 2 + 4 * r));
        if (off == 0) continue;
        // An offset of 2^31 or more turns negative in the cast and is caught by the first
        // comparison.
        if (off < table || off >= size) return "row offset";
        int64_t pos = off;
        int32_t covered = 0;
        while (covered < width) {
            if (pos >= size) return "run header";
            int32_t head = p[pos];
            int32_t length;
            // Bit 2 of the first byte tells the header's size, so it is tested before a second
            // byte is read. Bytes 45 01 form 325: kind 1, bit 2 set, length 325 >> 3 = 40.
            if (head & 4) {
                if (pos + 2 > size) return "run header";
                head = loadLE16(p + pos);
                length = head >> 3;
                pos += 2;
            } else {
                length = head >> 3;
                pos += 1;
            }
            // A zero length would never advance covered, and one beyond the rest of the row would
            // make the row wider than the layer.
            if (length == 0 || length > width - covered) return "run length";
            const int32_t kind = head & 3;
            const int64_t payload = kind == 1   ? int64_t(length) * bpp
                                    : kind == 2 ? int64_t(length) * opaque
                                    : kind == 3 ? opaque
                                                : 0;
            // Checked before pos moves on. pos is 64-bit, so the sum cannot wrap past the test.
            if (pos + payload > size) return "run data";
            pos += payload;
            covered += length;
        }
    }
    return nullptr;
}

} // namespace

// ---- stored form -------------------------------------------------------------------------------

CError* CImageLayerData::read(CInputStream& stream) {
    double s = 1.0;
    if (CError* e = readDouble(stream, s)) return chainError(e, KEL_LOC(kData, 34));
    setScale(s);
    // This is the stored order, and write lists the same fields in the same order; the two must
    // change together.
    int32_t* const fields[] = {&width,      &height,      &offsetX, &offsetY,
                               &extraWidth, &extraHeight, &align,   &level};
    for (int32_t i = 0; i < 8; ++i)
        if (CError* e = readInt16(stream, *fields[i])) return chainError(e, KEL_LOC(kData, 36 + i));
    if (CError* e = readDouble(stream, advance)) return chainError(e, KEL_LOC(kData, 44));
    if (CError* e = readInt16(stream, bytesPerPixel)) return chainError(e, KEL_LOC(kData, 45));
    uint8_t encoded = 0;
    if (CError* e = stream.read(&encoded, 1)) return chainError(e, KEL_LOC(kData, 46));
    isEncoded = encoded != 0;

    // Checked before the block is touched: every consumer sizes its reads from these fields, and
    // the scaled copies their allocations from the scale.
    if (!(s >= kMinScale && s <= kMaxScale))
        return chainError(nullptr, KEL_LOC(kData, __LINE__), CString::emptyString, CString(kMsgScale),
                          scaleText(s));
    if (width < 0 || height < 0)
        return chainError(nullptr, KEL_LOC(kData, __LINE__), CString::emptyString, CString(kMsgNegativeSize),
                          CString::fromInt64(width), CString::fromInt64(height));
    if (bytesPerPixel != 1 && bytesPerPixel != 2 && bytesPerPixel != 4)
        return chainError(nullptr, KEL_LOC(kData, __LINE__), CString::emptyString, CString(kMsgBytesPerPixel),
                          CString::fromInt64(bytesPerPixel));

    // Drops any block borrowed by an earlier read, so that an error below cannot leave the new
    // fields paired with old external pixels.
    externalPixels = nullptr;
    externalSize = 0;
    int32_t n = 0;
    const uint8_t* bytes = nullptr;
    // The pointer must be taken before the size is read: it then points at the 4-byte size, and
    // the pixels begin at here + 4.
    if (const uint8_t* here = stream.getDataPointer()) {
        pixels.allocate(0);
        if (CError* e = imageLayerReadInt32(stream, n)) return chainError(e, KEL_LOC(kData, 53));
        if (n < 0)
            return chainError(nullptr, KEL_LOC(kData, 53), CString::emptyString, CString(kMsgRawSize),
                              CString::fromInt64(n), CString::fromInt64(width), CString::fromInt64(height),
                              CString::fromInt64(bytesPerPixel));
        // The skip moves the stream past the pixels, so the next layer is read from the right
        // place; it comes before the bytes are examined.
        if (CError* e = stream.skip(n)) return chainError(e, KEL_LOC(kData, 53));
        bytes = here + 4;
    } else {
        if (CError* e = stream.readByteBuffer(pixels)) {
            pixels.allocate(0);
            return chainError(e, KEL_LOC(kData, 58));
        }
        n = pixels.size();
        bytes = pixels.data();
    }

    if (!isEncoded) {
        // The product needs 64 bits: 32767 x 32767 pixels of 4 bytes is 4294705156, more than an
        // int32 holds.
        if (int64_t(n) != int64_t(width) * height * bytesPerPixel) {
            pixels.allocate(0);
            return chainError(nullptr, KEL_LOC(kData, __LINE__), CString::emptyString, CString(kMsgRawSize),
                              CString::fromInt64(n), CString::fromInt64(width), CString::fromInt64(height),
                              CString::fromInt64(bytesPerPixel));
        }
    } else if (const char* fault = encodedBlockFault(bytes, n, width, height, bytesPerPixel)) {
        pixels.allocate(0);
        return chainError(nullptr, KEL_LOC(kData, __LINE__), CString::emptyString, CString(kMsgEncoded),
                          CString(fault));
    }
    // Only a borrowed block differs from the own buffer here. It is published after the checks
    // have passed, and its memory must outlive the layer's use of it.
    if (bytes != pixels.data()) {
        externalPixels = bytes;
        externalSize = n;
    }
    return nullptr;
}

CError* CImageLayerData::write(COutputStream& stream) const {
    if (CError* e = writeDouble(stream, scale)) return chainError(e, KEL_LOC(kData, 68));
    const int32_t fields[] = {width, height, offsetX, offsetY, extraWidth, extraHeight, align, level};
    for (int32_t i = 0; i < 8; ++i)
        if (CError* e = writeInt16(stream, fields[i])) return chainError(e, KEL_LOC(kData, 69 + i));
    if (CError* e = writeDouble(stream, advance)) return chainError(e, KEL_LOC(kData, 77));
    if (CError* e = writeInt16(stream, bytesPerPixel)) return chainError(e, KEL_LOC(kData, 78));
    const uint8_t encoded = isEncoded ? 1 : 0;
    if (CError* e = stream.write(&encoded, 1)) return chainError(e, KEL_LOC(kData, 79));
    // A layer read in place writes the bytes it points at, so a set read and written again keeps
    // its pixels.
    uint8_t size[4];
    // The size goes out as four bytes ahead of the pixels, the form that the in-place branch of
    // read takes apart by hand.
    storeLE32(size, uint32_t(pixelSize()));
    CError* e = stream.write(size, 4);
    if (!e && pixelSize() > 0) e = stream.write(pixelData(), pixelSize());
    if (e) return chainError(e, KEL_LOC(kData, 81));
    return nullptr;
}

CError* CImageLayer::read(CInputStream& stream) {
    if (CError* e = readInt16(stream, colorSlot)) return chainError(e, KEL_LOC(kLayer, 347));
    return CImageLayerData::read(stream);
}

CError* CImageLayer::write(COutputStream& stream) const {
    if (CError* e = writeInt16(stream, colorSlot)) return chainError(e, KEL_LOC(kLayer, 358));
    return CImageLayerData::write(stream);
}

// ---- geometry, level, encoding -----------------------------------------------------------------

CImageLayer::~CImageLayer() {
    // Copies made by getScaledCopy are encoded and return themselves when asked for a scale, so
    // they gather no copies of their own.
    for (CImageLayer* copy : m_scaledCopies) delete copy;
}

// Returns the data fields to their defaults; colorSlot and the list of scaled copies are left
// alone.
void CImageLayer::reset() {
    setScale(1.0);
    width = height = offsetX = offsetY = extraWidth = extraHeight = align = 0;
    level = 128;
    advance = 0;
    bytesPerPixel = 1;
    isEncoded = false;
    externalPixels = nullptr;
    externalSize = 0;
    pixels.allocate(0);
}

void CImageLayer::setGeometry(int32_t slot, double s, int32_t w, int32_t h, int32_t ox, int32_t oy,
                              int32_t ew, int32_t eh, int32_t al, double adv, int32_t bpp, int32_t lv,
                              const uint8_t* input, int32_t inputBits) {
    // The pixel block is not touched here. encodePixels relies on width, height and bytesPerPixel,
    // so it has to come after this call.
    colorSlot = slot;
    setScale(s);
    width = w;
    height = h;
    offsetX = ox;
    offsetY = oy;
    extraWidth = ew;
    extraHeight = eh;
    align = al;
    advance = adv;
    bytesPerPixel = bpp;
    isEncoded = false;
    // Zero is a valid given level and is kept; only a negative one asks for computeLevel.
    level = lv >= 0 ? lv : computeLevel(input, w, h, inputBits);
}

int32_t CImageLayer::computeLevel(const uint8_t* input, int32_t w, int32_t h, int32_t inputBits) {
    if (inputBits == 32) {
        if (w < 2 || h < 2) return 255;
        // Column 0 and row 0 are left out, and smaller bitmaps use what they have: 4 x 10 pixels
        // give nx = 3 and ny = 6, so 18 samples.
        const int32_t nx = w - 1 < 6 ? w - 1 : 6;
        const int32_t ny = h - 1 < 6 ? h - 1 : 6;
        int64_t sum = 0;
        for (int32_t y = 1; y <= ny; ++y)
            for (int32_t x = 1; x <= nx; ++x) sum += input[(int64_t(y) * w + x) * 4];
        // Adding 0.5 before floor rounds halves up: a sum of 1809 over 18 samples is 100.5 and
        // gives 101.
        return int32_t(std::floor(double(sum) / double(nx * ny) + 0.5));
    }
    if (int64_t(w) * h <= 0 || !input) return 255;
    return input[0];
}

// Splits each row into runs of one alpha class. For a 1-byte layer with the single row 0, 0, 255,
// 255, the table takes 6 bytes and the row's offset is 6. The runs are the bytes 16 (kind 0,
// length 2) and 19 (kind 3, length 2), without payload, so the block is 8 bytes long.
void CImageLayer::encodePixels(const uint8_t* input, int32_t inputBits) {
    const int32_t B = bytesPerPixel;
    const int32_t O = B == 1 ? 0 : B == 2 ? 1 : 4;
    const int32_t ip = inputBits / 8;
    // Alpha is the last byte of an input pixel. This follows the input's size, while B and O
    // follow the layer's.
    const int32_t alphaByte = ip == 1 ? 0 : ip == 2 ? 1 : 3;
    const int32_t tableSize = 4 * height + 2;

    isEncoded = true;
    externalPixels = nullptr;
    externalSize = 0;

    // The offset table on the stack while it is small, else one block.
    uint8_t tableLocal[64];
    CByteBuffer tableBlock;
    uint8_t* table = tableLocal;
    // 15 rows need 62 bytes and fit the local array; 16 rows need 66 and take the block.
    if (tableSize > 64) {
        tableBlock.allocate(tableSize);
        table = tableBlock.data();
    }
    std::memset(table, 0, size_t(tableSize));
    storeLE16(table, uint16_t(height));

    // Without columns there are no runs, so the offsets stay 0. Going through the rows would store
    // offsets equal to the block's size, which encodedBlockFault refuses.
    if (width <= 0) {
        pixels.allocate(tableSize);
        std::memcpy(pixels.data(), table, size_t(tableSize));
        return;
    }

    CWriteSeqBuffer out;
    // Reserves the table's place at the front. The offsets are known only as the runs are written,
    // so the finished table is copied over it at the end.
    out.write(table, tableSize);
    int64_t running = tableSize;
    CByteBuffer runBlock;
    // Room for the longest run at B bytes per pixel, 32764 bytes for a 4-byte layer. O is never
    // more than B, so opaque runs fit as well.
    runBlock.allocate(B * kMaxRun);
    uint8_t* run = runBlock.data();

    const uint8_t* p = input;
    for (int32_t r = 0; r < height; ++r) {
        // Assumes that the row has something to draw; a wholly transparent row sets it back to 0
        // below.
        storeLE32(table + 2 + 4 * r, uint32_t(running));
        int32_t x = 0;
        while (x < width) {
            // One run: pixels of one class, at most kMaxRun of them.
            const int32_t a0 = p[alphaByte];
            // The classes absorb values close to the ends: alpha 3 is dropped as transparent and
            // 254 is drawn as fully opaque, while 4 to 253 keep their alpha. The test inside the
            // loop must use the same limits, or a run could end without taking a pixel.
            const int32_t cls = a0 <= 3 ? 0 : a0 <= 253 ? 1 : 2;
            int32_t length = 0;
            int32_t used = 0;
            bool uniform = true;
            // kMaxRun is the largest length that fits the 13 bits of a two-byte header.
            while (x < width && length < kMaxRun) {
                const int32_t a = p[alphaByte];
                const int32_t c = a <= 3 ? 0 : a <= 253 ? 1 : 2;
                if (c != cls) break;
                // Input may have fewer bytes per pixel than the layer; the bytes it lacks read as
                // 0 instead of coming from the next pixel.
                auto in = [&](int32_t k) -> uint8_t { return k < ip ? p[k] : 0; };
                if (cls == 1) {
                    if (B == 1) {
                        run[used++] = uint8_t(a);
                    } else if (B == 2) {
                        run[used++] = in(0);
                        run[used++] = uint8_t(a);
                    } else {
                        // Raw pixels are blue, green, red and payloads red, green, blue, so bytes
                        // 0 and 2 change places.
                        run[used++] = in(2);
                        run[used++] = in(1);
                        run[used++] = in(0);
                        run[used++] = uint8_t(a);
                    }
                } else if (cls == 2 && O > 0) {
                    uint8_t* q = run + used;
                    if (B == 2) {
                        q[0] = in(0);
                    } else {
                        q[0] = in(2);
                        q[1] = in(1);
                        q[2] = in(0);
                        q[3] = 255;
                    }
                    // Comparing with the run's first pixel is enough to prove that all are equal.
                    // A run of one pixel stays uniform.
                    if (length > 0 && std::memcmp(q, run, size_t(O)) != 0) uniform = false;
                    used += O;
                }
                ++length;
                ++x;
                // Rows are packed, so p runs on into the next row without being reset, and it must
                // advance for transparent pixels too.
                p += ip;
            }
            // True only when one run covers the row. Nothing is written and running stays put; x
            // has reached width, so the continue ends the row. A transparent row wider than
            // kMaxRun keeps its runs instead.
            if (cls == 0 && length == width) {
                storeLE32(table + 2 + 4 * r, 0);
                continue;
            }
            // For 1-byte layers nothing is compared, so opaque runs take kind 3 with an empty
            // payload.
            const int32_t kind = cls == 0 ? 0 : cls == 1 ? 1 : uniform ? 3 : 2;
            uint8_t head[2];
            int32_t headSize;
            // Five bits hold lengths up to 31, and bit 2 stays clear: kind 3 with length 5 gives 3
            // | 40 = 43.
            if (length <= 31) {
                head[0] = uint8_t(kind | length << 3);
                headSize = 1;
            } else {
                // Kind 2 with length 40 gives 2 | 4 | 320 = 326, stored as 46 01, so the flag lies
                // in the byte that is read first.
                storeLE16(head, uint16_t(kind | 4 | length << 3));
                headSize = 2;
            }
            const int32_t payload = kind == 1 ? length * B : kind == 2 ? length * O : kind == 3 ? O : 0;
            CError* e = out.write(head, headSize);
            if (!e && payload > 0) e = out.write(run, payload);
            if (e) {
                CError::log(e);
                CError::destroy(e);
            }
            // running mirrors the size of the output, because the next row's offset is taken from
            // it.
            running += headSize + payload;
        }
    }
    out.moveTo(pixels);
    // Puts the final offsets over the zeros written at the start; this has to follow moveTo, which
    // fills pixels.
    std::memcpy(pixels.data(), table, size_t(tableSize));
}

} // namespace kel
