// One channel as it travels between processes: its channel code, the parameter group it belongs
// to, the latency it carries and the block buffer holding its samples (a reference counted by
// CBlockBufferPool). A plain record; whoever holds it follows the buffer's counting rules.
// The same record serves four holders: a process's or a module's output table (code = channel +
// 16 x output port), a connection (code = channel, fourth = the producer's output port) and a
// port's channel table (code = channel number or -1 while free, fourth = the number of links
// combined into the channel, next = the next record of the process's combined channels).
// Plain data without functions of its own: [any thread], under its holder's rules.
#pragma once

#include <cstdint>

namespace kel {

struct CAudioChannelDesc {
    int32_t code = 0;
    int32_t group = 0;
    int32_t latency = 0;
    int32_t fourth = 0;                // connection: output port; port channel table: link count
    CAudioChannelDesc* next = nullptr; // port channel table: next combined channel
    double* buffer = nullptr;
};

} // namespace kel
