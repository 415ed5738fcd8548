// The fixed-size values of the audio stored forms (update records, data sets, item tables,
// presets, banks, info records): int32 and float64, always little-endian, and the checks that
// keep a count read from outside data from allocating more than the data can hold.
// Plain functions; safe on the audio thread when the stream is a memory reader or write buffer.
#pragma once

#include "Core/Base/CError.h"

#include <cstdint>

namespace kel {

class CByteBuffer;
class CInputStream;
class COutputStream;

// Reads 4 bytes as a little-endian int32. [audio thread]
CError* readInt32(CInputStream& stream, int32_t& value);
// Reads 8 bytes as a little-endian IEEE 754 double. [audio thread]
CError* readFloat64(CInputStream& stream, double& value);
// [audio thread]
CError* writeInt32(COutputStream& stream, int32_t value);
// [audio thread]
CError* writeFloat64(COutputStream& stream, double value);

// count doubles, little-endian, converted in pieces on the stack. [audio thread]
CError* readFloat64Array(CInputStream& stream, double* values, int32_t count);
CError* writeFloat64Array(COutputStream& stream, const double* values, int32_t count);

// Bytes between the stream's position and its end, or -1 when the stream cannot tell (a stream
// without position, such as an inflating adapter). [audio thread]
int64_t streamBytesLeft(CInputStream& stream);

// Refuses a count read from stored data that cannot be true: count records of at least
// minRecordBytes each need more bytes than the stream has left. Passes when the stream cannot
// tell its size; the caller then grows its storage only as records really arrive. The error is
// the caller's message (%1 the count, %2 the bytes left) with the caller's location.
// count must not be negative. [audio thread]
CError* checkStoredCount(CInputStream& stream, int64_t count, int64_t minRecordBytes, CErrorLoc location,
                         const char* message);

// A byte block: an int32 byte count, then the bytes. A negative count fails; a count above the
// bytes left fails before anything is allocated (the message is the caller's, as for
// checkStoredCount); on a stream that cannot tell its size the block grows as bytes arrive.
// On failure the target is empty. [any thread, not audio]
CError* readCheckedByteBlock(CInputStream& stream, CByteBuffer& target, CErrorLoc location,
                             const char* countMessage);

// The compressed block of tag in the embedded resource of that name (a preset or bank record).
// An error is chained with the caller's location. [any thread, not audio]
CError* readResourceBlock(const CString& resourceName, uint32_t tag, CByteBuffer& block, CErrorLoc location);

} // namespace kel
