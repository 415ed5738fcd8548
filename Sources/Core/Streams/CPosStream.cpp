/*
 * Narrows a stream's 64-bit position and size for callers that count in int32, failing instead of
 * truncating.
 */
#include "Core/Streams/CPosStream.h"

#include "Core/Base/CError.h"

#define KEL_SOURCE "Core/CPosStream"

namespace kel {

namespace {

constexpr const char* kPositionGreater2GB =
    "@kelstr_CPosStream_getPositionInt_Greater2GB The size of the stream is above allowed 2 GB.";
constexpr const char* kSizeGreater2GB =
    "@kelstr_CPosStream_getSizeInt_Greater2GB The size of the stream is above allowed 2 GB.";

bool fitsInt32(int64_t v) {
    // 2147483647 is the largest value accepted; 2147483648, exactly 2 GB, fails, and so does any
    // negative value.
    return v >= 0 && v <= INT32_MAX;
}

} // namespace

CError* CPosStream::getPositionInt(int32_t& position) {
    // A local receives the result, so the caller's variable is assigned only on success and keeps
    // its value after an error.
    int64_t value = 0;
    if (CError* error = getPosition(value)) return chainError(error, KEL_LOC(KEL_SOURCE, 13));
    if (!fitsInt32(value))
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, 18), CString::emptyString, kPositionGreater2GB);
    position = int32_t(value);
    return nullptr;
}

CError* CPosStream::getSizeInt(int32_t& size) {
    int64_t value = 0;
    if (CError* error = getSize(value)) return chainError(error, KEL_LOC(KEL_SOURCE, 32));
    if (!fitsInt32(value))
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, 37), CString::emptyString, kSizeGreater2GB);
    size = int32_t(value);
    return nullptr;
}

} // namespace kel
