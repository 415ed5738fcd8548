// Where every stored format is written to. A concrete stream supplies the byte write; text is
// turned into UTF-8 in 512-byte pieces on the stack, and the serial primitives (length-prefixed
// strings and byte blocks, compressed blocks) are shared by all streams. One thread at a time;
// every fallible operation returns an error (null for success). After a failed write the
// destination holds whatever it accepted before the failure. The primitives marked [audio thread]
// are safe there when the concrete stream is a write buffer; the compressed blocks never are.
#pragma once

#include <cstdint>

namespace kel {

class CByteBuffer;
class CError;
class CString;

class COutputStream {
public:
    virtual ~COutputStream() = default; // [audio thread]

    // Writes count bytes. [audio thread]
    virtual CError* write(const void* src, int32_t count) = 0;
    // A zero-terminated text of 8-bit characters (code points 0..255) as UTF-8, followed by a zero
    // byte when terminate is set. [audio thread]
    virtual CError* writeCStr(const char* text, bool terminate);
    // A zero-terminated text of 32-bit code points as UTF-8; surrogates and values above U+10FFFF
    // are left out. [audio thread]
    virtual CError* writeWideStr(const char32_t* text, bool terminate);

    // The UTF-8 byte count as an int32, then the bytes. A text of more than
    // CInputStream::kMaxStringBytes bytes of UTF-8, which no reader takes back, is refused with an
    // error before anything is written. [audio thread]
    CError* writeString(const CString& text);
    // Bytes of UTF-8 that writeString stores for text, its count not included (the text ends at
    // a zero character; characters the encoding leaves out count nothing). [any thread]
    static int64_t utf8Size(const CString& text);
    // The size as an int32, then the bytes. [audio thread]
    CError* writeByteBuffer(const CByteBuffer& buffer);
    // One zlib block: identifier, size, header check, zlib stream at level 5.
    // [any thread, not audio]
    CError* writeCompressedData(const CByteBuffer& source, uint32_t id);
    // One QPAC block: identifier, size, packed size, header check, QPAC stream. The encoder
    // allocates its table. [any thread, not audio]
    CError* writeCompressedDataQPAC(const CByteBuffer& source, uint32_t id);

    // Shared by the default text writers and the buffered streams that encode in place.
    // [any thread]
    // Bytes of the UTF-8 encoding of one 8-bit character (1 or 2) into out.
    static int32_t encodeNarrow(uint8_t c, uint8_t* out) {
        if (c < 0x80) {
            out[0] = c;
            return 1;
        }
        out[0] = uint8_t(0xC0 | (c >> 6));
        out[1] = uint8_t(0x80 | (c & 0x3F));
        return 2;
    }
    // Bytes of the UTF-8 encoding of one code point (0 for surrogates and values above U+10FFFF).
    // [any thread]
    static int32_t encodeWide(char32_t c, uint8_t* out) {
        if (c < 0x80) {
            out[0] = uint8_t(c);
            return 1;
        }
        if (c < 0x800) {
            out[0] = uint8_t(0xC0 | (c >> 6));
            out[1] = uint8_t(0x80 | (c & 0x3F));
            return 2;
        }
        if (c < 0xD800 || (c >= 0xE000 && c <= 0xFFFF)) {
            out[0] = uint8_t(0xE0 | (c >> 12));
            out[1] = uint8_t(0x80 | ((c >> 6) & 0x3F));
            out[2] = uint8_t(0x80 | (c & 0x3F));
            return 3;
        }
        if (c >= 0x10000 && c <= 0x10FFFF) {
            out[0] = uint8_t(0xF0 | (c >> 18));
            out[1] = uint8_t(0x80 | ((c >> 12) & 0x3F));
            out[2] = uint8_t(0x80 | ((c >> 6) & 0x3F));
            out[3] = uint8_t(0x80 | (c & 0x3F));
            return 4;
        }
        return 0;
    }
};

} // namespace kel
