/*
 * Checks how objects in a tree are found by path, how one object follows the attributes of another
 * as its scheme, and how children are created from templates. Each test gets a fresh main tree and
 * a second, shared tree; it picks a start object with at() and calls the path, scheme or template
 * functions from there, because the result depends on where the call starts. The shared root is
 * set through a static function of CObject, so a test that takes it away has to put it back before
 * it goes on. Type registration, in contrast, is done once and kept for all tests.
 */
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectTemplateRecord.h"
#include "Core/Objects/CObjectTypeRegistry.h"

#include "ObjectTestTree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace objectpathtest {

using namespace kel;
using namespace objtest;

namespace {

// Adds nothing to CObject; it exists so that a dynamic_cast can tell an object made through the
// registered type from a plain one.
class PathButton : public CObject {};

// Ties the type name "test-path:button" to the function that creates a PathButton, so a template
// naming that type yields this class.
const CObjectCreatorEntry kPathTypes[] = {
    {"test-path:button", createObjectOf<PathButton>, CObject::registerTypeEvents},
    {"", nullptr, nullptr},
};

class ObjectPath : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        registerCommonTypes();
        // GoogleTest may run the suite setup more than once in a process, for example when tests
        // are repeated. The flag keeps the table from being registered twice, and it is set only
        // after the registration has succeeded.
        static bool registered = false;
        if (!registered) {
            ASSERT_EQ(CObjectTypeRegistry::registerCreatorTable(kPathTypes), nullptr);
            registered = true;
        }
    }
    // Siblings with the same name are numbered from the second one on: the three knobs become
    // a.knob, a.knob#1 and a.knob#2, and the items under list likewise. The expected names in the
    // tests rely on this order.
    void SetUp() override {
        root = makeRoot();
        ASSERT_EQ(
            buildChildren(
                root,
                {obj("test:object", "a", {},
                     {obj("test:object", "b", {}, {obj("test:object", "c")}), obj("test:object", "knob"),
                      obj("test:object", "knob"), obj("test:object", "knob")}),
                 obj("test:object", "list", {},
                     {obj("test:object", "item"), obj("test:object", "item"), obj("test:object", "item")})}),
            nullptr);
        ASSERT_EQ(buildChildren(shared.root, {obj("test:object", "project")}), nullptr);
    }
    // Runs before the fixture's members are destructed, so the main tree goes while the shared one
    // is still there.
    void TearDown() override { root->destroy(); }

    CObject* at(const char* path) { return root->findObject(CString(path)); }
    // An object without a parent is reported as "<root>", whichever tree it belongs to, so callers
    // that care have to tell the shared root apart themselves.
    static std::string nameOf(const CObject* o) {
        return o ? (o->parent() ? str(o->getFullName()) : "<root>") : "<null>";
    }

    SharedRootScope shared;
    CObject* root = nullptr;
};

} // namespace

TEST_F(ObjectPath, FindObject) {
    CObject* ab = at("a.b");
    ASSERT_NE(ab, nullptr);
    struct Case {
        const char* path;
        const char* expected; // full name, "<root>", "<shared>" or "<null>"
    };
    // All paths start from a.b. A leading "." stays at the start object, and each "^" climbs one
    // level, so "^.knob#2" goes up to a and takes its third knob. A bare "#" picks the last of the
    // equal names, here #2. In "a.b.xx^b" the xx is dropped, "^" climbs from a.b to a, and b leads
    // down again to a.b. Climbing above the root, an unknown segment or an unusable number gives
    // null.
    const Case cases[] = {
        {".", "a.b"},
        {".c", "a.b.c"},
        {"^", "a"},
        {"^^", "<root>"},
        {"^^^", "<null>"},
        {"^.knob", "a.knob"},
        {"^knob", "a.knob"},
        {"^.knob#2", "a.knob#2"},
        {"a.b", "a.b"},
        {"/a.b", "a.b"},
        {"a.b.c", "a.b.c"},
        {"/", "<root>"},
        {"shared::", "<shared>"},
        {"shared::project", "project"},
        {"a.knob#2", "a.knob#2"},
        {"a.knob#", "a.knob#2"},
        {"list.item#", "list.item#2"},
        {"list.item", "list.item"},
        {"a..b", "a.b"},
        {"a.b.", "a.b"},
        {".knob", "<null>"},
        {"^.knob#x", "<null>"},
        {"^.knob#9", "<null>"},
        {"", "<null>"},
        {"nope", "<null>"},
        {"a.nope.c", "<null>"},
        {"a.b^", "<root>"},  // the segment b is dropped: the parent of a
        {"a.b.xx^b", "a.b"}, // characters before a "^" are dropped
        {"shared::project.none", "<null>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const CObject* found = ab->findObject(CString(c.path));
        std::string got = nameOf(found);
        // Compared by pointer, because nameOf would call the shared root "<root>" as well.
        if (found == shared.root) got = "<shared>";
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(ObjectPath, FindObjectFromARoot) {
    // There is nothing above a root, and a path that climbs past it stays lost: "^.a" does not
    // come back down to a.
    EXPECT_EQ(root->findObject(CString("^")), nullptr);
    EXPECT_EQ(root->findObject(CString("^.a")), nullptr);
    EXPECT_EQ(root->findObject(CString(".a")), at("a"));
    EXPECT_EQ(root->findObject(CString(".")), root);
    // Every full name finds its object from anywhere in the tree.
    CObject* item = at("list.item#1");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(at("a.b.c")->findObject(item->getFullName()), item);
    // The shorthand "#" is turned into the real number in the returned name, so the result still
    // names the same object if more items are added later.
    EXPECT_EQ(str(at("a.b.c")->findObjectFullName(CString("list.item#"))), "list.item#2");
    EXPECT_EQ(str(at("a.b.c")->findObjectFullName(CString("list.none"))), "");
}

TEST_F(ObjectPath, FindObjectWithoutSharedTree) {
    CObject::setSharedRoot(nullptr);
    // The checks up to the restore are EXPECT, not ASSERT: a failing one does not leave the test
    // early, so the shared root is put back in any case.
    EXPECT_EQ(at("a")->findObject(CString("shared::project")), nullptr);
    EXPECT_EQ(str(at("a")->resolveFullName(CString("shared::project"))), "");
    CObject::setSharedRoot(shared.root);
}

// Unlike findObject, this gives a name even when the object does not exist: from a.b, ".x.y"
// becomes "a.b.x.y", and "shared::nothing.x" loses only its prefix. A bare "#" has to be looked up
// and becomes #2, while an explicit #7 is kept although there are only three items.
TEST_F(ObjectPath, ResolveFullName) {
    CObject* ab = at("a.b");
    struct Case {
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        {".c", "a.b.c"},
        {".x", "a.b.x"},
        {".x.y", "a.b.x.y"},
        {"^", "a"},
        {"^.z", "a.z"},
        {"^^", ""},
        {"q.r", "q.r"},
        {"a.b.c", "a.b.c"},
        {"/a.b", "a.b"},
        {"a.q", "a.q"},
        {"shared::project", "project"},
        {"shared::nothing.x", "nothing.x"},
        {"shared::", ""},
        {".", "a.b"},
        {"", ""},
        {".c.", ""},
        {"a.b.", ""},
        {"a.b..", "a.b"},
        {"list.item#", "list.item#2"},
        {"list.item#7", "list.item#7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(str(ab->resolveFullName(CString(c.path))), c.expected);
    }
    // From a root a first segment that fails gives the path itself.
    EXPECT_EQ(str(root->resolveFullName(CString("zz.y"))), "zz.y");
    EXPECT_EQ(str(root->resolveFullName(CString("^"))), "");
    // While findObject with a trailing dot still finds the child.
    EXPECT_EQ(ab->findObject(CString(".c.")), at("a.b.c"));
}

// ---- Schemes ------------------------------------------------------------------------------------

TEST_F(ObjectPath, SchemeWithListedAttributesFollowsOnlyThose) {
    CObject* a = at("a");
    CObject* skin = build(a, obj("test:object", "skin", {{"color", "red"}, {"size", "4"}}));
    CObject* target = at("a.b.c");
    // The first word names the scheme and the others list the attributes to follow. "color=tint"
    // stores the scheme's color under the name tint, so no color appears on the target; "size"
    // keeps its name. The plain name skin is found from a.b.c although skin is a child of its
    // ancestor a.
    ASSERT_EQ(target->processSchemeAttribute(CString("skin color=tint size"), true), nullptr);
    EXPECT_EQ(str(target->getAttrString("tint")), "red");
    EXPECT_EQ(target->getAttrInt("size"), 4);
    EXPECT_EQ(target->attributes().findCStr("color"), nullptr);
    // The link stays live after the first copy: setting color on the scheme has reached tint by
    // the time setAttr returns, whereas other was not listed and does not arrive.
    ASSERT_EQ(skin->setAttr(CString("color"), CString("blue"), true), nullptr);
    ASSERT_EQ(skin->setAttr(CString("other"), CString("x"), true), nullptr);
    EXPECT_EQ(str(target->getAttrString("tint")), "blue");
    EXPECT_EQ(target->attributes().findCStr("other"), nullptr);
}

TEST_F(ObjectPath, SchemeWithOneWordFollowsEverything) {
    CObject* skin = build(shared.root, obj("test:object", "skin", {{"color", "red"}, {"scheme", "base"}}));
    CObject* target = at("a.b");
    // With no list after the scheme name, all its attributes are followed, including border, which
    // does not exist yet at this point and is only added later.
    ASSERT_EQ(target->processSchemeAttribute(CString("/shared::skin"), true), nullptr);
    EXPECT_EQ(str(target->getAttrString("color")), "red");
    EXPECT_EQ(str(target->getAttrString("scheme")), "base"); // copied with one word
    EXPECT_EQ(str(target->getFullName()), "a.b");            // never the scheme's name
    ASSERT_EQ(skin->setAttr(CString("border"), CString("2"), true), nullptr);
    EXPECT_EQ(target->getAttrInt("border"), 2);
    // Destroying the follower dissolves the link.
    target->destroy();
    ASSERT_EQ(skin->setAttr(CString("border"), CString("3"), true), nullptr);
}

TEST_F(ObjectPath, SchemeAttributeNamedSchemeIsNeverCopiedFromAList) {
    build(at("a"), obj("test:object", "skin", {{"color", "red"}, {"scheme", "base"}}));
    CObject* target = at("a.b");
    // Here scheme is listed by name and is still left out, while color from the same list is
    // copied. With a single word, by contrast, the scheme attribute does come along.
    ASSERT_EQ(target->processSchemeAttribute(CString("skin scheme color"), true), nullptr);
    EXPECT_EQ(target->attributes().findCStr("scheme"), nullptr);
    EXPECT_EQ(str(target->getAttrString("color")), "red");
}

TEST_F(ObjectPath, SchemeFailures) {
    CObject* b = at("a.b");
    // The path leads from b back to b itself, so following it would make the object its own
    // scheme. The location line ends with the name of the object that asked, a.b.
    const auto circular = takeLines(b->processSchemeAttribute(CString("/a.b"), true));
    EXPECT_EQ(circular,
              (std::vector<std::string>{"Circular scheme '/a.b' reference.", "Core/CObject( 1526 ) // a.b"}));
    // A scheme that names nothing, or no word at all, changes nothing.
    EXPECT_EQ(b->processSchemeAttribute(CString("nothing color"), true), nullptr);
    EXPECT_EQ(b->processSchemeAttribute(CString("   "), true), nullptr);
    EXPECT_EQ(b->attributes().findCStr("color"), nullptr);

    // A read-only scheme: built while no shared tree existed.
    CObject::setSharedRoot(nullptr);
    CObject* frozen = build(root, obj("test:object", "frozen", {{"color", "grey"}}));
    // Put back before the next ASSERT, so a failure there cannot end the test with the shared root
    // still missing.
    CObject::setSharedRoot(shared.root);
    ASSERT_TRUE(frozen->isReadOnly());
    const auto readOnly = takeLines(b->processSchemeAttribute(CString("frozen"), true));
    EXPECT_EQ(readOnly, (std::vector<std::string>{"Attaching to read-only scheme 'frozen' is an error.",
                                                  "Core/CObject( 1520 ) // a.b"}));
    // The refusal comes before any copying: the color "grey" of the frozen scheme must not have
    // reached b.
    EXPECT_EQ(b->attributes().findCStr("color"), nullptr);
}

// ---- Templates ---------------------------------------------------------------------------------

TEST_F(ObjectPath, NearestTemplateWinsAndSharedServesLast) {
    ASSERT_EQ(
        buildChildren(shared.root, {tmpl("ui:button", obj("test-path:button", "", {{"origin", "shared"}}))}),
        nullptr);
    CObject* window = at("a");
    ASSERT_EQ(buildChildren(window, {tmpl("ui:button", obj("test-path:button", "", {{"origin", "window"}}))}),
              nullptr);
    CObject* inWindow = nullptr;
    ASSERT_EQ(at("a.b")->createChild(inWindow, CString("ui:button"), CString("btn"), true, nullptr), nullptr);
    EXPECT_EQ(str(inWindow->getAttrString("origin")), "window");
    CObject* elsewhere = nullptr;
    ASSERT_EQ(at("list")->createChild(elsewhere, CString("ui:button"), CString("btn"), true, nullptr),
              nullptr);
    EXPECT_EQ(str(elsewhere->getAttrString("origin")), "shared");
    // A registered template type gives its class, and the tag becomes the type name.
    EXPECT_NE(dynamic_cast<PathButton*>(inWindow), nullptr);
    EXPECT_EQ(str(inWindow->tag()), "test-path:button");
    // The instance keeps a reference to the template it was made from, the very one that a lookup
    // from the window returns.
    EXPECT_EQ(inWindow->sourceTemplate(), window->findTemplate(CString("ui:button")));
}

TEST_F(ObjectPath, TemplateInASiblingSubtreeIsNotVisible) {
    ASSERT_EQ(buildChildren(at("a.b"), {tmpl("popup", obj("test:object", ""))}), nullptr);
    EXPECT_TRUE(at("a.b.c")->hasTemplate(CString("popup")));
    EXPECT_TRUE(at("a.b")->hasTemplate(CString("popup")));
    // The template is held by a.b, so a.b and everything below it can see it. Neither the sibling
    // knob nor the parent a has a.b on its way up, so both miss it.
    EXPECT_FALSE(at("a.knob")->hasTemplate(CString("popup")));
    EXPECT_FALSE(at("a")->hasTemplate(CString("popup")));
    // The holder is a plain object named after the template, without children.
    CObject* holder = at("a.b.popup");
    ASSERT_NE(holder, nullptr);
    EXPECT_NE(holder->templateRecord(), nullptr);
    EXPECT_EQ(str(holder->templateRecord()->templateType()), "test:object");
    EXPECT_EQ(holder->children().count(), 0);
    EXPECT_EQ(holder->initState(), 4);
    // Removing the holder removes the template.
    holder->destroy();
    EXPECT_FALSE(at("a.b.c")->hasTemplate(CString("popup")));
}

TEST_F(ObjectPath, InstanceGetsTemplateAttributesChildrenAndNestedTemplates) {
    ASSERT_EQ(buildChildren(
                  at("a"),
                  {tmpl("panel", obj("test:object", "", {{"width", "120"}, {"title", "{/^ name?untitled}"}},
                                     {obj("test:object", "label", {{"text", "hi"}}),
                                      tmpl("row", obj("test:object", "", {{"h", "5"}}))}))}),
              nullptr);
    CObject* panel = nullptr;
    ASSERT_EQ(at("a.b")->createChild(panel, CString("panel"), CString("p"), true, nullptr), nullptr);
    EXPECT_EQ(str(panel->getFullName()), "a.b.p");
    EXPECT_EQ(panel->getAttrInt("width"), 120);
    // The definition holds an expression in braces and the instance reads "untitled", so the value
    // was evaluated and not copied as text.
    EXPECT_EQ(str(panel->getAttrString("title")), "untitled");
    CObject* label = panel->findChild(CString("label"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(str(label->getAttrString("text")), "hi");
    EXPECT_EQ(label->initState(), 4);
    // The nested template became a holder of the instance.
    ASSERT_TRUE(label->hasTemplate(CString("row")));
    CObject* row = nullptr;
    ASSERT_EQ(label->createChild(row, CString("row"), CString("r"), true, nullptr), nullptr);
    EXPECT_EQ(row->getAttrInt("h"), 5);
    // Two instances are independent.
    CObject* second = nullptr;
    ASSERT_EQ(at("a.b")->createChild(second, CString("panel"), CString("p"), true, nullptr), nullptr);
    // Both children are asked for as "p" under the same parent, so the second one is numbered p#1.
    EXPECT_EQ(str(second->getFullName()), "a.b.p#1");
    ASSERT_NE(second->findChild(CString("label")), nullptr);
}

TEST_F(ObjectPath, UnregisteredTemplateTypeGivesPlainObjectAndLogs) {
    ASSERT_EQ(
        buildChildren(at("a"), {tmpl("widget", obj("no-such-type", "")), tmpl("box", obj("content", ""))}),
        nullptr);
    // Starts after the templates are built, so it records only what creating the instances logs.
    LogCapture log;
    CObject* w = nullptr;
    ASSERT_EQ(at("a.b")->createChild(w, CString("widget"), CString("w"), true, nullptr), nullptr);
    // typeid is used because it demands exactly CObject, where a dynamic_cast would also accept a
    // derived class. The tag is the template's name here, not the type name as with a registered
    // type.
    EXPECT_EQ(typeid(*w), typeid(CObject));
    EXPECT_EQ(str(w->tag()), "widget");
    CObject* box = nullptr;
    ASSERT_EQ(at("a.b")->createChild(box, CString("box"), CString("bx"), true, nullptr), nullptr);
    // One line is expected for two objects: the type "content" also gives an object, but without a
    // log entry.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"Creating CObject 'w' (tag 'no-such-type') // a.b"}));
}

TEST_F(ObjectPath, DamagedTemplateRecordIsAnError) {
    // A template holder whose record ends in the middle of its attributes.
    CObject* holder = build(at("a"), tmpl("broken", obj("test:object", "", {{"x", "1"}})));
    ASSERT_NE(holder, nullptr);
    CObjectTemplateRecord* record = holder->templateRecord();
    // The shortened record is copied into its own vector first, because copyRecord replaces the
    // very record that these bytes come from.
    std::vector<uint8_t> cut(record->record(), record->record() + record->recordLength() - 3);
    ASSERT_TRUE(record->copyRecord(cut.data(), int32_t(cut.size())));
    CObject* instance = nullptr;
    const auto lines =
        takeLines(at("a.b")->createChild(instance, CString("broken"), CString("i"), true, nullptr));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Definition record is damaged.");
    // The location already names a.b.i, so the child had its parent and name when reading the
    // record failed.
    EXPECT_EQ(lines[1], "Core/CObject( 900 ) // a.b.i");
}

} // namespace objectpathtest
