// The definition compiler: the compact form byte for byte against layouts worked out by hand from
// the format, the numbering of texts, XML text handling, and the messages for malformed sources,
// in process and through halmira-tool.
#include "Core/Base/CError.h"
#include "Core/Objects/CDefinitionCompiler.h"

#include "Core/DefinitionTestSupport.h"
#include "Support/FileBytes.h"
#include "Support/ToolProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace definitionformattest {

using namespace kel;
using deftest::Bytes;

namespace {

namespace fs = std::filesystem;

// Ends in a slash, so a fixture's file name is appended directly.
const std::string kDataDir = std::string(HALMIRA_TEST_DATA) + "/defs/";

// Reads four bytes, lowest first: 17, 0, 0, 0 gives 17. Each byte is widened to uint32_t before
// the shift, since a plain byte would promote to signed int and a value of 128 or more shifted by
// 24 would reach the sign bit. There is no bounds check, so at + 3 must lie inside the vector.
uint32_t le32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Taking ints lets numbers, characters and sums such as 4 * 6 + 1 stand in one list. Each value is
// cut to its low eight bits, so an entry above 255 would silently change.
Bytes bytesOf(std::initializer_list<int> list) {
    Bytes out;
    for (int v : list) out.push_back(uint8_t(v));
    return out;
}

TEST(DefinitionFormat, SharedDefinitionHeadMatchesTheKnownBytes) {
    // An empty message means the compile succeeded. The check is fatal because everything after it
    // reads the compiled bytes.
    Bytes compiled;
    ASSERT_EQ(deftest::takeMessage(
                  CDefinitionCompiler::compileFile((kDataDir + "shared-head.xml").c_str(), compiled)),
              "");
    // The file opens with two 32-bit words, the text count and the size of the text block. The
    // block holds the offset table and the texts, so the node records start at 8 plus that size.
    const int32_t blockSize = int32_t(le32(compiled, 4));
    const size_t nodes = 8 + size_t(blockSize);
    // Guards the 48-byte slice taken below: 9 bytes for the root, 17 for "whatsnew", 9 for "p" and
    // 13 for "content".
    ASSERT_GE(compiled.size(), nodes + 48);
    // Root (no tag, no name, 28 children); "whatsnew" with "version" and "date" and 9 children;
    // its first "p" with one child; that child, "content", with one attribute "value" = text 10.
    const Bytes expected = bytesOf({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1C, 0x00, 0x01, 0x00, 0x02,
                                    0x00, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00, 0x05, 0x00, 0x06, 0x00,
                                    0x09, 0x00, 0x01, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x08,
                                    0x00, 0x08, 0x00, 0x00, 0x01, 0x00, 0x09, 0x00, 0x0A, 0x00, 0x00, 0x00});
    EXPECT_EQ(Bytes(compiled.begin() + long(nodes), compiled.begin() + long(nodes) + 48), expected);

    std::vector<std::string> texts;
    deftest::Node root;
    deftest::Decoder decoder(compiled);
    ASSERT_TRUE(decoder.decode(texts, root)) << decoder.reason();
    // The position in this list is the index used in the records above. Text 0 is the empty
    // string, which also stands for a missing tag or name. Only the start of the table is
    // compared; the fixture goes on to add more texts.
    const std::vector<std::string> head = {"",
                                           "core:object",
                                           "whatsnew",
                                           "version",
                                           "1.2.0",
                                           "date",
                                           "2024-03-01",
                                           "p",
                                           "content",
                                           "value",
                                           "Bands follow the signal level more smoothly."};
    ASSERT_GE(texts.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + long(head.size())), head);
    // The count word has to agree with the number of texts the decoder found.
    EXPECT_EQ(int32_t(le32(compiled, 0)), int32_t(texts.size()));
}

TEST(DefinitionFormat, WholeFixtureDecodesToTheSourceTree) {
    Bytes compiled;
    ASSERT_EQ(deftest::takeMessage(
                  CDefinitionCompiler::compileFile((kDataDir + "shared-head.xml").c_str(), compiled)),
              "");
    std::vector<std::string> texts;
    deftest::Node root;
    deftest::Decoder decoder(compiled);
    ASSERT_TRUE(decoder.decode(texts, root)) << decoder.reason();
    // The same 28 as the 0x1C in the root record. It is fatal because children 25 and 27 are
    // indexed below.
    ASSERT_EQ(root.children.size(), 28u);
    EXPECT_EQ(root.children[0].children.size(), 9u);
    EXPECT_EQ(root.children[0].children[5].children[0].attributes[0].second,
              "Oversampling \"Auto\" follows the sample rate.");
    // A template keeps its content apart from ordinary children: the type is given on the node
    // itself, and the element it wraps is the single entry in stored.
    const deftest::Node& plugin = root.children[25];
    EXPECT_EQ(plugin.tag, "template");
    EXPECT_EQ(plugin.name, "plugin");
    ASSERT_TRUE(plugin.isTemplate);
    EXPECT_EQ(plugin.templateType, "core:object");
    ASSERT_EQ(plugin.stored.size(), 1u);
    EXPECT_EQ(plugin.stored[0].tag, "core:object");
    // The stored root has no name of its own, since the name sits on the template node. The
    // compiler rejects a source that names both.
    EXPECT_EQ(plugin.stored[0].name, "");
    EXPECT_EQ(plugin.stored[0].attributes,
              (std::vector<std::pair<std::string, std::string>>{{"channels", "2"}}));
    ASSERT_EQ(plugin.stored[0].children.size(), 1u);
    EXPECT_EQ(plugin.stored[0].children[0].name, "params");
    // An empty value is stored like any other: skipping it is the loader's business.
    const deftest::Node& build = root.children[27];
    EXPECT_EQ(build.attributes, (std::vector<std::pair<std::string, std::string>>{{"date", ""}}));
}

// The block size is 3 offsets of 4 bytes plus 5 bytes of text, 17, so the root record begins at
// byte 25. Offsets count from the start of the block, not of the file, which is why the first is
// 12. The root's tag "r" is not in the table, as the root is stored with tag 0.
TEST(DefinitionFormat, TextTableLayout) {
    // Texts "", "k", "v": three offsets (12 bytes), then the texts with their zero bytes.
    const Bytes expected = bytesOf({3,  0,   0, 0,   17, 0, 0, 0,                   // count, block size
                                    12, 0,   0, 0,   13, 0, 0, 0, 15, 0, 0, 0,      // offsets
                                    0,  'k', 0, 'v', 0,                             // texts
                                    0,  0,   0, 0,   0,  1, 0, 1, 0,  2, 0, 0, 0}); // root record
    EXPECT_EQ(deftest::compileXml("<r k=\"v\"/>"), expected);
}

TEST(DefinitionFormat, TemplateNodeLayout) {
    // The block size of 44 is six offsets plus the texts with their zero bytes. A template record
    // has kind 1 and then, instead of attribute and child counts, the type index and a four-byte
    // length of the stored record. That length is 13: tag 2, name 2, kind 1, attribute count 2,
    // one pair 4, child count 2.
    const Bytes expected = bytesOf({
        6,   0,   0,   0,   4 * 6 + 1 + 9 + 2 + 4 + 2 + 2,
        0,   0,   0, // count, size
        24,  0,   0,   0,   25,
        0,   0,   0,   34,  0,
        0,   0,   36,  0,   0,
        0,   40,  0,   0,   0,
        42,  0,   0,   0, // offsets
        0,   't', 'e', 'm', 'p',
        'l', 'a', 't', 'e', 0,
        't', 0,   'x', ':', 'y',
        0,   'a', 0,   'b', 0,
        0,   0,   0,   0,   0,
        0,   0,   1,   0, // root: no attributes, one child
        1,   0,   2,   0,   1,
        3,   0,           // "template" named "t", kind 1, type "x:y"
        13,  0,   0,   0, // stored record length
        3,   0,   0,   0,   0,
        1,   0,   4,   0,   5,
        0,   0,   0 // type again, no name, a="b", no children
    });
    EXPECT_EQ(deftest::compileXml("<r><template name=\"t\"><x:y a=\"b\"/></template></r>"), expected);
}

TEST(DefinitionFormat, TextsAreNumberedOnceInOrderOfFirstAppearance) {
    // The same strings serve as tag, name, key and value to show that they share one table. The
    // root's tag is not numbered; its attribute gives "a" = 1 and "x" = 2, the middle element adds
    // nothing, and the innermost adds only "b" = 3, because its empty name and empty value are
    // both text 0.
    const Bytes compiled =
        deftest::compileXml("<root a=\"x\"><x name=\"a\" x=\"a\"><x name=\"\" b=\"\"/></x></root>");
    std::vector<std::string> texts;
    deftest::Node root;
    deftest::Decoder decoder(compiled);
    ASSERT_TRUE(decoder.decode(texts, root)) << decoder.reason();
    EXPECT_EQ(texts, (std::vector<std::string>{"", "a", "x", "b"}));
    EXPECT_EQ(root.attributes, (std::vector<std::pair<std::string, std::string>>{{"a", "x"}}));
    ASSERT_EQ(root.children.size(), 1u);
    // The name goes into the record's own name slot, so it is not listed among the attributes.
    EXPECT_EQ(root.children[0].children[0].attributes,
              (std::vector<std::pair<std::string, std::string>>{{"b", ""}}));
}

TEST(DefinitionFormat, XmlTextRules) {
    // White space typed into a value becomes a space, with a CR LF pair giving one space rather
    // than two, while a character reference such as &#10; keeps the real line feed. Spaces at the
    // ends are not trimmed. Numeric references are stored as UTF-8, so &#x20AC; turns into the
    // three bytes E2 82 AC.
    struct Case {
        const char* attribute; // as written in the source, between double quotes
        std::string value;     // as stored
    } cases[] = {
        {"a&lt;b&gt;c&amp;d&quot;e&apos;f", "a<b>c&d\"e'f"},
        {"&#65;&#x42;&#x20AC;", "AB\xE2\x82\xAC"},
        {"line\none\ttab", "line one tab"},
        {"crlf\r\nend", "crlf end"},
        {"kept&#10;feed", "kept\nfeed"},
        {"\xC3\xA9t\xC3\xA9 \xF0\x9F\x8E\xB5", "\xC3\xA9t\xC3\xA9 \xF0\x9F\x8E\xB5"},
        {"  padded  ", "  padded  "},
    };
    for (const Case& c : cases) {
        const Bytes compiled = deftest::compileXml(std::string("<r v=\"") + c.attribute + "\"/>");
        std::vector<std::string> texts;
        deftest::Node root;
        deftest::Decoder decoder(compiled);
        ASSERT_TRUE(decoder.decode(texts, root)) << decoder.reason();
        ASSERT_EQ(root.attributes.size(), 1u);
        EXPECT_EQ(root.attributes[0].second, c.value) << c.attribute;
    }
    // Single quotes, comments, processing instructions and a byte-order mark are fine.
    const Bytes compiled =
        deftest::compileXml("\xEF\xBB\xBF<?xml version='1.0'?><!-- c --><r v='1'><!-- d --></r>\n");
    EXPECT_FALSE(compiled.empty());
}

// line is the 1-based line the message has to name, and reason is a piece of text to be found in
// it, so the wording around it may vary.
struct MalformedCase {
    std::string source;
    int line;
    const char* reason;
};

TEST(DefinitionFormat, MalformedSourcesNameTheLineAndTheReason) {
    // The expected line is where the problem shows, not where the element began: the second of two
    // equal attributes, the first visible character of stray text, or the end of input for an
    // unfinished start tag. An unterminated comment is reported where it opens, and a template
    // with the wrong number of elements at the template itself. The bytes C0 AF are an overlong
    // form of "/", which UTF-8 forbids.
    const MalformedCase cases[] = {
        {"", 1, "the document has no root element"},
        {"<r>\n<a>\n</r>", 3, "</r> closes <a>"},
        {"<r>\n  words\n</r>", 2, "text content in <r> is not allowed"},
        {"<r a='1'\n   a='2'/>", 2, "attribute 'a' is given twice"},
        {"<r/>\n<s/>", 2, "content after the root element"},
        {"<r>\n<!-- open", 2, "unterminated comment"},
        {"<r a=\"x<y\"/>", 1, "'<' in an attribute value"},
        {"<r a=\"&bogus;\"/>", 1, "unknown entity '&bogus;'"},
        {"<r a=\"&#0;\"/>", 1, "character reference '&#0;' to a character XML does not allow"},
        {"<r a=\"&#xZZ;\"/>", 1, "bad character reference"},
        {"<r a=\"tom & jerry\"/>", 1, "'&' that starts no entity reference"},
        {"<r><![CDATA[x]]></r>", 1, "CDATA sections are not allowed"},
        {"<!DOCTYPE r>\n<r/>", 1, "document type declarations are not supported"},
        {"<r>\n\n\xFF</r>", 3, "the text is not valid UTF-8"},
        {"<r>\xC0\xAF</r>", 1, "the text is not valid UTF-8"},
        {"<r a='1'b='2'/>", 1, "white space is missing before an attribute of <r>"},
        {"<r\n\n", 3, "unterminated start tag <r>"},
        {"<r>\n<a>", 2, "element <a> is not closed"},
        {"<r a/>", 1, "'=' is missing after attribute 'a'"},
        {"<r a=1/>", 1, "an attribute value in quotes was expected"},
        {"<1r/>", 1, "a name was expected"},
        {"text<r/>", 1, "text outside of an element"},
        // Rules of definitions, checked after parsing.
        {"<r name=\"x\"/>", 1, "the root element stands for the object loaded into and takes no name"},
        {"<r>\n<template/>\n</r>", 2, "a <template> needs a name"},
        {"<r>\n<template name=\"t\"/>\n</r>", 2, "a <template> holds exactly one element"},
        {"<r><template name=\"t\">\n<a/>\n<b/></template></r>", 1, "a <template> holds exactly one element"},
        {"<r><template name=\"t\"\n  x=\"1\"><a/></template></r>", 2,
         "a <template> takes no attribute but its name"},
        {"<r><template name=\"t\">\n<a name=\"n\"/></template></r>", 2, "a template's root takes its name"},
        {"<r><template name=\"t\">\n<template name=\"u\"><a/></template></template></r>", 2,
         "a template's root cannot be a <template>"},
    };
    for (const MalformedCase& c : cases) {
        // Filled beforehand, so that the last check can tell an untouched output from one that was
        // cleared or partly written.
        Bytes out = {1, 2, 3};
        const std::string message = deftest::takeMessage(
            CDefinitionCompiler::compileText(c.source.data(), c.source.size(), "defs/x.xml", out));
        // The name passed along with the text is used as the start of the message; the source
        // itself comes from memory.
        const std::string prefix = "defs/x.xml:" + std::to_string(c.line) + ": ";
        EXPECT_EQ(message.substr(0, prefix.size()), prefix) << c.source << "\n" << message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << c.source << "\n" << message;
        EXPECT_EQ(out, (Bytes{1, 2, 3})) << "the output is untouched on failure";
    }
}

TEST(DefinitionFormat, DeepNestingIsRefusedBeforeTheLoaderWouldBe) {
    // Gives depth elements inside the root, so depth + 1 levels in all.
    auto nested = [](int depth) {
        std::string xml = "<r>";
        for (int i = 0; i < depth; ++i) xml += "<a>";
        for (int i = 0; i < depth; ++i) xml += "</a>";
        return xml + "</r>";
    };
    Bytes out;
    // With the root this is exactly kMaxDepth levels, the deepest source accepted. Both temporary
    // strings live until the end of the full expression, so the pointer stays valid during the
    // call.
    EXPECT_EQ(deftest::takeMessage(CDefinitionCompiler::compileText(
                  nested(CDefinitionCompiler::kMaxDepth - 1).c_str(),
                  nested(CDefinitionCompiler::kMaxDepth - 1).size(), "d.xml", out)),
              "");
    // One level more than the limit.
    const std::string deep = nested(CDefinitionCompiler::kMaxDepth);
    EXPECT_NE(deftest::takeMessage(CDefinitionCompiler::compileText(deep.data(), deep.size(), "d.xml", out))
                  .find("objects are nested too deeply"),
              std::string::npos);
}

TEST(DefinitionFormat, SixteenBitTextIndicesAreAFirmLimit) {
    // "" and "c" plus one name per child: 65,534 children fill the 65,536 indices exactly.
    auto source = [](int children) {
        std::string xml = "<r>";
        for (int i = 0; i < children; ++i) xml += "<c name=\"n" + std::to_string(i) + "\"/>";
        return xml + "</r>";
    };
    Bytes out;
    const std::string full = source(65534);
    ASSERT_EQ(deftest::takeMessage(CDefinitionCompiler::compileText(full.data(), full.size(), "t.xml", out)),
              "");
    // The count is a 32-bit word, so it can hold 65,536 although the highest index is 65,535.
    EXPECT_EQ(le32(out, 0), 65536u);
    // One more name makes 65,537 texts. The child count of 65,535 would still fit its two bytes,
    // so it is the text table that overflows here.
    const std::string over = source(65535);
    EXPECT_NE(deftest::takeMessage(CDefinitionCompiler::compileText(over.data(), over.size(), "t.xml", out))
                  .find("more than 65,536 distinct texts"),
              std::string::npos);
}

// --- halmira-tool defs -------------------------------------------------------------------------

Bytes readFile(const fs::path& p) {
    return kel::test::readWholeFile<Bytes>(p);
}

class DefsTool : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running. With an empty dir, the paths built
    // from it would be relative and files would land in the working directory.
    void SetUp() override { ASSERT_FALSE(dir.empty()); }
    // Returns the tool's exit status and replaces err with this run's error output, so one string
    // can be reused across calls.
    int run(const std::vector<std::string>& args, std::string& err) {
        kel::test::CToolResult r = kel::test::runProgram(HALMIRA_TOOL_PATH, args);
        err = std::move(r.err);
        return r.status;
    }
    // Must stay declared before dir: members are initialized in declaration order, and dir takes
    // its value from this one.
    kel::test::CTempFolder m_folder{"defstool"};
    const fs::path dir = m_folder.path();
};

TEST_F(DefsTool, CompilesLikeTheLibrary) {
    const fs::path out = dir / "SharedData.bin";
    std::string err;
    // Checked first, so that a failing tool shows its own error output instead of a mismatch of
    // bytes.
    ASSERT_EQ(run({"defs", "compile", kDataDir + "shared-head.xml", out.string()}, err), 0) << err;
    Bytes inProcess;
    ASSERT_EQ(deftest::takeMessage(
                  CDefinitionCompiler::compileFile((kDataDir + "shared-head.xml").c_str(), inProcess)),
              "");
    EXPECT_EQ(readFile(out), inProcess);
}

TEST_F(DefsTool, MalformedSourceGivesFileLineReasonAndStatusOne) {
    const fs::path source = dir / "broken.xml";
    {
        // The inner block closes the stream, so the text is on disk before the tool opens the
        // file.
        std::ofstream s(source);
        s << "<definitions>\n  <core:object name=\"a\">\n  </core:objekt>\n</definitions>\n";
    }
    const fs::path out = dir / "out.bin";
    {
        // An earlier result at the output path, used to show that a failed compile leaves it as it
        // was.
        std::ofstream o(out);
        o << "old";
    }
    std::string err;
    EXPECT_EQ(run({"defs", "compile", source.string(), out.string()}, err), 1);
    // Compared whole, so the tool may add nothing around the compiler's message but the final line
    // feed.
    EXPECT_EQ(err, source.string() + ":3: </core:objekt> closes <core:object>\n");
    EXPECT_EQ(readFile(out), (Bytes{'o', 'l', 'd'}));

    // A source that cannot be read ends with the same status as a malformed one, and the message
    // has to name the file.
    EXPECT_EQ(run({"defs", "compile", (dir / "missing.xml").string(), out.string()}, err), 1);
    EXPECT_NE(err.find("missing.xml"), std::string::npos) << err;
    // An incomplete command line has its own status, 2, which lets a caller tell wrong usage from
    // a failed compile.
    EXPECT_EQ(run({"defs"}, err), 2);
}

} // namespace

} // namespace definitionformattest
