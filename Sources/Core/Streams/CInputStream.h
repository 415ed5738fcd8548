// Where every stored format is read from. A concrete stream (memory, file, inflating adapter,
// resource) supplies the byte reads; the serial primitives on top of them (length-prefixed
// strings, byte blocks, fixed text fields, compressed blocks) are shared by all of them, so the
// layout of each primitive is defined once, here. A stream object belongs to one thread at a
// time and holds no lock. Every fallible operation returns an error (null for success).
// The primitives marked [audio thread] are safe there when the concrete stream is a memory
// reader (over a file they wait for the disk); the compressed blocks never are.
//
// Derived classes that override one of the two `read` overloads should bring the other into
// scope (`using CInputStream::read;`), as usual with overloaded virtual functions.
#pragma once

#include <cstdint>

namespace kel {

class CByteBuffer;
class CError;
class CString;

class CInputStream {
public:
    // Longest string byte count that readString accepts (0xF000).
    static constexpr int32_t kMaxStringBytes = 61440;

    virtual ~CInputStream() = default; // [audio thread]

    // The address of the unread bytes when the rest of the stream lies in memory that stays valid
    // while the stream exists (embedded resources), else null. Readers that get an address may
    // decode in place and then skip. [audio thread]
    virtual const uint8_t* getDataPointer() const;
    // Moves forward by count bytes; count <= 0 does nothing. The default reads and discards
    // through a scratch block of at most 32,768 bytes. [audio thread]
    virtual CError* skip(int32_t count);
    // Reads exactly count bytes; fails when fewer are available. [audio thread]
    virtual CError* read(void* dst, int32_t count) = 0;
    // Reads at most *count bytes and stores the number read in *count. The default reads exactly
    // *count bytes; memory and file readers clamp to what is left. [audio thread]
    virtual CError* read(void* dst, int32_t* count);

    // An int32 byte count n and n bytes of UTF-8. n <= 0 gives the empty string; n above
    // kMaxStringBytes fails. [audio thread]
    CError* readString(CString& target);
    // A field of exactly len 8-bit characters, ended early by a zero byte. [audio thread]
    CError* readFixedCStr(int32_t len, CString& target);
    // An int32 size n and n raw bytes. A negative n fails. [audio thread]
    CError* readByteBuffer(CByteBuffer& target);
    // One zlib block with the expected identifier: the stream's position afterwards is not
    // defined (the inflater reads ahead), so such a block is always the last thing read.
    // [any thread, not audio]
    CError* readCompressedData(CByteBuffer& target, uint32_t id);
    // One QPAC block with the expected identifier; decoded in place when the stream exposes its
    // memory. [any thread, not audio]
    CError* readCompressedDataQPAC(CByteBuffer& target, uint32_t id);
};

} // namespace kel
