// Machine facts the framework reads at load: the raw monotonic clock and the processor count.
// Any thread.
#pragma once

#include <cstdint>

namespace kel::platform {

// Nanoseconds of the raw monotonic clock (not slewed by time adjustment).
uint64_t monotonicRawNanoseconds();

// Seconds of the raw monotonic clock, for timing lines and lock time-outs.
double monotonicRawSeconds();

// Number of processors online, at least 1.
int onlineProcessorCount();

} // namespace kel::platform
