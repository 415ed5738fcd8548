// Helpers for definition tests: compiling XML text in memory, and a reader of the compiled form
// written from the format's description alone (independent of the loader), which walks the text
// table and the record tree strictly and tells whether every byte was consumed.
#pragma once

#include "Core/Base/CError.h"
#include "Core/Base/CString.h"
#include "Core/Objects/CAttrDoubler.h"
#include "Core/Objects/CDefinitionCompiler.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Core/Objects/CStdEventBridge.h"
#include "Core/Streams/CResourceMap.h"

#include "Support/KelTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace deftest {

using Bytes = std::vector<uint8_t>;

using kel::test::takeMessage;

// Compiles XML text; a failure fails the calling test and gives an empty result.
inline Bytes compileXml(const std::string& xml, const char* fileName = "test.xml") {
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value; the XML is
    // printed with the failure to show which definition did not compile.
    Bytes out;
    const std::string message =
        takeMessage(kel::CDefinitionCompiler::compileText(xml.data(), xml.size(), fileName, out));
    EXPECT_EQ(message, "") << xml;
    return out;
}

// Registers the framework types these tests build from definitions, once per process.
inline void registerCoreTypes() {
    // As the function is inline, this static is one object for the whole program, so several test
    // files can include the header and still register the types once.
    static const bool done = [] {
        static const kel::CObjectCreatorEntry table[] = {
            {"ui:ui-event-bridge", kel::createObjectOf<kel::CStdEventBridge>,
             kel::CStdEventBridge::registerTypeEvents},
            {"core:attr-doubler", kel::createObjectOf<kel::CAttrDoubler>,
             kel::CAttrDoubler::registerTypeEvents},
            {"", nullptr, nullptr},
        };
        kel::CError::destroy(kel::CObjectTypeRegistry::registerCreatorTable(table));
        return true;
    }();
    (void)done;
}

// Compiled bytes registered as an embedded resource while the object lives.
class EmbeddedDefinition {
public:
    EmbeddedDefinition(std::string name, Bytes bytes) : m_name(std::move(name)), m_bytes(std::move(bytes)) {
        // Registers the members and not the parameters, which have been moved from by now.
        kel::CResourceMap::registerResource(m_name.c_str(), m_bytes.data(), int32_t(m_bytes.size()));
    }
    ~EmbeddedDefinition() { kel::CResourceMap::unregisterResource(m_name.c_str()); }
    // A copy would unregister the same name a second time and leave the first object without its
    // resource.
    EmbeddedDefinition(const EmbeddedDefinition&) = delete;
    EmbeddedDefinition& operator=(const EmbeddedDefinition&) = delete;
    const kel::CString name() const { return kel::CString(m_name.c_str()); }
    const Bytes& bytes() const { return m_bytes; }

private:
    std::string m_name;
    Bytes m_bytes;
};

// One decoded record with its indexes resolved to texts. A template holder has only "templateType"
// and "stored" filled, since its record has no attribute or child list.
struct Node {
    std::string tag, name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<Node> children;
    bool isTemplate = false;
    std::string templateType;
    // A vector because Node is still incomplete here, which std::vector allows for its elements.
    std::vector<Node> stored; // a template's stored record (one entry)
};

// Strict reader of the compiled form.
class Decoder {
public:
    // Keeps a reference, so the bytes must outlive the decoder.
    explicit Decoder(const Bytes& data) : m_data(data) {}

    // Decodes everything; false with a reason on any inconsistency or when bytes are left over.
    bool decode(std::vector<std::string>& texts, Node& root) {
        int32_t count = 0, blockSize = 0;
        if (!i32(count) || !i32(blockSize)) return fail("header");
        // There must be at least one text, the block must hold the 4-byte offsets, and it must end
        // within the data. The direct reads below rely on this check.
        if (count < 1 || blockSize < 4 * count || size_t(8 + blockSize) > m_data.size())
            return fail("table size");
        const size_t block = 8;
        for (int32_t i = 0; i < count; ++i) {
            const uint32_t offset = le32(block + 4 * size_t(i));
            // Offsets count from the start of the block, so a valid one lies behind the offsets
            // and before the block's end: with 5 texts in 29 bytes, from 20 to 28.
            if (offset < uint32_t(4 * count) || offset >= uint32_t(blockSize)) return fail("text offset");
            std::string text;
            size_t p = block + offset;
            while (p < block + size_t(blockSize) && m_data[p] != 0) text += char(m_data[p++]);
            if (p >= block + size_t(blockSize)) return fail("unterminated text");
            texts.push_back(text);
        }
        m_texts = &texts;
        m_pos = 8 + size_t(blockSize);
        uint16_t tag = 0, name = 0;
        if (!u16(tag) || !u16(name)) return fail("root record");
        root.tag = text(tag);
        root.name = text(name);
        if (!body(root, 0)) return false;
        // A tree that ends early is refused too, so a successful decode means that every byte was
        // used.
        if (m_pos != m_data.size()) return fail("bytes left after the root record");
        return true;
    }

    const std::string& reason() const { return m_reason; }
    size_t position() const { return m_pos; }

private:
    // Keeps the first reason, as later failures often only follow from it. Returning false lets
    // callers fail and leave in one statement.
    bool fail(const std::string& why) {
        if (m_reason.empty()) m_reason = why + " at " + std::to_string(m_pos);
        return false;
    }
    // Does no range check; callers make sure that four bytes are there. Each byte is widened to
    // unsigned before the shift, so the top one cannot run into a sign bit.
    uint32_t le32(size_t at) const {
        return uint32_t(m_data[at]) | uint32_t(m_data[at + 1]) << 8 | uint32_t(m_data[at + 2]) << 16 |
               uint32_t(m_data[at + 3]) << 24;
    }
    bool i32(int32_t& out) {
        if (m_pos + 4 > m_end()) return false;
        out = int32_t(le32(m_pos));
        m_pos += 4;
        return true;
    }
    bool u16(uint16_t& out) {
        if (m_pos + 2 > m_end()) return false;
        out = uint16_t(m_data[m_pos] | m_data[m_pos + 1] << 8);
        m_pos += 2;
        return true;
    }
    bool u8(uint8_t& out) {
        if (m_pos + 1 > m_end()) return false;
        out = m_data[m_pos++];
        return true;
    }
    // The end for the reads: that of the template record being decoded, or of the whole data while
    // m_limit is 0.
    size_t m_end() const { return m_limit ? m_limit : m_data.size(); }
    // A bad index is recorded but returns an empty text, so reading goes on. That is why body ends
    // with a look at m_reason instead of plain true.
    std::string text(uint16_t index) {
        if (index >= m_texts->size()) {
            fail("text index " + std::to_string(index));
            return {};
        }
        return (*m_texts)[index];
    }

    // Decodes what follows a record's tag and name, and calls itself for children and stored
    // records. The depth limit keeps damaged data from exhausting the stack.
    bool body(Node& node, int depth) {
        if (depth > 1000) return fail("depth");
        uint8_t kind = 0;
        if (!u8(kind)) return fail("kind");
        if (kind != 0) {
            node.isTemplate = true;
            uint16_t type = 0;
            int32_t length = 0;
            if (!u16(type) || !i32(length) || length < 0 || m_pos + size_t(length) > m_end())
                return fail("template header");
            node.templateType = text(type);
            // In a template made from a single empty element the length is 9, so a record starting
            // at byte 58 must end exactly at 67.
            const size_t end = m_pos + size_t(length);
            const size_t savedLimit = m_limit;
            // Narrows the limit so that nothing inside the stored record can read past its stated
            // length. The earlier limit is put back afterwards, which makes templates within
            // templates work.
            m_limit = end;
            Node stored;
            uint16_t tag = 0, name = 0;
            if (!u16(tag) || !u16(name)) return fail("template record");
            stored.tag = text(tag);
            stored.name = text(name);
            if (!body(stored, depth + 1)) return false;
            // The record has to fill its length exactly; ending short of it is an error as well.
            if (m_pos != end) return fail("template record length");
            m_limit = savedLimit;
            node.stored.push_back(std::move(stored));
            return m_reason.empty();
        }
        uint16_t attributes = 0;
        if (!u16(attributes)) return fail("attribute count");
        for (uint16_t a = 0; a < attributes; ++a) {
            uint16_t n = 0, v = 0;
            if (!u16(n) || !u16(v)) return fail("attribute");
            node.attributes.emplace_back(text(n), text(v));
        }
        uint16_t children = 0;
        if (!u16(children)) return fail("child count");
        for (uint16_t c = 0; c < children; ++c) {
            Node child;
            uint16_t tag = 0, name = 0;
            if (!u16(tag) || !u16(name)) return fail("child record");
            child.tag = text(tag);
            child.name = text(name);
            if (!body(child, depth + 1)) return false;
            node.children.push_back(std::move(child));
        }
        return m_reason.empty();
    }

    const Bytes& m_data;
    const std::vector<std::string>* m_texts = nullptr;
    size_t m_pos = 0;
    size_t m_limit = 0;
    std::string m_reason;
};

} // namespace deftest
