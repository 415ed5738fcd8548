/*
 * Checks object trees from creation to destruction: types registered by tag, sibling names and
 * paths, initialisation steps, read-only objects, order of release, and release through an event
 * bridge. Each test gets a fresh fixture with an installed shared root and a separate plain root,
 * hangs small test classes under the latter with add, then compares names, handler tables, error
 * lines or recorded events. The test types are registered once and stay in the process-wide
 * registry, so their tags must be unique. The event list is global too and is emptied before each
 * test.
 */
#include "Core/Objects/CEventRegistry.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectEventBridge.h"
#include "Core/Objects/CObjectTypeRegistry.h"

#include "ObjectTestTree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace objecttreetest {

using namespace kel;
using namespace objtest;

namespace {

// Global because a Recorder writes its last entry while it is being destroyed, when the object
// itself can no longer hold the result.
std::vector<std::string> g_events;

// Records its release and destruction, to check the order of destruction.
class Recorder : public CObject {
public:
    // The body of a derived destructor runs before ~CObject, so the attributes that hold the full
    // name can still be read here.
    ~Recorder() override { g_events.push_back("~" + str(getFullName())); }
    // Records before chaining, so the entry stands ahead of anything CObject::release may set off.
    CError* release() override {
        g_events.push_back("release " + str(getFullName()));
        return CObject::release();
    }
};

// A base class with an attribute handler and an event, and a derived class that overrides the
// event for its own type.
class TreeBase : public CObject {
public:
    // Virtual, but TreeDerived does not override it. The derived behaviour has to come from the
    // replaced table entry, which is what the tests want to see.
    virtual CError* onPing() {
        pinged = "base";
        return nullptr;
    }
    // Empty on purpose: the tests only look up and compare the table entry, they do not run it.
    CError* attrColor(CAttrValue&) { return nullptr; }
    // Starts with the CObject entries and adds its own. The lambdas capture nothing, so they can
    // be stored as plain function pointers. Their static_cast is unchecked: a handler from this
    // table may only be called with a TreeBase or a class derived from it.
    static void registerTypeEvents(CObjectTypeRecord& record) {
        CObject::registerTypeEvents(record);
        record.setAttrHandler("color", [](CObject* o, CAttrValue& v) {
            return handlerResult(static_cast<TreeBase*>(o)->attrColor(v), KEL_LOC("Tests/TreeBase", 10));
        });
        record.setEventHandler("ping", [](CObject* o) {
            return handlerResult(static_cast<TreeBase*>(o)->onPing(), KEL_LOC("Tests/TreeBase", 11));
        });
    }
    std::string pinged;
};

class TreeDerived : public TreeBase {
public:
    CError* onPingDerived() {
        pinged = "derived";
        return nullptr;
    }
    static void registerTypeEvents(CObjectTypeRecord& record) {
        // Must come first. The later "ping" entry replaces the one set here; in the opposite order
        // the base handler would overwrite the derived one.
        TreeBase::registerTypeEvents(record);
        record.setEventHandler("ping", [](CObject* o) {
            return handlerResult(static_cast<TreeDerived*>(o)->onPingDerived(),
                                 KEL_LOC("Tests/TreeDerived", 20));
        });
    }
};

// Refuses every child after attaching it.
class Refuser : public CObject {
public:
    // The null first argument starts a new error chain, so this location becomes the innermost
    // one. The text is expected back as "No.", without its leading marker.
    CError* onChildAdded(CObject*) override {
        return chainError(nullptr, KEL_LOC("Tests/Refuser", 5), CString::emptyString,
                          CString("@kelstr_T_t No."));
    }
};

// An event bridge that keeps copies of what is posted to it.
class FakeBridge : public CObjectEventBridge {
public:
    // Reports success without running any handler, which lets a test inspect the tree between the
    // posting and the handling of an event.
    CError* postEvent(CAttrMap& arguments) override {
        posted.push_back(CAttrMap(arguments));
        return nullptr;
    }
    std::vector<CAttrMap> posted;
};

class BridgeOwner : public CObject {
public:
    // Members are constructed before the constructor body runs, so the address handed over already
    // belongs to a finished bridge.
    BridgeOwner() { setOwnedEventBridge(&bridge); }
    FakeBridge bridge;
};

// The row with the empty tag ends the table. Classes that add no handlers of their own name
// CObject::registerTypeEvents directly.
const CObjectCreatorEntry kTreeTypes[] = {
    {"test-tree:base", createObjectOf<TreeBase>, TreeBase::registerTypeEvents},
    {"test-tree:bridge-owner", createObjectOf<BridgeOwner>, CObject::registerTypeEvents},
    {"test-tree:derived", createObjectOf<TreeDerived>, TreeDerived::registerTypeEvents},
    {"test-tree:recorder", createObjectOf<Recorder>, CObject::registerTypeEvents},
    {"test-tree:refuser", createObjectOf<Refuser>, CObject::registerTypeEvents},
    {"", nullptr, nullptr},
};

// Fixture with two roots. The installed shared root keeps objects from turning read-only, while
// root, made without an event registry, is the tree the tests change. GoogleTest calls TearDown
// before it destroys the fixture's members, so root goes first and the shared root is still
// installed meanwhile.
class ObjectTree : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        registerCommonTypes();
        // GoogleTest can run the suite setup again in one process when tests are repeated. A
        // second registration of the same tags would fail as a duplicate, hence the flag.
        static bool registered = false;
        if (!registered) {
            ASSERT_EQ(CObjectTypeRegistry::registerCreatorTable(kTreeTypes), nullptr);
            registered = true;
        }
    }
    void SetUp() override {
        g_events.clear();
        root = makeRoot();
    }
    void TearDown() override { root->destroy(); }

    // Creates a child without running any initialisation step. An ASSERT cannot be used in a
    // function that returns a value, so a failure is only recorded and the child pointer is
    // returned as addChild left it. The error lines are read before the error is destroyed.
    CObject* add(CObject* parent, const char* tag, const char* name) {
        CObject* child = nullptr;
        CError* error = parent->addChild(child, CString(tag), CString(name), false);
        EXPECT_EQ(error, nullptr) << (error ? errorLines(error)[0] : "");
        CError::destroy(error);
        return child;
    }
    static std::string shortName(CObject* o) { return str(o->getShortName()); }

    SharedRootScope shared;
    CObject* root = nullptr;
};

} // namespace

// ---- Registry ---------------------------------------------------------------------------------

TEST_F(ObjectTree, RegisteredTypeCreatesItsClassWithItsTables) {
    CObject* d = add(root, "test-tree:derived", "d");
    ASSERT_NE(dynamic_cast<TreeDerived*>(d), nullptr);
    EXPECT_EQ(str(d->tag()), "test-tree:derived");
    // "color" comes from TreeBase and "release-child-bridged" from CObject, so finding both proves
    // that the chained registerTypeEvents calls reached every level.
    EXPECT_NE(d->attrHandlers().findCStr("color"), nullptr);
    EXPECT_NE(d->eventHandlers().findCStr("release-child-bridged"), nullptr);
}

TEST_F(ObjectTree, DerivedOverrideReplacesTheHandlerForItsOwnTypeOnly) {
    auto* base = static_cast<TreeBase*>(add(root, "test-tree:base", "b"));
    auto* derived = static_cast<TreeDerived*>(add(root, "test-tree:derived", "d"));
    const CEventHandlerEntry& baseEntry = base->eventHandlers().findCStr("ping")->value;
    const CEventHandlerEntry& derivedEntry = derived->eventHandlers().findCStr("ping")->value;
    // Each type has its own table, so changing the derived entry must not touch the base's.
    EXPECT_NE(baseEntry.handler, derivedEntry.handler);
    EXPECT_EQ(baseEntry.takesParameters, 0);
    ASSERT_EQ(baseEntry.handler(base), nullptr);
    ASSERT_EQ(derivedEntry.handler(derived), nullptr);
    EXPECT_EQ(base->pinged, "base");
    EXPECT_EQ(derived->pinged, "derived");
    // The inherited entries are the base's.
    EXPECT_EQ(base->attrHandlers().findCStr("color")->value.handler,
              derived->attrHandlers().findCStr("color")->value.handler);
}

TEST_F(ObjectTree, PlainObjectEventTableHoldsOnlyReleaseChildBridged) {
    const auto& table = CObjectTypeRegistry::objectRecord().eventHandlers;
    ASSERT_EQ(table.count(), 1);
    const auto* entry = table.findCStr("release-child-bridged");
    ASSERT_NE(entry, nullptr);
    // An entry that takes parameters fills paramHandler and leaves handler null, so a caller must
    // look at takesParameters before choosing which pointer to call.
    EXPECT_EQ(entry->value.takesParameters, 1);
    EXPECT_EQ(entry->value.handler, nullptr);
    EXPECT_NE(entry->value.paramHandler, nullptr);
    EXPECT_EQ(CObjectTypeRegistry::objectRecord().attrHandlers.count(), 0);
}

TEST_F(ObjectTree, DuplicateRegistrationFailsAndKeepsTheFirstCreator) {
    // The clash sits in the middle row to show where registration stops. The row before it stays
    // registered: a failure does not undo earlier rows.
    static const CObjectCreatorEntry table[] = {
        {"test-tree:dup-first", createObjectOf<CObject>, CObject::registerTypeEvents},
        {"test-tree:base", createObjectOf<Recorder>, CObject::registerTypeEvents},
        {"test-tree:dup-after", createObjectOf<CObject>, CObject::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    const auto lines = takeLines(CObjectTypeRegistry::registerCreatorTable(table));
    EXPECT_EQ(lines, (std::vector<std::string>{"Creator for 'test-tree:base' has already been registered.",
                                               "Core/CObject( 1609 )", "Core/CApplication( 181 )"}));
    EXPECT_NE(CObjectTypeRegistry::findCreator(CString("test-tree:dup-first")), nullptr);
    // The rest of the table is skipped.
    EXPECT_EQ(CObjectTypeRegistry::findCreator(CString("test-tree:dup-after")), nullptr);
    // The first registration is still in force.
    EXPECT_NE(dynamic_cast<TreeBase*>(add(root, "test-tree:base", "b")), nullptr);
}

TEST_F(ObjectTree, UnknownTypeGivesPlainObjectAndOneLogLine) {
    LogCapture log;
    CObject* panel = add(root, "core:nothing-like-this", "panel");
    // Compares the exact type, since a dynamic_cast would also accept a subclass.
    EXPECT_EQ(typeid(*panel), typeid(CObject));
    EXPECT_EQ(str(panel->tag()), "core:nothing-like-this");
    add(panel, "ui:unknown", "inner");
    add(panel, "template", "t");
    add(panel, "content", "c");
    // Four objects were added but only two lines are expected: the tags "template" and "content"
    // are not reported. The part after "//" is the parent's path and is left out under the root,
    // whose path is empty.
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"Creating CObject 'panel' (tag 'core:nothing-like-this')",
                                        "Creating CObject 'inner' (tag 'ui:unknown') // panel"}));
}

// ---- Naming ------------------------------------------------------------------------------------

TEST_F(ObjectTree, ChildrenOfOneBaseNameGetIncreasingIndices) {
    CObject* k0 = add(root, "test:object", "knob");
    CObject* k1 = add(root, "test:object", "knob");
    CObject* k2 = add(root, "test:object", "knob");
    EXPECT_EQ(shortName(k0), "knob");
    EXPECT_EQ(shortName(k1), "knob#1");
    EXPECT_EQ(shortName(k2), "knob#2");

    struct Case {
        const char* name;
        CObject* expected;
    };
    // A bare "knob#" means the largest index in use, here 2, and "knob#0" is the same as the plain
    // name. An index that is absent or not a number finds nothing; it does not fall back to
    // "knob".
    for (const Case& c : {Case{"knob", k0}, Case{"knob#", k2}, Case{"knob#1", k1}, Case{"knob#0", k0},
                          Case{"knob#7", nullptr}, Case{"knob#x", nullptr}, Case{"other", nullptr}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(root->findChild(CString(c.name)), c.expected);
    }
}

TEST_F(ObjectTree, RemovalKeepsGapsAndNewIndexIsLargestPlusOne) {
    add(root, "test:object", "knob");
    CObject* k1 = add(root, "test:object", "knob");
    CObject* k2 = add(root, "test:object", "knob");
    k1->destroy();
    EXPECT_EQ(root->findChild(CString("knob#1")), nullptr);
    // Indices 0 and 2 are in use, so the new one is 2 + 1 = 3, although 1 is free. Reusing 1 would
    // let an old name point to a different object.
    CObject* k3 = add(root, "test:object", "knob");
    EXPECT_EQ(shortName(k3), "knob#3");
    EXPECT_EQ(root->findChild(CString("knob#")), k3);
    k3->destroy();
    k2->destroy();
    // With only knob left, "knob#" is knob itself.
    EXPECT_EQ(root->findChild(CString("knob#")), root->findChild(CString("knob")));
    EXPECT_EQ(root->children().count(), 1);
}

TEST_F(ObjectTree, RequestedIndices) {
    struct Case {
        std::vector<const char*> names;
        std::vector<const char*> expected;
    };
    // A free requested index is kept, and a plain name asks for index 0. So after "knob#5" the
    // first "knob" stays plain, and the second, finding 0 taken, gets 5 + 1 = 6. "a#0" after "a"
    // clashes in the same way and becomes "a#1". A suffix that is not a number is dropped.
    const Case cases[] = {
        {{"knob#5", "knob", "knob"}, {"knob#5", "knob", "knob#6"}},
        {{"a#x"}, {"a"}},
        {{"a#2", "a#2"}, {"a#2", "a#3"}},
        {{"a", "a#0"}, {"a", "a#1"}},
        // No index above the largest: the lowest free one from 1 on, never an overflow.
        {{"a#2147483647", "a#2147483647", "a#2147483647"}, {"a#2147483647", "a#1", "a#2"}},
    };
    // Indices are counted per parent, so each case gets a new one. Destroying it keeps the cases
    // independent.
    for (const Case& c : cases) {
        CObject* parent = add(root, "test:object", "p");
        for (size_t i = 0; i < c.names.size(); ++i)
            EXPECT_EQ(shortName(add(parent, "test:object", c.names[i])), c.expected[i]);
        parent->destroy();
    }
}

TEST_F(ObjectTree, FullNamesAreAbsolutePaths) {
    CObject* a = add(root, "test:object", "a");
    CObject* b = add(a, "test:object", "b");
    CObject* k = add(b, "test:object", "knob");
    CObject* k1 = add(b, "test:object", "knob");
    // The root has an empty name and adds no leading dot, so paths start with the first level
    // below it.
    EXPECT_EQ(str(root->getFullName()), "");
    EXPECT_EQ(str(a->getFullName()), "a");
    EXPECT_EQ(str(b->getFullName()), "a.b");
    EXPECT_EQ(str(k->getFullName()), "a.b.knob");
    EXPECT_EQ(str(k1->getFullName()), "a.b.knob#1");
    EXPECT_EQ(a->parent(), root);
    EXPECT_EQ(k1->root(), root);
    EXPECT_EQ(root->root(), root);
}

TEST_F(ObjectTree, ShortNames) {
    CObject* a = add(root, "test:object", "audio");
    CObject* m = add(a, "test:object", "modMain");
    EXPECT_EQ(shortName(m), "modMain");
    EXPECT_EQ(shortName(a), "audio");
    EXPECT_EQ(shortName(root), "");
    // A name that ends with '.' has an empty last part.
    ASSERT_EQ(m->setAttr(CString("full-name"), CString("audio.x."), false), nullptr);
    // The short name is worked out from the current "full-name" text, as the part after the last
    // dot.
    EXPECT_EQ(shortName(m), "");
    // Unlinking does not depend on "full-name" staying as it was.
    m->destroy();
    EXPECT_EQ(a->findChild(CString("modMain")), nullptr);
    EXPECT_EQ(a->children().count(), 0);
}

TEST_F(ObjectTree, DescendantTests) {
    CObject* a = add(root, "test:object", "a");
    CObject* ab = add(a, "test:object", "b");
    // "ab" begins with "a" but is its sibling. A plain prefix comparison would wrongly put "ab.c"
    // below "a"; the match has to end at a dot.
    CObject* abc = add(root, "test:object", "ab");
    CObject* abcc = add(abc, "test:object", "c");
    EXPECT_TRUE(ab->isDescendantOf(CString("a")));
    EXPECT_FALSE(abcc->isDescendantOf(CString("a")));
    EXPECT_FALSE(a->isDescendantOf(CString("a")));
    // The empty path is the root's, and everything in the tree lies below it.
    EXPECT_TRUE(a->isDescendantOf(CString::emptyString));
    EXPECT_TRUE(a->isSelfOrDescendantOf(CString("a")));
    EXPECT_TRUE(ab->isSelfOrDescendantOf(CString("a")));
    EXPECT_FALSE(abcc->isSelfOrDescendantOf(CString("a")));
    EXPECT_TRUE(abcc->isSelfOrDescendantOf(CString::emptyString));
}

// ---- Initialisation and read-only -------------------------------------------------------------

TEST_F(ObjectTree, InitStatesGrowThroughTheSteps) {
    CObject* o = add(root, "test:object", "o");
    EXPECT_EQ(o->initState(), 0);
    ASSERT_EQ(o->init(), nullptr);
    EXPECT_EQ(o->initState(), 1);
    ASSERT_EQ(o->createChilds(), nullptr);
    EXPECT_EQ(o->initState(), 2);
    ASSERT_EQ(o->initChilds(), nullptr);
    EXPECT_EQ(o->initState(), 3);
    EXPECT_FALSE(o->isReadOnly());
    CObject* built = build(root, obj("test:object", "built"));
    ASSERT_NE(built, nullptr);
    // The definition walk finishes its children completely, which takes them one state beyond what
    // initChilds reaches.
    EXPECT_EQ(built->initState(), 4);
}

TEST_F(ObjectTree, WithoutSharedTreeObjectsBecomeReadOnly) {
    // The shared root has to be absent while the steps run, because its presence would keep o
    // writable.
    CObject::setSharedRoot(nullptr);
    CObject* lonely = root;
    CObject* o = add(lonely, "test:object", "o");
    ASSERT_EQ(o->init(), nullptr);
    ASSERT_EQ(o->createChilds(), nullptr);
    // Stored before initChilds on purpose: this is the value that must survive the ignored writes
    // below.
    ASSERT_EQ(o->setAttrInt(CString("x"), 1, true), nullptr);
    ASSERT_EQ(o->initChilds(), nullptr);
    // Installing the shared root again does not make o writable: the state was fixed during the
    // steps and is not worked out anew on each query.
    CObject::setSharedRoot(shared.root);
    EXPECT_TRUE(o->isReadOnly());

    // Stores are ignored without error.
    EXPECT_EQ(o->setAttr(CString("x"), CString("2"), true), nullptr);
    EXPECT_EQ(o->setAttrInt(CString("x"), 3, true), nullptr);
    EXPECT_EQ(o->getAttrInt("x"), 1);
    // Children are refused and nothing is made.
    CObject* child = nullptr;
    const auto lines = takeLines(o->addChild(child, CString("test:object"), CString("c"), false));
    EXPECT_EQ(lines, (std::vector<std::string>{"Error adding child to read-only object.",
                                               "Core/CObject( 1058 ) // o"}));
    EXPECT_EQ(child, nullptr);
    EXPECT_EQ(o->children().count(), 0);
}

TEST_F(ObjectTree, FailingOnChildAddedLeavesTheChildAttached) {
    CObject* refuser = add(root, "test-tree:refuser", "r");
    CObject* child = nullptr;
    const auto lines = takeLines(refuser->addChild(child, CString("test:object"), CString("c"), false));
    EXPECT_EQ(lines, (std::vector<std::string>{"No.", "Tests/Refuser( 5 )", "Core/CObject( 1199 ) // r"}));
    // The out argument is set although an error came back, so an error from addChild does not mean
    // that no child exists. Here the child stays in the tree and goes with the root.
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(refuser->findChild(CString("c")), child);
}

// ---- Destruction -------------------------------------------------------------------------------

TEST_F(ObjectTree, DestroyReleasesFirstThenChildrenLastToFirstDepthFirst) {
    CObject* p = add(root, "test-tree:recorder", "p");
    CObject* a = add(p, "test-tree:recorder", "a");
    add(a, "test-tree:recorder", "a1");
    add(a, "test-tree:recorder", "a2");
    add(p, "test-tree:recorder", "b");
    p->destroy();
    // Each object is released before its children are touched and destroyed after they are gone,
    // so a release can still reach the whole subtree. Of p's children b goes first, then a with a2
    // before a1. The "~" entries still show full paths.
    EXPECT_EQ(g_events,
              (std::vector<std::string>{"release p", "release p.b", "~p.b", "release p.a", "release p.a.a2",
                                        "~p.a.a2", "release p.a.a1", "~p.a.a1", "~p.a", "~p"}));
    EXPECT_EQ(root->children().count(), 0);
    EXPECT_EQ(root->findChild(CString("p")), nullptr);
}

// ---- Registry ids and bridged release ---------------------------------------------------------

TEST_F(ObjectTree, ListenerIdsComeFromTheTreeRegistry) {
    auto* registry = poolNew<CEventRegistry>();
    CObject* tree = makeRoot(registry);
    CObject* a = add(tree, "test:object", "a");
    CObject* b = add(a, "test:object", "b");
    // Ids are handed out in order of creation, starting at 0 with the root itself.
    EXPECT_EQ(tree->listenerId(), 0);
    EXPECT_EQ(a->listenerId(), 1);
    EXPECT_EQ(b->listenerId(), 2);
    EXPECT_EQ(b->getEventRegistryId(), registry->id());
    EXPECT_EQ(b->eventRegistry(), registry);
    // Objects of a tree without a registry have id -1.
    EXPECT_EQ(add(root, "test:object", "x")->listenerId(), -1);
    tree->destroy(); // frees the registry with the root
}

TEST_F(ObjectTree, ReleaseBridgedPostsToTheParentsBridgeAndTheHandlerDestroys) {
    auto* owner = static_cast<BridgeOwner*>(add(root, "test-tree:bridge-owner", "ui"));
    CObject* list = add(owner, "test:object", "list");
    CObject* item = add(list, "test:object", "item");
    // The event names list, the direct parent, as listener, but the bridge belongs to owner one
    // level higher, so the search for a bridge goes on up the tree.
    item->releaseBridged();
    ASSERT_EQ(owner->bridge.posted.size(), 1u);
    CAttrMap& args = owner->bridge.posted[0];
    EXPECT_EQ(str(*args.findCStr("sender")->value.readText()), "ui.list.item");
    EXPECT_EQ(str(*args.findCStr("listener")->value.readText()), "ui.list");
    EXPECT_EQ(str(*args.findCStr("listener-proc")->value.readText()), "release-child-bridged");
    int32_t id = 0;
    ASSERT_TRUE(args.findCStr("listener-id")->value.readInt(id));
    EXPECT_EQ(id, list->listenerId());
    // Nothing happened yet; the bridge's thread runs the handler later.
    EXPECT_EQ(list->children().count(), 1);
    const CEventHandlerEntry& entry = list->eventHandlers().findCStr("release-child-bridged")->value;
    // Stands in for the bridge's thread. The handler finds the item by the sender's path and
    // destroys it, so item must not be used after this line.
    ASSERT_EQ(entry.paramHandler(list, args), nullptr);
    EXPECT_EQ(list->children().count(), 0);
    // A sender that names nothing does nothing.
    CAttrMap none;
    // The same path as before, but the item is gone. An event that arrives late or twice must
    // therefore be harmless.
    none.findOrInsertCStr("sender")->value.setTextCStr("ui.list.item");
    EXPECT_EQ(list->onReleaseChildBridged(none), nullptr);
    CAttrMap empty;
    EXPECT_EQ(list->onReleaseChildBridged(empty), nullptr);
    EXPECT_NE(empty.findCStr("sender"), nullptr); // read as text, inserted empty
}

TEST_F(ObjectTree, ReleaseBridgedWithoutBridgeOrParentDoesNothing) {
    CObject* a = add(root, "test:object", "a");
    // a has a parent but no bridge above it, and root has no parent at all. Neither case may fall
    // back to destroying the object at once.
    a->releaseBridged();
    root->releaseBridged();
    EXPECT_EQ(root->findChild(CString("a")), a);
}

TEST_F(ObjectTree, DetachTwiceLeavesSiblingsAlone) {
    CObject* a = add(root, "test:object", "k");
    CObject* b = add(root, "test:object", "k");
    // Detaching only unlinks: a stays alive and has to be destroyed by the test below.
    a->detachFromParent();
    // A plain name takes index 0 whenever it is free, even though b still holds 1. Only a name
    // whose index is taken moves past the largest.
    CObject* c = add(root, "test:object", "k"); // index 0 is free again
    EXPECT_EQ(shortName(c), "k");
    // A second detach of a must not unlink c, which now holds a's old name.
    a->detachFromParent();
    EXPECT_EQ(root->findChild(CString("k")), c);
    EXPECT_EQ(root->findChild(CString("k#1")), b);
    a->destroy();
    // Destroying the detached object must not unlink c by name either, so both b and c remain.
    EXPECT_EQ(root->children().count(), 2);
}

} // namespace objecttreetest
