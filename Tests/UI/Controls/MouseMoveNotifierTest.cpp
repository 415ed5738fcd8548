// The mouse-move notifier passes mouse events on to its parent (same names) and a target (names
// chosen by the definitions), with the parameters unchanged, and handles nothing itself.
#include "UI/Support/ViewTestSupport.h"

#include "UI/Controls/CMouseMoveNotifier.h"
#include "UI/Views/CViewBaseState.h"

namespace mousemovenotifiertest {

using namespace viewtest;

namespace {

// "a b c" built by appending: gcc 12 warns falsely (-Wrestrict) on a literal + std::string.
std::string line(const char* event, const CObject* o, const std::string& tail = "") {
    // The tail carries its own leading space, as xy() makes it, so none is added here:
    // "mouse-move", a view named parent and " 3 4" give "mouse-move parent 3 4".
    std::string out(event);
    out += ' ';
    out += kel::test::text(o->getShortName());
    out += tail;
    return out;
}

// Records the mouse events it receives as "<event> <short name> [x y]" in the journal; with
// "fail-enter" its "mouse-enter" fails.
class CMouseRecorder : public CView {
public:
    kel::CError* onMouseEnter() override {
        journal().push_back(line("mouse-enter", this));
        // The journal entry is written before this check, so a refused enter still leaves its
        // line; AFailingParentStopsTheEvent relies on that.
        if (getAttrBool("fail-enter"))
            return kel::chainError(nullptr, KEL_LOC("Test/Recorder", 1), getFullName(),
                                   CString("enter refused"));
        return nullptr;
    }
    kel::CError* onMouseMove(kel::CAttrMap& parameters) override {
        journal().push_back(line("mouse-move", this, xy(parameters)));
        return nullptr;
    }
    // Starts with a space so that line() can append it as it is. A parameter that is absent stays
    // -1, so an event without coordinates reads " -1 -1" and not as a real position. The values
    // are cut to whole numbers, so tests should send whole coordinates.
    static std::string xy(kel::CAttrMap& parameters) {
        double x = -1, y = -1;
        if (auto* n = parameters.findCStr("x")) n->value.readDouble(x);
        if (auto* n = parameters.findCStr("y")) n->value.readDouble(y);
        std::string out(1, ' ');
        out += std::to_string(int(x));
        out += ' ';
        out += std::to_string(int(y));
        return out;
    }
    // The base call comes first to keep CView's own events; the two custom names are added on top.
    // They differ from the mouse event names, so the journal shows whether a line came by the
    // parent route or the target route.
    static void registerTypeEvents(kel::CObjectTypeRecord& record) {
        CView::registerTypeEvents(record);
        record.setEventHandler("custom-enter", [](CObject* o) {
            journal().push_back(line("custom-enter", o));
            // The cast gives the lambda the return type CError*; a bare nullptr would make it
            // nullptr_t.
            return static_cast<kel::CError*>(nullptr);
        });
        record.setEventParamHandler("custom-move", [](CObject* o, kel::CAttrMap& parameters) {
            journal().push_back(line("custom-move", o, xy(parameters)));
            return static_cast<kel::CError*>(nullptr);
        });
    }
};

void registerRecorder() {
    static const kel::CObjectCreatorEntry table[] = {
        {"test:mouse-recorder", kel::createObjectOf<CMouseRecorder>, CMouseRecorder::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    // build() calls this for each test while the registry outlives a single fixture, so the table
    // is registered only when the type is not yet known.
    if (!kel::CObjectTypeRegistry::findCreator(CString("test:mouse-recorder")))
        kel::CError::destroy(kel::CObjectTypeRegistry::registerCreatorTable(table));
}

// A negative x means no coordinates at all, and y is then ignored; from x = 0 upwards both are
// set. The result is the error's message, or an empty string when the event succeeded.
std::string run(CObject* o, const char* event, double x = -1, double y = -1) {
    kel::CAttrMap parameters;
    if (x >= 0) {
        parameters.findOrInsertCStr("x")->value.setDouble(x);
        parameters.findOrInsertCStr("y")->value.setDouble(y);
    }
    return kel::test::takeMessage(o->runEvent(CString(event), parameters));
}

class MouseMoveNotifier : public ::testing::Test {
protected:
    // The notifier sits inside "parent", and "target" is a sibling of "parent". From the notifier,
    // "^^target" therefore climbs two levels, to the parent and then to the root, before going
    // down to the target.
    void build(const std::string& notifierAttrs, const std::string& parentAttrs = "") {
        registerRecorder();
        std::string views("<test:mouse-recorder name=\"parent\" ");
        views += parentAttrs;
        views += "><ui:mouse-move-notifier name=\"n\" ";
        views += notifierAttrs;
        views += "/></test:mouse-recorder><test:mouse-recorder name=\"target\"/>";
        editor.buildOk(editorXml(views));
        notifier = editor.find<kel::CMouseMoveNotifier>("ui.root.parent.n");
        ASSERT_NE(notifier, nullptr);
        // Drops whatever the recorders noted while the views were built, so each test sees only
        // the events it runs itself.
        journal().clear();
    }
    CEditor editor;
    kel::CMouseMoveNotifier* notifier = nullptr;
};

TEST_F(MouseMoveNotifier, WithoutAttributesEveryEventDoesNothing) {
    // The target exists but no event name is given for it, and sending to the parent is not
    // switched on, so neither recorder may hear anything.
    build("target-view=\"^^target\"");
    for (const char* event :
         {"mouse-cancel", "mouse-cancel-r", "mouse-enter", "mouse-enter-top", "mouse-exit", "mouse-exit-top",
          "mouse-top-exit", "mouse-move", "mouse-press", "mouse-press-r", "mouse-release", "mouse-release-r",
          "mouse-wheel", "mouse-xbutton-press", "mouse-xbutton-release"}) {
        SCOPED_TRACE(event);
        EXPECT_EQ(run(notifier, event, 1, 2), "");
    }
    EXPECT_TRUE(journal().empty());
    // The state info may be null when no state was ever set, so it is tested before the hover
    // state is asked for.
    EXPECT_FALSE(notifier->stateInfo() && notifier->isStateActive(CString("hover")));
}

TEST_F(MouseMoveNotifier, ParentFirstThenTheTargetWithTheNotifiersCoordinates) {
    build("is-send-to-parent=\"true\" target-view=\"^^target\" mouse-enter-event=\"custom-enter\" "
          "mouse-move-event=\"custom-move\"");
    // Run without coordinates, unlike the move below, whose 3 and 4 must reach both receivers
    // unchanged.
    EXPECT_EQ(run(notifier, "mouse-enter"), "");
    EXPECT_EQ(run(notifier, "mouse-move", 3, 4), "");
    EXPECT_EQ(journal(), (std::vector<std::string>{"mouse-enter parent", "custom-enter target",
                                                   "mouse-move parent 3 4", "custom-move target 3 4"}));
}

TEST_F(MouseMoveNotifier, AFailingParentStopsTheEvent) {
    // The second argument puts "fail-enter" on the parent only. The target has a valid event, so
    // its missing journal line shows that the parent's error ended the event early.
    build("is-send-to-parent=\"true\" target-view=\"^^target\" mouse-enter-event=\"custom-enter\"",
          "fail-enter=\"true\"");
    EXPECT_EQ(run(notifier, "mouse-enter"), "enter refused");
    EXPECT_EQ(journal(), std::vector<std::string>{"mouse-enter parent"});
}

TEST_F(MouseMoveNotifier, AnUnknownTargetEventIsAnError) {
    // Neither the recorder nor its base knows this name, and the target itself is found, so the
    // message comes from the event lookup.
    build("target-view=\"^^target\" mouse-press-event=\"no-such-event\"");
    EXPECT_EQ(run(notifier, "mouse-press", 1, 1), "Unknown event 'no-such-event'.");
}

TEST_F(MouseMoveNotifier, AMissingTargetIsNoError) {
    // The event name is one the recorder knows, which leaves the unresolved path as the only
    // reason for the empty journal.
    build("target-view=\"^^nowhere\" mouse-enter-event=\"custom-enter\"");
    EXPECT_EQ(run(notifier, "mouse-enter"), "");
    EXPECT_TRUE(journal().empty());
}

} // namespace

} // namespace mousemovenotifiertest
