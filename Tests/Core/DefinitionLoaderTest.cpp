// Loading compiled definitions into objects: the tree built from an embedded resource in place and
// from a file, the attribute rules, the order of the initialisation steps and its flag, template
// holders, error locations, and damaged definitions refused with the offset of the damage.
#include "Core/Base/CError.h"
#include "Core/Objects/CEventRegistry.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectEventBridge.h"
#include "Core/Objects/CObjectTemplateRecord.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Core/Objects/CStdEventBridge.h"
#include "Core/Objects/CUIEventBridge.h"
#include "Core/Streams/CResourceMap.h"

#include "Core/DefinitionTestSupport.h"
#include "Core/ObjectTestTree.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace definitionloadertest {

using namespace kel;
using deftest::Bytes;
using deftest::EmbeddedDefinition;
using objtest::LogCapture;
using objtest::SharedRootScope;
using objtest::str;
using objtest::takeLines;

namespace {

namespace fs = std::filesystem;

// Ends in a slash because compileFixture joins it to a bare file name without adding a separator.
const std::string kDataDir = std::string(HALMIRA_TEST_DATA) + "/defs/";

// Shared by every probe in the process, so a test that compares the whole list needs it empty
// beforehand: SetUp clears it, and the step-order test clears it again in each round.
std::vector<std::string> g_calls;

// Records its initialisation steps and the runs of its "x" handler; fails its init or its "bad"
// handler on request.
class CProbe : public CObject {
public:
    // The step is noted before the base call, so a probe whose init fails still shows that it was
    // started. "fail-init" can be read here because the loader stores a node's attributes before
    // it calls init.
    CError* init() override {
        note("init");
        if (CError* error = CObject::init()) return error;
        if (getAttrBool("fail-init"))
            return chainError(nullptr, KEL_LOC("Tests/Probe", 1), getFullName(),
                              CString("@kelstr_CProbe_init_Fail Probe failed."));
        return nullptr;
    }
    // The note has to come before the base call, since that call runs the queued attribute
    // handlers. This gives the expected order "t.a createChilds", then "t.a attr x".
    CError* createChilds() override {
        note("createChilds");
        return CObject::createChilds();
    }
    CError* initChilds() override {
        note("initChilds");
        return CObject::initChilds();
    }
    // Builds entries such as "t.a init". An object with an empty full name, as the root has, is
    // written as "(root)" so that the entry still has a subject.
    void note(const char* what) {
        const std::string name = str(getFullName());
        g_calls.push_back((name.empty() ? std::string("(root)") : name) + " " + what);
    }
    // The CObject handlers go into the record first, then the probe adds its own two. The casts in
    // the handlers hold because this record is filled for the probe type alone.
    static void registerTypeEvents(CObjectTypeRecord& record) {
        CObject::registerTypeEvents(record);
        record.setAttrHandler("x", [](CObject* o, CAttrValue&) -> CError* {
            static_cast<CProbe*>(o)->note("attr x");
            return nullptr;
        });
        // Uses location number 2 where init uses 1, so an expected error chain shows which of the
        // two failures started it.
        record.setAttrHandler("bad", [](CObject* o, CAttrValue&) -> CError* {
            return chainError(nullptr, KEL_LOC("Tests/Probe", 2), o->getFullName(),
                              CString("@kelstr_CProbe_bad_Fail Bad attribute."));
        });
    }
};

// The initialiser of a function-local static runs once, so SetUp can call this before each test
// while the type is registered a single time per process.
void registerProbe() {
    static const bool done = [] {
        // The table is passed on without a length, so the entry with the empty name and null
        // functions marks its end.
        static const CObjectCreatorEntry table[] = {
            {"test-defs:probe", createObjectOf<CProbe>, CProbe::registerTypeEvents},
            {"", nullptr, nullptr},
        };
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
        return true;
    }();
    (void)done;
}

// One line per object: full name, tag, attributes in name order, template type; children after.
std::string dump(CObject* object) {
    std::string out("[");
    out.append(str(object->getFullName())).append("] ").append(str(object->tag()));
    for (auto* a = object->attributes().first(); a; a = a->next()) {
        const CString* text = a->value.readText();
        out.append(" ").append(str(a->key)).append("=").append(text ? str(*text) : std::string("?"));
        // The value's type number is added after the text, so that the text "1" and the integer 1
        // give different lines although they read the same.
        out.append("/").append(std::to_string(int(a->value.type())));
    }
    // Type and length of the stored record are printed, but not whether it is borrowed. An
    // embedded load and a file load differ in that one point and must still give equal dumps.
    if (CObjectTemplateRecord* record = object->templateRecord()) {
        out.append(" template(").append(str(record->templateType())).append(", ");
        out.append(std::to_string(record->recordLength())).append(")");
    }
    out.append("\n");
    for (CObject* child : object->children()) out.append(dump(child));
    return out;
}

// Gives each test a fresh root with the probe and common test types registered. Tests that make
// further roots destroy those themselves.
class DefinitionLoader : public ::testing::Test {
protected:
    // The types are registered before the root is made, so definitions loaded by a test can name
    // them in their tags.
    void SetUp() override {
        registerProbe();
        objtest::registerCommonTypes();
        g_calls.clear();
        root = objtest::makeRoot();
    }
    // Runs before the fixture's members are destroyed, so the root goes while the shared scope and
    // the temporary folder still exist.
    void TearDown() override {
        if (root) root->destroy();
    }
    // Writes the bytes in binary mode, so that none are translated. The stream closes when the
    // function returns, so the caller finds a complete file; a second call with the same name
    // replaces the earlier content.
    fs::path tempFile(const std::string& name, const Bytes& bytes) {
        // Made on first use: most tests load from memory only.
        if (!m_folder) m_folder.emplace("defload");
        EXPECT_FALSE(m_folder->path().empty());
        const fs::path path = m_folder->file(name);
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    // Compiles a file from the test data folder. A compile error makes the message non-empty and
    // fails the test, but the function still returns, as EXPECT does not leave it.
    Bytes compileFixture(const char* name) {
        Bytes bytes;
        EXPECT_EQ(deftest::takeMessage(CDefinitionCompiler::compileFile((kDataDir + name).c_str(), bytes)),
                  "");
        return bytes;
    }

    // Declared before the other members, so it is constructed first and destroyed last.
    SharedRootScope shared;
    CObject* root = nullptr;
    std::optional<kel::test::CTempFolder> m_folder;
};

TEST_F(DefinitionLoader, EmbeddedDefinitionBuildsTheTreeInPlace) {
    // Has to stay alive while the tree is used, because the template records found below point
    // into its bytes.
    EmbeddedDefinition def("test:shared-head", compileFixture("shared-head.xml"));
    // Comparing the lines with an empty list, instead of only checking for null, makes a failed
    // load print its whole error chain.
    ASSERT_EQ(takeLines(root->loadXMLData(def.name(), true)), std::vector<std::string>{});
    ASSERT_EQ(root->children().count(), 28);
    // The state is 4 once all initialisation steps have run; the step-order test shows 0 for a
    // target whose steps were left out.
    EXPECT_EQ(root->initState(), 4);
    CObject* first = root->findChild(CString("whatsnew"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(str(first->getAttrString("version")), "1.2.0");
    EXPECT_EQ(str(first->getAttrString("date")), "2024-03-01");
    EXPECT_EQ(first->children().count(), 9);
    // In a path the dots separate the levels, and "#" with a number picks one among siblings that
    // share a name.
    CObject* note = root->findObject(CString("whatsnew.p#5.content"));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(str(note->getAttrString("value")), "Oversampling \"Auto\" follows the sample rate.");
    EXPECT_NE(root->findChild(CString("whatsnew#21")), nullptr);
    // The empty "date" of "build" is not set.
    CObject* build = root->findChild(CString("build"));
    ASSERT_NE(build, nullptr);
    EXPECT_EQ(build->attributes().findCStr("date"), nullptr);

    // The template's record is borrowed from the resource, not copied.
    CObject* plugin = root->findChild(CString("plugin"));
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(root->findTemplate(CString("plugin")), plugin);
    CObjectTemplateRecord* record = plugin->templateRecord();
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->isBorrowed());
    // Both ends of the record must lie inside the bytes of the resource, which proves that the
    // loader points into them and holds no copy.
    EXPECT_GE(record->record(), def.bytes().data());
    EXPECT_LE(record->record() + record->recordLength(), def.bytes().data() + def.bytes().size());
    EXPECT_EQ(str(record->templateType()), "core:object");

    CObject* instance = nullptr;
    // The template is found by its name and its stored record is built as a new child, so
    // "channels" and "params" below come from that record and not from the holder.
    ASSERT_EQ(takeLines(root->createChild(instance, CString("plugin"), CString("inst"), true, nullptr)),
              std::vector<std::string>{});
    EXPECT_EQ(instance->getAttrInt("channels"), 2);
    EXPECT_NE(instance->findChild(CString("params")), nullptr);
}

TEST_F(DefinitionLoader, FileAndEmbeddedLoadsBuildTheSameTree) {
    const Bytes bytes = compileFixture("shared-head.xml");
    EmbeddedDefinition def("test:shared-head", bytes);
    // The file holds exactly the bytes registered above, so a difference between the trees can
    // only come from the way they were loaded.
    const fs::path file = tempFile("SharedData.bin", bytes);

    ASSERT_EQ(takeLines(root->loadXMLData(def.name(), true)), std::vector<std::string>{});
    // A second root is needed because loading both into one would mix their children. TearDown
    // only knows the fixture's root, so this one is destroyed at the end of the test.
    CObject* fromFile = objtest::makeRoot();
    ASSERT_EQ(takeLines(fromFile->loadXMLData(CString(file.c_str()), true)), std::vector<std::string>{});
    EXPECT_EQ(dump(fromFile), dump(root));

    // A file's template keeps its own copy: it still works once the file is gone.
    CObject* plugin = fromFile->findChild(CString("plugin"));
    ASSERT_NE(plugin, nullptr);
    EXPECT_FALSE(plugin->templateRecord()->isBorrowed());
    // Removed before the template is used, so that createChild has to work from the copy in
    // memory.
    fs::remove(file);
    CObject* instance = nullptr;
    ASSERT_EQ(takeLines(fromFile->createChild(instance, CString("plugin"), CString("inst"), true, nullptr)),
              std::vector<std::string>{});
    EXPECT_EQ(instance->getAttrInt("channels"), 2);
    fromFile->destroy();
}

TEST_F(DefinitionLoader, EditorDefinitionBuildsItsBridgeDoublerAndTemplates) {
    deftest::registerCoreTypes();
    // This root is made with an event registry of its own, unlike the fixture's root, and so is
    // also destroyed by the test.
    CObject* editor = objtest::makeRoot(poolNew<CEventRegistry>());
    EmbeddedDefinition def("test:editor", compileFixture("editor-small.xml"));
    ASSERT_EQ(takeLines(editor->loadXMLData(def.name(), false)), std::vector<std::string>{});
    auto* ui = dynamic_cast<CStdEventBridge*>(editor->findChild(CString("ui")));
    ASSERT_NE(ui, nullptr);
    // Every object below "ui" is served by its bridge.
    CObjectEventBridge* bridge = nullptr;
    // The call gives two results: it returns the object that provides the bridge, here "ui", and
    // puts the bridge itself into the out parameter. Both are checked.
    EXPECT_EQ(editor->findObject(CString("ui.window.caption"))->findEventBridge(nullptr, &bridge), ui);
    EXPECT_EQ(bridge, static_cast<CObjectEventBridge*>(ui->bridge()));
    EXPECT_EQ(editor->findObject(CString("ui.window.panel.scroller"))->getAttrInt("scroller-width"), 320);
    const CString& title = editor->findObject(CString("ui.window.caption"))->getAttrString("title");
    // The title has to be wide because the character at index 8, U+2014, lies above U+00FF.
    EXPECT_TRUE(title.isWide());
    EXPECT_EQ(title.charAt(8), U'\u2014');

    // Attributes given at creation are joined with those stored in the template: "height" comes
    // from the template, while the title given to the row arrives at its "label" child.
    CAttrMap creation;
    creation.findOrInsertCStr("title")->value.setText(CString("Gain"));
    CObject* row = nullptr;
    ASSERT_EQ(takeLines(ui->createChild(row, CString("row"), CString("gain-row"), true, &creation)),
              std::vector<std::string>{});
    EXPECT_EQ(row->getAttrInt("height"), 18);
    EXPECT_EQ(row->attributes().findCStr("is-disabled"), nullptr);
    EXPECT_EQ(str(row->findChild(CString("label"))->getAttrString("title")), "Gain");
    editor->destroy();
}

TEST_F(DefinitionLoader, FalseAndEmptyValuesAreNotSet) {
    // Set before the load to show that a "false" in the definition is skipped. It neither
    // overwrites nor clears a value that is already there.
    root->setAttr(CString("kept"), CString("earlier"), true);
    EmbeddedDefinition def("test:values", deftest::compileXml(R"(
        <r kept="false">
            <test:object name="a" f="false" e="" capital="False" zero="0" yes="true" blank=" "/>
        </r>)"));
    ASSERT_EQ(root->loadXMLData(def.name(), false), nullptr);
    EXPECT_EQ(str(root->getAttrString("kept")), "earlier");
    CObject* a = root->findChild(CString("a"));
    ASSERT_NE(a, nullptr);
    // Only the exact lowercase "false" and the empty text are dropped. "False" stays a text, "0"
    // becomes an integer that is set, and a single blank counts as content.
    struct Case {
        const char* name;
        bool present;
        CAttrValue::Type type;
        const char* text;
    } cases[] = {
        {"f", false, CAttrValue::kUnset, ""},          {"e", false, CAttrValue::kUnset, ""},
        {"capital", true, CAttrValue::kText, "False"}, {"zero", true, CAttrValue::kInt, "0"},
        {"yes", true, CAttrValue::kBool, "true"},      {"blank", true, CAttrValue::kText, " "},
    };
    for (const Case& c : cases) {
        auto* node = a->attributes().findCStr(c.name);
        ASSERT_EQ(node != nullptr, c.present) << c.name;
        // For absent attributes the type and text in the table are placeholders and are not
        // compared.
        if (!node) continue;
        EXPECT_EQ(node->value.type(), c.type) << c.name;
        EXPECT_EQ(str(*node->value.readText()), c.text) << c.name;
    }
}

TEST_F(DefinitionLoader, TextsWidenOnlyAboveLatinOne) {
    // The source is UTF-8 written as byte escapes, so the test does not depend on the encoding of
    // this file. The three values cover Latin-1 up to U+00FF, a character above it, and one beyond
    // U+FFFF.
    EmbeddedDefinition def("test:texts",
                           deftest::compileXml("<r latin=\"caf\xC3\xA9 \xC3\xBF\" euro=\"5 \xE2\x82\xAC\" "
                                               "note=\"\xF0\x9F\x8E\xB5\"/>"));
    ASSERT_EQ(root->loadXMLData(def.name(), false), nullptr);
    const CString& latin = root->getAttrString("latin");
    EXPECT_FALSE(latin.isWide());
    // Counts characters, not source bytes: "caf", U+00E9, a blank and U+00FF are 6 characters,
    // made from 8 bytes.
    EXPECT_EQ(latin.length(), 6);
    EXPECT_EQ(latin.charAt(3), U'\u00E9');
    EXPECT_EQ(latin.charAt(5), U'\u00FF');
    const CString& euro = root->getAttrString("euro");
    EXPECT_TRUE(euro.isWide());
    EXPECT_EQ(euro.length(), 3);
    EXPECT_EQ(euro.charAt(2), U'\u20AC');
    const CString& note = root->getAttrString("note");
    EXPECT_TRUE(note.isWide());
    // A character beyond U+FFFF counts as one, where UTF-16 would need a pair of units.
    EXPECT_EQ(note.length(), 1);
    EXPECT_EQ(note.charAt(0), U'\U0001F3B5');
}

TEST_F(DefinitionLoader, StepsRunInOrderAndTheFlagOnlyConcernsTheTarget) {
    EmbeddedDefinition def("test:order", deftest::compileXml(R"(
        <r x="1">
            <test-defs:probe name="a" x="1">
                <test-defs:probe name="b"/>
            </test-defs:probe>
            <test-defs:probe name="c"/>
        </r>)"));
    // A node's own children are built between its createChilds and its initChilds, so "b" is
    // complete before "t.a initChilds", and "a" is complete before "c" starts.
    const std::vector<std::string> children = {
        "t.a init",         "t.a createChilds", "t.a attr x", "t.a.b init",       "t.a.b createChilds",
        "t.a.b initChilds", "t.a initChilds",   "t.c init",   "t.c createChilds", "t.c initChilds"};
    for (bool runInit : {true, false}) {
        // The target is a probe made by type name (and so with the probe's handlers), not yet
        // initialised, as an editor root is when its definition is loaded.
        CObject* target = nullptr;
        ASSERT_EQ(root->addChild(target, CString("test-defs:probe"), CString("t"), false), nullptr);
        // Cleared after the target is made, so that only steps caused by the load are compared.
        g_calls.clear();
        ASSERT_EQ(target->loadXMLData(def.name(), runInit), nullptr);
        std::vector<std::string> expected;
        if (runInit) expected = {"t init", "t createChilds", "t attr x"};
        expected.insert(expected.end(), children.begin(), children.end());
        if (runInit) expected.push_back("t initChilds");
        // Without the flag the target's queued "x" handler waits for a createChilds of its own.
        EXPECT_EQ(g_calls, expected) << "runInit " << runInit;
        EXPECT_EQ(target->initState(), runInit ? 4 : 0);
        EXPECT_EQ(target->findChild(CString("a"))->initState(), 4);
        // Frees the name "t" under the root for the second round.
        target->destroy();
    }
}

TEST_F(DefinitionLoader, TemplateHolderRunsCreateChildsAndInitChildsButNotInit) {
    Bytes bytes = deftest::compileXml(
        "<r><template name=\"t\"><test:object k=\"1\"/></template><test-defs:probe name=\"p\"/></r>");
    // The compiler writes template holders with the tag "template"; give this one the probe type
    // (the loader accepts a template node under any tag) to watch its steps.
    std::vector<std::string> texts;
    deftest::Node tree;
    deftest::Decoder decoder(bytes);
    ASSERT_TRUE(decoder.decode(texts, tree)) << decoder.reason();
    // The decoder lists the texts in table order, so a position in the vector is also the text
    // index that the records use. A missing text gives texts.size(), which the check below
    // catches.
    const size_t probeIndex =
        size_t(std::find(texts.begin(), texts.end(), "test-defs:probe") - texts.begin());
    ASSERT_LT(probeIndex, texts.size());
    // The first child follows the 8-byte header, the text block and the root's record, which takes
    // 9 bytes as it has no attributes: tag 2, name 2, kind 1, attribute count 2, child count 2.
    // Reading two bytes of the block size is enough for a block below 65536 bytes.
    const size_t firstChild = 8 + (uint32_t(bytes[4]) | uint32_t(bytes[5]) << 8) + 9;
    // Checks that the computed position really is the holder's tag before it is overwritten.
    ASSERT_EQ(texts[bytes[firstChild]], "template");
    // Text indexes are two bytes, low byte first.
    bytes[firstChild] = uint8_t(probeIndex);
    bytes[firstChild + 1] = uint8_t(probeIndex >> 8);

    EmbeddedDefinition def("test:holder", bytes);
    ASSERT_EQ(takeLines(root->loadXMLData(def.name(), true)), std::vector<std::string>{});
    // The holder "t" shows no init, and its stored object adds no child steps, while the ordinary
    // probe "p" beside it runs all three steps.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"t createChilds", "t initChilds", "p init", "p createChilds",
                                                 "p initChilds"}));
    CObject* holder = root->findChild(CString("t"));
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->initState(), 4);
    EXPECT_EQ(root->findTemplate(CString("t")), holder);
}

TEST_F(DefinitionLoader, ErrorLocationsChainThroughEveryLevel) {
    // Loading into a child instead of the root gives the target a name, so the chain shows how
    // full names grow from "a" to "a.p.f".
    CObject* a = objtest::build(root, objtest::obj("test:object", "a"));
    ASSERT_NE(a, nullptr);
    EmbeddedDefinition def("test:failing", deftest::compileXml(R"(
        <r>
            <test-defs:probe name="o"/>
            <test-defs:probe name="p">
                <test-defs:probe name="q"/>
                <test-defs:probe name="f" fail-init="1"/>
                <test-defs:probe name="never"/>
            </test-defs:probe>
        </r>)"));
    // The chain reads from the inside out: the message, the place that raised it, then one line
    // for each level the error passes on its way up, with the object of that level. The probe
    // "never" comes after the failing one and is not reached.
    EXPECT_EQ(takeLines(a->loadXMLData(def.name(), true)),
              (std::vector<std::string>{"Probe failed.", "Tests/Probe( 1 ) // a.p.f",
                                        "Core/CObject( 955 ) // a.p.f", "Core/CObject( 987 ) // a.p",
                                        "Core/CObject( 987 ) // a", "Core/CObject( 75 ) // a"}));
    // At every level the child whose body failed is destroyed (f in p, then p in a); what was
    // built before it stays.
    EXPECT_NE(root->findObject(CString("a.o")), nullptr);
    EXPECT_EQ(root->findObject(CString("a.p")), nullptr);
    // Only "o" is left, as it was complete before "p" failed.
    EXPECT_EQ(a->children().count(), 1);

    // A failing attribute handler runs (queued) in createChilds.
    EmbeddedDefinition bad("test:bad-attr",
                           deftest::compileXml("<r><test-defs:probe name=\"b\" bad=\"1\"/></r>"));
    // The last two lines carry no object because they belong to the root, whose full name is
    // empty.
    EXPECT_EQ(
        takeLines(root->loadXMLData(bad.name(), false)),
        (std::vector<std::string>{"Bad attribute.", "Tests/Probe( 2 ) // b", "Core/CObject( 1041 ) // b",
                                  "Core/CObject( 116 ) // b", "Core/CObject( 956 ) // b",
                                  "Core/CObject( 987 )", "Core/CObject( 75 )"}));

    // A resource that cannot be opened: the reader's lines, then the loader's with the object.
    const auto lines = takeLines(a->loadXMLData(CString("/nonexistent/halmira/def.bin"), true));
    // Only the last two lines are compared in full; at least one line from the reader has to come
    // before them.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 2], "Core/CResourceReader( 29 )");
    EXPECT_EQ(lines.back(), "Core/CObject( 46 ) // a");
}

TEST_F(DefinitionLoader, EveryLoadIsLoggedWithItsTime) {
    CObject* a = objtest::build(root, objtest::obj("test:object", "a"));
    EmbeddedDefinition def("test:logged", deftest::compileXml("<r/>"));
    LogCapture log;
    ASSERT_EQ(root->loadXMLData(def.name(), false), nullptr);
    ASSERT_EQ(a->loadXMLData(def.name(), false), nullptr);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    double spent = -1, since = -1;
    char tail[64] = {};
    // The result must be 2: both times are read, and the trailing %63s finds nothing because a
    // load into the root adds no object name. The line for "a" ends in " // a" instead.
    ASSERT_EQ(std::sscanf(lines[0].c_str(), "loadXMLData \"test:logged\" init time: %lf s @ %lf s%63s",
                          &spent, &since, tail),
              2)
        << lines[0];
    EXPECT_GE(spent, 0.0);
    EXPECT_GE(since, spent);
    EXPECT_EQ(lines[1].substr(lines[1].size() - 5), " // a") << lines[1];
}

// --- Damaged definitions -----------------------------------------------------------------------

// <r><a name="n" k="v"/></r>: texts "", "a", "n", "k", "v" (offsets 20..28, block size 29);
// node data from byte 37: the root record (9 bytes), then the child at 46: tag 46, name 48,
// kind 50, attribute count 51, "k" 53, "v" 55, child count 57; 59 bytes in all.
const char* const kSmall = "<r><a name=\"n\" k=\"v\"/></r>";
// <r><template name="t"><a/></template></r>: texts "", "template", "t", "a" (block size 30);
// nodes from 38; the template child at 47: kind 51, type 52, length 54, record 58..66.
const char* const kTemplate = "<r><template name=\"t\"><a/></template></r>";

// One way to spoil a definition: the XML to compile, the change made to its bytes, and the offset
// and reason that the error must name. Offsets count from the start of the whole data, header
// included.
struct DamageCase {
    const char* what;
    const char* source;
    std::function<void(Bytes&)> damage;
    int64_t offset;
    const char* reason;
};

// Writes the value low byte first, as the format stores it. The conversion to unsigned keeps the
// shifts well defined for negative values: -1 becomes four bytes of 0xFF.
void put32(Bytes& b, size_t at, int32_t v) {
    for (int k = 0; k < 4; ++k) b[at + size_t(k)] = uint8_t(uint32_t(v) >> (8 * k));
}

TEST_F(DefinitionLoader, DamagedDefinitionsAreRefusedWithTheOffset) {
    // Several cases sit right on a limit. In "offset past block" the offset 29 equals the block
    // size, so it is the first invalid one. "bad tag index" sets the high byte, making index 257,
    // and the error names the start of the index at 46. In "template cut short" the record may
    // only reach byte 66, but its child count takes bytes 65 and 66.
    const DamageCase cases[] = {
        {"cut header", kSmall, [](Bytes& b) { b.resize(6); }, 0, "it is shorter than its header"},
        {"negative count", kSmall, [](Bytes& b) { put32(b, 0, -1); }, 0, "the text count is negative"},
        {"negative block", kSmall, [](Bytes& b) { put32(b, 4, -1); }, 4, "the text block size is negative"},
        {"block past end", kSmall, [](Bytes& b) { put32(b, 4, 1000); }, 4,
         "the text block runs past the end of the data"},
        {"too many texts", kSmall, [](Bytes& b) { put32(b, 0, 10); }, 0,
         "the text offsets run past the text block"},
        {"offset past block", kSmall, [](Bytes& b) { put32(b, 16, 29); }, 16,
         "a text offset lies outside the text block"},
        {"offset into offsets", kSmall, [](Bytes& b) { put32(b, 8, 4); }, 8,
         "a text offset lies outside the text block"},
        {"unended text", kSmall, [](Bytes& b) { b[36] = 'x'; }, 35,
         "a text is not ended within the text block"},
        {"bad value index", kSmall, [](Bytes& b) { b[55] = 99; }, 55,
         "a text index lies outside the text table"},
        {"bad tag index", kSmall, [](Bytes& b) { b[47] = 1; }, 46,
         "a text index lies outside the text table"},
        {"phantom grandchild", kSmall, [](Bytes& b) { b[57] = 1; }, 59,
         "a record runs past the end of its data"},
        {"phantom child", kSmall, [](Bytes& b) { b[44] = 2; }, 59, "a record runs past the end of its data"},
        {"cut record", kSmall, [](Bytes& b) { b.resize(58); }, 57, "a record runs past the end of its data"},
        {"trailing byte", kSmall, [](Bytes& b) { b.push_back(0); }, 59, "data follows the root record"},
        {"template too long", kTemplate, [](Bytes& b) { put32(b, 54, 100); }, 54,
         "a template record runs past the end of its data"},
        {"negative template", kTemplate, [](Bytes& b) { put32(b, 54, -1); }, 54,
         "a template record runs past the end of its data"},
        {"template padding", kTemplate,
         [](Bytes& b) {
             // The stored record still ends at 67, but its length now claims one byte more. The
             // added byte keeps that claim within the data, so the check for a too long record is
             // the one that answers.
             put32(b, 54, 10);
             b.push_back(0);
         },
         67, "a template record is longer than its content"},
        {"template cut short", kTemplate, [](Bytes& b) { put32(b, 54, 8); }, 65,
         "a record runs past the end of its data"},
    };
    for (const DamageCase& c : cases) {
        Bytes bytes = deftest::compileXml(c.source);
        c.damage(bytes);
        const std::string expected =
            "Definition '%s' is damaged at byte " + std::to_string(c.offset) + ": " + c.reason + ".";
        // The message names the source of the definition, which is the resource name for the
        // embedded load and the path for the file load.
        auto message = [&](const std::string& name) {
            std::string m = expected;
            return m.replace(m.find("%s"), 2, name);
        };
        {
            EmbeddedDefinition def("test:damaged", bytes);
            const auto lines = takeLines(root->loadXMLData(def.name(), true));
            ASSERT_EQ(lines.size(), 2u) << c.what;
            EXPECT_EQ(lines[0], message("test:damaged")) << c.what;
            EXPECT_EQ(lines[1], "Core/CObject( 70 )") << c.what;
            // The root is used again by all cases, so a child left behind by one would also fail
            // the cases after it.
            EXPECT_EQ(root->children().count(), 0)
                << c.what << ": nothing is built from a damaged definition";
        }
        // Of the cases above, only "cut header", with 6 bytes, is left out here.
        if (bytes.size() >= 8) {
            // The same check guards a definition read from a file.
            const fs::path file = tempFile("damaged.bin", bytes);
            const auto lines = takeLines(root->loadXMLData(CString(file.c_str()), true));
            ASSERT_FALSE(lines.empty()) << c.what;
            EXPECT_EQ(lines[0], message(file.string())) << c.what;
            EXPECT_EQ(root->children().count(), 0) << c.what;
        }
    }
}

TEST_F(DefinitionLoader, NestingBeyondTheWalkIsRefused) {
    // Texts "" and "a"; every record holds one child, 600 levels deep.
    Bytes bytes = {2, 0, 0, 0, 8 + 1 + 2, 0, 0, 0, 8, 0, 0, 0, 9, 0, 0, 0, 0, 'a', 0};
    const size_t base = bytes.size();
    // Adds a body of kind 0 without attributes and with one child, or none for the innermost. With
    // the 4 bytes of tag and name before it, each level takes 9 bytes.
    auto record = [&](bool last) {
        const Bytes body = {0, 0, 0, uint8_t(last ? 0 : 1), 0};
        bytes.insert(bytes.end(), body.begin(), body.end());
    };
    bytes.insert(bytes.end(), {0, 0, 0, 0});
    record(false);
    for (int depth = 2; depth <= 600; ++depth) {
        bytes.insert(bytes.end(), {1, 0, 1, 0});
        record(depth == 600);
    }
    EmbeddedDefinition def("test:deep", bytes);
    const auto lines = takeLines(root->loadXMLData(def.name(), true));
    ASSERT_EQ(lines.size(), 2u);
    // The body of depth d starts 4 + 9 * (d - 1) bytes into the node data; 511 is refused.
    EXPECT_EQ(lines[0], "Definition 'test:deep' is damaged at byte " + std::to_string(base + 4 + 9 * 510) +
                            ": records are nested too deeply.");
    EXPECT_EQ(root->children().count(), 0);
}

} // namespace

} // namespace definitionloadertest
