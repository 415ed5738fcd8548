// The wall between the host-interface classes, which may raise exceptions (a host factory that
// misbehaves), and the host: every exported entry point of either family runs its body through
// this guard, so no exception ever leaves the library.
#pragma once

#include "Platform/AAXHostInterfaces.h"

#include <cstdint>

namespace kel {

// body's result, or kACF_UnexpectedException when anything was thrown. [any thread]
template <typename Body>
int32_t aaxGuardedEntry(Body&& body) noexcept {
    try {
        return int32_t(body());
    } catch (...) {
        return kACF_UnexpectedException;
    }
}

} // namespace kel
