// The positioned side of a stream: position, absolute seek and size, in 64-bit values. Memory
// readers, files and the resource reader implement it; the 32-bit accessors serve formats that
// store offsets as int32 and refuse streams of 2 GB and more. One thread at a time; the marks hold
// for memory readers (over a file every call is a system call).
#pragma once

#include <cstdint>

namespace kel {

class CError;

class CPosStream {
public:
    virtual ~CPosStream() = default; // [audio thread]

    // [audio thread]
    virtual CError* getPosition(int64_t& position) = 0;
    // Moves to an absolute position. [audio thread]
    virtual CError* setPosition(int64_t position) = 0;
    // [audio thread]
    virtual CError* getSize(int64_t& size) = 0;

    // The position as an int32; fails for values of 2^31 and above (or negative ones). [audio thread]
    CError* getPositionInt(int32_t& position);
    // The size as an int32; fails likewise. [audio thread]
    CError* getSizeInt(int32_t& size);
};

} // namespace kel
