/*
 * Runs attribute stores on small object trees and checks what is stored and which handlers run. A
 * text with "{...}" is expanded when it is stored, a handler then runs at once or waits in a
 * queue, and "{*...}" makes a link that carries later stores from a source to its followers.
 * Handlers write to one shared log, which SetUp empties before it builds a new root, so the order
 * of its entries shows the path of a change. The object types are registered once, before the
 * first tree is built.
 */
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectTypeRegistry.h"

#include "ObjectTestTree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace attrexpressiontest {

using namespace kel;
using namespace objtest;

namespace {

// The order of entries matters as much as their content: tests compare the whole list to prove
// queue order and the path a change takes through links.
std::vector<std::string> g_calls;

std::string textOf(CAttrValue& v) {
    const CString* t = v.readText();
    return t ? str(*t) : "<none>";
}

// Notes every handler run as "full-name:attribute=value".
CError* note(CObject* o, const char* name, CAttrValue& v) {
    g_calls.push_back(str(o->getFullName()) + ":" + name + "=" + textOf(v));
    return nullptr;
}

// Has handlers for six attributes. A store to any other name, such as "other", changes the value
// without leaving an entry in the log.
class Handled : public CObject {
public:
    static void registerTypeEvents(CObjectTypeRecord& record) {
        CObject::registerTypeEvents(record);
        record.setAttrHandler("a", [](CObject* o, CAttrValue& v) { return note(o, "a", v); });
        record.setAttrHandler("b", [](CObject* o, CAttrValue& v) { return note(o, "b", v); });
        record.setAttrHandler("c", [](CObject* o, CAttrValue& v) { return note(o, "c", v); });
        record.setAttrHandler("color", [](CObject* o, CAttrValue& v) { return note(o, "color", v); });
        record.setAttrHandler("tint", [](CObject* o, CAttrValue& v) { return note(o, "tint", v); });
        record.setAttrHandler("fail", [](CObject* o, CAttrValue& v) {
            // Logs first and refuses afterwards, so the log shows that the handler ran. The result
            // of note is null and can be dropped.
            note(o, "fail", v);
            // No object name is given here, so this location appears as "Tests/Handled( 7 )"
            // without a path after it.
            return chainError(nullptr, KEL_LOC("Tests/Handled", 7), CString::emptyString,
                              CString("@kelstr_Handled_attrFail Refused."));
        });
    }
};

// Destroys its victims when a linked attribute reaches it.
class Killer : public CObject {
public:
    // The victims go before the base class stores the incoming value, so they vanish in the middle
    // of the source's round over its followers. Clearing the list keeps a second change from
    // destroying them again.
    CError* onLinkedAttrChange(CObject* source, const CString& name, const CAttrValue& value) override {
        for (CObject* victim : victims) victim->destroy();
        victims.clear();
        return CObject::onLinkedAttrChange(source, name, value);
    }
    // Borrowed pointers to objects of the tree. They are filled in after the followers exist and
    // must still be alive when the next linked change arrives.
    std::vector<CObject*> victims;
};

// The entry with the empty name ends the table. Killer adds no handlers of its own and so uses the
// base class's registration.
const CObjectCreatorEntry kExpressionTypes[] = {
    {"test-expr:handled", createObjectOf<Handled>, Handled::registerTypeEvents},
    {"test-expr:killer", createObjectOf<Killer>, CObject::registerTypeEvents},
    {"", nullptr, nullptr},
};

class AttrExpression : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        registerCommonTypes();
        // Suite set-up can run more than once in a process, for example with a repeated test run.
        // The flag keeps the table from being registered a second time.
        static bool registered = false;
        if (!registered) {
            ASSERT_EQ(CObjectTypeRegistry::registerCreatorTable(kExpressionTypes), nullptr);
            registered = true;
        }
    }
    void SetUp() override {
        g_calls.clear();
        root = makeRoot();
    }
    void TearDown() override { root->destroy(); }

    CObject* add(CObject* parent, const char* tag, const char* name) {
        CObject* child = nullptr;
        CError::destroy(parent->addChild(child, CString(tag), CString(name), false));
        return child;
    }
    // An error makes the test fail but does not stop it. The message is read before the error is
    // destroyed, and runNow decides whether the handler runs during the store or waits in the
    // queue.
    static void set(CObject* o, const char* name, const char* text, bool runNow = true) {
        CError* error = o->setAttr(CString(name), CString(text), runNow);
        EXPECT_EQ(error, nullptr) << (error ? errorLines(error)[0] : "");
        CError::destroy(error);
    }
    // The attribute must already exist, because the result of the lookup is used without a check.
    static CAttrValue& record(CObject* o, const char* name) { return o->attributes().findCStr(name)->value; }

    SharedRootScope shared;
    CObject* root = nullptr;
};

} // namespace

TEST_F(AttrExpression, ExpansionTable) {
    // This object hangs under the shared root and not under the test's root, so only the
    // "shared::" form used in case t17 reaches it.
    CObject* project = add(shared.root, "test:object", "project");
    set(project, "app-name-title", "Halmira");
    // The line is a, then b, then c, and the cases are stored on c. A plain name is looked up on c
    // and then on its ancestors, so "{a}" finds the 1 set on the topmost of the three.
    CObject* a = add(root, "test:object", "a");
    set(a, "a", "1");
    set(a, "size", "3");
    set(a, "color", "red");
    set(a, "window-full-name", "a.b");
    CObject* b = add(a, "test:object", "b");
    set(b, "title-close", "X");
    set(b, "element-width", "20");
    set(b, "name", "bee");
    CObject* c = add(b, "test:object", "c");
    // Set through the typed call so that a real double is stored; the text "0.5" would stay a
    // text. Case t6 therefore sees the four-decimal form "0.5000".
    ASSERT_EQ(c->setAttrDouble(CString("d"), 0.5, true), nullptr);
    int marker = 0;
    // Gives c an attribute that exists but has no text, which case t23 needs to tell "found
    // without text" from "not found".
    ASSERT_EQ(c->setAttrPointer(CString("ptr"), &marker, true), nullptr);
    set(c, "own", "mine");

    struct Case {
        const char* attr;
        const char* text;
        CAttrValue::Type type;
        const char* stored; // text form of the stored value
    };
    // All cases store on the same c, in this order. The expanded text goes through normal type
    // inference, so "{missing?7}" gives an integer and "{?1.0}" stays text. In t18 the inner
    // braces are replaced first: "{window-full-name}" becomes "a.b", and then "{/a.b title-close}"
    // gives "X". Setting "name" does not rename an object: t19 still gets "a.b.c" and t24 still
    // finds "a.b".
    const Case cases[] = {
        {"t1", "{missing}", CAttrValue::kUnset, ""},
        {"t2", "{missing?7}", CAttrValue::kInt, "7"},
        {"t3", "{missing?abc}", CAttrValue::kText, "abc"},
        {"t4", "x{a}y", CAttrValue::kText, "x1y"},
        {"t5", "{a}", CAttrValue::kInt, "1"},
        {"t6", "{d}", CAttrValue::kText, "0.5000"},
        {"t7", "{", CAttrValue::kText, "{"},
        {"t8", "a{b", CAttrValue::kText, "a{b"},
        {"t9", "}{a}", CAttrValue::kText, "}1"},
        {"t10", "{a}{", CAttrValue::kText, "{a}{"}, // the last "{" has no "}" after it
        {"t11", "{element-width}", CAttrValue::kInt, "20"},
        {"t12", "{knob-area-height?74}", CAttrValue::kInt, "74"},
        {"t13", "{?1.0}", CAttrValue::kText, "1.0"},
        {"t14", "{?false}", CAttrValue::kBool, "false"},
        {"name", "{/^?Panel}", CAttrValue::kText, "bee"},
        {"color", "{/^}", CAttrValue::kText, "red"}, // the parent has none; its parent has
        {"t15", "{/^ title-close}", CAttrValue::kText, "X"},
        {"t16", "{/^ nothing?dflt}", CAttrValue::kText, "dflt"},
        {"t17", "{/shared::project app-name-title}", CAttrValue::kText, "Halmira"},
        {"t18", "{/{window-full-name} title-close}", CAttrValue::kText, "X"},
        {"t19", "{full-name}.c", CAttrValue::kText, "a.b.c.c"},
        {"t20", "{/nowhere x?none}", CAttrValue::kText, "none"},
        {"t21", "{@own}", CAttrValue::kText, "mine"},
        {"t22", "{@a?only-own}", CAttrValue::kText, "only-own"}, // a exists on an ancestor only
        {"t23", "{ptr?dflt}", CAttrValue::kUnset, ""}, // a pointer has no text: empty, not the default
        {"t24", "{/a.b title-close}{/a color}", CAttrValue::kText, "Xred"},
        {"t25", "[{a}{a}]", CAttrValue::kText, "[11]"},
        {"t26", "{a?x}?", CAttrValue::kText, "1?"},
        {"own", "{@}", CAttrValue::kText, "mine"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.attr) + " = " + k.text);
        set(c, k.attr, k.text);
        // The record exists even where the expansion came out empty, as in t1, so a store of
        // nothing still leaves an unset attribute behind.
        CAttrValue& v = record(c, k.attr);
        EXPECT_EQ(v.type(), k.type);
        EXPECT_EQ(textOf(v), k.stored);
    }
}

TEST_F(AttrExpression, DefaultOfTheSameNameLooksAtTheObjectFirst) {
    CObject* parent = add(root, "test:object", "p");
    CObject* child = add(parent, "test:object", "c");
    set(child, "size", "{?5}");
    EXPECT_EQ(child->getAttrInt("size"), 5); // nowhere on the line
    set(parent, "size", "3");
    // A new child is needed, because the first one now holds its own size of 5 and would find that
    // before the parent's.
    CObject* second = add(parent, "test:object", "d");
    set(second, "size", "{?5}");
    EXPECT_EQ(second->getAttrInt("size"), 3); // the parent's
    set(second, "size", "7");
    set(second, "size", "{?5}");
    EXPECT_EQ(second->getAttrInt("size"), 7); // its own value first
}

// Stores skip the expansion for texts without "{"; the test for it must see the brace in wide
// texts too, and must not take a brace elsewhere for one.
TEST_F(AttrExpression, WideTextsAreExpandedOnlyWhenTheyHoldABrace) {
    CObject* o = add(root, "test:object", "w");
    set(o, "a", "1");
    // The omega does not fit in a narrow character, so the text is wide. An escape with a small u
    // takes exactly four digits, so the "1" expected below is a character of its own after the
    // omega.
    const CString withRef(U"\u03a9{a}");
    ASSERT_TRUE(withRef.isWide());
    ASSERT_EQ(o->setAttr(CString("t1"), withRef, true), nullptr);
    EXPECT_TRUE(o->getAttrString("t1").equals(CString(U"\u03a91")));
    // Holds a closing brace and the name of an existing attribute but no opening brace, so it has
    // to come back unchanged.
    const CString plain(U"\u03a9a}");
    ASSERT_EQ(o->setAttr(CString("t2"), plain, true), nullptr);
    EXPECT_TRUE(o->getAttrString("t2").equals(plain));
    CAttrValue wide;
    wide.setText(withRef);
    // The store that takes a whole value must expand a text just as the one that takes a string
    // does.
    ASSERT_EQ(o->storeAttrValue(CString("t3"), wide, true), nullptr);
    EXPECT_TRUE(o->getAttrString("t3").equals(CString(U"\u03a91")));
}

TEST_F(AttrExpression, ReferenceFromRootFindsNoParent) {
    set(root, "name", "{/^ name?none}");
    // The root has no parent, so the path leads nowhere and the default is used instead of an
    // error.
    EXPECT_EQ(str(root->getAttrString("name")), "none");
}

TEST_F(AttrExpression, SelfRecreatingReferenceEndsAndLogsOnce) {
    CObject* p = add(root, "test:object", "p");
    CObject* c = add(p, "test:object", "c");
    // Stored directly, so that the reference survives into the attribute.
    p->attributes().findOrInsertCStr("a")->value.setTextCStr("x{a}");
    p->attributes().findOrInsertCStr("same")->value.setTextCStr("{same}");
    // Captures from here on, so the expected list holds exactly what the two stores below log.
    LogCapture log;
    set(c, "t", "{a}");
    set(c, "u", "{same}");
    const std::string t = str(c->getAttrString("t"));
    // Each replacement adds one "x" in front of the reference it recreates.
    EXPECT_EQ(t, std::string(1024, 'x') + "{a}");
    // This reference is replaced by itself, so the text never grows. The limit counts replacements
    // and not length.
    EXPECT_EQ(str(c->getAttrString("u")), "{same}");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "Expansion of attribute 't' stopped after 1024 replacements // p.c",
                               "Expansion of attribute 'u' stopped after 1024 replacements // p.c"}));
}

// ---- Change handlers ---------------------------------------------------------------------------

TEST_F(AttrExpression, HandlersRunNowOrQueueInReverseOrder) {
    // First queued are a, b and c, in that order, and the queue runs from its end. The later
    // stores to a replace its value but leave its place, so it still runs last, once, with 5.
    CObject* h = add(root, "test-expr:handled", "h");
    set(h, "a", "1", false);
    set(h, "b", "2", false);
    set(h, "c", "3", false);
    set(h, "a", "4", false); // already queued: runs once, with the last value
    set(h, "a", "5", false);
    set(h, "other", "9", false); // no handler for it
    // A deferred store changes the value at once; only the handler waits, marked by the queued
    // flag checked next.
    EXPECT_TRUE(g_calls.empty());
    EXPECT_TRUE(record(h, "a").flags() & CAttrValue::kQueued);
    ASSERT_EQ(h->runDeferredAttrHandlers(), nullptr);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"h:c=3", "h:b=2", "h:a=5"}));
    // The flag has to be cleared by the run, or a later deferred store would take the attribute
    // for one that is still queued.
    EXPECT_FALSE(record(h, "a").flags() & CAttrValue::kQueued);

    g_calls.clear();
    set(h, "b", "6", true);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"h:b=6"}));
    // Without a change in value the handler runs all the same.
    set(h, "b", "6", true);
    EXPECT_EQ(g_calls.size(), 2u);
}

TEST_F(AttrExpression, CreateChildsRunsTheQueueOfTheDefinition) {
    // Nobody runs the queue by hand here: building from a definition defers the handlers and then
    // runs them, with the same reversed order as above.
    CObject* h =
        build(root, obj("test-expr:handled", "h", {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"skip", "false"}}));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"h:c=3", "h:b=2", "h:a=1"}));
    // "false" and empty values are not set by a definition.
    EXPECT_EQ(h->attributes().findCStr("skip"), nullptr);
}

TEST_F(AttrExpression, HandlerErrorKeepsTheValueAndSkipsTheLinks) {
    CObject* h = add(root, "test-expr:handled", "h");
    // The follower links to an attribute that h does not have yet. Without the refusal, the store
    // below would fill "mirror" through this link.
    CObject* follower = add(h, "test:object", "f");
    set(follower, "mirror", "{*/^ fail}");
    const auto lines = takeLines(h->setAttr(CString("fail"), CString("1"), true));
    // The chain starts with the handler's message and location, followed by the two places in the
    // object that passed it on.
    EXPECT_EQ(lines, (std::vector<std::string>{"Refused.", "Tests/Handled( 7 )", "Core/CObject( 1793 ) // h",
                                               "Core/CObject( 1434 ) // h"}));
    // The value is stored before the handler runs and is not taken back when the handler fails.
    // Followers are served after the handler, so the error keeps "mirror" empty.
    EXPECT_EQ(h->getAttrInt("fail"), 1);
    EXPECT_TRUE(follower->getAttrString("mirror").isEmpty());
}

TEST_F(AttrExpression, DeferredErrorDropsTheRestWhichCanQueueAgain) {
    // Queued as a, fail, b, so the run takes b first, then stops at fail and never reaches a.
    CObject* h = add(root, "test-expr:handled", "h");
    set(h, "a", "1", false);
    set(h, "fail", "1", false);
    set(h, "b", "2", false);
    const auto lines = takeLines(h->runDeferredAttrHandlers());
    EXPECT_EQ(lines.back(), "Core/CObject( 1041 ) // h");
    EXPECT_EQ(g_calls, (std::vector<std::string>{"h:b=2", "h:fail=1"}));
    // a was dropped without running; set again, it queues and runs.
    g_calls.clear();
    set(h, "a", "7", false);
    ASSERT_EQ(h->runDeferredAttrHandlers(), nullptr);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"h:a=7"}));
}

TEST_F(AttrExpression, SetAttrsStoresInNameOrderAndRunsTheQueue) {
    CObject* h = add(root, "test-expr:handled", "h");
    set(h, "base", "5");
    // The names are inserted as c, a, b, but the map yields them in name order. The handlers are
    // therefore queued as a, b, c and run as c, b, a, which is how the test can see the order of
    // storing.
    CAttrMap list;
    list.findOrInsertCStr("c")->value.setTextCStr("{base}");
    list.findOrInsertCStr("a")->value.setTextCStr("10");
    list.findOrInsertCStr("b")->value.setDouble(0.25);
    ASSERT_EQ(h->setAttrs(list, false), nullptr);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(h->getAttrInt("c"), 5); // the text was expanded when stored
    EXPECT_EQ(record(h, "b").type(), CAttrValue::kDouble);
    // An empty list stores nothing. The call only runs the queue left by the previous one, which
    // asked for no run.
    ASSERT_EQ(h->setAttrs(CAttrMap(), true), nullptr);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"h:c=5", "h:b=0.2500", "h:a=10"}));

    CAttrMap failing;
    failing.findOrInsertCStr("fail")->value.setInt(1);
    const auto lines = takeLines(h->setAttrs(failing, true));
    // The outermost location belongs to the store of the whole list, so an error from a handler
    // passes through it as well.
    EXPECT_EQ(lines.back(), "Core/CObject( 555 ) // h");
}

// ---- Links -------------------------------------------------------------------------------------

TEST_F(AttrExpression, LinkReferenceFollowsTheSchemeAttribute) {
    CObject* parent = add(root, "test-expr:handled", "p");
    set(parent, "color", "red");
    // The false in the next store holds back only the follower's handler: the link copies the
    // current "red" during the store.
    CObject* l = add(parent, "test-expr:handled", "l");
    set(l, "tint", "{*/^ color}", false);
    EXPECT_EQ(str(l->getAttrString("tint")), "red");
    g_calls.clear();
    set(parent, "color", "blue");
    // The follower's handler ran at once with the new value.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"p:color=blue", "p.l:tint=blue"}));
    EXPECT_EQ(str(l->getAttrString("tint")), "blue");
    // The typed store shows that a link hands over the value with its type and not just its text.
    ASSERT_EQ(parent->setAttrInt(CString("color"), 12, true), nullptr);
    EXPECT_EQ(l->getAttrInt("tint"), 12);
    EXPECT_EQ(record(l, "tint").type(), CAttrValue::kInt);

    // Releasing the follower dissolves the link on both sides.
    l->destroy();
    g_calls.clear();
    set(parent, "color", "green");
    EXPECT_EQ(g_calls, (std::vector<std::string>{"p:color=green"}));
}

TEST_F(AttrExpression, LinkReferenceByNearestChildName) {
    // The reference has no slash, so "swatch" is looked up as a child name going up from knob.
    // Neither knob nor panel has such a child, but ui does, one level above knob's parent.
    CObject* ui = add(root, "test:object", "ui");
    CObject* swatch = add(ui, "test:object", "swatch");
    set(swatch, "hue", "120");
    CObject* panel = add(ui, "test:object", "panel");
    CObject* knob = add(panel, "test:object", "knob");
    set(knob, "h", "{*swatch hue}");
    EXPECT_EQ(knob->getAttrInt("h"), 120);
    set(swatch, "hue", "30");
    EXPECT_EQ(knob->getAttrInt("h"), 30);
}

TEST_F(AttrExpression, LinkReferencesThatMakeNoLink) {
    CObject* p = add(root, "test:object", "p");
    set(p, "scheme", "s");
    set(p, "x", "1");
    CObject* c = add(p, "test:object", "c");
    // The first names no attribute, the second names the object that holds the reference, the
    // third leads to no object, and the last asks for "scheme". Each has to leave an empty value
    // instead of its own text.
    for (const char* text : {"{*/^}", "{*/p.c x}", "{*/nowhere x}", "{*/^ scheme}"}) {
        SCOPED_TRACE(text);
        set(c, "v", text);
        EXPECT_TRUE(c->getAttrString("v").isEmpty());
    }
    // The "scheme" one did link, but its value is never copied.
    set(p, "x", "2");
    EXPECT_TRUE(c->getAttrString("v").isEmpty());
}

TEST_F(AttrExpression, LinkCycleEndsWithoutStoringBack) {
    // The parent's color and the child's tint end up following each other, so a change on either
    // side would run in circles unless it stopped where it started.
    CObject* s = add(root, "test-expr:handled", "s");
    CObject* l = add(s, "test-expr:handled", "l");
    set(s, "color", "red");
    set(l, "tint", "{*/^ color}");
    set(s, "color", "{*l tint}"); // now each follows the other
    g_calls.clear();
    set(s, "color", "green");
    // Exactly two entries: the store and its one follower. The change does not return to the color
    // it came from.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"s:color=green", "s.l:tint=green"}));
    EXPECT_EQ(str(l->getAttrString("tint")), "green");
    g_calls.clear();
    set(l, "tint", "blue");
    // The same holds in the other direction. It also shows that a plain store keeps an existing
    // link, because color was set to "green" directly and still follows tint here.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"s.l:tint=blue", "s:color=blue"}));
    EXPECT_EQ(str(s->getAttrString("color")), "blue");
}

TEST_F(AttrExpression, WholeSchemeCycleEnds) {
    CObject* a = add(root, "test-expr:handled", "a");
    CObject* b = add(root, "test-expr:handled", "b");
    // The links are between whole objects this time, not single attributes, and each object
    // follows the other.
    ASSERT_EQ(a->processSchemeAttribute(CString("/b"), true), nullptr);
    ASSERT_EQ(b->processSchemeAttribute(CString("/a"), true), nullptr);
    g_calls.clear();
    set(a, "c", "1");
    EXPECT_EQ(g_calls, (std::vector<std::string>{"a:c=1", "b:c=1"}));
    // Following a whole object must not copy its identity: both objects keep their own full names.
    EXPECT_EQ(str(a->getFullName()), "a");
    EXPECT_EQ(str(b->getFullName()), "b");
}

TEST_F(AttrExpression, LinkedObjectsDestroyedWhileTheChangeTravelsAreSkipped) {
    CObject* s = add(root, "test:object", "s");
    // The killer links first and the four victims after it. All five follow the same attribute of
    // s, so one store has to visit them in a single round.
    auto* killer = static_cast<Killer*>(add(s, "test-expr:killer", "k"));
    set(killer, "v", "{*/^ x}");
    for (int i = 0; i < 4; ++i) {
        CObject* f = add(s, "test:object", "f");
        set(f, "v", "{*/^ x}");
        killer->victims.push_back(f);
    }
    // Whatever the order of visits, followers destroyed by the killer are not visited afterwards.
    set(s, "x", "1");
    // The killer's own value still arrives, since it calls the base class after destroying the
    // others.
    EXPECT_EQ(killer->getAttrInt("v"), 1);
    EXPECT_EQ(s->children().count(), 1);
    set(s, "x", "2");
    // By now the list of victims is empty and one follower is left, so this store shows that the
    // source's links still work after the losses.
    EXPECT_EQ(killer->getAttrInt("v"), 2);
}

} // namespace attrexpressiontest
