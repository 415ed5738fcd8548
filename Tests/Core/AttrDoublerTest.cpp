// The attribute doubler, built from definitions: the first copy at construction, copies on every
// store of its linked value in the order of its targets, type inference at the target, its
// errors, and targets destroyed while the doubler lives.
#include "Core/Objects/CAttrDoubler.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectTypeRegistry.h"

#include "Core/DefinitionTestSupport.h"
#include "Core/ObjectTestTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace attrdoublertest {

using namespace kel;
using deftest::EmbeddedDefinition;
using objtest::SharedRootScope;
using objtest::str;
using objtest::takeLines;

namespace {

// Filled by the target handler with one entry per store, written as short name, text and type
// code, such as "a=100/2". It is a global because a handler is a lambda without captures, so it
// cannot reach the fixture. SetUp empties it, and tests empty it again to look at later stores
// alone.
std::vector<std::string> g_copies;

// Logs every store of "scroller-width"; the text "666" makes the handler fail.
class CDoublerTarget : public CObject {
public:
    // The base class registers first, so a target keeps the common object handlers and adds its
    // own for the one attribute.
    static void registerTypeEvents(CObjectTypeRecord& record) {
        CObject::registerTypeEvents(record);
        record.setAttrHandler("scroller-width", [](CObject* o, CAttrValue& v) -> CError* {
            const CString* t = v.readText();
            const std::string value = t ? str(*t) : "?";
            // The entry is pushed before the refusal below, so a store that fails is logged as
            // well. The refusal test counts on this to show which target was reached last.
            g_copies.push_back(str(o->getShortName()) + "=" + value + "/" + std::to_string(int(v.type())));
            if (value == "666")
                return chainError(nullptr, KEL_LOC("Tests/DoublerTarget", 1), o->getFullName(),
                                  CString("@kelstr_CDoublerTarget_attr_Refused Refused."));
            return nullptr;
        });
    }
};

void registerTypes() {
    // The static initializer runs the lambda once per process, however many tests call this
    // function. The two common registrations below are called for each test.
    static const bool done = [] {
        static const CObjectCreatorEntry table[] = {
            {"test-dbl:target", createObjectOf<CDoublerTarget>, CDoublerTarget::registerTypeEvents},
            {"", nullptr, nullptr},
        };
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
        return true;
    }();
    (void)done;
    objtest::registerCommonTypes();
    deftest::registerCoreTypes();
}

// Each test gets a fresh root and loads one small definition into it. The shared scope is a
// member, so it exists before SetUp makes the root and outlives the root's destruction in
// TearDown.
class AttrDoubler : public ::testing::Test {
protected:
    void SetUp() override {
        registerTypes();
        g_copies.clear();
        root = objtest::makeRoot();
    }
    void TearDown() override { root->destroy(); }

    // Loads a definition whose "panel" holds targets "a" and "b" and a doubler "d" with the given
    // attributes (written as XML attributes).
    std::vector<std::string> load(const std::string& doubler, const std::string& after = "") {
        // The tree is "top" next to "panel", with "a", "b" and "d" inside the panel in that order.
        // Seen from the doubler, "^" is the panel and "^^" the root, so "^.a" is a sibling and
        // "^^.top" lies one level higher. The text in "after" is built later than the doubler.
        const std::string xml = "<r><test-dbl:target name=\"top\"/><test:object name=\"panel\" width=\"100\">"
                                "<test-dbl:target name=\"a\"/><test-dbl:target name=\"b\"/>"
                                "<core:attr-doubler name=\"d\" " +
                                doubler + "/>" + after + "</test:object></r>";
        EmbeddedDefinition def("test:doubler", deftest::compileXml(xml));
        // An empty list means that the load succeeded; otherwise it holds the message followed by
        // the locations the error passed through.
        return takeLines(root->loadXMLData(def.name(), false));
    }
    CObject* at(const char* path) { return root->findObject(CString(path)); }

    SharedRootScope shared;
    CObject* root = nullptr;
};

TEST_F(AttrDoubler, CopiesAtConstructionAndOnEveryStoreInTargetOrder) {
    // The value is a link to the panel's width, so storing the width is what drives the doubler.
    // The targets are listed as b, top, a, which is neither tree order nor name order, so the
    // expected log can only come from the order of the list.
    ASSERT_EQ(load("value=\"{*/^ width}\" target=\"^.b ^^.top ^.a\" attr=\"scroller-width\""),
              std::vector<std::string>{});
    // These copies come from the load alone: the width of 100 is already on the panel when the
    // doubler is built. The code 2 stands for an integer.
    EXPECT_EQ(g_copies, (std::vector<std::string>{"b=100/2", "top=100/2", "a=100/2"}));
    g_copies.clear();
    // Two stores with three targets give six log entries. A doubler that skipped equal values
    // would leave only the first three.
    ASSERT_EQ(at("panel")->setAttr(CString("width"), CString("120"), true), nullptr);
    ASSERT_EQ(at("panel")->setAttr(CString("width"), CString("120"), true),
              nullptr); // unchanged: copied again
    EXPECT_EQ(g_copies, (std::vector<std::string>{"b=120/2", "top=120/2", "a=120/2", "b=120/2", "top=120/2",
                                                  "a=120/2"}));
    EXPECT_EQ(at("panel.a")->getAttrInt("scroller-width"), 120);
}

TEST_F(AttrDoubler, TheCopyTakesTheTargetsTypeRules) {
    ASSERT_EQ(load("value=\"{*/^ width}\" target=\"^.a\" attr=\"scroller-width\""),
              std::vector<std::string>{});
    struct Case {
        const char* value;
        // The code after the slash is 0 for a boolean, 2 for an integer and 3 for text. "12.5"
        // arrives as text because a text is never inferred to be a double.
        const char* copied; // text and type code at the target
    } cases[] = {{"true", "a=true/0"}, {"12", "a=12/2"}, {"12.5", "a=12.5/3"}, {"wide", "a=wide/3"}};
    for (const Case& c : cases) {
        // Drops the copies made at construction or by the previous case, so that exactly one entry
        // is expected per store.
        g_copies.clear();
        ASSERT_EQ(at("panel")->setAttr(CString("width"), CString(c.value), true), nullptr);
        EXPECT_EQ(g_copies, std::vector<std::string>{c.copied}) << c.value;
    }
}

TEST_F(AttrDoubler, InitErrorsStopItsConstruction) {
    struct Case {
        const char* attributes;
        // The expected chain, innermost first: the message, the doubler's own location, then one
        // location for each level up to the root. The root has an empty path, so its lines carry
        // no "//" part.
        std::vector<std::string> lines;
    } cases[] = {
        {"value=\"1\" attr=\"scroller-width\"",
         {"No target objects specified.", "Core/CAttrDoubler( 21 ) // panel.d",
          "Core/CObject( 955 ) // panel.d", "Core/CObject( 987 ) // panel", "Core/CObject( 987 )",
          "Core/CObject( 75 )"}},
        {"value=\"1\" target=\"   \" attr=\"scroller-width\"",
         {"No target objects specified.", "Core/CAttrDoubler( 21 ) // panel.d",
          "Core/CObject( 955 ) // panel.d", "Core/CObject( 987 ) // panel", "Core/CObject( 987 )",
          "Core/CObject( 75 )"}},
        // Targets must be built before the doubler: a later sibling is not found.
        {"value=\"1\" target=\"^.a ^.later\" attr=\"scroller-width\"",
         {"Target object '^.later' not found.", "Core/CAttrDoubler( 33 ) // panel.d",
          "Core/CObject( 955 ) // panel.d", "Core/CObject( 987 ) // panel", "Core/CObject( 987 )",
          "Core/CObject( 75 )"}},
    };
    for (const Case& c : cases) {
        // Each case starts from a new root, so objects left by a load that stopped halfway cannot
        // meet those of the next case.
        root->destroy();
        root = objtest::makeRoot();
        EXPECT_EQ(load(c.attributes, "<test-dbl:target name=\"later\"/>"), c.lines) << c.attributes;
        // In the last case "^.a" does exist, yet it gets no copy. All targets have to resolve
        // before the first one is written.
        EXPECT_TRUE(g_copies.empty()) << c.attributes;
    }
}

TEST_F(AttrDoubler, WithoutAnAttributeNameNothingIsSet) {
    ASSERT_EQ(load("value=\"{*/^ width}\" target=\"^.a\""), std::vector<std::string>{});
    // The store must still succeed: a doubler without an attribute name accepts the change and
    // passes nothing on.
    ASSERT_EQ(at("panel")->setAttr(CString("width"), CString("5"), true), nullptr);
    EXPECT_TRUE(g_copies.empty());
    EXPECT_EQ(at("panel.a")->attributes().count(), 1); // "full-name" only
}

TEST_F(AttrDoubler, TargetErrorStopsTheCopyAndReachesTheStore) {
    ASSERT_EQ(load("value=\"{*/^ width}\" target=\"^.a ^.b\" attr=\"scroller-width\""),
              std::vector<std::string>{});
    g_copies.clear();
    const auto lines = takeLines(at("panel")->setAttr(CString("width"), CString("666"), true));
    // Guards the indexed reads below. The two doubler locations are searched for rather than
    // indexed, so the frames between them are free to change.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Refused.");
    EXPECT_EQ(lines[1], "Tests/DoublerTarget( 1 ) // panel.a");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Core/CAttrDoubler( 53 ) // panel.d"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Core/CAttrDoubler( 27 )"), lines.end());
    // The target a comes first in the list and refuses, after logging. An entry for b would mean
    // that the doubler went on past the error.
    EXPECT_EQ(g_copies, std::vector<std::string>{"a=666/2"}); // b is not set
}

TEST_F(AttrDoubler, DestroyedTargetIsDroppedNotWrittenThrough) {
    ASSERT_EQ(load("value=\"{*/^ width}\" target=\"^.a ^.b ^^.top\" attr=\"scroller-width\""),
              std::vector<std::string>{});
    // The pointer is kept for the whole test, since the doubler itself is never destroyed here,
    // only its targets.
    auto* doubler = static_cast<CAttrDoubler*>(at("panel.d"));
    ASSERT_NE(doubler, nullptr);
    EXPECT_EQ(doubler->targetCount(), 3);
    // Removes the middle one of three targets, so the next store must step over the gap and still
    // reach "top" after "a".
    at("panel.b")->destroy();
    g_copies.clear();
    ASSERT_EQ(at("panel")->setAttr(CString("width"), CString("7"), true), nullptr);
    EXPECT_EQ(g_copies, (std::vector<std::string>{"a=7/2", "top=7/2"}));
    EXPECT_EQ(doubler->targetCount(), 2);

    // A dropped target stays dropped: a new object under its name is not the resolved target.
    CObject* successor = nullptr;
    // The new object has the same type, name and place as the destroyed one, so a doubler that
    // looked its targets up by path on each store would write to it.
    ASSERT_EQ(at("panel")->addChild(successor, CString("test-dbl:target"), CString("b"), false), nullptr);
    g_copies.clear();
    ASSERT_EQ(at("panel")->setAttr(CString("width"), CString("8"), true), nullptr);
    EXPECT_EQ(g_copies, (std::vector<std::string>{"a=8/2", "top=8/2"}));

    at("panel.a")->destroy();
    at("top")->destroy();
    g_copies.clear();
    // With no target left the store still succeeds, and the doubler stays linked as an empty list.
    ASSERT_EQ(at("panel")->setAttr(CString("width"), CString("9"), true), nullptr);
    EXPECT_TRUE(g_copies.empty());
    EXPECT_EQ(doubler->targetCount(), 0);
}

} // namespace

} // namespace attrdoublertest
