// A run-time template as its holder object keeps it: the stored definition record of the
// template's root node (tag, name, body), either used in place inside the embedded definition or
// held in an own copy, with the type name of the root and a counted reference to the definition's
// text table. A template costs no objects until it is instantiated.
// Beside it: the text table shared by all templates of one definition, and the bounded reader
// that walks definition records.
// Main thread: a definition and its templates are used by the thread that owns the trees.
#pragma once

#include "Core/Base/ByteOrder.h"
#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Base/CString.h"
#include "Core/Base/CStringArray.h"

#include <cstdint>
#include <cstring>

namespace kel {

// The decoded texts of one definition, counted: the load holds one reference and every template
// record made from the definition one more. The count is not atomic (one thread).
class CObjectTextTable {
public:
    // A table with one reference and no texts. [main thread]
    static CObjectTextTable* create() { return poolNew<CObjectTextTable>(); }

    void addRef() { ++m_refCount; } // [main thread]
    // Drops one reference; the last one frees the table. [main thread]
    void release() {
        if (--m_refCount == 0) poolDelete(this);
    }

    // Text index i, or null when the index is outside the table. [main thread]
    const CString* text(int32_t index) const {
        return index >= 0 && index < m_texts.count() ? &m_texts[index] : nullptr;
    }
    int32_t count() const { return m_texts.count(); } // [main thread]

    // The texts, for the loader that fills them. [main thread]
    CStringArray& texts() { return m_texts; }
    // The raw text block: borrowed from the definition in memory, or owned. [main thread]
    void setBlock(const uint8_t* block, bool borrowed) {
        m_block = block;
        m_borrowed = borrowed;
    }
    CByteBuffer& ownBlock() { return m_ownBlock; }

    int32_t refCount() const { return m_refCount; } // [main thread]

private:
    int32_t m_refCount = 1;
    const uint8_t* m_block = nullptr;
    bool m_borrowed = false;
    CByteBuffer m_ownBlock;
    CStringArray m_texts;
};

// Reads little-endian fields from a definition record without passing its end: a read beyond it
// fails, and every later read fails too. Reads only the bytes it was given: [any thread].
class CObjectNodeReader {
public:
    CObjectNodeReader(const uint8_t* data, int32_t size) : m_data(data), m_size(size < 0 ? 0 : size) {}

    bool u8(uint8_t& out) {
        if (!has(1)) return false;
        out = m_data[m_pos++];
        return true;
    }
    bool u16(uint16_t& out) {
        if (!has(2)) return false;
        out = loadLE16(m_data + m_pos);
        m_pos += 2;
        return true;
    }
    bool i32(int32_t& out) {
        if (!has(4)) return false;
        out = int32_t(loadLE32(m_data + m_pos));
        m_pos += 4;
        return true;
    }
    bool skip(int32_t n) {
        if (n < 0 || !has(n)) return false;
        m_pos += n;
        return true;
    }

    const uint8_t* current() const { return m_data + m_pos; }
    int32_t remaining() const { return m_failed ? 0 : m_size - m_pos; }
    bool failed() const { return m_failed; }

private:
    bool has(int32_t n) {
        if (m_failed || n > m_size - m_pos) {
            m_failed = true;
            return false;
        }
        return true;
    }

    const uint8_t* m_data;
    int32_t m_size;
    int32_t m_pos = 0;
    bool m_failed = false;
};

class CObjectTemplateRecord {
public:
    // A record that keeps a reference to the text table (which may be null). [main thread]
    explicit CObjectTemplateRecord(CObjectTextTable* textTable) : m_textTable(textTable) {
        if (m_textTable) m_textTable->addRef();
    }
    ~CObjectTemplateRecord() {
        if (m_textTable) m_textTable->release();
    }
    CObjectTemplateRecord(const CObjectTemplateRecord&) = delete;
    CObjectTemplateRecord& operator=(const CObjectTemplateRecord&) = delete;

    // Uses the record in place; the bytes must live as long as this record (an embedded
    // definition lives as long as the library). [main thread]
    void borrowRecord(const uint8_t* record, int32_t length) {
        m_borrowed = true;
        m_record = record;
        m_length = length;
    }
    // Keeps an own copy of the record. Returns false when memory ran out. [main thread]
    bool copyRecord(const uint8_t* record, int32_t length) {
        if (!m_ownCopy.allocate(length)) return false;
        if (length > 0) std::memcpy(m_ownCopy.data(), record, size_t(length));
        m_borrowed = false;
        m_record = m_ownCopy.data();
        m_length = length;
        return true;
    }

    // The type name the template's objects are made with. [main thread]
    void setTemplateType(const CString& type) { m_templateType = type; }
    const CString& templateType() const { return m_templateType; }

    // The record, its length, whether it is borrowed, and its definition's text table.
    // [main thread]
    const uint8_t* record() const { return m_record; }
    int32_t recordLength() const { return m_length; }
    bool isBorrowed() const { return m_borrowed; }
    CObjectTextTable* textTable() const { return m_textTable; }

private:
    CByteBuffer m_ownCopy;
    bool m_borrowed = false;
    const uint8_t* m_record = nullptr;
    int32_t m_length = 0;
    CString m_templateType;
    CObjectTextTable* m_textTable;
};

} // namespace kel
