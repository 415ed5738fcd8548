// Reading frames: positioning, buffering and the conversion of every accepted sample format to
// doubles (integers scaled by their slot size to -1 .. just below +1, floats as stored, except
// that a NaN or an infinity is delivered as 0 and counted).
#include "Other/CWaveFile.h"

#include "Core/Base/CError.h"
#include "Core/Base/StorageFailure.h"
#include "Core/Streams/CPosInputStream.h"
#include "Other/CWaveFileInternal.h"

#include <bit>
#include <cmath>
#include <type_traits>

#define KEL_SOURCE "Other/CWaveFileFrames.cpp"

namespace kel {

namespace {

// Integer full scale of each slot width: 2^-(bits - 1).
constexpr double k7 = 1.0 / 128.0;
constexpr double k15 = 1.0 / 32768.0;
constexpr double k23 = 1.0 / 8388608.0;
constexpr double k31 = 1.0 / 2147483648.0;

// One tight loop per sample format; src steps by the frame size.
template <class Convert>
void convertLoop(const uint8_t* src, int32_t stride, double* dst, int32_t frames, Convert convert) {
    for (int32_t i = 0; i < frames; ++i, src += stride) dst[i] = convert(src);
}

// The same for a format stored in either byte order: convert takes the sample's bytes and the
// order as std::true_type (little-endian) or std::false_type, so that each of the two loops has
// its order as a constant and reads each sample with one load.
template <class Convert>
void convertLoop(bool little, const uint8_t* src, int32_t stride, double* dst, int32_t frames,
                 Convert convert) {
    if (little)
        convertLoop(src, stride, dst, frames,
                    [convert](const uint8_t* p) { return convert(p, std::true_type()); });
    else
        convertLoop(src, stride, dst, frames,
                    [convert](const uint8_t* p) { return convert(p, std::false_type()); });
}

// A float file may store NaN or an infinity, which no integer format can: one such sample would
// make every sum it enters (a spectrum's every bin, a meter, a filter's state) non-finite for
// good. Delivered as 0, as the integer formats' silence, and counted so that the caller can say
// how many there were. Returns the number replaced.
int64_t zeroNonFinite(double* dst, int32_t frames) {
    int64_t replaced = 0;
    for (int32_t i = 0; i < frames; ++i) {
        if (!std::isfinite(dst[i])) {
            dst[i] = 0.0;
            ++replaced;
        }
    }
    return replaced;
}

} // namespace

CError* CWaveFile::setSamplePos(int64_t frame) {
    if (frame < 0 || frame > frameCount)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                          wavefile::kBeyondEndError, wavefile::num(frame), wavefile::num(frameCount));
    // A short file needs no more room than its frames.
    const int32_t capacity =
        frameCount >= kBufferFrames ? kBufferFrames : (frameCount > 0 ? int32_t(frameCount) : 1);
    const int32_t bytes = blockAlign * capacity;
    if (frameBuffer.size() < bytes && !frameBuffer.resize(bytes)) storageExhausted(size_t(bytes));
    m_bufferCapacity = capacity;
    bufferFrames = 0;
    bufferIndex = 0;
    framesLoaded = frame;
    m_streamFailed = true; // until the stream is where the next frame lies
    KEL_TRY(seek(dataStart + frame * blockAlign));
    m_streamFailed = false;
    return nullptr;
}

CError* CWaveFile::fillBuffer(int64_t frames) {
    if (m_streamFailed) {
        // After a failed read the position of the stream is unknown: go back to the next frame.
        KEL_TRY(seek(dataStart + framesLoaded * blockAlign));
        m_streamFailed = false;
    }
    if (CError* error = readBytes(frameBuffer.data(), frames * blockAlign)) {
        m_streamFailed = true;
        return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__));
    }
    return nullptr;
}

CError* CWaveFile::readFrames(double* const* channels, int32_t count, int32_t& delivered) {
    int32_t done = 0;
    int32_t wanted = count > 0 ? count : 0;
    for (;;) {
        if (bufferIndex == bufferFrames && framesLoaded >= frameCount) {
            delivered = done > 0 ? done : -1;
            return nullptr;
        }
        if (wanted == 0) {
            delivered = done;
            return nullptr;
        }
        if (bufferIndex == bufferFrames) {
            const int64_t left = frameCount - framesLoaded;
            const int32_t k = left < m_bufferCapacity ? int32_t(left) : m_bufferCapacity;
            bufferIndex = 0;
            bufferFrames = 0;
            CError* error = nullptr;
            if (framesLoaded + k > framesInFile)
                error =
                    chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                               wavefile::kCutShort, wavefile::num(frameCount), wavefile::num(framesInFile));
            else
                error = fillBuffer(k);
            if (error) {
                // Frames already converted for this request are not thrown away: they are
                // delivered now, and the next request tries the stream again and reports.
                if (done > 0) {
                    CError::destroy(error);
                    delivered = done;
                    return nullptr;
                }
                return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__));
            }
            bufferFrames = k;
            framesLoaded += k;
        }
        const int32_t available = bufferFrames - bufferIndex;
        const int32_t m = wanted < available ? wanted : available;
        convertFrames(channels, done, m);
        bufferIndex += m;
        done += m;
        wanted -= m;
    }
}

void CWaveFile::convertFrames(double* const* channels, int32_t destination, int32_t frames) {
    const int32_t bytes = bitsPhysical / 8;
    const int32_t stride = blockAlign;
    const bool little = isLittleEndian;
    const uint8_t* base = frameBuffer.data() + int64_t(bufferIndex) * stride;
    for (int32_t c = 0; c < channelCount; ++c) {
        double* dst = channels[c];
        if (!dst) continue;
        dst += destination;
        const uint8_t* src = base + c * bytes;
        if (isFloat) {
            if (bitsPhysical == 32)
                convertLoop(little, src, stride, dst, frames, [](const uint8_t* p, auto order) {
                    return double(std::bit_cast<float>(load32(p, order)));
                });
            else
                convertLoop(little, src, stride, dst, frames,
                            [](const uint8_t* p, auto order) { return loadDouble(p, order); });
            nonFiniteSamples += zeroNonFinite(dst, frames);
            continue;
        }
        switch (bitsPhysical) {
        case 8:
            if (isUnsigned8)
                convertLoop(src, stride, dst, frames,
                            [](const uint8_t* p) { return (int32_t(p[0]) - 128) * k7; });
            else
                convertLoop(src, stride, dst, frames, [](const uint8_t* p) { return int8_t(p[0]) * k7; });
            break;
        case 16:
            convertLoop(little, src, stride, dst, frames,
                        [](const uint8_t* p, auto order) { return int16_t(load16(p, order)) * k15; });
            break;
        case 24:
            convertLoop(little, src, stride, dst, frames,
                        [](const uint8_t* p, auto order) { return wavefile::loadS24(p, order) * k23; });
            break;
        default: // 32
            convertLoop(little, src, stride, dst, frames,
                        [](const uint8_t* p, auto order) { return int32_t(load32(p, order)) * k31; });
            break;
        }
    }
}

CError* CWaveFile::skipFrames(int64_t count, int64_t& skipped) {
    if (count < 0) count = 0;
    const int64_t buffered = bufferFrames - bufferIndex;
    const int64_t consumed = count < buffered ? count : buffered;
    bufferIndex += int32_t(consumed);
    count -= consumed;
    if (count == 0) {
        skipped = consumed;
        return nullptr;
    }
    if (framesLoaded >= frameCount) {
        skipped = consumed > 0 ? consumed : -1;
        return nullptr;
    }
    const int64_t left = frameCount - framesLoaded;
    const int64_t k = left < count ? left : count;
    // One absolute move, whatever the distance: no 32-bit skip to split.
    m_streamFailed = true;
    KEL_TRY(seek(dataStart + (framesLoaded + k) * blockAlign));
    m_streamFailed = false;
    framesLoaded += k;
    skipped = consumed + k;
    return nullptr;
}

} // namespace kel
