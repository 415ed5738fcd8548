/*
 * Hands out consecutive numbers under one lock, starting from the microseconds since 1970.
 */
#include "Other/RandomSeedCounter.h"

#include "Platform/CSpinLock.h"

#include <sys/time.h>

namespace kel {

namespace {

uint64_t timeOfDaySeed() {
    timeval now{};
    gettimeofday(&now, nullptr);
    return uint64_t(now.tv_sec) * 1000000u + uint64_t(now.tv_usec);
}

CSpinLock s_seedLock;
uint64_t s_seedCounter = timeOfDaySeed();

} // namespace

uint64_t nextRandomSeed() {
    CSpinLockGuard guard(s_seedLock);
    // Incremented before returning: after setRandomSeedCounter(5) the next seed is 6.
    return ++s_seedCounter;
}

void setRandomSeedCounter(uint64_t value) {
    CSpinLockGuard guard(s_seedLock);
    s_seedCounter = value;
}

} // namespace kel
