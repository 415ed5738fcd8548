// What the static-spectrum analysis sees of a sound file: its rate, its channels, its length and
// a way to read its frames as doubles, one buffer per channel. CWaveFile implements it for the
// WAVE family and AIFF. A reader belongs to one thread at a time (the editor's main thread).
#pragma once

#include "Core/Base/CCheckedObject.h"

#include <cstdint>

namespace kel {

class CError;

class CWaveFileBase : public CCheckedObject {
public:
    // [main thread]
    ~CWaveFileBase() override = default;

    // Delivers up to count frames: channels holds channelCount pointers, each to room for count
    // doubles. delivered gets the number of frames written to the start of every buffer, or -1
    // when the end of the data had already been reached; it is not written on failure. Every
    // value delivered is finite: a stored NaN or infinity is delivered as 0 and counted in
    // nonFiniteSamples. [main thread]
    virtual CError* readFrames(double* const* channels, int32_t count, int32_t& delivered) = 0;

    double sampleRate = 0; // Hz
    int32_t channelCount = 0;
    int64_t frameCount = 0; // whole frames the file declares
    // Samples delivered as 0 because the file stored NaN or an infinity there, since the file was
    // opened (a sample delivered twice counts twice). Only floating-point formats can store them;
    // a caller that reads a whole file tells its user when this is not 0.
    int64_t nonFiniteSamples = 0;
};

} // namespace kel
