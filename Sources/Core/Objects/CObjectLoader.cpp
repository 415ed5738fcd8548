// Loading a definition resource into an object. A definition, all integers little-endian:
//   text count N (i32), text block size S (i32), the text block (N i32 offsets counted from the
//   block's start, then the UTF-8 texts, each ended by a zero byte), then the root record: tag and
//   name (u16 text indices, ignored for the root) and a node body (see CObjectTemplates.cpp).
// An embedded definition is used in place: its text block and template records are borrowed from
// the library's memory. A definition read from a file is copied into buffers of the load.
//
// Nothing in a definition is trusted: before a single object is made, every offset, index, count
// and length is checked against the data, so a damaged resource is refused as a whole with the
// byte offset of the first inconsistency, and the walk that builds the tree never meets one.
#include "Core/Objects/CObject.h"

#include "Core/App/CApplication.h"
#include "Core/Base/ByteOrder.h"
#include "Core/Base/CByteBuffer.h"
#include "Core/Base/KelLog.h"
#include "Core/Objects/CObjectTemplateRecord.h"
#include "Core/Streams/CResourceReader.h"
#include "Platform/PlatformSystem.h"

#include <cstdio>
#include <cstring>

namespace kel {

namespace {

const char* const kMsgDamaged =
    "@kelstr_CObject_loadXMLData_Damaged Definition '%1' is damaged at byte %2: %3.";

// The walk refuses nesting beyond 512 levels; a definition is checked against a little less.
constexpr int32_t kMaxCheckedDepth = 510;

// The structural check of a definition. Offsets in failures count from the definition's start.
class CDefinitionCheck {
public:
    // The header and the text block. size is the whole definition's size.
    bool header(const uint8_t* data, int64_t size, int32_t& count, int32_t& blockSize) {
        if (size < 8) return fail(0, "it is shorter than its header");
        if (size > INT32_MAX) return fail(0, "it is 2 GB or larger");
        count = int32_t(loadLE32(data));
        blockSize = int32_t(loadLE32(data + 4));
        if (count < 0) return fail(0, "the text count is negative");
        if (blockSize < 0) return fail(4, "the text block size is negative");
        if (8 + int64_t(blockSize) > size) return fail(4, "the text block runs past the end of the data");
        return true;
    }

    bool textBlock(const uint8_t* block, int32_t count, int32_t blockSize) {
        if (4 * int64_t(count) > blockSize) return fail(0, "the text offsets run past the text block");
        m_textCount = count;
        for (int32_t i = 0; i < count; ++i) {
            const uint32_t offset = loadLE32(block + 4 * i);
            if (offset < uint32_t(4 * count) || offset >= uint32_t(blockSize))
                return fail(8 + 4 * int64_t(i), "a text offset lies outside the text block");
            const uint8_t* end =
                static_cast<const uint8_t*>(std::memchr(block + offset, 0, blockSize - offset));
            if (!end) return fail(8 + int64_t(offset), "a text is not ended within the text block");
        }
        return true;
    }

    // The root record and everything below it; the records must fill the node data exactly.
    bool nodes(const uint8_t* data, int32_t size, int64_t base) {
        m_data = data;
        m_base = base;
        int32_t pos = 0;
        uint16_t ignored = 0;
        if (!u16(pos, size, ignored) || !u16(pos, size, ignored)) return false;
        if (!body(pos, size, 1)) return false;
        if (pos != size) return fail(base + pos, "data follows the root record");
        return true;
    }

    int64_t offset() const { return m_failOffset; }
    const char* reason() const { return m_reason; }

private:
    bool fail(int64_t offset, const char* reason) {
        m_failOffset = offset;
        m_reason = reason;
        return false;
    }
    bool need(int32_t pos, int32_t end, int32_t n) {
        if (int64_t(pos) + n > end) return fail(m_base + pos, "a record runs past the end of its data");
        return true;
    }
    bool u8(int32_t& pos, int32_t end, uint8_t& out) {
        if (!need(pos, end, 1)) return false;
        out = m_data[pos++];
        return true;
    }
    bool u16(int32_t& pos, int32_t end, uint16_t& out) {
        if (!need(pos, end, 2)) return false;
        out = loadLE16(m_data + pos);
        pos += 2;
        return true;
    }
    bool text(int32_t& pos, int32_t end) {
        const int32_t at = pos;
        uint16_t index = 0;
        if (!u16(pos, end, index)) return false;
        if (index >= m_textCount) return fail(m_base + at, "a text index lies outside the text table");
        return true;
    }

    bool body(int32_t& pos, int32_t end, int32_t depth) {
        if (depth > kMaxCheckedDepth) return fail(m_base + pos, "records are nested too deeply");
        uint8_t kind = 0;
        if (!u8(pos, end, kind)) return false;
        if (kind != 0) {
            if (!text(pos, end)) return false;
            const int32_t lengthAt = pos;
            if (!need(pos, end, 4)) return false;
            const int32_t length = int32_t(loadLE32(m_data + pos));
            pos += 4;
            if (length < 0 || int64_t(pos) + length > end)
                return fail(m_base + lengthAt, "a template record runs past the end of its data");
            const int32_t recordEnd = pos + length;
            if (!text(pos, recordEnd) || !text(pos, recordEnd) || !body(pos, recordEnd, depth + 1))
                return false;
            if (pos != recordEnd) return fail(m_base + pos, "a template record is longer than its content");
            return true;
        }
        uint16_t attributes = 0;
        if (!u16(pos, end, attributes)) return false;
        for (uint16_t a = 0; a < attributes; ++a)
            if (!text(pos, end) || !text(pos, end)) return false;
        uint16_t children = 0;
        if (!u16(pos, end, children)) return false;
        for (uint16_t c = 0; c < children; ++c) {
            if (!text(pos, end) || !text(pos, end)) return false;
            if (!body(pos, end, depth + 1)) return false;
        }
        return true;
    }

    const uint8_t* m_data = nullptr;
    int64_t m_base = 0;
    int32_t m_textCount = 0;
    int64_t m_failOffset = 0;
    const char* m_reason = "";
};

// Fills the table with the decoded texts of a checked block.
void decodeTexts(CObjectTextTable& table, const uint8_t* block, int32_t count) {
    CStringArray& texts = table.texts();
    for (int32_t i = 0; i < count; ++i) {
        const char* text = reinterpret_cast<const char*>(block + loadLE32(block + 4 * i));
        texts.addNew().setFromUtf8(text, int32_t(std::strlen(text)));
    }
}

} // namespace

CError* CObject::loadXMLData(const CString& resourceName, bool runInit) {
    const double start = platform::monotonicRawSeconds();
    auto damaged = [&](const CDefinitionCheck& check) {
        return chainError(nullptr, KEL_LOC("Core/CObject", 70), getFullName(), CString(kMsgDamaged),
                          resourceName, CString::fromInt64(check.offset()), CString(check.reason()));
    };

    CResourceReader reader;
    if (CError* error = reader.open(resourceName))
        return chainError(error, KEL_LOC("Core/CObject", 46), getFullName());

    CDefinitionCheck check;
    int32_t count = 0;
    int32_t blockSize = 0;
    const uint8_t* nodes = nullptr;
    int32_t nodesSize = 0;
    CByteBuffer fileNodes;
    CObjectTextTable* texts = CObjectTextTable::create();
    if (!texts) storageExhausted(sizeof(CObjectTextTable));
    const bool borrowed = reader.getDataPointer() != nullptr;

    CError* error = nullptr;
    if (borrowed) {
        // An embedded definition: everything is used where it lies.
        const uint8_t* data = reader.getDataPointer();
        int64_t size = 0;
        if ((error = reader.getSize(size)) != nullptr) {
            error = chainError(error, KEL_LOC("Core/CObject", 60), getFullName());
        } else if (!check.header(data, size, count, blockSize) ||
                   !check.textBlock(data + 8, count, blockSize) ||
                   !check.nodes(data + 8 + blockSize, int32_t(size - 8 - blockSize),
                                8 + int64_t(blockSize))) {
            error = damaged(check);
        } else {
            texts->setBlock(data + 8, true);
            decodeTexts(*texts, data + 8, count);
            nodes = data + 8 + blockSize;
            nodesSize = int32_t(size - 8 - blockSize);
        }
    } else {
        // A file: the text table and then the rest are read into buffers of their own.
        int64_t position = 0;
        int64_t size = 0;
        uint8_t header[8];
        if ((error = reader.read(header, 4)) != nullptr) {
            error = chainError(chainError(error, KEL_LOC("Core/CObject", 1432)), KEL_LOC("Core/CObject", 55),
                               getFullName());
        } else if ((error = reader.read(header + 4, 4)) != nullptr) {
            error = chainError(chainError(error, KEL_LOC("Core/CObject", 1434)), KEL_LOC("Core/CObject", 55),
                               getFullName());
        } else if ((error = reader.getSize(size)) != nullptr) {
            error = chainError(error, KEL_LOC("Core/CObject", 60), getFullName());
        } else if (!check.header(header, size, count, blockSize)) {
            error = damaged(check);
        } else if (!texts->ownBlock().allocate(blockSize)) {
            storageExhausted(size_t(blockSize));
        } else if ((error = reader.read(texts->ownBlock().data(), blockSize)) != nullptr) {
            error = chainError(chainError(error, KEL_LOC("Core/CObject", 1444)), KEL_LOC("Core/CObject", 55),
                               getFullName());
        } else if ((error = reader.getPosition(position)) != nullptr) {
            error = chainError(error, KEL_LOC("Core/CObject", 58), getFullName());
        } else if (!fileNodes.allocate(int32_t(size - position))) {
            storageExhausted(size_t(size - position));
        } else if ((error = reader.read(fileNodes.data(), fileNodes.size())) != nullptr) {
            error = chainError(error, KEL_LOC("Core/CObject", 64), getFullName());
        } else if (!check.textBlock(texts->ownBlock().data(), count, blockSize) ||
                   !check.nodes(fileNodes.data(), fileNodes.size(), position)) {
            error = damaged(check);
        } else {
            texts->setBlock(texts->ownBlock().data(), false);
            decodeTexts(*texts, texts->ownBlock().data(), count);
            nodes = fileNodes.data();
            nodesSize = fileNodes.size();
        }
    }

    if (!error) {
        CObjectNodeReader walk(nodes, nodesSize);
        walk.skip(4); // the root record's tag and name: the body applies to this object
        if ((error = applyNodeBody(walk, *texts, borrowed, runInit, false, false)) != nullptr)
            error = chainError(error, KEL_LOC("Core/CObject", 75), getFullName());
    }
    texts->release();
    if (error) return error;

    const double end = platform::monotonicRawSeconds();
    char line[kLogLineBytes];
    std::snprintf(line, sizeof line, "loadXMLData \"%s\" init time: %.4f s @ %.4f s",
                  narrowForLog(resourceName).narrowData(), end - start, secondsSinceStart());
    const CString& self = getFullName();
    if (self.isEmpty()) {
        writeLog(line, true);
    } else {
        char withContext[kLogLineBytes + 256];
        std::snprintf(withContext, sizeof withContext, "%s // %s", line, narrowForLog(self).narrowData());
        writeLog(withContext, true);
    }
    return nullptr;
}

} // namespace kel
