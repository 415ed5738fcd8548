// Machine facts the framework reads at load: the raw monotonic clock and the processor counts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kel::platform {

// Nanoseconds of the raw monotonic clock (not slewed by time adjustment). [any thread]
uint64_t monotonicRawNanoseconds();

// Seconds of the raw monotonic clock, for timing lines and lock time-outs. [any thread]
double monotonicRawSeconds();

// Number of processors online, at least 1; the system may read it from a file.
// [any thread, not audio]
int onlineProcessorCount();

// Number of processors the calling thread may run on (its affinity mask, as narrowed by taskset
// or a container's CPU set), at least 1; the online count when the mask cannot be read. This,
// not the online count, is what work split across threads can really use. [any thread, not audio]
int usableProcessorCount();

// Makes the whole pages inside [start, start + bytes) resident and writable now, in one call to
// the system, so that the first writes to them later cost no page fault: memory that the audio
// thread will write first, and memory about to be written all over, where one call is cheaper
// than a fault per page. Does nothing where the system cannot (the pages then fault in as they
// are first written). [any thread, not audio]
void prefaultPages(void* start, size_t bytes);

// Maps into the process now every page of code and constant data of the loaded object (the
// program or a shared library) that holds address: the system maps such pages in only when they
// are first run or read, and the audio thread that first runs a filter kernel or reads a table
// would otherwise wait for each page at its first use (tens of microseconds each on a virtual
// machine). Once per object is enough; nothing happens when no loaded object holds address.
// [any thread, not audio]
void prefaultCodeOf(const void* address);

} // namespace kel::platform
