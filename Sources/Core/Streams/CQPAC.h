// QPAC, the framework's own byte-oriented LZ77 block codec. A whole block is packed or unpacked in
// memory at once; there is no streaming. Decoding is tuned for speed because the embedded image sets
// and fonts go through it every time an editor is built. The encoder always writes stream format 2;
// the decoder reads formats 1 and 2. The block envelope (identifier, sizes, header check) belongs to
// the stream classes that call this one. Every function is stateless and may run on any thread,
// several at a time.
#pragma once

#include <cstdint>

namespace kel {

class CQPAC {
public:
    // Negative results. The decoder's codes are part of the codec's contract; the encoder reports
    // its failures with kInvalidArgs or kNoMemory so that a failure never looks like an empty block.
    static constexpr int32_t kInvalidArgs = -1;   // null, negative or overlapping buffers, room too small
    static constexpr int32_t kInputOverrun = -2;  // a literal block runs past the input, or input too short
    static constexpr int32_t kOutputOverrun = -3; // the output would exceed the expected size
    static constexpr int32_t kBadDistance = -4;   // a reference reaches before the output or into itself
    static constexpr int32_t kSizeMismatch = -5;  // the input is used up and the output size differs
    static constexpr int32_t kUnknownFormat = -6; // the prefix names a format other than 1 or 2
    static constexpr int32_t kNoMemory = -7;      // the encoder's hash table could not be allocated

    // Prefix byte the encoder writes: format 2, minimum reference length 5.
    static constexpr uint8_t kPrefix = 0x25;

    // Largest source the encoder takes, so that the room it requires still fits an int32.
    static constexpr int32_t kMaxSourceSize = 2000000000;

    // The output room encode requires for n source bytes: 16 for n <= 0, and kInvalidArgs for
    // n > kMaxSourceSize, whose room would not fit an int32.
    // [audio thread]
    static int32_t compressBound(int32_t n);

    // Packs n bytes into dst, which has room bytes. Returns the packed length, 0 for an empty source,
    // or a negative code: kInvalidArgs when n < 0 or n > kMaxSourceSize, a pointer is null, the room
    // is below compressBound(n) or the two buffers overlap; kNoMemory when the hash table (up to
    // 8 MiB, from the system allocator) cannot be had. [any thread, not audio]: it allocates.
    static int32_t encode(const uint8_t* src, int32_t n, uint8_t* dst, int32_t room);

    // Unpacks a stream of srcSize bytes into dst, which must receive exactly dstSize bytes. Returns
    // dstSize on success, or one of the negative codes above. Bytes before srcSize only are read and
    // bytes before dstSize only are written, so src may point into a larger block of memory (an
    // embedded resource decoded where it lies). A stream of 0 bytes decodes only to 0 bytes. After a
    // failure the content of dst is unspecified. No allocation, no lock.
    // [audio thread]
    static int32_t decode(const uint8_t* src, int32_t srcSize, uint8_t* dst, int32_t dstSize);
};

} // namespace kel
