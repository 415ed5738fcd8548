// Machine facts the framework reads at load: the raw monotonic clock and the processor count.
#pragma once

#include <cstdint>

namespace kel::platform {

// Nanoseconds of the raw monotonic clock (not slewed by time adjustment). [any thread]
uint64_t monotonicRawNanoseconds();

// Seconds of the raw monotonic clock, for timing lines and lock time-outs. [any thread]
double monotonicRawSeconds();

// Number of processors online, at least 1; the system may read it from a file.
// [any thread, not audio]
int onlineProcessorCount();

} // namespace kel::platform
