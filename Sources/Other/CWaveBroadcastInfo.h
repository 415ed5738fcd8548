// The broadcast-wave description of a sound file ("bext"): fixed-size texts, the time reference,
// the UMID and the coding history. At most one per CWaveFile, which owns it; pooled; one thread
// at a time.
// Plain data without functions of its own: [any thread], under its holder's rules.
#pragma once

#include "Core/Base/CString.h"

#include <cstdint>

namespace kel {

struct CWaveBroadcastInfo {
    CString description;         // 256 bytes in the chunk
    CString originator;          // 32
    CString originatorReference; // 32
    CString originationDate;     // 10
    CString originationTime;     // 8
    uint64_t timeReference = 0;  // in frames
    uint32_t version = 0;
    uint8_t umid[64] = {};
    uint8_t reserved[190] = {}; // kept as read, never interpreted
    CString codingHistory;      // the rest of the chunk
};

} // namespace kel
