/*
 * Stores a bank as one record of name, preset count and presets in order, and keeps a bank from
 * growing past what can be read back. The private write produces the record for save and also for
 * checkBytes, which sends it to a byte counter with a proposed change put in, so the bank itself
 * stays untouched by a check. Reading a resource goes the other way: readBlock inflates the block
 * under the same byte bound, then load parses it from memory. Callers have to run checkChange or
 * checkName before they change a bank, since addPreset and setPresetCount test no bound.
 */
#include "Audio/Params/CAudioPresetBank.h"

#include "Audio/Params/AudioStreamValues.h"
#include "Core/Base/ByteOrder.h"
#include "Core/Base/CError.h"
#include "Core/Base/KelAssert.h"
#include "Core/Streams/CByteCounter.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/COutputStream.h"
#include "Core/Streams/CResourceReader.h"
#include "Core/Streams/CompressedBlockEnd.h"

#include <algorithm>
#include <vector>

#define KEL_SOURCE "Audio/CAudioPresetBank.cpp"

namespace kel {

namespace {

constexpr const char* kAudioPresetBankCountError =
    "@kelstr_CAudioPresetBank_load_CountError Preset count %1 exceeds the %2 bytes left in the data.";
constexpr const char* kListCountError =
    "@kelstr_CAudioPresetBank_loadPresetList_CountError Bank count %1 exceeds the %2 bytes left in the data.";
// Both refusals of a bank above the bounds begin and end alike, which is how isOverBounds knows them.
constexpr const char* kOverBoundsStart = "The bank holds ";
constexpr const char* kOverBoundsEnd = " a bank may hold.";
// isOverBounds compares the text, so a new wording here or in kRecordTooLarge has to keep the
// shared start and end.
constexpr const char* kTooManyPresets = "@kelstr_CAudioPresetBank_load_TooManyPresets The bank holds %1 "
                                        "presets, more than the %2 a bank may hold.";
constexpr const char* kRecordTooLarge =
    "@kelstr_CAudioPresetBank_readBlock_TooLarge The bank holds %1 bytes of "
    "presets, more than the %2 a bank may hold.";
// A change refused because the bank could then no longer be read: the same bounds, said of the
// bank as the change would leave it.
constexpr const char* kChangeTooManyPresets = "@kelstr_CAudioPresetBank_checkChange_TooManyPresets The bank "
                                              "would hold %1 presets, more than the %2 a bank may hold.";
constexpr const char* kChangeTooLarge = "@kelstr_CAudioPresetBank_checkChange_TooLarge The bank would hold "
                                        "%1 bytes of presets, more than the %2 a bank may hold.";

// The smallest stored preset (empty name, no items) and bank (empty name, no presets).
constexpr int64_t kMinPresetBytes = 8;
constexpr int64_t kMinBankBytes = 8;

// The sort key of a preset name: ASCII letters in lower case, every other character as it is.
CString sortKey(const CString& name) {
    return CString::initLowerCase(name);
}

} // namespace

const uint32_t CAudioPresetBank::kBlockTag = fourCC("abnk");

CError* CAudioPresetBank::save(COutputStream& stream) const {
    KEL_TRY(write(stream, nullptr, -1));
    return nullptr;
}

// Writes the bank as it would be after a change. A candidate takes the place of the preset at
// replaceIndex, or follows the last one when the index is negative; without a candidate the
// presets are written as they are. A given name stands in for m_name. The order of the fields must
// match load.
CError* CAudioPresetBank::write(COutputStream& stream, const CAudioPreset* candidate, int32_t replaceIndex,
                                const CString* name) const {
    const bool added = candidate && replaceIndex < 0;
    KEL_TRY(stream.writeString(name ? *name : m_name));
    // The count includes an added candidate: three presets and a candidate at index -1 store 4,
    // while a candidate at index 1 leaves it at 3.
    KEL_TRY(writeInt32(stream, m_presets.count() + (added ? 1 : 0)));
    for (int32_t i = 0; i < m_presets.count(); ++i)
        KEL_TRY((candidate && i == replaceIndex ? *candidate : m_presets[i]).save(stream));
    if (added) KEL_TRY(candidate->save(stream));
    return nullptr;
}

// An index of -1 asks about adding, any other about replacing that preset. A full bank thus
// refuses an addition here, while a replacement goes on to the byte check. The count is tested
// first because the byte check has to write out the entire bank.
CError* CAudioPresetBank::checkChange(const CAudioPreset& candidate, int32_t replaceIndex) const {
    KEL_ASSERT(replaceIndex >= -1 && replaceIndex < m_presets.count());
    const int64_t count = int64_t(m_presets.count()) + (replaceIndex < 0 ? 1 : 0);
    if (count > kMaxPresets)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kChangeTooManyPresets,
                          CString::fromInt64(count), CString::fromInt(kMaxPresets));
    KEL_TRY(checkBytes(&candidate, replaceIndex, nullptr));
    return nullptr;
}

CError* CAudioPresetBank::checkName(const CString& name) const {
    // Index -1 adds nothing here, because write needs a candidate for that. A new name leaves the
    // preset count alone, so only the bytes are checked.
    KEL_TRY(checkBytes(nullptr, -1, &name));
    return nullptr;
}

CError* CAudioPresetBank::checkBytes(const CAudioPreset* candidate, int32_t replaceIndex,
                                     const CString* name) const {
    // Measured by the writer itself, so that what is checked is what a save would store.
    CByteCounter bytes;
    KEL_TRY(write(bytes, candidate, replaceIndex, name));
    // A record of exactly kMaxRecordBytes still passes.
    if (bytes.count() > kMaxRecordBytes)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kChangeTooLarge,
                          CString::fromInt64(bytes.count()), CString::fromInt(kMaxRecordBytes));
    return nullptr;
}

CError* CAudioPresetBank::load(CInputStream& stream) {
    // The name is taken only once the count passed, so that a refused bank stays as it was.
    CString name;
    KEL_TRY(stream.readString(name));
    int32_t count = 0;
    KEL_TRY(readInt32(stream, count));
    // A negative count reads as an empty bank and not as an error.
    if (count < 0) count = 0;
    if (CError* error = checkStoredCount(stream, count, kMinPresetBytes, KEL_LOC(KEL_SOURCE, __LINE__),
                                         kAudioPresetBankCountError))
        return error;
    // An inflating stream cannot tell how many bytes are left: the bound holds for every stream.
    if (count > kMaxPresets)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kTooManyPresets,
                          CString::fromInt(count), CString::fromInt(kMaxPresets));
    // From here on the old content is being replaced. When a preset fails to load, the bank keeps
    // the new name and the presets read up to then.
    m_name = static_cast<CString&&>(name);
    // With a stream that cannot tell its size the presets are added as they arrive instead.
    if (streamBytesLeft(stream) >= 0 || count < m_presets.count()) setPresetCount(count);
    for (int32_t i = 0; i < count; ++i) {
        // Presets already in the bank are loaded over. If the stream cannot tell its size, a bank
        // of two that reads a count of five refills those two and adds three, one at a time; a
        // bank of five that reads two is cut to two before the loop.
        CAudioPreset& preset = i < m_presets.count() ? m_presets[i] : addPreset();
        KEL_TRY(preset.load(stream));
    }
    return nullptr;
}

CError* CAudioPresetBank::loadResource(const CString& resourceName) {
    CByteBuffer block;
    {
        // The reader is closed at the end of this scope, before the record is parsed.
        CResourceReader reader;
        KEL_TRY(reader.open(resourceName));
        KEL_TRY(readBlock(reader, block));
    }
    // The record is parsed from the inflated bytes and not from the inflating stream, so load can
    // hold the count against the bytes left. The reader works on block's data, which has to
    // outlive it.
    CMemoryReader record(block.data(), block.size());
    KEL_TRY(load(record));
    return nullptr;
}

CError* CAudioPresetBank::readBlock(CInputStream& stream, CByteBuffer& record, CCompressedBlockEnd* end) {
    CCompressedBlockBound bound;
    // The same limit that checkBytes applies to a change, so a record that passed there is not
    // refused here for its size.
    bound.maxBytes = kMaxRecordBytes;
    bound.location = KEL_LOC(KEL_SOURCE, __LINE__);
    bound.message = kRecordTooLarge;
    KEL_TRY(readCompressedDataBounded(stream, record, kBlockTag, bound, end));
    return nullptr;
}

// Tells a bank refused for its size or preset count from one that failed to read otherwise. Only
// the first line of the error is looked at. The refusals of checkChange and checkName say "would
// hold" and so do not match.
bool CAudioPresetBank::isOverBounds(const CError* error) {
    if (!error || error->lines().count() < 1) return false;
    const CString& line = error->lines()[0];
    const CString start(kOverBoundsStart);
    const CString end(kOverBoundsEnd);
    // The line must be longer than both parts together, so that they cannot overlap and there is
    // room for the numbers between them.
    return line.length() > start.length() + end.length() &&
           CString::substring(line, 0, start.length()) == start &&
           CString::substring(line, line.length() - end.length()) == end;
}

CAudioPreset& CAudioPresetBank::addPreset() {
    return m_presets.addNew();
}

void CAudioPresetBank::setPresetCount(int32_t n) {
    m_presets.setCount(n);
}

// Takes over the presets only; the bank keeps its own name.
void CAudioPresetBank::copyPresets(const CAudioPresetBank& other) {
    if (&other == this) return;
    m_presets.assign(other.m_presets);
}

void CAudioPresetBank::copySorted(CAudioPresetBank& target) const {
    // The order below holds pointers into this bank's presets, which clearing the target would
    // destroy if both were the same bank.
    KEL_ASSERT(&target != this);
    std::vector<std::pair<CString, const CAudioPreset*>> order;
    order.reserve(size_t(m_presets.count()));
    // The keys are built once per preset, so the comparisons during the sort need not lower the
    // case again. "beta" and "Alpha" come out as Alpha, beta.
    for (const CAudioPreset& preset : m_presets) order.emplace_back(sortKey(preset.name()), &preset);
    std::sort(order.begin(), order.end(),
              [](const auto& a, const auto& b) { return CString::compare(a.first, b.first) < 0; });
    target.m_name = m_name;
    target.m_presets.clear();
    for (const auto& entry : order) target.m_presets.add(*entry.second);
}

// Writes the bank count and then the plain bank records, without a block tag or compression around
// them.
CError* CAudioPresetBank::savePresetList(const CPtrArray<CAudioPresetBank>& banks, COutputStream& stream) {
    KEL_TRY(writeInt32(stream, banks.count()));
    for (const CAudioPresetBank& bank : banks) KEL_TRY(bank.save(stream));
    return nullptr;
}

CError* CAudioPresetBank::loadPresetList(CPtrArray<CAudioPresetBank>& banks, CInputStream& stream,
                                         int32_t maxBanks) {
    // The list is emptied before anything is read, so a failed read does not leave the earlier
    // banks in it.
    banks.clear();
    int32_t count = 0;
    KEL_TRY(readInt32(stream, count));
    if (count < 1) return nullptr;
    if (CError* error =
            checkStoredCount(stream, count, kMinBankBytes, KEL_LOC(KEL_SOURCE, __LINE__), kListCountError))
        return error;
    // A negative maxBanks sets no limit. With ten banks stored and a limit of four, the first four
    // are loaded and the stream is left standing after the fourth. The stored count is checked
    // before this cut.
    if (maxBanks >= 0 && count > maxBanks) count = maxBanks;
    for (int32_t i = 0; i < count; ++i) {
        // The bank joins the list before it is loaded, so on an error the last bank in the list
        // may be incomplete.
        KEL_TRY(banks.addNew().load(stream));
    }
    return nullptr;
}

} // namespace kel
