// 64-bit FNV-1a over bytes: fingerprints that tell configurations apart within one process (not
// stored, not compared across versions).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kel {

constexpr uint64_t kFnv1aSeed = 0xcbf29ce484222325ull;

inline void fnv1aMix(uint64_t& hash, const void* data, size_t count) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ull;
}

template <class T>
void fnv1aMixValue(uint64_t& hash, const T& value) {
    fnv1aMix(hash, &value, sizeof(value));
}

} // namespace kel
