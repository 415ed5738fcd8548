// The conditional state switch: the "if" grammar with its messages, value matching, the states
// applied (attributes and template swaps) and the swap's safety when the change comes from
// inside the subtree it replaces.
#include "UI/Support/ParamBindingSupport.h"

#include "Platform/CMainRunLoop.h"
#include "UI/Views/CStateSwitch.h"

namespace stateswitchtest {

using namespace bindtest;

namespace {

using Lines = std::vector<std::string>;

// Writes a value into a bridge from inside a panel and then uses its own members, like a control
// whose click handler changes the parameter that swaps its own panel.
class SelfWriter : public CObject {
public:
    // Stays 0 unless poke gets past its write, so a test can tell a completed call from one that
    // stopped at the bridge lookup.
    int after = 0;
    void poke(double v) {
        // Each ^ climbs one level: from panel.inner.writer the three lead to inner, to panel and
        // to the world, whose child a is the bridge. Moving the writer to another depth inside
        // test-panel-a would break this path.
        auto* b = dynamic_cast<CParamBridge*>(findObject(CString("^^^a")));
        ASSERT_NE(b, nullptr);
        b->setValues(0, 0, &v);
        after = 1; // freed memory if the panel was destroyed under this call
    }
};

// Fails its init, so a template holding it cannot be instantiated.
class FailingInit : public CObject {
public:
    // The base init runs first and its error is passed on unchanged. After that the refusal is
    // unconditional; its first line reads "Refused." without the leading @ tag, and that is the
    // text a failed build is compared with.
    CError* init() override {
        if (CError* error = CObject::init()) return error;
        return chainError(nullptr, KEL_LOC("Tests/StateSwitch", __LINE__), getFullName(),
                          CString("@kelstr_Test_FailingInit Refused."));
    }
};

void registerSwitchTestTypes() {
    static const CObjectCreatorEntry table[] = {
        {"test:self-writer", createObjectOf<SelfWriter>, CObject::registerTypeEvents},
        {"test:failing-init", createObjectOf<FailingInit>, CObject::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    // SetUp comes here before every test, while a registered type outlasts the test that added it,
    // so the table goes in only when it is missing. Both types come from the same table, so
    // looking up the first name answers for both.
    if (!CObjectTypeRegistry::findCreator(CString("test:self-writer")))
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
}

// a: single-group 0..100 (default 10); b and x: grouped, group 0 holds 1, 2, 3; c: 20..-20.
constexpr const char* kWorld = R"(
    <template name="test-switch-world">
        <core:object>
            <ui:param-bridge name="a" interface-client="ui.interface-client" param="plugin.modMain.solo"/>
            <ui:param-bridge name="b" interface-client="ui.interface-client" param="plugin.modMain.band"/>
            <ui:param-bridge name="c" interface-client="ui.interface-client" param="plugin.modMain.fall"/>
            <ui:param-bridge name="x" interface-client="ui.interface-client" param="plugin.modMain.band"/>
            <core:object name="t1"/>
            <core:object name="t2"/>
            <core:object name="panel" placeholder="true"/>
        </core:object>
    </template>
    <template name="test-switch-plain">
        <ui:state-switch bridge="^a"/>
    </template>
    <template name="test-switch-nodef">
        <ui:state-switch/>
    </template>
    <template name="test-switch-element">
        <ui:state-switch/>
    </template>
    <template name="test-switch-attrs">
        <ui:state-switch bridge="^a">
            <ui:state-data if="^a = 1 2" state-target="^t1" state-attrs="v w" v="first" w="7"/>
            <ui:state-data if="^a = 2" state-target="^t1" state-attrs="v" v="second"/>
            <ui:state-data state-target="^t1 ^t2" state-attrs="v gone" v="default"/>
        </ui:state-switch>
    </template>
    <template name="test-switch-nodefault">
        <ui:state-switch bridge="^a">
            <ui:state-data if="5" state-target="^t1" state-attrs="v" v="five"/>
        </ui:state-switch>
    </template>
    <template name="test-switch-noattrs">
        <ui:state-switch bridge="^a">
            <ui:state-data name="bad" if="1"/>
        </ui:state-switch>
    </template>
    <template name="test-switch-reserved">
        <ui:state-switch bridge="^a">
            <ui:state-data name="bad" if="1" state-attrs="v if" v="1"/>
        </ui:state-switch>
    </template>
    <template name="test-switch-tags">
        <ui:state-switch bridge="^a" target="^nothing ^panel">
            <ui:state-data if="1" state-tag="test-panel-b"/>
            <ui:state-data if="2" state-tag="test-panel-bad"/>
            <ui:state-data state-tag="test-panel-a"/>
        </ui:state-switch>
    </template>
    <template name="test-panel-a">
        <core:object kind="a">
            <core:object name="inner">
                <test:self-writer name="writer"/>
            </core:object>
        </core:object>
    </template>
    <template name="test-panel-b">
        <core:object kind="b"/>
    </template>
    <template name="test-panel-bad">
        <core:object kind="bad">
            <test:failing-init/>
        </core:object>
    </template>
)";

class StateSwitch : public BindingWorld {
public:
    void SetUp() override {
        // Done ahead of everything else, because a template that names these types can only be
        // instantiated once they are registered.
        registerSwitchTestTypes();
        BindingWorld::SetUp();
        // The short name given here is part of the full names the tests compare, such as
        // ui.world.a or ui.world.sw.bad.
        world = editor->add<CObject>("test-switch-world", "world", {});
        ASSERT_NE(world, nullptr);
        editor->poll(); // the new bridges' information arrives
    }
    std::string definitions() const override {
        std::string defs = bindingDefinitions();
        // The templates go in just before the last closing tag, so they end up inside the
        // definitions element. The base text has to contain that tag: if rfind found nothing,
        // insert would throw std::out_of_range.
        defs.insert(defs.rfind("</definitions>"), kWorld);
        return defs;
    }
    // A switch built as a child of the world; the error's first line, or "".
    std::string build(const char* templateName, CStateSwitch*& out,
                      std::vector<std::pair<const char*, const char*>> attrs = {}) {
        // These pairs are handed to the switch as it is created, for example element = 2 on
        // test-switch-element. A key given twice keeps its last value.
        CAttrMap attributes;
        for (const auto& [key, value] : attrs) attributes.findOrInsertCStr(key)->value.setTextCStr(value);
        // Cleared before the call, so that a failed build cannot leave the caller with a pointer
        // from an earlier one.
        out = nullptr;
        const std::string message =
            takeMessage(world->createChild(out, CString(templateName), CString("sw"), true, &attributes));
        // What the definition loader does for an object built inside a tree; createChild leaves
        // the top object of its template at "children initialised".
        if (out && message.empty() && markBuilt) out->markFullyInitialized();
        return message;
    }
    // The short form for builds that are expected to succeed. A failure is reported without ending
    // the test, and the result may then be null, so assert on it before relying on it.
    CStateSwitch* build(const char* templateName,
                        std::vector<std::pair<const char*, const char*>> attrs = {}) {
        CStateSwitch* out = nullptr;
        EXPECT_EQ(build(templateName, out, std::move(attrs)), "");
        return out;
    }
    // The switch reacts before setValues returns. Attribute states can therefore be checked
    // straight after this call, while a template swap also needs settle().
    void set(const char* name, double v, int32_t element = 0) {
        auto* b = dynamic_cast<CParamBridge*>(world->findChild(CString(name)));
        ASSERT_NE(b, nullptr);
        b->setValues(0, element, &v);
    }
    // A descendant of the world by its dotted short names, or null.
    CObject* child(const char* path) {
        CStringArray names;
        CString(path).split(U'.', names, true, true);
        CObject* o = world;
        // Goes down one name at a time from the world and stops at the first one not found;
        // "panel.inner.writer" takes three steps.
        for (int32_t i = 0; o && i < names.count(); ++i) o = o->findChild(names[i]);
        return o;
    }
    std::string attr(const char* path, const char* name) {
        CObject* o = child(path);
        // An unset attribute reads as "", so a missing object needs a text of its own. Otherwise a
        // check for "" would also pass when the object itself was gone.
        return o ? str(o->getAttrString(name)) : "<none>";
    }
    // Runs what is waiting on this thread's loop, a deferred template swap included, until nothing
    // is left.
    static void settle() { CMainRunLoop::forCurrentThread().runUntilIdle(); }

    // An expression as text: groups joined by " | ", conditions by ", ", each
    // "name[index] in|not v1 v2".
    static std::string describe(const std::vector<std::unique_ptr<CStateSwitch::CCondGroup>>& expression) {
        std::string out;
        // The outer list holds alternatives, and the conditions inside one group must all hold
        // together. Separators are written only between items, so "^a = 1 2 || ^b != 0" comes out
        // as "ui.world.a[0] in 1 2 | ui.world.b[0] not 0".
        for (const auto& group : expression) {
            if (!out.empty()) out += " | ";
            std::string g;
            for (const auto& c : *group) {
                if (!g.empty()) g += ", ";
                g += str(c->name);
                g += '[';
                g += std::to_string(c->elementIndex);
                g += ']';
                g += c->negate ? " not" : " in";
                for (int32_t v : c->values) {
                    g += ' ';
                    g += std::to_string(v);
                }
            }
            out += g;
        }
        return out;
    }

    CObject* world = nullptr;
    // When false, build() skips the final step and leaves the switch at "children initialised",
    // the stage at which it still ignores parameter changes.
    bool markBuilt = true;
};

TEST_F(StateSwitch, GrammarAndMessages) {
    CStateSwitch* sw = build("test-switch-plain");
    // Its template has no bridge attribute, so a condition without a name has no default to fall
    // back on.
    CStateSwitch* nodef = nullptr;
    ASSERT_EQ(build("test-switch-nodef", nodef), "");
    ASSERT_NE(nodef, nullptr);
    struct Case {
        const char* text;
        const char* withBridge; // the expression, or the error's first line
        const char* noBridge;   // "" = same as withBridge
    };
    // Names are relative to the switch; the conditions hold the bridges' full names.
    const Case cases[] = {
        {"^a == 1 2 || ^b != 0 && ^c = 3", "ui.world.a[0] in 1 2 | ui.world.b[0] not 0, ui.world.c[0] in 3",
         ""},
        {"^a=1=2", "Invalid 'if' attribute syntax.", ""},
        {"||", "Condition group list cannot be empty: '||'", ""},
        {"^a=1|&&", "Condition list cannot be empty: '&&'", ""},
        {"^a=1 | && ", "Value list cannot be empty: ' '", "Default bridge name is not set."},
        {"^a=", "Invalid integer value '^a'", "Default bridge name is not set."},
        {"=1", "ui.world.a[0] in 1", "Default bridge name is not set."},
        {"1", "ui.world.a[0] in 1", "Default bridge name is not set."},
        {"^x[3] = 5", "ui.world.x[3] in 5", ""},
        {"^x[abc] = 5", "ui.world.x[0] in 5", ""},
        {"^x[-1] = 5", "ui.world.x[-1] in 5", ""},
        {"^a = !1 2", "ui.world.a[0] not 1 2", ""},
        {"^a != !1", "ui.world.a[0] not 1", ""},
        {"^a = 1 !2", "The '!' sign is only allowed before the list of values: '1 !2'", ""},
        {"^a = !1 !2", "The '!' sign is only allowed before the list of values: '1 !2'", ""},
        {"^a = 0x10 #11 -3", "ui.world.a[0] in 16 17 -3", ""},
        {"^a = 1.5", "Invalid integer value '1.5'", ""},
        {"^a = 1\t2", "Invalid integer value '1\t2'", ""},
    };
    // Some results are easy to misread. "=1" and a bare "1" both test the default bridge. "^a="
    // loses its empty right side, so "^a" itself is read as a value, or the missing default is
    // reported first. "!=" together with "!" negates once; the two do not cancel out. An index
    // that is not a number becomes 0, whereas -1 is kept as written. 0x10 and #11 are both
    // hexadecimal, giving 16 and 17.
    for (const Case& c : cases) {
        for (CStateSwitch* s : {sw, nodef}) {
            const bool hasBridge = s == sw;
            std::string trace(c.text);
            trace += hasBridge ? " (bridge)" : " (no bridge)";
            SCOPED_TRACE(trace);
            // A new list for each run, so that whatever a failed parse leaves behind cannot show
            // up in the next result.
            std::vector<std::unique_ptr<CStateSwitch::CCondGroup>> expression;
            CError* error = s->buildExpression(CString(c.text), expression);
            const std::string got = error ? takeMessage(error) : describe(expression);
            const char* want = !hasBridge && *c.noBridge ? c.noBridge : c.withBridge;
            EXPECT_EQ(got, want);
        }
    }
    // The "x[3" name keeps its bracket, so the path finds no bridge.
    std::vector<std::unique_ptr<CStateSwitch::CCondGroup>> expression;
    CError* error = sw->buildExpression(CString("^x[3 = 5"), expression);
    ASSERT_NE(error, nullptr);
    EXPECT_NE(CError::getText(error).narrowData(), nullptr);
    EXPECT_NE(str(CError::getText(error)).find("x[3"), std::string::npos);
    // getText only reads the error, so the test still owns it here and has to destroy it.
    CError::destroy(error);
}

TEST_F(StateSwitch, ValuesRoundHalfAwayFromZero) {
    CStateSwitch* sw = build("test-switch-plain");
    struct Case {
        const char* bridge;
        double value;
        const char* text;
        bool holds;
    };
    // Rounding comes before the comparison, so 2.5 matches 3 and not 2, and -2.5 matches -3 and
    // not -2. && binds tighter than ||: with a at 7, "^a = 8 && ^c = 4 || ^a = 7" holds through
    // its second group alone.
    const Case cases[] = {
        {"a", 2.5, "^a = 3", true},
        {"a", 2.5, "^a = 2", false},
        {"a", 2.49, "^a = 2", true},
        {"c", -2.5, "^c = -3", true},
        {"c", -2.5, "^c = -2", false},
        {"c", -2.49, "^c = -2", true},
        {"a", 16.0, "^a = 0x10", true},
        {"a", 16.0, "^a != 16", false},
        {"a", 7.0, "^a != 1 2", true},
        {"a", 7.0, "^a = 7 && ^c = 3 || ^c = 4", false},
        {"a", 7.0, "^a = 8 && ^c = 4 || ^a = 7", true},
    };
    set("c", 4.0);
    // Values carry over from case to case, so the order matters. The c cases leave c at -2.49,
    // which reads as -2, and only for that reason is "^a = 7 && ^c = 3 || ^c = 4" false
    // afterwards; with c still at 4 its second group would hold.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        set(c.bridge, c.value);
        std::vector<std::unique_ptr<CStateSwitch::CCondGroup>> expression;
        ASSERT_EQ(takeMessage(sw->buildExpression(CString(c.text), expression)), "");
        EXPECT_EQ(sw->evaluateExpression(expression), c.holds);
    }
    // An expression without groups has no alternative that could hold, so it is false rather than
    // true by default.
    std::vector<std::unique_ptr<CStateSwitch::CCondGroup>> none;
    EXPECT_FALSE(sw->evaluateExpression(none));
}

TEST_F(StateSwitch, ElementIndexIsAnOffsetGuardedBelowZero) {
    // Group 0 of the band holds 1, 2, 3.
    CStateSwitch* at2 = build("test-switch-element", {{"element", "2"}});
    std::vector<std::unique_ptr<CStateSwitch::CCondGroup>> e;
    ASSERT_EQ(takeMessage(at2->buildExpression(CString("^x[-1] = 2"), e)), "");
    EXPECT_TRUE(at2->evaluateExpression(e)); // element 2 - 1 = 1
    // Removed before the next build, so that only one switch named sw is in the world at a time.
    at2->destroy();

    CStateSwitch* at0 = build("test-switch-element", {{"element", "0"}});
    // Element 0 with offset -1 gives -1, which is no element at all. The condition is then false
    // whatever it compares, and "!= 2" shows that negation does not turn this into true.
    for (const char* text : {"^x[-1] = 0", "^x[-1] != 2", "^x[-1] = 1"}) {
        SCOPED_TRACE(text);
        std::vector<std::unique_ptr<CStateSwitch::CCondGroup>> e0;
        ASSERT_EQ(takeMessage(at0->buildExpression(CString(text), e0)), "");
        EXPECT_FALSE(at0->evaluateExpression(e0));
    }
    std::vector<std::unique_ptr<CStateSwitch::CCondGroup>> e1;
    ASSERT_EQ(takeMessage(at0->buildExpression(CString("^x[1] = 2"), e1)), "");
    // Element 0 + 1 = 1, which holds 2, so a positive offset from the same switch still works.
    EXPECT_TRUE(at0->evaluateExpression(e1));
}

TEST_F(StateSwitch, AMissingUIParameterIsFalseAndReportedOnce) {
    CStateSwitch* sw = build("test-switch-plain");
    std::vector<std::unique_ptr<CStateSwitch::CCondGroup>> e;
    // Put together by hand, because buildExpression returns an error for a name that leads to no
    // bridge and such a condition would never reach the evaluation.
    e.push_back(std::make_unique<CStateSwitch::CCondGroup>());
    auto c = std::make_unique<CStateSwitch::CCondition>();
    c->name = CString("ui.nowhere");
    c->negate = true; // would hold for any value
    c->values.push_back(1);
    e.back()->push_back(std::move(c));
    kel::test::CLogCapture log;
    EXPECT_FALSE(sw->evaluateExpression(e));
    // The second run is the point of the test: the result is still false, but the count below must
    // stay at one line.
    EXPECT_FALSE(sw->evaluateExpression(e));
    int found = 0;
    for (const std::string& line : log.lines())
        if (line.find("No UIParam for ui.nowhere // ui.world.sw") != std::string::npos) ++found;
    EXPECT_EQ(found, 1);
}

TEST_F(StateSwitch, AppliesTrueStatesInOrderOrTheDefault) {
    CStateSwitch* sw = build("test-switch-attrs"); // a = 10: the default applies while building
    ASSERT_NE(sw, nullptr);
    EXPECT_EQ(attr("t1", "v"), "default");
    EXPECT_EQ(attr("t2", "v"), "default");
    EXPECT_EQ(attr("t1", "w"), "");
    set("a", 1.0);
    // Once a state with an "if" holds, the default is left out. The first state targets t1 only,
    // so t2 keeps what the default gave it earlier.
    EXPECT_EQ(attr("t1", "v"), "first");
    EXPECT_EQ(attr("t1", "w"), "7");
    EXPECT_EQ(attr("t2", "v"), "default");
    set("a", 2.0); // both hold: the later one's value remains
    EXPECT_EQ(attr("t1", "v"), "second");
    EXPECT_EQ(attr("t1", "w"), "7"); // a state that stops holding is not undone
    set("a", 3.0);
    EXPECT_EQ(attr("t1", "v"), "default");
    // "gone" is listed but absent on the state object: applied unset.
    child("t2")->setAttr(CString("gone"), CString("was"), true);
    set("a", 4.0);
    // The default already applied at 3 and applies again at 4. A change thus writes the attributes
    // anew even when the same state stays in force; otherwise "was" would survive.
    EXPECT_EQ(attr("t2", "gone"), "");
}

TEST_F(StateSwitch, ChangesBeforeTheSwitchIsBuiltAreIgnored) {
    markBuilt = false;
    CStateSwitch* sw = build("test-switch-attrs");
    ASSERT_NE(sw, nullptr);
    // The state that fits at build time is applied even though the switch is not marked as built
    // yet; only later changes are held off.
    EXPECT_EQ(attr("t1", "v"), "default");
    set("a", 1.0);
    EXPECT_EQ(attr("t1", "v"), "default");
    // From here on the switch listens. The same value is written once more before v is read, so
    // the test does not say whether marking alone would catch up on the missed change.
    sw->markFullyInitialized();
    set("a", 1.0);
    EXPECT_EQ(attr("t1", "v"), "first");
}

TEST_F(StateSwitch, WithoutATrueStateOrADefaultNothingChanges) {
    CStateSwitch* sw = build("test-switch-nodefault");
    ASSERT_NE(sw, nullptr);
    EXPECT_EQ(attr("t1", "v"), "");
    set("a", 5.0);
    EXPECT_EQ(attr("t1", "v"), "five");
    // A value that no state contains. If it is still there after the next change, the switch wrote
    // nothing; "five" could not show that.
    child("t1")->setAttr(CString("v"), CString("kept"), true);
    set("a", 6.0);
    EXPECT_EQ(attr("t1", "v"), "kept");
}

TEST_F(StateSwitch, StateDataErrors) {
    CStateSwitch* sw = nullptr;
    EXPECT_EQ(build("test-switch-noattrs", sw),
              "Both state-attrs and state-tag are empty in ui.world.sw.bad");
    // A failed build may still hand back an object. It has to go before the next build, whose
    // expected message names ui.world.sw.bad and so needs the name sw to be free.
    if (sw) sw->destroy();
    sw = nullptr;
    EXPECT_EQ(build("test-switch-reserved", sw),
              "Reserved attribute name specified in state-attrs in ui.world.sw.bad");
}

TEST_F(StateSwitch, TemplateSwapsKeepTheNameAndGiveBackThePanelOnFailure) {
    // Set up before the build, because the missing target ^nothing is already reported while the
    // switch applies its first tag.
    kel::test::CLogCapture log;
    CStateSwitch* sw = build("test-switch-tags"); // a = 10: the default tag, while building
    ASSERT_NE(sw, nullptr);
    EXPECT_EQ(attr("panel", "kind"), "a");
    // The world's own panel carried this attribute. Its absence shows that the object was replaced
    // by the template's, not merely given a new kind.
    EXPECT_EQ(attr("panel", "placeholder"), "");
    EXPECT_EQ(str(child("panel")->getFullName()), "ui.world.panel");
    EXPECT_EQ(str(sw->currentTag()), "test-panel-a");
    bool reported = false;
    for (const std::string& line : log.lines())
        if (line.find("Target object not found") != std::string::npos) reported = true;
    EXPECT_TRUE(reported);

    set("a", 1.0); // the swap waits for the next turn of the loop
    EXPECT_EQ(attr("panel", "kind"), "a");
    settle();
    EXPECT_EQ(attr("panel", "kind"), "b");
    // The replacement is the parent's last child, so it draws above its older siblings.
    EXPECT_EQ(str(world->children()[world->children().count() - 1]->getShortName()), "panel");

    set("a", 2.0); // the template fails: the previous panel comes back
    settle();
    // The tag has to go back together with the panel: currentTag names what is really in place,
    // not what was last tried.
    EXPECT_EQ(attr("panel", "kind"), "b");
    EXPECT_EQ(str(sw->currentTag()), "test-panel-b");
    // A panel left over from the failed swap could sit beside the restored one under a numbered
    // name.
    EXPECT_EQ(child("panel#1"), nullptr);

    set("a", 3.0);
    settle();
    EXPECT_EQ(attr("panel", "kind"), "a");
}

TEST_F(StateSwitch, AFailingFirstSwapReturnsItsError) {
    set("a", 2.0);
    CStateSwitch* sw = nullptr;
    // With a at 2 before the build, the failing template is the very first swap. That one runs
    // during the build instead of waiting for the loop, so its error becomes the result of the
    // build.
    EXPECT_EQ(build("test-switch-tags", sw), "Refused.");
}

TEST_F(StateSwitch, ASwapStartedInsideTheSwappedPanelIsSafe) {
    CStateSwitch* sw = build("test-switch-tags");
    ASSERT_NE(sw, nullptr);
    // The writer exists only because a = 10 put test-panel-a in place during the build.
    auto* writer = dynamic_cast<SelfWriter*>(child("panel.inner.writer"));
    ASSERT_NE(writer, nullptr);
    writer->poke(1.0);
    // Has to be read before settle(): the swap waiting on the loop replaces the panel, and the
    // writer with it, so the pointer must not be used after that.
    EXPECT_EQ(writer->after, 1);
    settle();
    EXPECT_EQ(attr("panel", "kind"), "b");
}

TEST_F(StateSwitch, APendingSwapIsDroppedWhenTheSwitchGoes) {
    CStateSwitch* sw = build("test-switch-tags");
    ASSERT_NE(sw, nullptr);
    set("a", 1.0);
    // Makes sure there is a swap to drop; without one the checks below would pass for no reason.
    EXPECT_TRUE(sw->isUpdatePending());
    sw->destroy();
    // The loop runs after the switch is gone, so a task left in it would act now, either on a
    // destroyed object or by swapping the panel to b.
    settle();
    EXPECT_EQ(attr("panel", "kind"), "a");
}

} // namespace

} // namespace stateswitchtest
