// The editor's palette data (the value of its palette parameter, and the user's stored palette)
// checked for its shape without applying it: a little-endian int32 version 1, then records of a
// name (uint32 byte count and UTF-8 bytes), brightness, contrast and opacity (doubles) and three
// int32 tones, ended by an empty name that is the last thing in the data. The editor's palette
// writes exactly this; the check lets code below the editor (the shared settings) refuse damaged
// bytes before every editor reads them. Pure function, any thread.
#pragma once

#include <cstdint>

namespace kel {

// The version the editor writes and applies.
inline constexpr int32_t kPaletteDataVersion = 1;
// Longest colour name of a record, in bytes of UTF-8. Colour names are short; a longer one is
// damage, not a colour, and the editor's palette does not write one.
inline constexpr uint32_t kMaxPaletteNameBytes = 4096;

// True when data holds version-1 palette data whole: every record complete with finite values and
// a name of at most kMaxPaletteNameBytes bytes, the end marker present and nothing after it. [any thread]
bool isWellFormedPaletteData(const uint8_t* data, int64_t size);

} // namespace kel
