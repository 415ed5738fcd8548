/*
 * Serializes a parsed XML tree into a text table followed by nested binary records. CWriter walks
 * the tree depth first, appending records to m_nodes while text() numbers each new string in
 * m_texts. The table can only be written once the walk has seen every string, so finish() runs
 * last and puts it in front of the records. A failing step returns false up through the recursion,
 * and compile turns the stored reason and line into an error.
 */
#include "Core/Objects/CDefinitionCompiler.h"

#include "Core/Base/ByteOrder.h"
#include "Core/Base/CError.h"
#include "Core/Objects/CXmlReader.h"

#include <string>
#include <unordered_map>

#define KEL_SOURCE "Core/CDefinitionCompiler"

namespace kel {

namespace {

constexpr const char* kTemplateTag = "template";
constexpr const char* kNameAttribute = "name";

class CWriter {
public:
    CWriter() { m_texts.emplace_back(); } // text 0 is the empty text

    bool root(const CXmlElement& element) {
        if (element.findAttribute(kNameAttribute))
            return fail(element.line, "the root element stands for the object loaded into and takes no name");
        // The root record's tag and name are never read: both are the empty text.
        u16(0);
        u16(0);
        // The root counts as level 1, so its children are checked as level 2.
        return objectBody(element, 1);
    }

    // Layout: text count, block size, one 32-bit offset per text, the zero-ended texts, then the
    // records. Offsets count from the start of the offset table, not of the output. With the texts
    // "" and "a" the count is 2, the block size 8 + 1 + 2 = 11, and the offsets are 8 and 9.
    std::vector<uint8_t> finish() const {
        std::vector<uint8_t> out;
        const int32_t count = int32_t(m_texts.size());
        int32_t blockSize = 4 * count;
        for (const std::string& t : m_texts) blockSize += int32_t(t.size()) + 1;
        u32(out, uint32_t(count));
        u32(out, uint32_t(blockSize));
        int32_t offset = 4 * count;
        for (const std::string& t : m_texts) {
            u32(out, uint32_t(offset));
            offset += int32_t(t.size()) + 1;
        }
        for (const std::string& t : m_texts) {
            out.insert(out.end(), t.begin(), t.end());
            out.push_back(0);
        }
        out.insert(out.end(), m_nodes.begin(), m_nodes.end());
        return out;
    }

    const std::string& reason() const { return m_reason; }
    int32_t line() const { return m_line; }

private:
    static void u32(std::vector<uint8_t>& out, uint32_t v) {
        const size_t at = out.size();
        out.resize(at + 4);
        storeLE32(out.data() + at, v);
    }
    void u8(uint8_t v) { m_nodes.push_back(v); }
    void u16(uint16_t v) {
        const size_t at = m_nodes.size();
        m_nodes.resize(at + 2);
        storeLE16(m_nodes.data() + at, v);
    }

    bool fail(int32_t line, const std::string& reason) {
        // The first failure wins: a later call cannot replace its reason and line.
        if (m_reason.empty()) {
            m_reason = reason;
            m_line = line;
        }
        return false;
    }

    // Writes the index of a text, numbering it at its first appearance.
    bool text(const std::string& value, int32_t line) {
        // Text 0 is in m_texts but not in m_index, so a lookup would miss it and give the empty
        // text a second number.
        if (value.empty()) {
            u16(0);
            return true;
        }
        auto it = m_index.find(value);
        if (it == m_index.end()) {
            // Checked before adding: with 65,536 texts stored the highest index is 65535, the last
            // that fits 16 bits, so one more new text is refused while known ones still resolve.
            if (m_texts.size() > 0xFFFF) return fail(line, "more than 65,536 distinct texts");
            it = m_index.emplace(value, uint16_t(m_texts.size())).first;
            m_texts.push_back(value);
        }
        u16(it->second);
        return true;
    }

    static std::string nameOf(const CXmlElement& element) {
        const CXmlAttribute* name = element.findAttribute(kNameAttribute);
        return name ? name->value : std::string();
    }

    // Writes the part common to objects and templates, the tag and name indices, then lets the tag
    // choose the body. Together with objectBody it recurses once per level, so the depth limit
    // also bounds the call stack.
    bool record(const CXmlElement& element, int32_t depth) {
        if (depth > CDefinitionCompiler::kMaxDepth)
            return fail(element.line, "objects are nested too deeply");
        if (!text(element.name, element.line) || !text(nameOf(element), element.line)) return false;
        return element.name == kTemplateTag ? templateBody(element, depth) : objectBody(element, depth);
    }

    bool objectBody(const CXmlElement& element, int32_t depth) {
        // Kind byte: 0 for an object; templateBody writes 1 in the same place.
        u8(0);
        // The name already stands in the record's head, so it is left out here and skipped again
        // below; the count has to equal the number of pairs written.
        size_t count = 0;
        for (const CXmlAttribute& a : element.attributes)
            if (a.name != kNameAttribute) ++count;
        if (count > 0xFFFF)
            return fail(element.line, "more than 65,535 attributes on <" + element.name + ">");
        u16(uint16_t(count));
        for (const CXmlAttribute& a : element.attributes) {
            if (a.name == kNameAttribute) continue;
            if (!text(a.name, a.line) || !text(a.value, a.line)) return false;
        }
        if (element.children.size() > 0xFFFF)
            return fail(element.line, "more than 65,535 children in <" + element.name + ">");
        u16(uint16_t(element.children.size()));
        for (const auto& child : element.children)
            if (!record(*child, depth + 1)) return false;
        return true;
    }

    // All checks come before the first byte of the body. An accepted template is written as kind
    // 1, its root's type, a byte length and then a complete object record for that root.
    bool templateBody(const CXmlElement& element, int32_t depth) {
        if (nameOf(element).empty()) return fail(element.line, "a <template> needs a name");
        for (const CXmlAttribute& a : element.attributes)
            if (a.name != kNameAttribute)
                return fail(a.line, "a <template> takes no attribute but its name ('" + a.name + "' given)");
        if (element.children.size() != 1)
            return fail(element.line, "a <template> holds exactly one element, the template's root");
        const CXmlElement& body = *element.children[0];
        if (body.name == kTemplateTag) return fail(body.line, "a template's root cannot be a <template>");
        if (body.findAttribute(kNameAttribute))
            return fail(body.line, "a template's root takes its name when it is instantiated; remove 'name'");

        u8(1);
        if (!text(body.name, body.line)) return false;
        // Kept as an index, not a pointer, because m_nodes may reallocate while the body is
        // appended.
        const size_t lengthAt = m_nodes.size();
        u32(m_nodes, 0); // the length, patched below
        const size_t start = m_nodes.size();
        // The stored record: the template type again, the empty name, the body.
        if (!text(body.name, body.line)) return false;
        // The root of a template was checked to have no name, so the empty text fills the name's
        // place.
        u16(0);
        if (!objectBody(body, depth + 1)) return false;
        // Counts only the bytes after the length field. A root without attributes or children
        // gives 9: type 2, name 2, kind 1, attribute count 2, child count 2.
        const size_t length = m_nodes.size() - start;
        if (length > size_t(INT32_MAX)) return fail(element.line, "the template is too large");
        storeLE32(m_nodes.data() + lengthAt, uint32_t(length));
        return true;
    }

    std::vector<std::string> m_texts;
    std::unordered_map<std::string, uint16_t> m_index;
    std::vector<uint8_t> m_nodes;
    std::string m_reason;
    int32_t m_line = 0;
};

} // namespace

CError* CDefinitionCompiler::compile(const CXmlElement& root, const CString& fileName,
                                     std::vector<uint8_t>& out) {
    CWriter writer;
    if (!writer.root(root))
        return CXmlReader::makeError(fileName, writer.line(), writer.reason(), KEL_LOC(KEL_SOURCE, 150));
    // Reached only on success, so a refused document leaves the caller's buffer as it was.
    out = writer.finish();
    return nullptr;
}

CError* CDefinitionCompiler::compileText(const char* text, size_t size, const CString& fileName,
                                         std::vector<uint8_t>& out) {
    std::unique_ptr<CXmlElement> root;
    // A parse error goes back to the caller unchanged, before root is dereferenced.
    if (CError* error = CXmlReader::parse(text, size, fileName, root)) return error;
    return compile(*root, fileName, out);
}

CError* CDefinitionCompiler::compileFile(const CString& path, std::vector<uint8_t>& out) {
    std::unique_ptr<CXmlElement> root;
    if (CError* error = CXmlReader::parseFile(path, root)) return error;
    return compile(*root, path, out);
}

} // namespace kel
