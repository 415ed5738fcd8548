// The window shared data: hover chains and their events, windows blocked by a modal window, the
// main window leaving, cursor hiding, and the manual event pump.
#include "Platform/CHeadlessDisplay.h"
#include "UI/Support/WindowTestSupport.h"

#include <functional>

namespace windowshareddatatest {

namespace {

using kel::CError;
using kel::CObject;
using kel::CString;
using kel::CView;
using kel::CWindowRenderer;

// The hover events a view received, in order ("mouse-enter ui.root.a"), and a hook run on each.
struct CHoverLog {
    std::vector<std::string> events;
    std::function<CError*(const std::string& event, CView* view)> hook;
};
CHoverLog& hoverLog() {
    static CHoverLog log;
    return log;
}

class CHoverView : public CView {
public:
    static void registerTypeEvents(kel::CObjectTypeRecord& record) {
        CView::registerTypeEvents(record);
        record.setEventHandler("mouse-enter", [](CObject* o) { return note("mouse-enter", o); });
        record.setEventHandler("mouse-exit", [](CObject* o) { return note("mouse-exit", o); });
        record.setEventHandler("mouse-top-exit", [](CObject* o) { return note("mouse-top-exit", o); });
        record.setEventHandler("mouse-exit-top", [](CObject* o) { return note("mouse-exit-top", o); });
        record.setEventHandler("mouse-enter-top", [](CObject* o) { return note("mouse-enter-top", o); });
    }

private:
    static CError* note(const char* event, CObject* object) {
        hoverLog().events.push_back(std::string(event) + " " + kel::test::text(object->getFullName()));
        return hoverLog().hook ? hoverLog().hook(event, static_cast<CView*>(object)) : nullptr;
    }
};

class WindowSharedDataTest : public wintest::WindowFixture {
protected:
    void SetUp() override {
        wintest::WindowFixture::SetUp();
        // A test that finishes the application drops every registered type: registered again
        // whenever it is missing, not once per process.
        static const kel::CObjectCreatorEntry table[] = {
            {"test:hover-view", kel::createObjectOf<CHoverView>, CHoverView::registerTypeEvents},
            {"", nullptr, nullptr},
        };
        if (!kel::CObjectTypeRegistry::findCreator(CString("test:hover-view")))
            CError::destroy(kel::CObjectTypeRegistry::registerCreatorTable(table));
        hoverLog() = CHoverLog();
    }
    void TearDown() override {
        hoverLog().hook = nullptr;
        wintest::WindowFixture::TearDown();
    }
    // An editor whose root view (a hover view "ui.root") holds the given views.
    void buildHover(const std::string& views) {
        editor.buildOk("<editor><ui:ui-event-bridge name=\"ui\">"
                       "<ui:window-shared-data name=\"window-shared-data\"/>"
                       "<ui:dynamic-palette name=\"palette\"/>"
                       "<test:hover-view name=\"root\" is-root-view=\"true\" width=\"100\" height=\"100\">" +
                       views + "</test:hover-view></ui:ui-event-bridge></editor>");
    }
    std::string hover(const char* path) {
        return kel::test::takeMessage(shared()->setHoverView(path ? editor.view(path) : nullptr));
    }
    std::vector<std::string> chain() {
        std::vector<std::string> out;
        for (int32_t i = 0; i < shared()->hoverChain().count(); ++i)
            out.push_back(kel::test::text(shared()->hoverChain()[i]));
        return out;
    }
};

using Lines = std::vector<std::string>;

TEST_F(WindowSharedDataTest, HoverFromChildToParent) {
    buildHover("<test:hover-view name=\"p\"><test:hover-view name=\"c\"/></test:hover-view>");
    ASSERT_EQ(hover("ui.root.p.c"), "");
    hoverLog().events.clear();
    ASSERT_EQ(hover("ui.root.p"), "");
    // P was in the chain already: no "mouse-enter" for it.
    EXPECT_EQ(hoverLog().events, (Lines{"mouse-exit ui.root.p.c", "mouse-top-exit ui.root",
                                        "mouse-exit-top ui.root.p.c", "mouse-enter-top ui.root.p"}));
    EXPECT_EQ(chain(), (Lines{"ui.root.p", "ui.root"}));
    // The same view again changes nothing.
    hoverLog().events.clear();
    ASSERT_EQ(hover("ui.root.p"), "");
    EXPECT_TRUE(hoverLog().events.empty());
}

TEST_F(WindowSharedDataTest, HoverFromNothingThreeLevelsDeep) {
    struct Case {
        const char* disabled; // the view given is-disabled, or null
        Lines events;
    };
    const Case cases[] = {
        {nullptr,
         {"mouse-enter ui.root.a.b", "mouse-enter ui.root.a", "mouse-enter ui.root",
          "mouse-top-exit ui.root.a", "mouse-top-exit ui.root", "mouse-enter-top ui.root.a.b"}},
        // A disabled ancestor disables the view under it as well: neither is entered.
        {"a",
         {"mouse-enter ui.root", "mouse-top-exit ui.root.a", "mouse-top-exit ui.root",
          "mouse-enter-top ui.root.a.b"}},
        {"b",
         {"mouse-enter ui.root.a", "mouse-enter ui.root", "mouse-top-exit ui.root.a",
          "mouse-top-exit ui.root", "mouse-enter-top ui.root.a.b"}},
    };
    for (const Case& c : cases) {
        const std::string a = c.disabled && std::string(c.disabled) == "a" ? " is-disabled=\"true\"" : "";
        const std::string b = c.disabled && std::string(c.disabled) == "b" ? " is-disabled=\"true\"" : "";
        buildHover("<test:hover-view name=\"a\"" + a + "><test:hover-view name=\"b\"" + b +
                   "/></test:hover-view>");
        hoverLog().events.clear();
        ASSERT_EQ(hover("ui.root.a.b"), "");
        EXPECT_EQ(hoverLog().events, c.events) << (c.disabled ? c.disabled : "none");
        EXPECT_EQ(chain(), (Lines{"ui.root.a.b", "ui.root.a", "ui.root"}));
        editor.root->destroy();
        editor.root = nullptr;
    }
}

TEST_F(WindowSharedDataTest, HoverRequestedDuringAnUpdateIsAppliedAfterIt) {
    buildHover("<test:hover-view name=\"a\"/><test:hover-view name=\"b\"/><test:hover-view name=\"c\"/>");
    hoverLog().hook = [this](const std::string& event, CView* view) -> CError* {
        if (event == "mouse-enter" && view->getShortName() == CString("a")) {
            hoverLog().hook = nullptr;
            // Two requests from inside: only the last one is applied, right after this update.
            EXPECT_EQ(shared()->setHoverView(editor.view("ui.root.b")), nullptr);
            EXPECT_EQ(shared()->setHoverView(editor.view("ui.root.c")), nullptr);
        }
        return nullptr;
    };
    ASSERT_EQ(hover("ui.root.a"), "");
    EXPECT_EQ(chain(), (Lines{"ui.root.c", "ui.root"}));
    for (const std::string& line : hoverLog().events)
        EXPECT_EQ(line.find("ui.root.b"), std::string::npos) << line;
    EXPECT_EQ(hoverLog().events.back(), "mouse-enter-top ui.root.c");
}

TEST_F(WindowSharedDataTest, FailingMouseEnterIsReturnedAndTheNextMoveWorks) {
    buildHover("<test:hover-view name=\"a\"/><test:hover-view name=\"b\"/>");
    hoverLog().hook = [](const std::string& event, CView* view) -> CError* {
        if (event != "mouse-enter" || view->getShortName() != CString("a")) return nullptr;
        return kel::chainError(nullptr, KEL_LOC("Test/Hover", 1), view->getFullName(),
                               CString("enter refused"));
    };
    const std::vector<std::string> lines =
        kel::test::takeLines(shared()->setHoverView(editor.view("ui.root.a")));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "enter refused");
    bool named = false;
    for (const std::string& line : lines)
        named = named || line.find("UI/CWindowSharedData") != std::string::npos;
    EXPECT_TRUE(named);
    hoverLog().events.clear();
    ASSERT_EQ(hover("ui.root.b"), "");
    EXPECT_EQ(hoverLog().events,
              (Lines{"mouse-exit ui.root.a", "mouse-enter ui.root.b", "mouse-top-exit ui.root",
                     "mouse-exit-top ui.root.a", "mouse-enter-top ui.root.b"}));
}

// Windows A (main), B (modal, its root view inside A's) and C; the windows are registered as
// their init does it.
class BlockingTest : public WindowSharedDataTest {
protected:
    void build(bool cModal) {
        editor.buildOk(
            std::string("<editor><ui:ui-event-bridge name=\"ui\">"
                        "<ui:window-shared-data name=\"window-shared-data\"/>"
                        "<ui:dynamic-palette name=\"palette\"/>"
                        "<ui:view name=\"a\" is-root-view=\"true\" width=\"100\" height=\"100\">"
                        "<test:probe-window name=\"window\"/>"
                        "<ui:view name=\"b\" is-root-view=\"true\" is-modal-window=\"true\" width=\"10\" "
                        "height=\"10\"><test:probe-window name=\"window\"/></ui:view></ui:view>"
                        "<ui:view name=\"c\" is-root-view=\"true\" width=\"50\" height=\"50\"") +
            (cModal ? " is-modal-window=\"true\"" : "") +
            "><test:probe-window name=\"window\"/></ui:view>"
            "</ui:ui-event-bridge></editor>");
        for (const char* w : {"ui.a.window", "ui.a.b.window", "ui.c.window"})
            ASSERT_EQ(kel::test::takeMessage(shared()->registerWindow(window(w))), "");
    }
    CWindowRenderer* window(const char* path) { return find<CWindowRenderer>(path); }
    // "is-blocked" of the root views of A, B and C.
    std::vector<int> blocked() {
        std::vector<int> out;
        for (const char* v : {"ui.a", "ui.a.b", "ui.c"})
            out.push_back(editor.view(v)->getAttrInt("is-blocked"));
        return out;
    }
};

TEST_F(BlockingTest, ModalWindowBlocksTheOthersUntilItCloses) {
    build(false);
    EXPECT_EQ(blocked(), (std::vector<int>{1, 0, 1}));
    ASSERT_EQ(kel::test::takeMessage(shared()->unregisterWindow(window("ui.a.b.window"))), "");
    EXPECT_EQ(blocked(), (std::vector<int>{0, 0, 0}));
}

TEST_F(BlockingTest, OnlyTheLaterOfTwoModalWindowsIsFree) {
    build(true);
    EXPECT_EQ(blocked(), (std::vector<int>{1, 1, 0}));
}

TEST_F(BlockingTest, MainWindowLeavingNeverEndsTheHost) {
    build(false);
    shared()->setMainWindow(window("ui.a.window"));
    EXPECT_EQ(shared()->getMainWindow(), window("ui.a.window"));
    // Inside a host there is no handler: the main window leaves and nothing else happens.
    ASSERT_EQ(kel::test::takeMessage(shared()->unregisterWindow(window("ui.a.window"))), "");
    EXPECT_EQ(shared()->getMainWindow(), nullptr);
    // A stand-alone program hears of its own (not embedded) main window leaving, once.
    int terminations = 0;
    shared()->setStandaloneTerminateHandler([&terminations] { ++terminations; });
    ASSERT_EQ(kel::test::takeMessage(shared()->registerWindow(window("ui.a.window"))), "");
    shared()->setMainWindow(window("ui.a.window"));
    window("ui.a.window")->setEmbedded(true);
    ASSERT_EQ(kel::test::takeMessage(shared()->unregisterWindow(window("ui.a.window"))), "");
    EXPECT_EQ(terminations, 0);
    ASSERT_EQ(kel::test::takeMessage(shared()->registerWindow(window("ui.a.window"))), "");
    shared()->setMainWindow(window("ui.a.window"));
    window("ui.a.window")->setEmbedded(false);
    ASSERT_EQ(kel::test::takeMessage(shared()->unregisterWindow(window("ui.a.window"))), "");
    EXPECT_EQ(terminations, 1);
    // Another window leaving is no main window leaving.
    ASSERT_EQ(kel::test::takeMessage(shared()->unregisterWindow(window("ui.c.window"))), "");
    EXPECT_EQ(terminations, 1);
}

TEST_F(WindowSharedDataTest, CursorHidingCountsAndNeverGoesNegative) {
    buildHover("");
    kel::platform::CHeadlessDisplay display;
    shared()->setDisplay(&display);
    kel::test::CLogCapture capture;
    auto mismatches = [&capture] {
        int n = 0;
        for (const std::string& line : capture.lines())
            n += line.find("ERROR: Number of cursor hide/show calls mismatch // ui.window-shared-data") !=
                 std::string::npos;
        return n;
    };
    kel::CWindowSharedData* s = shared();
    s->showCursor(false);
    s->showCursor(false);
    s->showCursor(true);
    EXPECT_TRUE(display.isCursorHidden());
    s->showCursor(true);
    EXPECT_FALSE(display.isCursorHidden());
    EXPECT_EQ(mismatches(), 0);
    s->showCursor(true); // unmatched
    EXPECT_EQ(mismatches(), 1);
    EXPECT_EQ(s->inputState().cursorHideCount, 0);
    EXPECT_FALSE(display.isCursorHidden());
    // The next hide hides: the unmatched show was not banked.
    s->showCursor(false);
    EXPECT_TRUE(display.isCursorHidden());
    // The teardown's forced show.
    s->showCursor(false);
    s->showCursorForced();
    EXPECT_FALSE(display.isCursorHidden());
    EXPECT_EQ(s->inputState().cursorHideCount, 0);
    s->showCursorForced(); // nothing hidden: nothing logged
    int forced = 0;
    for (const std::string& line : capture.lines())
        forced +=
            line.find("Cursor is hidden in showCursorForced() // ui.window-shared-data") != std::string::npos;
    EXPECT_EQ(forced, 1);
    shared()->setDisplay(nullptr);
}

TEST_F(WindowSharedDataTest, PumpWaitsForWorkAndFromInsideAPumpedEventReturnsAtOnce) {
    buildHover("<test:probe-window name=\"window\"/>");
    kel::CWindowSharedData* s = shared();
    // Nothing due yet: the pump waits for the next timer (the virtual clock moves to it) rather
    // than reporting a closed editor at once.
    loop.runUntilIdle();
    bool fired = false;
    const double before = loop.now();
    loop.addTimer(0.01, 0.0, [&] { fired = true; });
    s->pumpEvents(true, 1);
    EXPECT_TRUE(fired);
    EXPECT_GE(loop.now(), before + 0.01);
    std::vector<std::string> order;
    loop.post([&] {
        order.push_back("outer call");
        loop.post([&] { order.push_back("posted from inside"); });
        const bool inner = s->pumpEvents(true, 10);
        order.push_back(inner ? "inner true" : "inner false");
    });
    ASSERT_EQ(kel::test::takeMessage(s->registerWindow(find<CWindowRenderer>("ui.root.window"))), "");
    EXPECT_TRUE(s->pumpEvents(false, 10));
    // The inner pump dispatched nothing: the call posted before it ran only after it returned.
    EXPECT_EQ(order, (Lines{"outer call", "inner true", "posted from inside"}));
    // With no open window the pump reports false.
    find<CWindowRenderer>("ui.root.window")->setCloseRequested(true);
    EXPECT_FALSE(s->pumpEvents(false, 1));
}

} // namespace

} // namespace windowshareddatatest
