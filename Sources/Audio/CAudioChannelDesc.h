// One channel as it travels between processes: its channel code, the parameter group it belongs
// to, the latency it carries and the block buffer holding its samples (a reference counted by
// CBlockBufferPool). A plain record; whoever holds it follows the buffer's counting rules.
// Plain data without functions of its own: [any thread], under its holder's rules.
#pragma once

#include <cstdint>

namespace kel {

struct CAudioChannelDesc {
    int32_t code = 0;
    int32_t group = 0;
    int32_t latency = 0;
    double* buffer = nullptr;
};

} // namespace kel
