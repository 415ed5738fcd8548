// The sampler description of a sound file ("smpl"): MIDI and SMPTE fields, the loops and the
// sampler-specific bytes. At most one per CWaveFile, which owns it; pooled; one thread at a time.
// Plain data without functions of its own: [any thread], under its holder's rules.
#pragma once

#include "Core/Base/CArray.h"
#include "Core/Base/CByteBuffer.h"

#include <cstdint>

namespace kel {

// One loop; every field is an unsigned 32-bit value of the file. start and end are sample frames.
struct CWaveSampleLoop {
    uint64_t cuePointId = 0;
    uint64_t type = 0;
    uint64_t start = 0;
    uint64_t end = 0;
    uint64_t fraction = 0;
    uint64_t playCount = 0;
};

struct CWaveSamplerInfo {
    uint64_t manufacturer = 0;
    uint64_t product = 0;
    uint64_t samplePeriod = 0;
    uint64_t midiUnityNote = 0;
    uint64_t midiPitchFraction = 0;
    uint64_t smpteFormat = 0;
    uint64_t smpteOffset = 0;
    CArray<CWaveSampleLoop> loops;
    CByteBuffer samplerData;
};

} // namespace kel
