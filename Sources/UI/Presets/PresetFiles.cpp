#include "UI/Presets/PresetFiles.h"

#include "Core/Base/CError.h"
#include "Core/Streams/CFileReader.h"
#include "Core/Streams/CFileWriter.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/Streams/CompressedBlockEnd.h"

#include <limits>

#define KEL_SOURCE "UI/Presets/PresetFiles"

namespace kel {

namespace {

constexpr const char* kNotReplaceable =
    "@kelstr_PresetFiles_write_NotReplaceable %1 cannot be replaced safely: its folder takes no new file.";
constexpr const char* kTrailingBytes =
    "@kelstr_PresetFiles_read_TrailingBytes %1 holds %2 bytes after its record.";
constexpr const char* kPresetFilesTooLarge =
    "@kelstr_PresetFiles_read_TooLarge %1 is larger than any preset file.";
constexpr const char* kStreamEnd = "@kelstr_PresetFiles_read_StreamEnd %1 does not end with its compressed "
                                   "stream (cut short or followed by other bytes).";

// The block header: tag, length, check value.
constexpr int32_t kBlockHeaderSize = 12;

void finishSerialized(const CWriteSeqBuffer& buffer, CByteBuffer& out) {
    out.resize(buffer.getSize());
    if (out.size() > 0) buffer.copyTo(out.data());
}

// The one block of bytes, read by readBlock(file, payload, end), its payload read by load, which
// must take every byte.
template <class ReadBlock, class Load>
CError* readOneBlock(const uint8_t* bytes, int32_t size, const CString& name, ReadBlock readBlock,
                     Load load) {
    CMemoryReader file(bytes, size);
    CByteBuffer payload;
    // The block reader stops once it has the payload; a cut trailer or bytes after the block
    // would pass it unseen, so it reports where the stream ended, which must be the file's end.
    CCompressedBlockEnd end;
    KEL_TRY_IN(readBlock(file, payload, end), name);
    if (!end.isStreamEnd || end.streamBytes != int64_t(size) - kBlockHeaderSize)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), name, kStreamEnd, name);
    CMemoryReader record(payload.data(), payload.size());
    KEL_TRY_IN(load(record), name);
    if (record.position() != payload.size())
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), name, kTrailingBytes, name,
                          CString::fromInt(payload.size() - record.position()));
    return nullptr;
}

CError* presetFilesReadWholeFile(const CString& path, int64_t maxBytes, CByteBuffer& out) {
    CFileReader reader;
    KEL_TRY_IN(reader.openRegular(path, maxBytes), path);
    int64_t size = 0;
    CError* error = reader.getSize(size);
    if (!error && size > std::numeric_limits<int32_t>::max())
        error = chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), path, kPresetFilesTooLarge, path);
    if (!error) {
        out.resize(int32_t(size));
        error = reader.read(out.data(), int32_t(size));
    }
    CError* closeError = reader.close();
    if (error) {
        CError::destroy(closeError);
        return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), path);
    }
    KEL_TRY_IN(closeError, path);
    return nullptr;
}

} // namespace

CError* serializePreset(const CAudioPreset& preset, CByteBuffer& out) {
    CWriteSeqBuffer buffer;
    KEL_TRY(preset.save(buffer));
    finishSerialized(buffer, out);
    return nullptr;
}

CError* serializeBank(const CAudioPresetBank& bank, CByteBuffer& out) {
    CWriteSeqBuffer buffer;
    KEL_TRY(bank.save(buffer));
    finishSerialized(buffer, out);
    return nullptr;
}

CError* writePresetBlockFile(const CString& path, const CByteBuffer& payload, uint32_t tag) {
    CFileWriter writer;
    KEL_TRY_IN(writer.open(path, false), path);
    CError* error = nullptr;
    // Written in place, a failure half-way would destroy the previous file: refuse instead.
    if (!writer.isReplacing())
        error = chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), path, kNotReplaceable, path);
    if (!error) error = writer.writeCompressedData(payload, tag);
    if (error) {
        CError::destroy(writer.discard());
        return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), path);
    }
    KEL_TRY_IN(writer.close(), path);
    return nullptr;
}

CError* readPresetBlock(const uint8_t* bytes, int32_t size, CAudioPreset& preset) {
    CAudioPreset read;
    KEL_TRY(readOneBlock(
        bytes, size, CString("preset"),
        [](CMemoryReader& file, CByteBuffer& payload, CCompressedBlockEnd& end) {
            return readCompressedDataToEnd(file, payload, CAudioPreset::kBlockTag, end);
        },
        [&read](CMemoryReader& record) { return read.load(record); }));
    preset = read;
    return nullptr;
}

CError* readBankBlock(const uint8_t* bytes, int32_t size, CAudioPresetBank& bank) {
    CAudioPresetBank read;
    KEL_TRY(readOneBlock(
        bytes, size, CString("bank"),
        [](CMemoryReader& file, CByteBuffer& payload, CCompressedBlockEnd& end) {
            return CAudioPresetBank::readBlock(file, payload, &end);
        },
        [&read](CMemoryReader& record) { return read.load(record); }));
    bank = read;
    return nullptr;
}

CError* readPresetFile(const CString& path, CAudioPreset& preset) {
    CByteBuffer bytes;
    KEL_TRY(presetFilesReadWholeFile(path, kMaxPresetFileBytes, bytes));
    KEL_TRY_IN(readPresetBlock(bytes.data(), bytes.size(), preset), path);
    return nullptr;
}

CError* readBankFile(const CString& path, CAudioPresetBank& bank) {
    CByteBuffer bytes;
    KEL_TRY(presetFilesReadWholeFile(path, kMaxBankFileBytes, bytes));
    KEL_TRY_IN(readBankBlock(bytes.data(), bytes.size(), bank), path);
    return nullptr;
}

bool acceptPresetIdentifier(CAudioPreset& preset, const CString& registryId, const CString& compatId) {
    CString prefix;
    CString title;
    splitPresetName(preset.name(), prefix, title);
    if (!compatId.isEmpty() && prefix == compatId) {
        CString renamed(registryId);
        renamed.append(":");
        renamed.append(title);
        preset.setName(renamed);
        return true;
    }
    return prefix == registryId;
}

} // namespace kel
