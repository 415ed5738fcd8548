// 64-bit FNV-1a over bytes: fingerprints that tell configurations apart, within one process or
// between processes of one library build (never compared across builds). Every function here is
// [any thread].
#pragma once

#include "Core/Base/CString.h"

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

// A text's length, then its characters in their stored width.
inline void fnv1aMixText(uint64_t& hash, const CString& text) {
    fnv1aMixValue(hash, text.length());
    fnv1aMix(hash, text.narrowData(), size_t(text.length()) * (text.isWide() ? sizeof(char32_t) : 1));
}

} // namespace kel
