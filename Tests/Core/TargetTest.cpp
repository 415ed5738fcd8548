// The typed object reference: names read from a fixed path or from the owner's attribute (of any
// value type), the class check (downcast, any object, cross-cast to an interface), change events
// on a first find, a replacement and a disappearance but never on finding the same object again,
// forwarded events that move on re-binding and end with reset and destruction, view-area requests,
// the exact report lines, and copies.
//
// Every test builds a fresh tree: a root with an event registry, "ui" (an event bridge delivering
// on this thread, so that forwarded events reach their listeners before sendEvent returns), the
// owner "ui.owner" and targets beside it.
#include "Core/Objects/CTarget.h"

#include "Core/Base/KelAssert.h"
#include "Core/Objects/CEventRegistry.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Platform/CMainRunLoop.h"
#include "Platform/CRunLoopClock.h"

#include "Core/DefinitionTestSupport.h"
#include "Core/ObjectTestTree.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace targettest {

using namespace kel;
using objtest::SharedRootScope;
using objtest::str;

namespace {

// What the test objects' handlers did, in order.
std::vector<std::string> g_calls;
// While set, the owner's "on-change-reset" resets the reference it holds.
bool g_resetOnChange = false;

// Swapping with an empty vector hands over the recorded calls and leaves g_calls empty, so two
// takes in a row give the list and then nothing. Each expectation in a test therefore covers only
// what happened since the take before it.
std::vector<std::string> takeCalls() {
    std::vector<std::string> calls;
    calls.swap(g_calls);
    return calls;
}

std::string shortName(CObject* o) {
    return str(o->getShortName());
}

// An attribute that is absent, or has no text form, comes back as "-". A handler called without
// "sender" would thus record a visible dash in the call list instead of dereferencing null.
std::string argText(CAttrMap& map, const char* name) {
    auto* node = map.findCStr(name);
    const CString* t = node ? node->value.readText() : nullptr;
    return t ? str(*t) : std::string("-");
}

// These three are told apart by their dynamic class alone, since they add no members. A reference
// to CTgtThing must accept the first two and refuse CTgtOther, although all three are objects.
class CTgtThing : public CObject {};
class CTgtThingDerived : public CTgtThing {};
class CTgtOther : public CObject {};

// An interface that is not an object, as the dynamic-list provider is.
class CTgtList {
public:
    virtual ~CTgtList() = default;
    virtual int32_t itemCount() const = 0;
};

// Something in front of CTgtList, so that the interface sits at an offset of the object.
class CTgtPadding {
public:
    virtual ~CTgtPadding() = default;
    int64_t padding[3] = {};
};

// CObject comes first and CTgtPadding, with its 24 bytes of data, stands before CTgtList, so a
// CTgtList pointer into this object differs from its CObject pointer. The count 7, against 3 in
// CTgtListView, shows that the virtual call reached the right class.
class CTgtListObject : public CObject, public CTgtPadding, public CTgtList {
public:
    int32_t itemCount() const override { return 7; }
};

// A view as far as the reference cares: it answers "request-view-area-updates".
class CTgtView : public CObject {
public:
    // The base registration runs first so that the record also holds the events of CObject; the
    // view then adds its own. Returning null from a handler means success, and an error returned
    // instead ends up in the log.
    static void registerTypeEvents(CObjectTypeRecord& record) {
        CObject::registerTypeEvents(record);
        record.setEventHandler("request-view-area-updates", [](CObject* o) -> CError* {
            g_calls.push_back("request " + shortName(o));
            return nullptr;
        });
    }
};

// It has no registration of its own and is entered in the type table with
// CTgtView::registerTypeEvents. It therefore answers the area request like any view, while a
// reference can also reach it through CTgtList.
class CTgtListView : public CTgtView, public CTgtPadding, public CTgtList {
public:
    int32_t itemCount() const override { return 3; }
};

class CTgtOwner : public CObject {
public:
    static void registerTypeEvents(CObjectTypeRecord& record) {
        CObject::registerTypeEvents(record);
        record.setEventHandler("on-change", [](CObject* o) -> CError* {
            g_calls.push_back("change " + shortName(o));
            return nullptr;
        });
        // The call is recorded before the reset, so the change shows in g_calls even when the
        // reference is gone afterwards. The cast is valid because this handler is registered only
        // in the record of "test-tgt:owner". The reset happens while the reference is still inside
        // the init or resolve that raised the event.
        record.setEventHandler("on-change-reset", [](CObject* o) -> CError* {
            g_calls.push_back("change " + shortName(o));
            if (g_resetOnChange) static_cast<CTgtOwner*>(o)->ref.reset();
            return nullptr;
        });
        // This handler fails each time it runs. The fixed place "Tests/TargetOwner" with number 1
        // lets a test compare the second log line exactly, as "Tests/TargetOwner( 1 ) //
        // ui.owner", and the key in front of the message does not appear in the first one.
        record.setEventHandler("on-fail", [](CObject* o) -> CError* {
            return chainError(nullptr, KEL_LOC("Tests/TargetOwner", 1), o->getFullName(),
                              CString("@kelstr_CTgtOwner_onFail_Fail Change handler failed."));
        });
        // The record reads receiver, handler, sender, event: "owner on-ev ui.a ev-a" says that the
        // owner got "ev-a" from the object whose full name is "ui.a". Comparing that one string
        // checks the routing and both arguments at once.
        record.setEventParamHandler("on-ev", [](CObject* o, CAttrMap& a) -> CError* {
            g_calls.push_back(shortName(o) + " on-ev " + argText(a, "sender") + " " +
                              argText(a, "event-name"));
            return nullptr;
        });
        // A second handler with the same record layout, differing only in the word "on-alt". It
        // shows which of two handlers a listening was made with.
        record.setEventParamHandler("on-alt", [](CObject* o, CAttrMap& a) -> CError* {
            g_calls.push_back(shortName(o) + " on-alt " + argText(a, "sender") + " " +
                              argText(a, "event-name"));
            return nullptr;
        });
    }

    // Being a member, the reference is destroyed together with its owner, which the destruction
    // test needs, and "on-change-reset" can reach it from the object it is given.
    CTarget<CTgtThing*> ref;
};

// The static initialiser registers the table once per process, however many tests run. The two
// calls after it stand outside that guard and run at every SetUp, so they have to bear being
// repeated.
void registerTargetTypes() {
    static const bool done = [] {
        static const CObjectCreatorEntry table[] = {
            {"test-tgt:thing", createObjectOf<CTgtThing>, CObject::registerTypeEvents},
            {"test-tgt:derived", createObjectOf<CTgtThingDerived>, CObject::registerTypeEvents},
            {"test-tgt:other", createObjectOf<CTgtOther>, CObject::registerTypeEvents},
            {"test-tgt:list", createObjectOf<CTgtListObject>, CObject::registerTypeEvents},
            {"test-tgt:view", createObjectOf<CTgtView>, CTgtView::registerTypeEvents},
            {"test-tgt:list-view", createObjectOf<CTgtListView>, CTgtView::registerTypeEvents},
            {"test-tgt:owner", createObjectOf<CTgtOwner>, CTgtOwner::registerTypeEvents},
            {"", nullptr, nullptr},
        };
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
        return true;
    }();
    (void)done;
    objtest::registerCommonTypes();
    deftest::registerCoreTypes();
}

// The log lines written since the last take.
class LogTap {
public:
    // The capture keeps all its lines, and m_seen remembers how many were handed out. With 5 lines
    // captured and m_seen at 3, the call returns the last 2 and moves m_seen to 5. Nothing is
    // removed from the capture itself.
    std::vector<std::string> take() {
        const std::vector<std::string> all = m_capture.lines();
        std::vector<std::string> fresh(all.begin() + long(m_seen), all.end());
        m_seen = all.size();
        return fresh;
    }

private:
    objtest::LogCapture m_capture;
    size_t m_seen = 0;
};

// One complete object tree per test, or per table row. Tests create it before their local
// references, so that those are destroyed first and can still end their listenings while the tree
// and the registry are alive.
class World {
public:
    World() {
        // The handlers write to globals that outlive a World. Without these two lines, calls
        // nobody took, or a reset flag left on by an earlier test, would show up in the next one.
        g_calls.clear();
        g_resetOnChange = false;
        loop.setClock(&clock);
        loop.bindToCurrentThread();
        registry = poolNew<CEventRegistry>();
        root = objtest::makeRoot(registry);
        ui = add(root, "ui:ui-event-bridge", "ui");
        // The cast relies on the tag "test-tgt:owner" creating a CTgtOwner, so the types must be
        // registered before a World is built. The fixture's SetUp does that ahead of the test
        // body.
        owner = static_cast<CTgtOwner*>(add(ui, "test-tgt:owner", "owner"));
    }
    // The tree goes in the destructor body, before any member is destroyed, so the loop and its
    // clock still exist while objects and their references are taken down.
    ~World() { root->destroy(); }

    // The child starts as null, so a failed addChild is reported with tag and name. The error
    // object belongs to the caller and is released here after the check has looked at it.
    CObject* add(CObject* parent, const char* tag, const char* name) {
        CObject* child = nullptr;
        CError* error = parent->addChild(child, CString(tag), CString(name), false);
        EXPECT_EQ(error, nullptr) << tag << " " << name;
        CError::destroy(error);
        return child;
    }
    CObject* thing(const char* name) { return add(ui, "test-tgt:thing", name); }

    // Only the attribute is written; the reference is not told. Its next resolve looks up the new
    // name, while its listenings stay where they are until init runs again.
    void setTarget(CObject* o, const char* path) {
        EXPECT_EQ(o->setAttr(CString("target"), CString(path), true), nullptr);
    }
    // Sends event of sender to its listeners; what they did is in g_calls.
    static void send(CObject* sender, const char* event) {
        // The sender is passed in and no World state is needed. Because delivery happens on this
        // thread, a takeCalls right after it sees what the handlers did.
        EXPECT_EQ(sender->sendEventNoArgs(CString(event), false), nullptr);
    }
    // The registry is asked by text, so the count also works for a full name under which no object
    // exists, or no longer exists.
    int32_t listeners(const char* fullName, const char* event) {
        return registry->listenerCount(CString(fullName), CString(event));
    }

    // The loop keeps a pointer to the clock, and members are destroyed in reverse order. Declaring
    // the clock first keeps it alive for as long as the loop.
    CVirtualClock clock;
    CMainRunLoop loop;
    CEventRegistry* registry;
    // The pointers to objects in the tree stay usable until the destructor destroys the root. A
    // test that destroys an object itself must not use its own pointer to it afterwards.
    CObject* root;
    CObject* ui;
    CTgtOwner* owner;
};

// GoogleTest builds a new fixture for each test, so the log tap starts at zero lines and the
// shared root is fresh. Both members exist before SetUp registers the types, and both outlive any
// World made in the test body.
class Target : public ::testing::Test {
protected:
    void SetUp() override { registerTargetTypes(); }
    SharedRootScope shared;
    LogTap log;
};

// Passed to init wherever a part is not used: no fixed path, no change event or no naming
// attribute.
const CString kEmpty;

// --- Names ----------------------------------------------------------------------------------------

// How the owner's "target" attribute is set before the reference is bound.
using AttrSetter = std::function<void(CObject* owner)>;

// A row keeps the name as written apart from the place it stands for. For an owner at "ui.owner",
// the path "^.b" stays "^.b" as the target name but gives "ui.b" as the full name that is listened
// to.
struct NameCase {
    const char* what;
    AttrSetter setAttr; // may be empty: the attribute stays absent
    const char* pathAttr;
    const char* path;
    std::string name;     // getTargetName
    std::string fullName; // where the forwarded events are listened
    const char* found;    // full name of the object resolve finds, or null
};

// Once a naming attribute is given, it alone decides: the fixed path is ignored even if the
// attribute is absent or has no text form. The path counts only when the attribute name is empty.
TEST_F(Target, NamesFromPathAndAttributeOfEveryType) {
    // The double is the row to trace: 0.5 becomes the text "0.5000", and the dot in it separates
    // path parts, so the lookup goes to "5000" below "0". Likewise ".kid" starts at the owner and
    // gives "ui.owner.kid", while "^.b" starts at the owner's parent "ui".
    const NameCase cases[] = {
        {"text attribute",
         [](CObject* o) { EXPECT_EQ(o->setAttr(CString("target"), CString("ui.a"), true), nullptr); },
         "target", "ui.b", "ui.a", "ui.a", "ui.a"},
        {"text attribute held in 32-bit characters",
         [](CObject* o) { EXPECT_EQ(o->setAttr(CString("target"), CString(U"ui.a"), true), nullptr); },
         "target", "", "ui.a", "ui.a", "ui.a"},
        {"integer 3 gives the name 3",
         [](CObject* o) { EXPECT_EQ(o->setAttrInt(CString("target"), 3, true), nullptr); }, "target", "", "3",
         "3", "3"},
        {"boolean true gives the name true",
         [](CObject* o) { EXPECT_EQ(o->setAttr(CString("target"), CString("true"), true), nullptr); },
         "target", "", "true", "true", "true"},
        {"boolean false gives the name false, which finds nothing here",
         [](CObject* o) { EXPECT_EQ(o->setAttr(CString("target"), CString("false"), true), nullptr); },
         "target", "", "false", "false", nullptr},
        {"double 0.5 gives 0.5000, the child 5000 of 0",
         [](CObject* o) { EXPECT_EQ(o->setAttrDouble(CString("target"), 0.5, true), nullptr); }, "target", "",
         "0.5000", "0.5000", "0.5000"},
        {"a pointer has no text form: empty name, never the path",
         [](CObject* o) { EXPECT_EQ(o->setAttrPointer(CString("target"), o, true), nullptr); }, "target",
         "ui.a", "", "", nullptr},
        {"attribute missing: empty name although a path is set", nullptr, "target", "ui.a", "", "", nullptr},
        {"fixed path from the root", nullptr, "", "ui.b", "ui.b", "ui.b", "ui.b"},
        {"fixed path with a leading slash", nullptr, "", "/ui.b", "/ui.b", "ui.b", "ui.b"},
        {"fixed path relative to the owner's parent", nullptr, "", "^.b", "^.b", "ui.b", "ui.b"},
        {"fixed path to the owner's own child", nullptr, "", ".kid", ".kid", "ui.owner.kid", "ui.owner.kid"},
        {"fixed path into the shared tree", nullptr, "", "shared::s", "shared::s", "s", "s"},
        {"fixed path to a place with no object", nullptr, "", "ui.none.deeper", "ui.none.deeper",
         "ui.none.deeper", nullptr},
        {"no path and no attribute", nullptr, "", "", "", "", nullptr},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        w.thing("a");
        w.thing("b");
        // The objects called "3", "true" and "0" with its child "5000" exist so that names made
        // from attribute values can be found. No object is called "false", which makes that row
        // the missing counterpart of "true".
        w.add(w.root, "test-tgt:thing", "3");
        w.add(w.root, "test-tgt:thing", "true");
        w.add(w.add(w.root, "test:object", "0"), "test-tgt:thing", "5000");
        w.add(w.owner, "test-tgt:thing", "kid");
        // The shared root belongs to the fixture and not to w, so it is the same one in each round
        // of the loop. Its children are reached by the "shared::" prefix, and their full names do
        // not carry it.
        w.add(shared.root, "test-tgt:thing", "s");
        if (c.setAttr) c.setAttr(w.owner);

        CTarget<CTgtThing*> ref;
        // The arguments are, in order, the owner, the fixed path, the change event, the receiver
        // of that event and the naming attribute. Path, event and attribute are all texts, so a
        // swapped pair would still compile.
        ref.init(w.owner, CString(c.path), kEmpty, nullptr, CString(c.pathAttr));
        // With reporting on, each row is checked twice over: a found target must leave the log
        // empty, and a missing one must write exactly its two lines.
        ref.reportMissing = true;
        EXPECT_EQ(str(ref.getTargetName()), c.name);
        EXPECT_EQ(str(ref.getTargetName()), c.name) << "read again";
        EXPECT_EQ(str(ref.resolvedFullName()), c.fullName);

        CTgtThing* t = ref.resolve();
        if (c.found) {
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(str(t->getFullName()), c.found);
            EXPECT_EQ(log.take(), std::vector<std::string>{});
        } else {
            EXPECT_EQ(t, nullptr);
            EXPECT_EQ(log.take(), (std::vector<std::string>{"Target object not found: " + c.name +
                                                                " (attr: " + c.pathAttr + ")",
                                                            "Owner: ui.owner"}));
        }
    }
}

TEST_F(Target, ChangingTheNamingAttributeRetargetsTheNextLookup) {
    World w;
    CObject* a = w.thing("a");
    CObject* b = w.thing("b");
    w.setTarget(w.owner, "ui.a");
    CTarget<CTgtThing*> ref;
    ref.init(w.owner, kEmpty, CString("on-change"), nullptr, CString("target"));
    EXPECT_EQ(ref.resolve(), a);
    // Drops the changes caused by init and by the first find, so that the expectation below counts
    // only the switch from a to b.
    takeCalls();

    w.setTarget(w.owner, "ui.b");
    EXPECT_EQ(ref.resolve(), b);
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"change owner"});
    EXPECT_EQ(str(ref.resolvedFullName()), "ui.a") << "the listening name moves only at init";
}

// --- Class check ----------------------------------------------------------------------------------

TEST_F(Target, OnlyObjectsOfTheExpectedClassAreAccepted) {
    World w;
    CObject* a = w.thing("a");
    CObject* derived = w.add(w.ui, "test-tgt:derived", "derived");
    CObject* other = w.add(w.ui, "test-tgt:other", "other");
    CObject* list = w.add(w.ui, "test-tgt:list", "list");

    // Every call binds the same reference anew, which makes it forget the object found before, so
    // no check depends on the previous one. The empty change event keeps the handlers out of it.
    auto bind = [&](auto& ref, const char* path) {
        ref.init(w.owner, CString(path), kEmpty, nullptr, kEmpty);
        return ref.resolve();
    };

    CTarget<CTgtThing*> thing;
    EXPECT_EQ(bind(thing, "ui.a"), a);
    // The expected value is cast because the comparison is between CTgtThing pointers; the object
    // was created through a CObject pointer.
    EXPECT_EQ(bind(thing, "ui.derived"), static_cast<CTgtThing*>(derived)) << "a derived class is a T";
    EXPECT_EQ(bind(thing, "ui.other"), nullptr) << "another class counts as missing";
    EXPECT_EQ(bind(thing, "ui.list"), nullptr);

    CTarget<CObject*> any;
    EXPECT_EQ(bind(any, "ui.other"), other);
    EXPECT_EQ(bind(any, "ui.list"), list);
    EXPECT_EQ(bind(any, "ui"), w.ui);
    EXPECT_EQ(bind(any, "ui.missing"), nullptr);

    // The interface sits at an offset of the object: the result must be the adjusted pointer.
    CTarget<CTgtList*> lists;
    CTgtList* found = bind(lists, "ui.list");
    ASSERT_NE(found, nullptr);
    // The language's own cross-cast is the yardstick. The next check compares the bare addresses,
    // since without an offset between them a wrongly reinterpreted pointer would pass unnoticed.
    EXPECT_EQ(found, dynamic_cast<CTgtList*>(list));
    EXPECT_NE(static_cast<void*>(found), static_cast<void*>(list));
    EXPECT_EQ(found->itemCount(), 7);
    EXPECT_EQ(bind(lists, "ui.a"), nullptr) << "an object that does not implement the interface is missing";
    // Four lookups above came back empty, but reportMissing was never set, so none of them wrote a
    // line.
    EXPECT_EQ(log.take(), std::vector<std::string>{});
}

// --- Change events --------------------------------------------------------------------------------

TEST_F(Target, ChangeEventOnBindingFirstFindReplacementAndDisappearanceOnly) {
    World w;
    w.thing("a");
    CObject* b = w.thing("b");
    w.add(w.ui, "test-tgt:other", "other");
    w.setTarget(w.owner, "ui.a");
    CTarget<CTgtThing*> ref;

    struct Step {
        const char* what;
        std::function<void()> run;
        std::vector<std::string> calls;
    };
    // The steps share one reference and one tree, and each starts from the state the previous one
    // left. Moving or removing a step changes what the later ones should record: "found again",
    // for example, is a change only because the step before it left the reference without an
    // object.
    const Step steps[] = {
        {"init runs the change event",
         [&] { ref.init(w.owner, kEmpty, CString("on-change"), nullptr, CString("target")); },
         {"change owner"}},
        {"first find", [&] { (void)ref.resolve(); }, {"change owner"}},
        {"the same object again, however often",
         [&] {
             // Five resolves and one get all find the object from the step before. The change
             // event depends on a difference from the remembered object, not on the number of
             // lookups.
             for (int i = 0; i < 5; ++i) (void)ref.resolve();
             (void)ref.get();
         },
         {}},
        {"replaced through the attribute",
         [&] {
             w.setTarget(w.owner, "ui.b");
             (void)ref.resolve();
         },
         {"change owner"}},
        {"an object of another class under the name is a disappearance",
         [&] {
             // The name does lead to an object, but of the wrong class. For the reference that
             // equals finding none, so going from b to it is one change.
             w.setTarget(w.owner, "ui.other");
             EXPECT_EQ(ref.resolve(), nullptr);
         },
         {"change owner"}},
        {"still missing: nothing", [&] { (void)ref.resolve(); }, {}},
        {"found again",
         [&] {
             w.setTarget(w.owner, "ui.b");
             (void)ref.resolve();
         },
         {"change owner"}},
        {"the target is destroyed",
         [&] {
             // The reference is not informed of the destruction; the next lookup by name finds
             // nothing and reports the change. From here on b must not be used.
             b->destroy();
             EXPECT_EQ(ref.resolve(), nullptr);
         },
         {"change owner"}},
        {"init twice with the same arguments runs the change event twice",
         [&] {
             // Three changes come from four calls: the attribute write runs nothing, the first
             // init gives one, finding a gives the second, and the repeated init the third. That
             // last init also forgets a, which the next step builds on.
             w.setTarget(w.owner, "ui.a");
             ref.init(w.owner, kEmpty, CString("on-change"), nullptr, CString("target"));
             (void)ref.resolve();
             ref.init(w.owner, kEmpty, CString("on-change"), nullptr, CString("target"));
         },
         {"change owner", "change owner", "change owner"}},
        {"init forgot the object: finding the same one again is a change",
         [&] { (void)ref.resolve(); },
         {"change owner"}},
        {"an empty change event and no view-area updates run nothing",
         [&] {
             ref.init(w.owner, kEmpty, kEmpty, nullptr, CString("target"));
             (void)ref.resolve();
             w.setTarget(w.owner, "ui.none");
             (void)ref.resolve();
         },
         {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.run();
        EXPECT_EQ(takeCalls(), s.calls);
    }
    EXPECT_EQ(log.take(), std::vector<std::string>{}) << "without reportMissing nothing is logged";
}

// A given receiver takes the change events in place of the owner, both for the init and for the
// first find. The owner stays the object that the reference is bound to.
TEST_F(Target, ChangeEventGoesToTheNamedReceiver) {
    World w;
    w.thing("a");
    CObject* receiver = w.add(w.ui, "test-tgt:owner", "receiver");
    CTarget<CTgtThing*> ref;
    ref.init(w.owner, CString("ui.a"), CString("on-change"), receiver, kEmpty);
    (void)ref.resolve();
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"change receiver", "change receiver"}));
    EXPECT_EQ(ref.eventReceiver(), receiver);
    EXPECT_EQ(ref.owner(), w.owner);
}

// A change event that cannot be run, or that returns an error, is logged and goes no further: init
// and resolve still finish, and the object found is remembered.
TEST_F(Target, FailingChangeEventIsLoggedAndTheReferenceCarriesOn) {
    World w;
    CObject* a = w.thing("a");
    CObject* b = w.thing("b");
    w.setTarget(w.owner, "ui.a");

    CTarget<CTgtThing*> unknown;
    unknown.init(w.owner, kEmpty, CString("no-such-event"), nullptr, CString("target"));
    std::vector<std::string> lines = log.take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Unknown event 'no-such-event'.");
    // rfind with position 0 tests whether the line starts with the text. The number inside the
    // brackets is left open, so the expectation does not depend on where the error was raised.
    EXPECT_EQ(lines[1].rfind("Core/CObject( ", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find(" // ui.owner"), std::string::npos) << lines[1];
    EXPECT_EQ(unknown.resolve(), a) << "the state is updated despite the failure";
    // Finding a is a change as well, so the unknown event is tried a second time and writes its
    // two lines again.
    EXPECT_EQ(log.take().size(), 2u);

    CTarget<CTgtThing*> failing;
    failing.init(w.owner, kEmpty, CString("on-fail"), nullptr, CString("target"));
    lines = log.take();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Change handler failed.");
    EXPECT_EQ(lines[1], "Tests/TargetOwner( 1 ) // ui.owner");
    w.setTarget(w.owner, "ui.b");
    EXPECT_EQ(failing.resolve(), b);
    EXPECT_EQ(failing.resolve(), b);
    // One failing run writes three lines. Two resolves have happened since the last take, so a
    // count of 6 would mean that the second one had raised the event again for the same object.
    EXPECT_EQ(log.take().size(), 3u) << "the change to b ran the failing handler once";
    EXPECT_EQ(failing.resolve(), b);
    EXPECT_EQ(log.take(), std::vector<std::string>{});
}

// Covers a handler that pulls the reference away from under a running resolve. After the event,
// resolve has to go by the current state: reportMissing was set before, but the reset cleared it,
// so no line may appear.
TEST_F(Target, ChangeEventThatResetsTheReferenceSuppressesTheReport) {
    World w;
    CObject* a = w.thing("a");
    // The owner's own member is used here because the handler resets exactly that one; a local
    // reference would not be touched.
    CTarget<CTgtThing*>& ref = w.owner->ref;
    ref.init(w.owner, CString("ui.a"), CString("on-change-reset"), nullptr, kEmpty);
    ref.reportMissing = true;
    EXPECT_EQ(ref.resolve(), a);
    a->destroy();
    // Set only now, so the handler runs for init and for the first find without resetting. Only
    // the third change, the disappearance, ends the binding.
    g_resetOnChange = true;
    EXPECT_EQ(ref.resolve(), nullptr);
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"change owner", "change owner", "change owner"}));
    EXPECT_EQ(log.take(), std::vector<std::string>{});
    EXPECT_EQ(ref.owner(), nullptr);
    EXPECT_FALSE(ref.reportMissing);
}

// --- Forwarded events -----------------------------------------------------------------------------

TEST_F(Target, ForwardedEventsAddedBeforeInitAreListenedAtInit) {
    World w;
    CObject* a = w.thing("a");
    CTarget<CTgtThing*> ref;
    ref.addEvent(CString("ev-a"), CString("on-ev"));
    EXPECT_EQ(str(ref.resolvedFullName()), "");
    EXPECT_EQ(w.listeners("ui.a", "ev-a"), 0) << "stored only: no owner yet";

    ref.init(w.owner, CString("ui.a"), kEmpty, nullptr, kEmpty);
    World::send(a, "ev-a");
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"owner on-ev ui.a ev-a"});
}

// Listenings are kept under a full name, not on an object. "^.later" is turned into "ui.later"
// through the owner's parent, and an object added there afterwards is heard without any resolve.
TEST_F(Target, ForwardedEventsListenByFullNameBeforeTheTargetExists) {
    World w;
    CTarget<CTgtThing*> ref;
    ref.init(w.owner, CString("^.later"), kEmpty, nullptr, kEmpty);
    ref.addEvent(CString("ev-a"), CString("on-ev"));
    EXPECT_EQ(str(ref.resolvedFullName()), "ui.later");
    CObject* later = w.thing("later");
    World::send(later, "ev-a");
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"owner on-ev ui.later ev-a"});
}

TEST_F(Target, InitWithANewNameMovesEveryForwardedEvent) {
    World w;
    CObject* a = w.thing("a");
    CObject* b = w.thing("b");
    w.setTarget(w.owner, "ui.a");
    CTarget<CTgtThing*> ref;
    ref.init(w.owner, kEmpty, kEmpty, nullptr, CString("target"));
    ref.addEvent(CString("ev-b"), CString("on-alt"));
    ref.addEvent(CString("ev-a"), CString("on-ev"));

    // Writing the attribute does not move the listenings: a is still heard and b is not. Moving
    // them is the work of the second init.
    w.setTarget(w.owner, "ui.b");
    World::send(a, "ev-a");
    World::send(b, "ev-a");
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"owner on-ev ui.a ev-a"})
        << "until the next init the events come from the old name";

    ref.init(w.owner, kEmpty, kEmpty, nullptr, CString("target"));
    // Each event is sent from a first and then from b, so four sends must give two records, both
    // from b. The handlers differ per event, which shows that each pair kept its own handler in
    // the move.
    for (const char* ev : {"ev-a", "ev-b"}) {
        World::send(a, ev);
        World::send(b, ev);
    }
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"owner on-ev ui.b ev-a", "owner on-alt ui.b ev-b"}));
    EXPECT_EQ(w.listeners("ui.a", "ev-a") + w.listeners("ui.a", "ev-b"), 0);
    // After an init, the previous name is the one just bound, not the one before it.
    EXPECT_EQ(str(ref.previousName()), "ui.b");
}

// Each old listening ends before its new one is made: rebinding to another spelling of the same
// place must leave the events listened to.
TEST_F(Target, RebindingToTheSamePlaceKeepsTheEvents) {
    World w;
    CObject* a = w.thing("a");
    CTarget<CTgtThing*> ref;
    ref.init(w.owner, CString("ui.a"), kEmpty, nullptr, kEmpty);
    ref.addEvent(CString("ev-a"), CString("on-ev"));
    // The owner's parent is "ui", so "^.a" and "ui.a" both give the full name "ui.a". If the new
    // listening were made first, ending the old one under the same name would remove it, and the
    // count below would be 0.
    ref.init(w.owner, CString("^.a"), kEmpty, nullptr, kEmpty);
    World::send(a, "ev-a");
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"owner on-ev ui.a ev-a"});
    EXPECT_EQ(w.listeners("ui.a", "ev-a"), 1);
}

// An event added after the naming attribute changed is listened under the new name; binding to a
// third name must end that listening too, or the second target keeps reaching the owner.
TEST_F(Target, InitEndsListeningsMadeUnderANameOtherThanThePreviousOne) {
    World w;
    CObject* a = w.thing("a");
    CObject* b = w.thing("b");
    CObject* c = w.thing("c");
    w.setTarget(w.owner, "ui.a");
    CTarget<CTgtThing*> ref;
    ref.init(w.owner, kEmpty, kEmpty, nullptr, CString("target"));
    ref.addEvent(CString("ev-a"), CString("on-ev"));
    w.setTarget(w.owner, "ui.b");
    // addEvent works out the name afresh, so "ev-b" is listened at "ui.b" while "ev-a" stays at
    // "ui.a". The reference now has listenings in two places but reports only the newer as its
    // full name.
    ref.addEvent(CString("ev-b"), CString("on-ev"));
    EXPECT_EQ(str(ref.resolvedFullName()), "ui.b");

    w.setTarget(w.owner, "ui.c");
    ref.init(w.owner, kEmpty, kEmpty, nullptr, CString("target"));
    // Three senders with two events each make six sends, and only the two from c may arrive. A
    // record from a or b would mean that init had ended the listenings under one name only.
    for (CObject* sender : {a, b, c})
        for (const char* ev : {"ev-a", "ev-b"}) World::send(sender, ev);
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"owner on-ev ui.c ev-a", "owner on-ev ui.c ev-b"}));
}

// An indexed name designates another place once the tree changed; the listenings made under the
// full name it had must still end.
TEST_F(Target, InitEndsListeningsWhenTheOldNameNowResolvesElsewhere) {
    World w;
    CObject* first = w.thing("item");
    CTarget<CTgtThing*> ref;
    ref.init(w.owner, CString("ui.item#"), kEmpty, nullptr, kEmpty);
    ref.addEvent(CString("ev-a"), CString("on-ev"));
    // The full name is read before the second "item" exists, because that is the text the
    // listening was made under and the one it has to be ended by.
    const std::string firstName = str(first->getFullName());
    EXPECT_EQ(str(ref.resolvedFullName()), firstName);

    CObject* second = w.thing("item");
    // The rest of the test needs two distinguishable places; if both objects had one full name, it
    // would prove nothing.
    ASSERT_NE(str(second->getFullName()), firstName);
    // No "ui.b" exists in this tree. That does not matter, since the binding only has to move away
    // from the old place.
    ref.init(w.owner, CString("ui.b"), kEmpty, nullptr, kEmpty);
    World::send(first, "ev-a");
    World::send(second, "ev-a");
    EXPECT_EQ(takeCalls(), std::vector<std::string>{});
    EXPECT_EQ(w.listeners(firstName.c_str(), "ev-a"), 0);
}

TEST_F(Target, ReplacedHandlerTakesEffectAtTheNextInit) {
    World w;
    CObject* a = w.thing("a");
    CTarget<CTgtThing*> ref;
    ref.init(w.owner, CString("ui.a"), kEmpty, nullptr, kEmpty);
    ref.addEvent(CString("ev-a"), CString("on-ev"));
    ref.addEvent(CString("ev-a"), CString("on-ev"));
    EXPECT_EQ(w.listeners("ui.a", "ev-a"), 1) << "repeating a pair makes no second listening";
    World::send(a, "ev-a");
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"owner on-ev ui.a ev-a"});

    // A known event with another handler changes the stored pair at once but not the listening
    // already made. From here until the next init, the stored handler and the active one differ.
    ref.addEvent(CString("ev-a"), CString("on-alt"));
    EXPECT_EQ(str(ref.events().find(CString("ev-a"))->value), "on-alt");
    World::send(a, "ev-a");
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"owner on-ev ui.a ev-a"}) << "the first handler stays";

    // The name is the same as before, yet init ends and remakes the listenings, and in doing so
    // takes the handler from the stored pair.
    ref.init(w.owner, CString("ui.a"), kEmpty, nullptr, kEmpty);
    World::send(a, "ev-a");
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"owner on-alt ui.a ev-a"});
}

// The first key is made of 8-bit characters and the second of 32-bit ones. They compare as equal
// texts, so the second call replaces the handler instead of adding a pair.
TEST_F(Target, EventKeysAreTextsWhateverTheirWidth) {
    World w;
    CTarget<CTgtThing*> ref;
    ref.addEvent(CString("ev-a"), CString("on-ev"));
    ref.addEvent(CString(U"ev-a"), CString("on-alt"));
    EXPECT_EQ(ref.events().count(), 1);
    EXPECT_EQ(str(ref.events().first()->value), "on-alt");
}

TEST_F(Target, EmptyNameStoresEventsAndKeepsTheListeningName) {
    World w;
    CObject* a = w.thing("a");
    w.setTarget(w.owner, "ui.a");
    CTarget<CTgtThing*> ref;
    ref.init(w.owner, kEmpty, kEmpty, nullptr, CString("target"));
    // From here the target name is empty and there is no place to listen at. The event is
    // therefore only stored, and must not be attached to "ui.a", even though that is still the
    // name the reference reports.
    EXPECT_EQ(w.owner->setAttr(CString("target"), CString(""), true), nullptr);
    ref.addEvent(CString("ev-a"), CString("on-ev"));
    EXPECT_EQ(str(ref.resolvedFullName()), "ui.a");
    World::send(a, "ev-a");
    EXPECT_EQ(takeCalls(), std::vector<std::string>{});
    EXPECT_EQ(ref.events().count(), 1);
}

// The pair stays stored although listening failed. Each init therefore tries it again and logs
// again, while reset has no listening to end for it and stays silent.
TEST_F(Target, UnknownHandlerIsLoggedAndKeptForTheNextInit) {
    World w;
    w.thing("a");
    CTarget<CTgtThing*> ref;
    ref.init(w.owner, CString("ui.a"), kEmpty, nullptr, kEmpty);
    ref.addEvent(CString("ev-a"), CString("on-missing"));
    EXPECT_EQ(log.take(), std::vector<std::string>{
                              "Event handler 'on-missing' not found in listenObject(). // ui.owner"});
    EXPECT_EQ(w.listeners("ui.a", "ev-a"), 0);
    ref.init(w.owner, CString("ui.a"), kEmpty, nullptr, kEmpty);
    EXPECT_EQ(log.take(), std::vector<std::string>{
                              "Event handler 'on-missing' not found in listenObject(). // ui.owner"});
    ref.reset();
    EXPECT_EQ(log.take(), std::vector<std::string>{});
}

TEST_F(Target, ResetEndsTheListeningsAndIsIdempotent) {
    World w;
    CObject* a = w.thing("a");
    CTarget<CTgtThing*> fresh;
    // Resetting a reference that was never bound has to be harmless, also twice over.
    fresh.reset();
    fresh.reset();
    EXPECT_EQ(fresh.owner(), nullptr);

    w.setTarget(w.owner, "ui.a");
    CTarget<CTgtThing*> ref;
    ref.init(w.owner, kEmpty, CString("on-change"), nullptr, CString("target"));
    // This event name also switches on the view-area requests, which gives the reset below a flag
    // to clear.
    ref.addEvent(CString("view-area-update"), CString("on-ev"));
    ref.addEvent(CString("ev-a"), CString("on-ev"));
    ref.reportMissing = true;
    takeCalls();

    ref.reset();
    EXPECT_EQ(w.listeners("ui.a", "ev-a"), 0);
    World::send(a, "ev-a");
    EXPECT_EQ(takeCalls(), std::vector<std::string>{}) << "no change event, no delivery";
    EXPECT_EQ(ref.owner(), nullptr);
    EXPECT_EQ(ref.eventReceiver(), nullptr);
    EXPECT_EQ(str(ref.resolvedFullName()), "");
    EXPECT_EQ(ref.events().count(), 0);
    EXPECT_FALSE(ref.viewAreaUpdates());
    EXPECT_FALSE(ref.reportMissing);
    EXPECT_EQ(str(ref.getTargetName()), "");
    // The previous name is the one piece of state that survives, and a second reset does not clear
    // it either.
    EXPECT_EQ(str(ref.previousName()), "ui.a") << "reset keeps the previous name";
    EXPECT_EQ(ref.resolve(), nullptr);

    ref.reset();
    EXPECT_EQ(str(ref.previousName()), "ui.a");
    EXPECT_EQ(log.take(), std::vector<std::string>{});
}

// A listening belongs to the owner, the sender's full name and the event; neither the reference
// nor the handler is part of it. The second addEvent thus creates nothing and "on-ev" stays in
// force. There is no count of users either, so one reset takes the events from both references.
TEST_F(Target, TwoReferencesOfOneOwnerShareOneListening) {
    World w;
    CObject* a = w.thing("a");
    CTarget<CTgtThing*> first;
    CTarget<CObject*> second;
    first.init(w.owner, CString("ui.a"), kEmpty, nullptr, kEmpty);
    second.init(w.owner, CString("^.a"), kEmpty, nullptr, kEmpty);
    first.addEvent(CString("ev-a"), CString("on-ev"));
    second.addEvent(CString("ev-a"), CString("on-alt"));
    EXPECT_EQ(w.listeners("ui.a", "ev-a"), 1);
    World::send(a, "ev-a");
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"owner on-ev ui.a ev-a"});

    second.reset();
    World::send(a, "ev-a");
    EXPECT_EQ(takeCalls(), std::vector<std::string>{}) << "resetting either ends it for both";
}

TEST_F(Target, DestroyingTheReferenceOrItsOwnerEndsItsListenings) {
    World w;
    CObject* a = w.thing("a");
    {
        CTarget<CTgtThing*> local;
        local.init(w.owner, CString("ui.a"), kEmpty, nullptr, kEmpty);
        local.addEvent(CString("ev-a"), CString("on-ev"));
        EXPECT_EQ(w.listeners("ui.a", "ev-a"), 1);
    }
    EXPECT_EQ(w.listeners("ui.a", "ev-a"), 0);

    CTgtOwner* owner = static_cast<CTgtOwner*>(w.add(w.ui, "test-tgt:owner", "holder"));
    owner->ref.init(owner, CString("ui.a"), CString("on-change"), nullptr, kEmpty);
    owner->ref.addEvent(CString("ev-a"), CString("on-ev"));
    owner->ref.addEvent(CString("ev-b"), CString("on-ev"));
    // The reference is a member of the object being destroyed and must end its listenings as it
    // goes. Otherwise the send below would be delivered to an owner that no longer exists.
    owner->destroy();
    EXPECT_EQ(w.listeners("ui.a", "ev-a") + w.listeners("ui.a", "ev-b"), 0);
    World::send(a, "ev-a");
    // The one change comes from init. The reference was never resolved, so there was no first
    // find, and its destruction raises no event.
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"change holder"}) << "only the binding's change event";
}

// --- View-area requests ----------------------------------------------------------------------------

TEST_F(Target, EachNewlyFoundViewIsAskedForItsAreaUpdates) {
    World w;
    w.add(w.ui, "test-tgt:view", "v1");
    CObject* v2 = w.add(w.ui, "test-tgt:view", "v2");
    w.setTarget(w.owner, "ui.v1");
    CTarget<CTgtView*> ref;
    ref.init(w.owner, kEmpty, CString("on-change"), nullptr, CString("target"));
    ref.addEvent(CString("view-area-update"), CString("on-ev"));
    // The flag is set by adding the event, before any view has been found. The request itself
    // waits for a lookup that finds a new object.
    EXPECT_TRUE(ref.viewAreaUpdates());
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"change owner"});

    ref.init(w.owner, kEmpty, CString("on-change"), nullptr, CString("target"));
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"change owner"}) << "init never asks";
    (void)ref.resolve();
    (void)ref.resolve();
    // Two resolves give one request, since the second finds the same view. The order matters too:
    // the owner hears of the change before the view is asked.
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"change owner", "request v1"}));

    w.setTarget(w.owner, "ui.v2");
    (void)ref.resolve();
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"change owner", "request v2"}));

    v2->destroy();
    EXPECT_EQ(ref.resolve(), nullptr);
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"change owner"}) << "a vanished target is not asked";
    EXPECT_EQ(log.take(), std::vector<std::string>{});
}

// The flag compares the whole text, including case, but not the character width: the 32-bit
// spelling sets it, while a capital letter or an extra "s" does not.
TEST_F(Target, ViewAreaFlagIsSetByTheExactEventNameOnly) {
    World w;
    struct Case {
        CString event;
        bool sets;
    };
    const Case cases[] = {
        {CString("view-area-update"), true},
        {CString(U"view-area-update"), true},
        {CString("View-Area-Update"), false},
        {CString("view-area-updates"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(str(c.event));
        CTarget<CTgtView*> ref;
        ref.addEvent(c.event, CString("on-ev")); // unbound: nothing could be listened to
        EXPECT_EQ(ref.viewAreaUpdates(), c.sets);
    }
}

// A plain thing has no handler for the request, so asking it fails. The error is logged, the
// target is still returned, and the request is tried again only when another object is found.
TEST_F(Target, AskingATargetThatIsNoViewIsLoggedAtEveryChange) {
    World w;
    CObject* a = w.thing("a");
    w.thing("b");
    w.setTarget(w.owner, "ui.a");
    CTarget<CObject*> ref;
    ref.init(w.owner, kEmpty, kEmpty, nullptr, CString("target"));
    ref.addEvent(CString("view-area-update"), CString("on-ev"));
    EXPECT_EQ(ref.resolve(), a);
    std::vector<std::string> lines = log.take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Unknown event 'request-view-area-updates'.");
    EXPECT_EQ(lines[1].rfind("Core/CObject( ", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find(" // ui.a"), std::string::npos) << lines[1];
    (void)ref.resolve();
    EXPECT_EQ(log.take(), std::vector<std::string>{});
    w.setTarget(w.owner, "ui.b");
    (void)ref.resolve();
    EXPECT_EQ(log.take().size(), 2u);
}

// CTgtList is not an object and cannot receive events, so the request must go to the CObject
// behind the interface pointer. The record "request lv" shows that it arrived there, although the
// two addresses differ.
TEST_F(Target, InterfaceTargetIsAskedThroughTheObjectThatImplementsIt) {
    World w;
    CObject* listView = w.add(w.ui, "test-tgt:list-view", "lv");
    CTarget<CTgtList*> ref;
    ref.init(w.owner, CString("ui.lv"), kEmpty, nullptr, kEmpty);
    ref.addEvent(CString("view-area-update"), CString("on-ev"));
    CTgtList* list = ref.resolve();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list, dynamic_cast<CTgtList*>(listView));
    EXPECT_EQ(list->itemCount(), 3);
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"request lv"});
}

// --- Report lines ----------------------------------------------------------------------------------

struct ReportCase {
    const char* what;
    std::function<void(World&)> run;
    std::vector<std::string> lines;
};

// Two reports can add up. A failed resolve with the flag set writes the "not found" line, and get
// adds the null usage line and the object name; each of the two also names the owner if there is
// one. With an owner, get thus writes 2 + 3 = 5 lines.
TEST_F(Target, ReportLines) {
    // Declared ahead of the table because one case captures it by reference and runs later, in the
    // loop.
    const std::string longName(2000, 'x');
    const ReportCase cases[] = {
        {"only constructed: resolve is silent",
         [](World&) {
             CTarget<CTgtThing*> ref;
             EXPECT_EQ(ref.resolve(), nullptr);
         },
         {}},
        {"only constructed: get writes two lines with an empty name",
         [](World&) {
             CTarget<CTgtThing*> ref;
             EXPECT_EQ(ref.get(), nullptr);
         },
         {"NULL pointer usage detected!", "ObjectName: "}},
        {"reportMissing without owner, after reset: one line at every resolve",
         [](World& w) {
             CTarget<CTgtThing*> ref;
             // The naming attribute is given here so that the reset has something to forget: the
             // lines expected afterwards show both the name and the attribute as empty.
             ref.init(w.owner, CString("ui.nothing"), kEmpty, nullptr, CString("target"));
             ref.reset();
             ref.reportMissing = true;
             EXPECT_EQ(ref.resolve(), nullptr);
             EXPECT_EQ(ref.resolve(), nullptr);
         },
         {"Target object not found:  (attr: )", "Target object not found:  (attr: )"}},
        {"reportMissing without owner: get writes four lines",
         [](World&) {
             CTarget<CTgtThing*> ref;
             ref.reportMissing = true;
             EXPECT_EQ(ref.get(), nullptr);
         },
         {"Target object not found:  (attr: )", "NULL pointer usage detected!", "ObjectName: "}},
        {"fixed path: its name and an empty attribute",
         [](World& w) {
             CTarget<CTgtThing*> ref;
             ref.init(w.owner, CString("ui.nothing"), kEmpty, nullptr, kEmpty);
             ref.reportMissing = true;
             EXPECT_EQ(ref.resolve(), nullptr);
         },
         {"Target object not found: ui.nothing (attr: )", "Owner: ui.owner"}},
        {"get with an owner, clear flag: three lines at every call",
         [](World& w) {
             CTarget<CTgtThing*> ref;
             ref.init(w.owner, CString("ui.nothing"), kEmpty, nullptr, kEmpty);
             EXPECT_EQ(ref.get(), nullptr);
             EXPECT_EQ(ref.get(), nullptr);
         },
         {"NULL pointer usage detected!", "Owner: ui.owner", "ObjectName: ui.nothing",
          "NULL pointer usage detected!", "Owner: ui.owner", "ObjectName: ui.nothing"}},
        {"get with an owner and the flag set: five lines",
         [](World& w) {
             w.setTarget(w.owner, "ui.nothing");
             CTarget<CTgtThing*> ref;
             ref.init(w.owner, kEmpty, kEmpty, nullptr, CString("target"));
             ref.reportMissing = true;
             EXPECT_EQ(ref.get(), nullptr);
         },
         {"Target object not found: ui.nothing (attr: target)", "Owner: ui.owner",
          "NULL pointer usage detected!", "Owner: ui.owner", "ObjectName: ui.nothing"}},
        {"a missing target is reported again at every call",
         [](World& w) {
             CTarget<CTgtThing*> ref;
             ref.init(w.owner, CString("ui.nothing"), kEmpty, nullptr, kEmpty);
             ref.reportMissing = true;
             for (int i = 0; i < 3; ++i) EXPECT_EQ(ref.resolve(), nullptr);
         },
         {"Target object not found: ui.nothing (attr: )", "Owner: ui.owner",
          "Target object not found: ui.nothing (attr: )", "Owner: ui.owner",
          "Target object not found: ui.nothing (attr: )", "Owner: ui.owner"}},
        {"an owner without a full name (a root) and a name with percent signs printed unchanged",
         [](World& w) {
             CTarget<CTgtThing*> ref;
             // A root has an empty full name, yet the "Owner: " line is still written, because an
             // owner is set. The percent signs must reach the log as data; used as a format text,
             // they would be read as conversions.
             ref.init(w.root, CString("ui.%s%d%n"), kEmpty, nullptr, kEmpty);
             EXPECT_EQ(ref.get(), nullptr);
         },
         {"NULL pointer usage detected!", "Owner: ", "ObjectName: ui.%s%d%n"}},
        {"wide texts print their low bytes",
         [](World& w) {
             // U+0141 keeps its low byte 0x41, 'A'; U+0162 gives 'b'.
             EXPECT_EQ(w.owner->setAttr(CString(U"t\u0162"), CString(U"ui.\u0141"), true), nullptr);
             CTarget<CTgtThing*> ref;
             ref.init(w.owner, kEmpty, kEmpty, nullptr, CString(U"t\u0162"));
             ref.reportMissing = true;
             EXPECT_EQ(ref.resolve(), nullptr);
         },
         {"Target object not found: ui.A (attr: tb)", "Owner: ui.owner"}},
        {"a long name is cut to 1,023 characters",
         [&longName](World& w) {
             CTarget<CTgtThing*> ref;
             // The limit applies to the whole line and not to the name alone. "ObjectName: " takes
             // 12 characters, so 1023 - 12 = 1011 of the 2000 letters remain.
             ref.init(w.owner, CString(longName.c_str()), kEmpty, nullptr, kEmpty);
             EXPECT_EQ(ref.get(), nullptr);
         },
         {"NULL pointer usage detected!", "Owner: ui.owner", "ObjectName: " + std::string(1023 - 12, 'x')}},
        {"a target that is found writes nothing",
         [](World& w) {
             w.thing("here");
             CTarget<CTgtThing*> ref;
             ref.init(w.owner, CString("ui.here"), kEmpty, nullptr, kEmpty);
             ref.reportMissing = true;
             EXPECT_NE(ref.get(), nullptr);
         },
         {}},
    };
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        // Drops whatever building the World may have logged, so that the comparison covers only
        // what the case itself writes.
        log.take();
        c.run(w);
        EXPECT_EQ(log.take(), c.lines);
    }
}

// --- Copies ----------------------------------------------------------------------------------------

TEST_F(Target, CopyResolvesTheSameTargetAndUnlistensNothing) {
    World w;
    CObject* a = w.thing("a");
    w.setTarget(w.owner, "ui.a");
    CTarget<CTgtThing*> ref;
    ref.init(w.owner, kEmpty, CString("on-change"), nullptr, CString("target"));
    ref.addEvent(CString("ev-a"), CString("on-ev"));
    (void)ref.resolve();
    // Clears the changes from the original's init and first find, so that a change raised by the
    // copy would stand out.
    takeCalls();

    auto* copy = new CTarget<CTgtThing*>(ref);
    EXPECT_EQ(copy->owner(), w.owner);
    EXPECT_EQ(str(copy->getTargetName()), "ui.a");
    EXPECT_EQ(str(copy->resolvedFullName()), "");
    EXPECT_EQ(str(copy->previousName()), "");
    EXPECT_EQ(copy->events().count(), 1);
    EXPECT_EQ(copy->resolve(), a);
    EXPECT_EQ(takeCalls(), std::vector<std::string>{}) << "the copy remembers the object: no change";
    delete copy; // the deleting destructor returns the copy to the pool

    // Sent after the copy is gone: delivery now proves that its destructor left the listening
    // under the same owner and name alone.
    World::send(a, "ev-a");
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"owner on-ev ui.a ev-a"})
        << "the original's listening stands";
    EXPECT_EQ(log.take(), std::vector<std::string>{});
}

// --- Preconditions ---------------------------------------------------------------------------------

#if KEL_ASSERT_ENABLED
TEST_F(Target, InitWithoutOwnerIsAPreconditionFailure) {
    // In this style GoogleTest runs the dying statement in a freshly started process rather than
    // in a plain fork, which is the sturdier choice where other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CTarget<CTgtThing*> ref;
    // The second argument is a pattern searched for in the error output of the dying process, so
    // the assertion has to print its condition in this wording.
    EXPECT_DEATH(ref.init(nullptr, CString("ui.a"), kEmpty, nullptr, kEmpty), "owner != nullptr");
}
#else
// Where assertions are compiled out, a null owner acts as an unbinding: the old listening ends,
// nothing can be resolved, and the change event named in the call is not run, as there is no one
// to receive it.
TEST_F(Target, InitWithoutOwnerUnbinds) {
    World w;
    CObject* a = w.thing("a");
    CTarget<CTgtThing*> ref;
    ref.init(w.owner, CString("ui.a"), kEmpty, nullptr, kEmpty);
    ref.addEvent(CString("ev-a"), CString("on-ev"));
    ref.init(nullptr, CString("ui.a"), CString("on-change"), nullptr, kEmpty);
    EXPECT_EQ(ref.owner(), nullptr);
    EXPECT_EQ(ref.resolve(), nullptr);
    World::send(a, "ev-a");
    EXPECT_EQ(takeCalls(), std::vector<std::string>{});
}
#endif

} // namespace

} // namespace targettest
