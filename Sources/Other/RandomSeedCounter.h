// The process-wide seed counter of the framework's three-word 64-bit generator: every seeding
// takes the next value, so no two generators of the process start alike. It starts from the time
// of day when the library is loaded. Any thread: the counter is guarded by a spin lock.
//
// Temporary home: the object-model layer owns this service; until it provides the counter the
// sound-file writer (its only user so far) keeps it here. Move it there and drop this file.
#pragma once

#include <cstdint>

namespace kel {

// Increases the counter by 1 and returns the new value. [audio thread]
uint64_t nextRandomSeed();
// Sets the counter, so that a test can reproduce a seeding. [main thread]
void setRandomSeedCounter(uint64_t value);

} // namespace kel
