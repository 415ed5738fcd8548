#include "Core/Objects/CXmlReader.h"

#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CError.h"
#include "Core/Streams/CFileReader.h"

#include <cstring>

#define KEL_SOURCE "Core/CXmlReader"

namespace kel {

namespace {

constexpr const char* kSyntax = "@kelstr_CXmlReader_parse_Syntax %1:%2: %3";
constexpr const char* kRead = "@kelstr_CXmlReader_parseFile_Read %1: cannot be read.";

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isNameStart(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

bool isNameChar(unsigned char c) {
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

void appendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Characters XML allows in a document.
bool isXmlChar(uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

class CParser {
public:
    CParser(const char* text, size_t size) : m_p(text), m_end(text + size) {}

    bool failed() const { return !m_reason.empty(); }
    const std::string& reason() const { return m_reason; }
    int32_t errorLine() const { return m_errorLine; }

    std::unique_ptr<CXmlElement> document() {
        if (!checkEncoding()) return nullptr;
        if (m_end - m_p >= 3 && std::memcmp(m_p, "\xEF\xBB\xBF", 3) == 0) m_p += 3;
        if (!skipMisc()) return nullptr;
        if (m_p >= m_end || *m_p != '<') {
            fail(m_p >= m_end ? "the document has no root element" : "text outside of an element");
            return nullptr;
        }
        std::unique_ptr<CXmlElement> root = element(1);
        if (!root) return nullptr;
        if (!skipMisc()) return nullptr;
        if (m_p < m_end) {
            fail("content after the root element");
            return nullptr;
        }
        return root;
    }

private:
    bool fail(const std::string& reason) {
        if (m_reason.empty()) {
            m_reason = reason;
            m_errorLine = m_line;
        }
        return false;
    }

    // Moves over one byte, counting lines (LF, CR LF and a lone CR each end a line).
    void advance() {
        if (*m_p == '\n' || (*m_p == '\r' && (m_p + 1 >= m_end || m_p[1] != '\n'))) ++m_line;
        ++m_p;
    }
    bool startsWith(const char* text) const {
        const size_t n = std::strlen(text);
        return size_t(m_end - m_p) >= n && std::memcmp(m_p, text, n) == 0;
    }
    void skipSpace() {
        while (m_p < m_end && isSpace(*m_p)) advance();
    }

    // The whole text must be well-formed UTF-8 of characters XML allows.
    bool checkEncoding() {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(m_p);
        const unsigned char* end = reinterpret_cast<const unsigned char*>(m_end);
        int32_t line = 1;
        while (p < end) {
            const unsigned char c = *p;
            uint32_t code;
            int n;
            if (c < 0x80) {
                code = c;
                n = 0;
            } else if (c >= 0xC2 && c <= 0xDF) {
                code = c & 0x1F;
                n = 1;
            } else if (c >= 0xE0 && c <= 0xEF) {
                code = c & 0x0F;
                n = 2;
            } else if (c >= 0xF0 && c <= 0xF4) {
                code = c & 0x07;
                n = 3;
            } else {
                m_line = line;
                return fail("the text is not valid UTF-8");
            }
            if (end - p <= n) {
                m_line = line;
                return fail("the text is not valid UTF-8");
            }
            for (int k = 1; k <= n; ++k) {
                if ((p[k] & 0xC0) != 0x80) {
                    m_line = line;
                    return fail("the text is not valid UTF-8");
                }
                code = (code << 6) | (p[k] & 0x3F);
            }
            const bool overlong = (n == 2 && code < 0x800) || (n == 3 && code < 0x10000);
            if (overlong || !isXmlChar(code)) {
                m_line = line;
                return fail(code == 0 ? "the text contains a zero character"
                                      : "the text contains a character XML does not allow");
            }
            if (c == '\n' || (c == '\r' && (p + 1 >= end || p[1] != '\n'))) ++line;
            p += n + 1;
        }
        return true;
    }

    // White space, comments and processing instructions between elements.
    bool skipMisc() {
        for (;;) {
            skipSpace();
            if (startsWith("<!--")) {
                if (!comment()) return false;
            } else if (startsWith("<?")) {
                if (!processingInstruction()) return false;
            } else if (startsWith("<!DOCTYPE")) {
                return fail("document type declarations are not supported");
            } else {
                return true;
            }
        }
    }

    bool comment() {
        for (int i = 0; i < 4; ++i) advance();
        while (m_p < m_end && !startsWith("-->")) advance();
        if (m_p >= m_end) return fail("unterminated comment");
        m_p += 3;
        return true;
    }

    bool processingInstruction() {
        advance();
        advance();
        while (m_p < m_end && !startsWith("?>")) advance();
        if (m_p >= m_end) return fail("unterminated processing instruction");
        m_p += 2;
        return true;
    }

    bool name(std::string& out) {
        if (m_p >= m_end || !isNameStart(static_cast<unsigned char>(*m_p)))
            return fail("a name was expected");
        const char* start = m_p;
        while (m_p < m_end && isNameChar(static_cast<unsigned char>(*m_p))) ++m_p;
        out.assign(start, size_t(m_p - start));
        return true;
    }

    // "&...;" at m_p, appended to out.
    bool reference(std::string& out) {
        const char* semicolon = m_p + 1;
        while (semicolon < m_end && semicolon - m_p <= 12 && *semicolon != ';') ++semicolon;
        if (semicolon >= m_end || *semicolon != ';') return fail("'&' that starts no entity reference");
        const std::string entity(m_p + 1, size_t(semicolon - m_p - 1));
        m_p = semicolon + 1;
        static const struct {
            const char* name;
            char value;
        } kNamed[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
        for (const auto& named : kNamed) {
            if (entity == named.name) {
                out += named.value;
                return true;
            }
        }
        if (entity.size() >= 2 && entity[0] == '#') {
            const bool hex = entity[1] == 'x';
            const size_t first = hex ? 2 : 1;
            if (first >= entity.size()) return fail("empty character reference");
            uint32_t code = 0;
            for (size_t i = first; i < entity.size(); ++i) {
                const char c = entity[i];
                uint32_t digit;
                if (c >= '0' && c <= '9')
                    digit = uint32_t(c - '0');
                else if (hex && c >= 'a' && c <= 'f')
                    digit = uint32_t(c - 'a' + 10);
                else if (hex && c >= 'A' && c <= 'F')
                    digit = uint32_t(c - 'A' + 10);
                else
                    return fail("bad character reference '&" + entity + ";'");
                code = code * (hex ? 16 : 10) + digit;
                if (code > 0x10FFFF) return fail("bad character reference '&" + entity + ";'");
            }
            if (!isXmlChar(code))
                return fail("character reference '&" + entity + ";' to a character XML does not allow");
            appendUtf8(out, code);
            return true;
        }
        return fail("unknown entity '&" + entity + ";'");
    }

    bool attributeValue(std::string& out) {
        if (m_p >= m_end || (*m_p != '"' && *m_p != '\''))
            return fail("an attribute value in quotes was expected");
        const char quote = *m_p++;
        for (;;) {
            if (m_p >= m_end) return fail("unterminated attribute value");
            const char c = *m_p;
            if (c == quote) {
                ++m_p;
                return true;
            }
            if (c == '<') return fail("'<' in an attribute value");
            if (c == '&') {
                if (!reference(out)) return false;
                continue;
            }
            if (c == '\r' && m_p + 1 < m_end && m_p[1] == '\n') ++m_p; // CR LF is one line end
            // Line ends and tabs written literally become blanks; "&#10;" keeps a line feed.
            out += isSpace(c) ? ' ' : c;
            advance();
        }
    }

    std::unique_ptr<CXmlElement> element(int32_t depth) {
        if (depth > CXmlReader::kMaxDepth) {
            fail("elements are nested too deeply");
            return nullptr;
        }
        auto node = std::make_unique<CXmlElement>();
        node->line = m_line;
        ++m_p; // '<'
        if (!name(node->name)) return nullptr;
        for (;;) {
            const bool spaced = m_p < m_end && isSpace(*m_p);
            skipSpace();
            if (m_p >= m_end) {
                fail("unterminated start tag <" + node->name + ">");
                return nullptr;
            }
            if (startsWith("/>")) {
                m_p += 2;
                return node;
            }
            if (*m_p == '>') {
                ++m_p;
                break;
            }
            if (!spaced) {
                fail("white space is missing before an attribute of <" + node->name + ">");
                return nullptr;
            }
            CXmlAttribute attribute;
            attribute.line = m_line;
            if (!name(attribute.name)) return nullptr;
            skipSpace();
            if (m_p >= m_end || *m_p != '=') {
                fail("'=' is missing after attribute '" + attribute.name + "'");
                return nullptr;
            }
            ++m_p;
            skipSpace();
            if (!attributeValue(attribute.value)) return nullptr;
            if (node->findAttribute(attribute.name)) {
                m_line = attribute.line;
                fail("attribute '" + attribute.name + "' is given twice");
                return nullptr;
            }
            node->attributes.push_back(std::move(attribute));
        }
        // Content: child elements, comments and processing instructions between white space.
        for (;;) {
            skipSpace();
            if (m_p >= m_end) {
                fail("element <" + node->name + "> is not closed");
                return nullptr;
            }
            if (startsWith("</")) {
                m_p += 2;
                std::string closing;
                if (!name(closing)) return nullptr;
                if (closing != node->name) {
                    fail("</" + closing + "> closes <" + node->name + ">");
                    return nullptr;
                }
                skipSpace();
                if (m_p >= m_end || *m_p != '>') {
                    fail("'>' is missing after </" + closing);
                    return nullptr;
                }
                ++m_p;
                return node;
            }
            if (startsWith("<!--")) {
                if (!comment()) return nullptr;
            } else if (startsWith("<![CDATA[")) {
                fail("CDATA sections are not allowed; definitions keep their texts in attributes");
                return nullptr;
            } else if (startsWith("<?")) {
                if (!processingInstruction()) return nullptr;
            } else if (*m_p == '<') {
                std::unique_ptr<CXmlElement> child = element(depth + 1);
                if (!child) return nullptr;
                node->children.push_back(std::move(child));
            } else {
                fail("text content in <" + node->name +
                     "> is not allowed; definitions keep their texts in "
                     "attributes");
                return nullptr;
            }
        }
    }

    const char* m_p;
    const char* m_end;
    int32_t m_line = 1;
    std::string m_reason;
    int32_t m_errorLine = 0;
};

} // namespace

const CXmlAttribute* CXmlElement::findAttribute(const std::string& attributeName) const {
    for (const CXmlAttribute& a : attributes)
        if (a.name == attributeName) return &a;
    return nullptr;
}

CError* CXmlReader::makeError(const CString& fileName, int32_t line, const std::string& reason,
                              CErrorLoc where) {
    CString reasonText;
    reasonText.setFromUtf8(reason.data(), int32_t(reason.size()));
    return chainError(nullptr, where, CString::emptyString, kSyntax, fileName, CString::fromInt(line),
                      reasonText);
}

CError* CXmlReader::parse(const char* text, size_t size, const CString& fileName,
                          std::unique_ptr<CXmlElement>& root) {
    root.reset();
    CParser parser(text, size);
    std::unique_ptr<CXmlElement> document = parser.document();
    if (!document) return makeError(fileName, parser.errorLine(), parser.reason(), KEL_LOC(KEL_SOURCE, 340));
    root = std::move(document);
    return nullptr;
}

CError* CXmlReader::parseFile(const CString& path, std::unique_ptr<CXmlElement>& root) {
    root.reset();
    CFileReader file;
    if (CError* error = file.open(path, false)) return chainError(error, KEL_LOC(KEL_SOURCE, 350));
    int32_t size = 0;
    if (CError* error = file.getSizeInt(size)) return chainError(error, KEL_LOC(KEL_SOURCE, 352));
    CByteBuffer bytes;
    if (!bytes.allocate(size))
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, 355), CString::emptyString, kRead, path);
    if (size > 0) {
        if (CError* error = file.read(bytes.data(), size)) return chainError(error, KEL_LOC(KEL_SOURCE, 357));
    }
    return parse(reinterpret_cast<const char*>(bytes.data()), size_t(size), path, root);
}

} // namespace kel
