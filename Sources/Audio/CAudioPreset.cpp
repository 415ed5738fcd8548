/*
 * Stores a preset as a name and a set of keyed byte blocks, and reads it back from a stream or
 * from a compressed resource. Saving and loading share one layout: the name, the item count, then
 * a key and a block for each item, so a change to one side needs the same change to the other. A
 * resource is unpacked into memory first and then takes the same loading path as a stream.
 */
#include "Audio/CAudioPreset.h"

#include "Audio/AudioStreamValues.h"
#include "Core/Base/ByteOrder.h"
#include "Core/Base/CError.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/COutputStream.h"
#include "Core/Streams/CResourceReader.h"

namespace kel {

namespace {

constexpr const char* kSource = "Audio/CAudioPreset.cpp";

constexpr const char* kCountError =
    "@kelstr_CAudioPreset_load_CountError Item count %1 exceeds the %2 bytes left in the data.";
constexpr const char* kItemSizeError =
    "@kelstr_CAudioPreset_load_ItemSizeError Item size %1 exceeds the %2 bytes left in the data.";

// The smallest stored item: an empty key and an empty byte block.
constexpr int64_t kMinItemBytes = 8;

} // namespace

const uint32_t CAudioPreset::kBlockTag = fourCC("aprs");

CError* CAudioPreset::save(COutputStream& stream) const {
    if (CError* error = stream.writeString(m_name)) return chainError(error, KEL_LOC(kSource, __LINE__));
    if (CError* error = writeInt32(stream, m_items.count()))
        return chainError(error, KEL_LOC(kSource, __LINE__));
    for (const auto& node : m_items) {
        if (CError* error = stream.writeString(node.key))
            return chainError(error, KEL_LOC(kSource, __LINE__));
        if (CError* error = stream.writeByteBuffer(node.value))
            return chainError(error, KEL_LOC(kSource, __LINE__));
    }
    return nullptr;
}

CError* CAudioPreset::load(CInputStream& stream) {
    // Old items go first, so a load that fails later leaves the items read so far, not the
    // previous preset.
    m_items.clear();
    if (CError* error = stream.readString(m_name)) return chainError(error, KEL_LOC(kSource, __LINE__));
    int32_t count = 0;
    if (CError* error = readInt32(stream, count)) return chainError(error, KEL_LOC(kSource, __LINE__));
    // A zero or negative count is taken as an empty preset, not as an error.
    if (count < 1) return nullptr;
    // The count is checked before the loop starts inserting items. At 8 bytes for the smallest
    // item, a count of 4 needs at least 32 more bytes.
    if (CError* error =
            checkStoredCount(stream, count, kMinItemBytes, KEL_LOC(kSource, __LINE__), kCountError))
        return error;
    CString key;
    for (int32_t i = 0; i < count; ++i) {
        if (CError* error = stream.readString(key)) return chainError(error, KEL_LOC(kSource, __LINE__));
        // The block is read straight into the map entry. A key that occurs twice uses the same
        // entry, so the map can end up with fewer items than the count.
        CByteBuffer& bytes = m_items.findOrInsert(key)->value;
        if (CError* error = readCheckedByteBlock(stream, bytes, KEL_LOC(kSource, __LINE__), kItemSizeError))
            return chainError(error, KEL_LOC(kSource, __LINE__));
    }
    return nullptr;
}

CError* CAudioPreset::loadResource(const CString& resourceName) {
    CResourceReader reader;
    if (CError* error = reader.open(resourceName)) return chainError(error, KEL_LOC(kSource, __LINE__));
    CByteBuffer block;
    if (CError* error = reader.readCompressedData(block, kBlockTag))
        return chainError(error, KEL_LOC(kSource, __LINE__));
    CMemoryReader record(block.data(), block.size());
    if (CError* error = load(record)) return chainError(error, KEL_LOC(kSource, __LINE__));
    return nullptr;
}

// Splits at the first colon only: "Bass:Deep:Wide" gives prefix "Bass" and title "Deep:Wide".
// Spaces around the colon are kept.
void splitPresetName(const CString& name, CString& prefix, CString& title) {
    int32_t colon = -1;
    for (int32_t i = 0; i < name.length(); ++i) {
        if (name.charAt(i) == U':') {
            colon = i;
            break;
        }
    }
    if (colon < 0) {
        // The title is set before the prefix is emptied, because name may be the prefix string
        // itself.
        title = name;
        prefix.assignCStr("");
        return;
    }
    // Built before assigning, so that name may be prefix or title itself.
    CString before = CString::substring(name, 0, colon);
    CString after = CString::substring(name, colon + 1);
    prefix = static_cast<CString&&>(before);
    title = static_cast<CString&&>(after);
}

} // namespace kel
