#include "Audio/Params/CAudioPreset.h"

#include "Audio/Params/AudioStreamValues.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Core/Base/ByteOrder.h"
#include "Core/Base/CError.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/COutputStream.h"

#include <cmath>
#include <vector>

#define KEL_SOURCE "Audio/CAudioPreset.cpp"

namespace kel {

namespace {

constexpr const char* kAudioPresetCountError =
    "@kelstr_CAudioPreset_load_CountError Item count %1 exceeds the %2 bytes left in the data.";
constexpr const char* kItemSizeError =
    "@kelstr_CAudioPreset_load_ItemSizeError Item size %1 exceeds the %2 bytes left in the data.";

// The smallest stored item: an empty key and an empty byte block.
constexpr int64_t kMinItemBytes = 8;

// Group 0 of a parameter item (definition name, then a data set), each value rounded half away
// from zero; false when the item does not decode as real values or group 0 holds no element.
bool routingValues(const CByteBuffer& item, std::vector<double>& out) {
    CMemoryReader reader(item.data(), item.size());
    CString definition;
    CError* error = reader.readString(definition);
    // The data set states its element size: the storage takes it before it reads the set.
    int32_t version = 0;
    int32_t elementSize = 0;
    const int32_t at = reader.position();
    if (!error) error = readInt32(reader, version);
    if (!error) error = readInt32(reader, elementSize);
    if (!error) error = reader.setPosition(at);
    if (error) {
        CError::destroy(error);
        return false;
    }
    if (elementSize < 1 || elementSize > CAudioParamUpdate::kMaxElementSize) return false;
    CAudioParamStorage storage;
    storage.setFormat(elementSize, CAudioParamStorage::kDataReal, false, false);
    if (CError* loadError = storage.load(reader)) {
        CError::destroy(loadError);
        return false;
    }
    if (storage.groupCount() < 1 || storage.elementCount(0) < 1) return false;
    out.clear();
    for (int32_t i = 0; i < storage.elementCount(0); ++i) out.push_back(std::round(storage.value(0, i)));
    return true;
}

// Whether a routing item is in use: any value not 0, or with identity set any element i not
// holding i. A value that is not a number is in use: the preset cannot show it needs nothing.
bool routingInUse(const CAudioPreset::CItemMap& items, const char* key, bool identity) {
    const auto* node = items.find(CString(key));
    std::vector<double> values;
    if (!node || !routingValues(node->value, values)) return false;
    for (size_t i = 0; i < values.size(); ++i) {
        const double expected = identity ? double(i) : 0.0;
        if (!(values[i] == expected)) return true;
    }
    return false;
}

} // namespace

bool CAudioPreset::isRoutingCompatible(const CItemMap& items, bool midSideAvailable,
                                       bool sideChainAvailable) {
    const bool needsMidSide = routingInUse(items, "ms-pairs", false);
    const bool needsSideChain =
        routingInUse(items, "sidechain", true) || routingInUse(items, "sidechain-mute", false);
    return (!needsMidSide || midSideAvailable) && (!needsSideChain || sideChainAvailable);
}

const uint32_t CAudioPreset::kBlockTag = fourCC("aprs");

CError* CAudioPreset::save(COutputStream& stream) const {
    KEL_TRY(stream.writeString(m_name));
    KEL_TRY(writeInt32(stream, m_items.count()));
    for (const auto& node : m_items) {
        KEL_TRY(stream.writeString(node.key));
        KEL_TRY(stream.writeByteBuffer(node.value));
    }
    return nullptr;
}

CError* CAudioPreset::load(CInputStream& stream) {
    m_items.clear();
    KEL_TRY(stream.readString(m_name));
    int32_t count = 0;
    KEL_TRY(readInt32(stream, count));
    if (count < 1) return nullptr;
    if (CError* error = checkStoredCount(stream, count, kMinItemBytes, KEL_LOC(KEL_SOURCE, __LINE__),
                                         kAudioPresetCountError))
        return error;
    CString key;
    for (int32_t i = 0; i < count; ++i) {
        KEL_TRY(stream.readString(key));
        CByteBuffer& bytes = m_items.findOrInsert(key)->value;
        KEL_TRY(readCheckedByteBlock(stream, bytes, KEL_LOC(KEL_SOURCE, __LINE__), kItemSizeError));
    }
    return nullptr;
}

CError* CAudioPreset::loadResource(const CString& resourceName) {
    CByteBuffer block;
    if (CError* error = readResourceBlock(resourceName, kBlockTag, block, KEL_LOC(KEL_SOURCE, __LINE__)))
        return error;
    CMemoryReader record(block.data(), block.size());
    KEL_TRY(load(record));
    return nullptr;
}

static_assert(int64_t(4) * (2 * CAudioPreset::kMaxTitleLength + 1) <= CInputStream::kMaxStringBytes,
              "a preset name of the longest registry id and title must read back");

bool CAudioPreset::setName(const CString& name) {
    // A name no longer than one part's bound needs no look at its parts.
    if (name.length() <= kMaxTitleLength) {
        m_name = name;
        return true;
    }
    CString prefix, title;
    splitPresetName(name, prefix, title);
    const bool hasColon = prefix.length() + title.length() < name.length();
    if (prefix.length() <= kMaxTitleLength && title.length() <= kMaxTitleLength) {
        m_name = name;
        return true;
    }
    CString cut;
    if (hasColon) {
        cut = CString::substring(prefix, 0, kMaxTitleLength);
        cut.append(":");
    }
    cut.append(CString::substring(title, 0, kMaxTitleLength));
    m_name = cut;
    return false;
}

CString cleanPresetName(const CString& name) {
    CString clean;
    for (int32_t i = 0; i < name.length(); ++i) {
        const char32_t c = name.charAt(i);
        if (c >= 0x20 && (c < 0x7F || c > 0x9F)) clean.appendChar(c);
    }
    return clean;
}

void splitPresetName(const CString& name, CString& prefix, CString& title) {
    int32_t colon = -1;
    for (int32_t i = 0; i < name.length(); ++i) {
        if (name.charAt(i) == U':') {
            colon = i;
            break;
        }
    }
    if (colon < 0) {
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
