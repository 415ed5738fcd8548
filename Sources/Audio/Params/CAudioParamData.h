// The table of string and raw items that the elements of string and raw parameters refer to by
// id: each storage, update buffer and undo snapshot owns one. Ids are issued as last id + 1 and
// never reused while the table lives (clear and load start again at 0, assign copies the other
// table's counter). No lock: a table is used under the rules of whoever owns it, which may be the
// audio thread (items come from the memory pool).
#pragma once

#include "Core/Base/CArray.h"
#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CCheckedObject.h"
#include "Core/Base/CMap.h"
#include "Core/Base/CString.h"

#include <cstdint>

namespace kel {

class CError;
class CInputStream;
class COutputStream;

// One item of a table: a text or a byte block. Items are owned by exactly one table.
class CAudioParamDataItem : public CCheckedObject {
public:
    static constexpr int32_t kTypeString = 1;
    static constexpr int32_t kTypeRaw = 2;

    ~CAudioParamDataItem() override = default;

    // A new item of the same class with a copy of the content; running out of memory is fatal,
    // as for the framework's containers. [audio thread]
    virtual CAudioParamDataItem* clone() const = 0;
    // Writes the content in the item's stored form. [any thread, not audio]
    virtual CError* save(COutputStream& stream) const = 0;
    // Reads the content from its stored form; on failure the content is empty. [any thread, not audio]
    virtual CError* load(CInputStream& stream) = 0;
    // kTypeString or kTypeRaw. [any thread]
    virtual int32_t getType() const = 0;
};

// A text, stored as a stream string. A stored text of exactly one blank reads back as the empty
// text (so a one-blank text does not survive a save and load). A stored text longer than a text
// parameter keeps (CAudioParamData::kMaxTextLength) reads back as its beginning, as addString
// keeps a typed one: every text a parameter holds stays within the bound, however it came.
class CAudioParamDataItemString : public CAudioParamDataItem {
public:
    // An empty text, or a copy of text. [audio thread]
    CAudioParamDataItemString() = default;
    explicit CAudioParamDataItemString(const CString& text) : m_text(text) {}

    CAudioParamDataItem* clone() const override;             // [audio thread]
    CError* save(COutputStream& stream) const override;      // [any thread, not audio]
    CError* load(CInputStream& stream) override;             // [any thread, not audio]
    int32_t getType() const override { return kTypeString; } // [any thread]
    // load, telling in storedLength how many characters the stored text had (more than the text
    // now holds when it was cut). [any thread, not audio]
    CError* load(CInputStream& stream, int32_t& storedLength);

    const CString& text() const { return m_text; } // [any thread]

private:
    CString m_text;
};

// A byte block, stored as an int32 byte count and the bytes.
class CAudioParamDataItemRaw : public CAudioParamDataItem {
public:
    // No bytes. [audio thread]
    CAudioParamDataItemRaw() = default;

    CAudioParamDataItem* clone() const override;          // [audio thread]
    CError* save(COutputStream& stream) const override;   // [any thread, not audio]
    CError* load(CInputStream& stream) override;          // [any thread, not audio]
    int32_t getType() const override { return kTypeRaw; } // [any thread]

    const CByteBuffer& bytes() const { return m_bytes; } // [any thread]
    CByteBuffer& bytes() { return m_bytes; }             // [any thread]

private:
    CByteBuffer m_bytes;
};

class CAudioParamData {
public:
    // Empty, last id 0. [audio thread]
    CAudioParamData() = default;
    // Deletes every item. [audio thread]
    ~CAudioParamData() = default;
    CAudioParamData(const CAudioParamData&) = delete;
    CAudioParamData& operator=(const CAudioParamData&) = delete;

    // Longest text a string item is given, in characters. Every text a text parameter takes
    // arrives through addString: typed or pasted in the editor, read from a table, made from a
    // file name, sent by the host. A character takes at most four bytes of UTF-8, so a text of
    // this length stays well inside what a stream string reads back (CInputStream::kMaxStringBytes)
    // in every preset, bank and state that stores it, prefixed or not.
    static constexpr int32_t kMaxTextLength = 4096;

    // Stores a new string item holding a copy of text, cut after its first kMaxTextLength
    // characters, under the next id and returns the id. [audio thread]
    int32_t addString(const CString& text);
    // Whether addString keeps text whole. [any thread]
    static bool isTextWhole(const CString& text) { return text.length() <= kMaxTextLength; }
    // Stores a new raw item that takes over the bytes of block (left empty) under the next id and
    // returns the id. [audio thread]
    int32_t addRaw(CByteBuffer& block);
    // Stores a raw item without bytes under the next id and returns the id. [audio thread]
    int32_t addEmptyRaw();

    // The text of the string item under id; the empty text when there is none or it is raw.
    // [any thread]
    const CString& getString(int32_t id) const;
    // The bytes of the raw item under id; a shared empty block when there is none or it is a
    // string. [any thread]
    const CByteBuffer& getRaw(int32_t id) const;
    // The item under id, or null. [any thread]
    const CAudioParamDataItem* findItem(int32_t id) const;
    // Whether an item is stored under id. [any thread]
    bool hasItem(int32_t id) const { return m_items.find(id) != nullptr; }

    // Clones source's item under id into this table under the next id of this table and returns
    // the new id; source may be this table. Returns 0 (an id never issued) and changes nothing
    // when source holds no item under id. [audio thread]
    int32_t copyItem(const CAudioParamData& source, int32_t id);
    // Deletes the item under id, if any; the last id is unchanged. [audio thread]
    void removeItem(int32_t id);
    // Takes other's last id and replaces every own item by a clone of other's under the same id.
    // [audio thread]
    void assign(const CAudioParamData& other);
    // Deletes every item; last id 0. [audio thread]
    void clear();
    // Exchanges the whole content with other. [any thread]
    void swap(CAudioParamData& other);

    // Number of items. [any thread]
    int32_t count() const { return m_items.count(); }
    // The most recently issued id. [any thread]
    int32_t lastId() const { return m_lastId; }

    // Writes the item count, then per item in ascending id order its id, type and content.
    // [any thread, not audio]
    CError* save(COutputStream& stream) const;
    // Replaces the content by a stored table. A count below 1 gives an empty table; a count that
    // the bytes left cannot hold and an unknown item type fail. Ids above the largest one read are
    // issued next. On failure the items read so far stay. A stored text longer than
    // kMaxTextLength keeps its beginning; with cutLengths, the length in characters each such
    // text had is appended to it, in the order read. [any thread, not audio]
    CError* load(CInputStream& stream, CArray<int32_t>* cutLengths = nullptr);
    // The log line that says a text of length characters was cut to kMaxTextLength for owner
    // (a full name): one wording wherever a text is cut, typed or restored. [any thread, not audio]
    static void logTextCut(const CString& owner, int32_t length);

private:
    // Stores item under a fresh id (deleting nothing, as fresh ids are never in use).
    int32_t addItem(CAudioParamDataItem* item);

    int32_t m_lastId = 0;
    CMap<int32_t, CAudioParamDataItem*, true> m_items;
};

} // namespace kel
