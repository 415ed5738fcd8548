// Preset files ("cpf", one zlib block tagged 'aprs' holding one preset record) and bank files
// ("cbf", one block tagged 'abnk' holding one bank record) as the preset views read and write
// them, and the check that a file's presets belong to the registry that is to take them.
//
// Writing never leaves a half-written file: the block goes to a temporary file beside the target
// that replaces it only when every byte was written; a target that cannot be replaced that way
// (a folder that takes no new file) is refused rather than emptied and written in place. Reading
// takes outside bytes: a file that is not exactly one well-formed block whose payload is exactly
// one record is refused, with nothing kept.
// Main thread (the editor's file operations).
#pragma once

#include "Audio/Params/CAudioPreset.h"
#include "Audio/Params/CAudioPresetBank.h"
#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CString.h"

#include <cstdint>

namespace kel {

class CError;

// The record of a preset or a bank as bytes; an error leaves out incomplete and must not be used.
// [main thread]
CError* serializePreset(const CAudioPreset& preset, CByteBuffer& out);
CError* serializeBank(const CAudioPresetBank& bank, CByteBuffer& out);

// Writes payload as the file's one block with the tag (CAudioPreset::kBlockTag or
// CAudioPresetBank::kBlockTag). On any failure the previous file stays byte for byte and the
// error is returned. [main thread]
CError* writePresetBlockFile(const CString& path, const CByteBuffer& payload, uint32_t tag);

// Largest preset and bank files read: a preset file takes a few kilobytes, a bank file at most
// the bank's record bound and the few bytes deflate adds to data it cannot shrink; a pipe, a
// device or a larger file is refused before it is read, with a message that says so
// (CFileReader::openRegular).
constexpr int64_t kMaxPresetFileBytes = int64_t(16) << 20;
constexpr int64_t kMaxBankFileBytes = int64_t(CAudioPresetBank::kMaxRecordBytes) + (int64_t(1) << 20);

// Reads the one block of a preset or bank file into preset or bank (replaced only on success).
// [main thread]
CError* readPresetFile(const CString& path, CAudioPreset& preset);
CError* readBankFile(const CString& path, CAudioPresetBank& bank);
// The same over bytes already read (the fuzz target feeds these). [main thread]
CError* readPresetBlock(const uint8_t* bytes, int32_t size, CAudioPreset& preset);
CError* readBankBlock(const uint8_t* bytes, int32_t size, CAudioPresetBank& bank);

// Whether a preset of a file may join the registry registryId: its name's prefix must be that
// identifier exactly; a prefix equal to a non-empty former identifier compatId is accepted and
// rewritten to registryId. [main thread]
bool acceptPresetIdentifier(CAudioPreset& preset, const CString& registryId, const CString& compatId);

} // namespace kel
