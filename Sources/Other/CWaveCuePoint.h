// One cue point or marker of a sound file: where it lies, the region it spans and its label. The
// records live in the pool and belong to the cue-point list of one CWaveFile; one thread at a
// time, like their owner.
// Plain data without functions of its own: [any thread], under its holder's rules.
#pragma once

#include "Core/Base/CString.h"

#include <cstdint>

namespace kel {

struct CWaveCuePoint {
    uint64_t id = 0;          // unsigned 32-bit identifier that labels and region texts refer to
    int64_t position = 0;     // sample frame of the point
    uint64_t chunk = 0;       // four-character code of the chunk the point belongs to ("data")
    int64_t blockStart = 0;   // in frames once the file is open (stored as bytes in "cue ")
    int64_t sampleOffset = 0; // in frames, relative to the block start
    int64_t length = 0;       // region length in frames; 0 for a single point
    CString label;            // empty when none
};

} // namespace kel
