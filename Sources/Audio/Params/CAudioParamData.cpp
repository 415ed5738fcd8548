/*
 * Keeps texts and byte blocks in a map under integer ids and moves that map to and from streams.
 * New content is wrapped in an item and goes through addItem, which issues the id; getString and
 * getRaw look it up with findItem and check its type before casting. The table owns its items, so
 * copying from another table clones them, while swap only exchanges the maps. Save and load mirror
 * each other: a count, then id, type and content per item. The counter has to travel with the
 * items, since a fresh id must lie above every stored one.
 */
#include "Audio/Params/CAudioParamData.h"

#include "Audio/Params/AudioStreamValues.h"
#include "Core/Base/CError.h"
#include "Core/Base/KelLog.h"
#include "Core/Base/StorageFailure.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputStream.h"

#define KEL_SOURCE "Audio/CAudioParamData.cpp"

namespace kel {

namespace {

constexpr const char* kTypeError = "@kelstr_CAudioParamData_load_TypeError Unknown data type %1 encountered";
constexpr const char* kAudioParamDataCountError =
    "@kelstr_CAudioParamData_load_CountError Item count %1 exceeds the %2 bytes left in the data.";
constexpr const char* kRawSizeError =
    "@kelstr_CAudioParamDataItemRaw_load_SizeError Byte count %1 exceeds the %2 bytes left in the data.";

// The smallest stored item: id, type and an empty content (a 4-byte count).
constexpr int64_t kMinItemBytes = 12;

// The static object lives until the program ends, so getRaw can return a reference to it when
// there is no raw item to refer to.
const CByteBuffer& emptyBlock() {
    static const CByteBuffer empty;
    return empty;
}

template <class T, class... Args>
T* makeItem(Args&&... args) {
    T* item = new (std::nothrow) T(std::forward<Args>(args)...);
    // An allocation failure goes to storageExhausted, which is why callers use the result without
    // a null check.
    if (!item) storageExhausted(sizeof(T));
    return item;
}

} // namespace

// --- Items ------------------------------------------------------------------------------------

CAudioParamDataItem* CAudioParamDataItemString::clone() const {
    return makeItem<CAudioParamDataItemString>(m_text);
}

CError* CAudioParamDataItemString::save(COutputStream& stream) const {
    KEL_TRY(stream.writeString(m_text));
    return nullptr;
}

CError* CAudioParamDataItemString::load(CInputStream& stream) {
    int32_t storedLength = 0;
    KEL_TRY(load(stream, storedLength));
    return nullptr;
}

CError* CAudioParamDataItemString::load(CInputStream& stream, int32_t& storedLength) {
    KEL_TRY(stream.readString(m_text));
    // Taken before the text is changed below: a stored text of 5000 characters reports 5000 while
    // m_text keeps 4096, and a single blank reports 1 while m_text ends up empty.
    storedLength = m_text.length();
    // A stored single blank stands for the empty text.
    if (m_text.length() == 1 && m_text.charAt(0) == U' ') m_text.assignCStr("");
    // A state or preset written before texts were bounded, or by someone else, may hold more.
    if (!CAudioParamData::isTextWhole(m_text))
        m_text = CString::substring(m_text, 0, CAudioParamData::kMaxTextLength);
    return nullptr;
}

CAudioParamDataItem* CAudioParamDataItemRaw::clone() const {
    CAudioParamDataItemRaw* copy = makeItem<CAudioParamDataItemRaw>();
    copy->m_bytes = m_bytes;
    return copy;
}

CError* CAudioParamDataItemRaw::save(COutputStream& stream) const {
    KEL_TRY(stream.writeByteBuffer(m_bytes));
    return nullptr;
}

CError* CAudioParamDataItemRaw::load(CInputStream& stream) {
    KEL_TRY(readCheckedByteBlock(stream, m_bytes, KEL_LOC(KEL_SOURCE, __LINE__), kRawSizeError));
    return nullptr;
}

// --- Table ------------------------------------------------------------------------------------

int32_t CAudioParamData::addItem(CAudioParamDataItem* item) {
    // The counter is raised before use, so the first id is 1 and 0 stays free as copyItem's result
    // for "nothing copied".
    const int32_t id = ++m_lastId;
    auto* node = m_items.findOrInsert(id);
    poolDelete(node->value);
    node->value = item;
    return id;
}

// At four bytes a character, 4096 characters take 16384 bytes, so kMaxStringBytes must be at least
// 32768 for this to compile. Each character added to kMaxTextLength asks for 8 more bytes there.
static_assert(int64_t(4) * CAudioParamData::kMaxTextLength <= CInputStream::kMaxStringBytes / 2,
              "a text parameter's longest text must read back with room to spare for a prefix");

int32_t CAudioParamData::addString(const CString& text) {
    if (!isTextWhole(text))
        return addItem(makeItem<CAudioParamDataItemString>(CString::substring(text, 0, kMaxTextLength)));
    return addItem(makeItem<CAudioParamDataItemString>(text));
}

int32_t CAudioParamData::addRaw(CByteBuffer& block) {
    CAudioParamDataItemRaw* item = makeItem<CAudioParamDataItemRaw>();
    item->bytes() = static_cast<CByteBuffer&&>(block);
    // Leaves the caller's block empty whatever the move assignment left in it.
    block.allocate(0);
    return addItem(item);
}

int32_t CAudioParamData::addEmptyRaw() {
    return addItem(makeItem<CAudioParamDataItemRaw>());
}

const CAudioParamDataItem* CAudioParamData::findItem(int32_t id) const {
    const auto* node = m_items.find(id);
    return node ? node->value : nullptr;
}

const CString& CAudioParamData::getString(int32_t id) const {
    const CAudioParamDataItem* item = findItem(id);
    // The type test makes the cast below valid. The returned reference points into the item, so it
    // must not be used once that item is removed, replaced or cleared.
    if (!item || item->getType() != CAudioParamDataItem::kTypeString) return CString::emptyString;
    return static_cast<const CAudioParamDataItemString*>(item)->text();
}

const CByteBuffer& CAudioParamData::getRaw(int32_t id) const {
    const CAudioParamDataItem* item = findItem(id);
    if (!item || item->getType() != CAudioParamDataItem::kTypeRaw) return emptyBlock();
    return static_cast<const CAudioParamDataItemRaw*>(item)->bytes();
}

int32_t CAudioParamData::copyItem(const CAudioParamData& source, int32_t id) {
    const CAudioParamDataItem* item = source.findItem(id);
    if (!item) return 0;
    // Cloned before it is stored: with source == this the new node must not disturb the original.
    return addItem(item->clone());
}

void CAudioParamData::removeItem(int32_t id) {
    m_items.remove(id);
}

void CAudioParamData::assign(const CAudioParamData& other) {
    // Without this return, clearing m_items would destroy the source before it could be cloned.
    if (&other == this) return;
    m_items.clear();
    // The counter may be higher than the largest id in the map, when later items were removed.
    // Copying it keeps those ids from being issued again here.
    m_lastId = other.m_lastId;
    for (const auto& node : other.m_items) m_items.findOrInsert(node.key)->value = node.value->clone();
}

void CAudioParamData::clear() {
    m_items.clear();
    m_lastId = 0;
}

void CAudioParamData::swap(CAudioParamData& other) {
    // Only the maps change hands, so no item is cloned. The counters must follow: a table holding
    // item 7 with a counter of 6 would issue 7 again, and addItem would delete the item stored
    // there.
    CMap<int32_t, CAudioParamDataItem*, true> items = static_cast<decltype(items)&&>(m_items);
    m_items = static_cast<decltype(items)&&>(other.m_items);
    other.m_items = static_cast<decltype(items)&&>(items);
    const int32_t lastId = m_lastId;
    m_lastId = other.m_lastId;
    other.m_lastId = lastId;
}

CError* CAudioParamData::save(COutputStream& stream) const {
    // The counter itself is not written. A table with items 1, 2 and 5 and a last id of 9 comes
    // back with last id 5 and issues 6 next.
    KEL_TRY(writeInt32(stream, m_items.count()));
    for (const auto& node : m_items) {
        KEL_TRY(writeInt32(stream, node.key));
        KEL_TRY(writeInt32(stream, node.value->getType()));
        KEL_TRY(node.value->save(stream));
    }
    return nullptr;
}

void CAudioParamData::logTextCut(const CString& owner, int32_t length) {
    // The %s below needs narrow characters, so a wide name is converted first, and the local keeps
    // the text alive during the call.
    const CString name = owner.isWide() ? CString::initNarrowCopy(owner) : owner;
    logLine("%s: a text of %d characters was cut to the %d characters a text parameter keeps.",
            name.narrowData(), int(length), int(kMaxTextLength));
}

CError* CAudioParamData::load(CInputStream& stream, CArray<int32_t>* cutLengths) {
    clear();
    int32_t count = 0;
    KEL_TRY(readInt32(stream, count));
    if (count < 1) return nullptr;
    // Every item needs at least 12 bytes, so with 100 bytes left a count of 9, needing 108, is
    // refused before any item is made.
    if (CError* error = checkStoredCount(stream, count, kMinItemBytes, KEL_LOC(KEL_SOURCE, __LINE__),
                                         kAudioParamDataCountError))
        return error;
    for (int32_t i = 0; i < count; ++i) {
        int32_t id = 0;
        int32_t type = 0;
        KEL_TRY(readInt32(stream, id));
        // Ends as the largest id read: entries 3, 7, 5 leave it at 7, and the next item added gets
        // 8.
        if (id > m_lastId) m_lastId = id;
        KEL_TRY(readInt32(stream, type));
        CAudioParamDataItem* item = nullptr;
        if (type == CAudioParamDataItem::kTypeRaw)
            item = makeItem<CAudioParamDataItemRaw>();
        else if (type == CAudioParamDataItem::kTypeString)
            item = makeItem<CAudioParamDataItemString>();
        else
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kTypeError,
                              CString::fromInt(type));
        // Stored before its content is read, so a later entry with the same id replaces it.
        auto* node = m_items.findOrInsert(id);
        // For a repeated id the node still holds the earlier item, which must go before its
        // pointer is overwritten. Once the new item is stored the table owns it, so a failing read
        // below can return without freeing it.
        poolDelete(node->value);
        node->value = item;
        // Texts use the overload with storedLength, because the virtual load drops the length the
        // text had before the cut.
        if (type == CAudioParamDataItem::kTypeString) {
            int32_t storedLength = 0;
            KEL_TRY(static_cast<CAudioParamDataItemString*>(item)->load(stream, storedLength));
            if (cutLengths && storedLength > kMaxTextLength) cutLengths->add(storedLength);
        } else {
            KEL_TRY(item->load(stream));
        }
    }
    return nullptr;
}

} // namespace kel
