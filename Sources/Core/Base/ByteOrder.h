// Reads and writes of fixed-size values in a stated byte order, for every reader and writer of
// bytes that come from or go to the outside (definitions, blocks, presets, sound files,
// application data). The host order never leaks into a stored format: each call names its order.
// Pointers need no alignment. Plain inline functions: [any thread].
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace kel {

namespace byteorder_detail {
constexpr uint16_t swap(uint16_t v) { return uint16_t(v >> 8 | v << 8); }
constexpr uint32_t swap(uint32_t v) { return __builtin_bswap32(v); }
constexpr uint64_t swap(uint64_t v) { return __builtin_bswap64(v); }

template <typename T> inline T load(const void* p, bool little) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return little == (std::endian::native == std::endian::little) ? v : swap(v);
}
template <typename T> inline void store(void* p, T v, bool little) {
    if (little != (std::endian::native == std::endian::little)) v = swap(v);
    std::memcpy(p, &v, sizeof v);
}
} // namespace byteorder_detail

// Values in the order named by `little` (true: least significant byte first).
inline uint16_t load16(const void* p, bool little) { return byteorder_detail::load<uint16_t>(p, little); }
inline uint32_t load32(const void* p, bool little) { return byteorder_detail::load<uint32_t>(p, little); }
inline uint64_t load64(const void* p, bool little) { return byteorder_detail::load<uint64_t>(p, little); }
inline void store16(void* p, uint16_t v, bool little) { byteorder_detail::store(p, v, little); }
inline void store32(void* p, uint32_t v, bool little) { byteorder_detail::store(p, v, little); }
inline void store64(void* p, uint64_t v, bool little) { byteorder_detail::store(p, v, little); }

inline uint16_t loadLE16(const void* p) { return load16(p, true); }
inline uint32_t loadLE32(const void* p) { return load32(p, true); }
inline uint64_t loadLE64(const void* p) { return load64(p, true); }
inline uint16_t loadBE16(const void* p) { return load16(p, false); }
inline uint32_t loadBE32(const void* p) { return load32(p, false); }
inline uint64_t loadBE64(const void* p) { return load64(p, false); }
inline void storeLE16(void* p, uint16_t v) { store16(p, v, true); }
inline void storeLE32(void* p, uint32_t v) { store32(p, v, true); }
inline void storeLE64(void* p, uint64_t v) { store64(p, v, true); }
inline void storeBE16(void* p, uint16_t v) { store16(p, v, false); }
inline void storeBE32(void* p, uint32_t v) { store32(p, v, false); }
inline void storeBE64(void* p, uint64_t v) { store64(p, v, false); }

// IEEE 754 doubles travel as the bit pattern of a 64-bit value in the stated order.
inline double loadDouble(const void* p, bool little) { return std::bit_cast<double>(load64(p, little)); }
inline void storeDouble(void* p, double v, bool little) { store64(p, std::bit_cast<uint64_t>(v), little); }
inline double loadLEDouble(const void* p) { return loadDouble(p, true); }
inline double loadBEDouble(const void* p) { return loadDouble(p, false); }
inline void storeLEDouble(void* p, double v) { storeDouble(p, v, true); }
inline void storeBEDouble(void* p, double v) { storeDouble(p, v, false); }

// A four-character code as the four bytes in file order, first byte lowest: the value
// loadLE32 gives for those bytes, so fourCC("RIFF") == loadLE32("RIFF").
constexpr uint32_t fourCC(const char (&t)[5]) {
    return uint32_t(uint8_t(t[0])) | uint32_t(uint8_t(t[1])) << 8 | uint32_t(uint8_t(t[2])) << 16 |
           uint32_t(uint8_t(t[3])) << 24;
}

} // namespace kel
