// The plug-in's state as the harness's commands read and write it: a state file (or a preset
// file, the same stored form) handed to an instance as the host's chunk, and the instance's
// chunk taken back as the bytes of a state file. The chunk record is the host's: a 56-byte head
// (the data size at 0, the chunk identifier at 20) before the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kel {
class AAX_IACFEffectParameters_V3;
}

// A state or preset is a few kilobytes; anything far larger is not one, and a device such as
// /dev/zero would never end.
inline constexpr size_t kMaxStateFileBytes = size_t(4) << 20;

// Reads the state file at path (what names it in messages: "state file", "preset") and applies
// it to the instance. False with a message naming what and the file when the file cannot be read
// or the instance refuses it. [main thread]
bool applyStateFile(kel::AAX_IACFEffectParameters_V3* params, const std::string& path, const char* what,
                    std::string& message);

// Hands the bytes of a state to the instance as the host's chunk; false when the instance
// refuses the chunk. [main thread]
bool applyState(kel::AAX_IACFEffectParameters_V3* params, const std::vector<uint8_t>& data);

// The instance's state as the bytes of a state file; false when the instance gives none.
// [main thread]
bool copyState(kel::AAX_IACFEffectParameters_V3* params, std::vector<uint8_t>& bytes);

// Writes the bytes of a state file whole; false with a message naming the file. [main thread]
bool writeStateFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& message);
