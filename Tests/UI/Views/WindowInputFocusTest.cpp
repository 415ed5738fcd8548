// What the window shared data keeps of the user's input: the input state read from event
// parameters and from the display, the capture and pressed views by name, the hint shown in a
// window's status object, and the key focus with the process-wide keyboard holder.
#include "Platform/CHeadlessDisplay.h"
#include "UI/Support/WindowTestSupport.h"
#include "UI/Views/CKeyFocusLock.h"

#include <functional>

namespace windowinputfocustest {

namespace {

using kel::CAttrMap;
using kel::CError;
using kel::CObject;
using kel::CString;
using kel::CView;
using kel::CWindowRenderer;
using Lines = std::vector<std::string>;

// What the focus views heard ("focus ui.a.f tab=1", "blur ui.a.f").
Lines& focusLog() {
    static Lines lines;
    return lines;
}

class CFocusView : public CView {
public:
    static void registerTypeEvents(kel::CObjectTypeRecord& record) {
        CView::registerTypeEvents(record);
        record.setEventParamHandler("focus", [](CObject* o, CAttrMap& parameters) -> CError* {
            int32_t tab = -1;
            parameters.findOrInsertCStr("is-tab")->value.readInt(tab);
            focusLog().push_back("focus " + kel::test::text(o->getFullName()) +
                                 " tab=" + std::to_string(tab));
            return nullptr;
        });
        record.setEventHandler("blur", [](CObject* o) -> CError* {
            focusLog().push_back("blur " + kel::test::text(o->getFullName()));
            return nullptr;
        });
    }
};

const char* const kTimers = "<ui:update-timer name=\"render-timer\" order-asc=\"1000\"/>"
                            "<ui:interval-timer name=\"update-actual-pos-timer\" interval=\"0.3\"/>";

// Two windows: "ui.a" (status object "status") holding a view tree, and "ui.b".
std::string twoWindows(const std::string& aViews, const std::string& bViews = "") {
    return std::string("<editor><ui:ui-event-bridge name=\"ui\">"
                       "<ui:window-shared-data name=\"window-shared-data\"/>"
                       "<ui:dynamic-palette name=\"palette\"/>"
                       "<ui:view name=\"a\" is-root-view=\"true\" width=\"100\" height=\"100\" "
                       "window-status-path=\"status\" hint=\"window a\">"
                       "<core:object name=\"status\"/>") +
           aViews + "<ui:window-renderer name=\"window\">" + kTimers +
           "</ui:window-renderer></ui:view>"
           "<ui:view name=\"b\" is-root-view=\"true\" width=\"50\" height=\"50\">" +
           bViews + "<ui:window-renderer name=\"window\">" + kTimers +
           "</ui:window-renderer></ui:view></ui:ui-event-bridge></editor>";
}

class WindowInputFocusTest : public wintest::WindowFixture {
protected:
    void SetUp() override {
        wintest::WindowFixture::SetUp();
        if (!kel::CObjectTypeRegistry::findCreator(CString("test:focus-view"))) {
            static const kel::CObjectCreatorEntry table[] = {
                {"test:focus-view", kel::createObjectOf<CFocusView>, CFocusView::registerTypeEvents},
                {"", nullptr, nullptr},
            };
            CError::destroy(kel::CObjectTypeRegistry::registerCreatorTable(table));
        }
        focusLog().clear();
    }
    CWindowRenderer* window(const char* path) { return find<CWindowRenderer>(path); }
    std::string status() {
        return kel::test::text(editor.root->findObject(CString("ui.a.status"))->getAttrString("title"));
    }
    std::string focus(const char* path, bool tab = false) {
        return kel::test::takeMessage(shared()->setKeyFocus(path ? editor.view(path) : nullptr, tab));
    }
};

TEST_F(WindowInputFocusTest, InputStateFromEventParameters) {
    editor.buildOk(twoWindows(""));
    kel::CInputState& in = shared()->inputState();
    CAttrMap full;
    full.findOrInsertCStr("x")->value.setDouble(12.5);
    full.findOrInsertCStr("y")->value.setDouble(-3.0);
    full.findOrInsertCStr("is-button-l")->value.setInt(1);
    full.findOrInsertCStr("is-button-r")->value.setInt(0);
    full.findOrInsertCStr("is-alt")->value.setInt(1);
    full.findOrInsertCStr("is-ctrl")->value.setTextCStr("true");
    full.findOrInsertCStr("is-shift")->value.setInt(0);
    in.readFromEvent(full, false);
    EXPECT_EQ((std::vector<double>{in.x, in.y, in.lastX, in.lastY}),
              (std::vector<double>{12.5, -3, 12.5, -3}));
    EXPECT_TRUE(in.isButtonL);
    EXPECT_FALSE(in.isButtonR);
    EXPECT_TRUE(in.isAlt);
    EXPECT_TRUE(in.isCtrl);
    EXPECT_FALSE(in.isShift);

    // Position only: buttons and modifiers stay; absent coordinates read as 0.
    CAttrMap moved;
    moved.findOrInsertCStr("x")->value.setInt(40);
    in.readFromEvent(moved, true);
    EXPECT_EQ((std::vector<double>{in.x, in.y, in.lastX, in.lastY}), (std::vector<double>{40, 0, 40, 0}));
    EXPECT_TRUE(in.isButtonL);
    EXPECT_TRUE(in.isAlt);

    // Modifiers alone: absent flags read as false.
    CAttrMap shiftOnly;
    shiftOnly.findOrInsertCStr("is-shift")->value.setInt(1);
    in.readModifiers(shiftOnly);
    EXPECT_FALSE(in.isAlt);
    EXPECT_FALSE(in.isCtrl);
    EXPECT_TRUE(in.isShift);
    EXPECT_TRUE(in.isButtonL); // not a modifier
}

TEST_F(WindowInputFocusTest, InputStateFromTheDisplay) {
    editor.buildOk(twoWindows(""));
    kel::platform::CHeadlessDisplay display;
    display.setBackingScale(2.0);
    display.warpPointer(30.0, 45.0); // points: 60, 90 X pixels
    kel::CInputState& in = shared()->inputState();
    in.lastX = in.lastY = -1.0;
    in.readFromSystem(&display, true, false);
    EXPECT_DOUBLE_EQ(in.x, 30.0);
    EXPECT_DOUBLE_EQ(in.y, 45.0);
    EXPECT_DOUBLE_EQ(in.lastX, -1.0); // not copied
    in.readFromSystem(&display, true, true);
    EXPECT_DOUBLE_EQ(in.lastX, 30.0);
    EXPECT_DOUBLE_EQ(in.lastY, 45.0);

    // A right-button press with shift held, then without position: x and y stay.
    auto* surface = display.createSurface(kel::platform::CSurfaceDesc(), nullptr).release();
    kel::platform::CPointerInput press;
    press.type = kel::platform::CPointerInput::kPress;
    press.button = 3;
    press.rootX = 200;
    press.rootY = 100;
    press.state = kel::platform::kStateShift;
    display.injectPointer(*surface, press);
    in.readFromSystem(&display, false, true);
    EXPECT_DOUBLE_EQ(in.x, 30.0);
    EXPECT_FALSE(in.isButtonL);
    EXPECT_TRUE(in.isButtonR);
    delete surface;
    // Without a display nothing changes.
    in.readFromSystem(nullptr, true, true);
    EXPECT_DOUBLE_EQ(in.x, 30.0);
}

TEST_F(WindowInputFocusTest, CaptureAndPressedViewsAreKeptByName) {
    editor.buildOk(twoWindows("<ui:view name=\"v\" width=\"10\" height=\"10\"/>"));
    kel::CWindowSharedData* s = shared();
    EXPECT_EQ(s->pressedButton(), 63);
    s->setCaptureView(editor.view("ui.a.v"));
    s->setPressedView(editor.view("ui.a.v"));
    s->setLastPressedWindow(window("ui.b.window"));
    EXPECT_EQ(s->getCaptureView(), editor.view("ui.a.v"));
    EXPECT_EQ(s->getPressedView(), editor.view("ui.a.v"));
    EXPECT_EQ(s->getLastPressedWindow(), window("ui.b.window"));
    // A destroyed view simply stops resolving; its name stays.
    editor.view("ui.a.v")->destroy();
    EXPECT_EQ(s->getCaptureView(), nullptr);
    EXPECT_EQ(s->getPressedView(), nullptr);
    EXPECT_EQ(kel::test::text(s->captureViewName()), "ui.a.v");
    s->setCaptureView(nullptr);
    EXPECT_EQ(kel::test::text(s->captureViewName()), "");
}

TEST_F(WindowInputFocusTest, HintReachesTheStatusObjectOfTheWindow) {
    editor.buildOk(twoWindows("<ui:view name=\"p\" hint=\"Band gain\"><ui:view name=\"c\"/></ui:view>"
                              "<ui:view name=\"plain\"/>",
                              "<ui:view name=\"other\" hint=\"elsewhere\"/>"));
    kel::CWindowSharedData* s = shared();
    // A view without a hint of its own shows its nearest ancestor's.
    ASSERT_EQ(kel::test::takeMessage(s->setHintSource(editor.view("ui.a.p.c"), nullptr)), "");
    EXPECT_EQ(status(), "Band gain");
    EXPECT_EQ(kel::test::text(s->hintWindowName()), "ui.a.window");
    ASSERT_EQ(kel::test::takeMessage(s->setHintSource(editor.view("ui.a.plain"), nullptr)), "");
    EXPECT_EQ(status(), "window a"); // the root view's
    // No view: the window of the last hint shows the empty hint of nothing.
    ASSERT_EQ(kel::test::takeMessage(s->setHintSource(nullptr, nullptr)), "");
    EXPECT_EQ(status(), "");
    // The same view twice: the second call changes nothing, even when the status was changed.
    ASSERT_EQ(kel::test::takeMessage(s->setHintSource(editor.view("ui.a.p"), nullptr)), "");
    ASSERT_EQ(editor.set(editor.root->findObject(CString("ui.a.status")), "title", "typed"), "");
    ASSERT_EQ(kel::test::takeMessage(s->setHintSource(editor.view("ui.a.p"), nullptr)), "");
    EXPECT_EQ(status(), "typed");
    // A window whose root names no status object: the error, with the shared data as context.
    const Lines lines = kel::test::takeLines(s->setHintSource(editor.view("ui.b.other"), nullptr));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Unable to find window status object.");
    bool located = false;
    for (const std::string& line : lines)
        located = located || (line.find("UI/CWindowSharedData") != std::string::npos &&
                              line.find(" // ui.window-shared-data") != std::string::npos);
    EXPECT_TRUE(located);
}

TEST_F(WindowInputFocusTest, ModalWindowClearsTheHint) {
    editor.buildOk(twoWindows("<ui:view name=\"p\" hint=\"Band gain\"/>"));
    ASSERT_EQ(kel::test::takeMessage(shared()->setHintSource(editor.view("ui.a.p"), nullptr)), "");
    EXPECT_EQ(status(), "Band gain");
    ASSERT_EQ(editor.set(editor.view("ui.b"), "is-modal-window", "true"), "");
    ASSERT_EQ(kel::test::takeMessage(shared()->updateBlockedWindows()), "");
    EXPECT_EQ(kel::test::text(shared()->hintViewName()), "");
    EXPECT_EQ(status(), "");
}

TEST_F(WindowInputFocusTest, KeyFocusMovesWithFocusAndBlur) {
    editor.buildOk(twoWindows("<test:focus-view name=\"f\" is-focusable=\"true\"/>"
                              "<test:focus-view name=\"g\" is-focusable=\"true\"/>"
                              "<test:focus-view name=\"n\"/>"
                              "<test:focus-view name=\"off\" is-focusable=\"true\" is-disabled=\"true\"/>",
                              "<test:focus-view name=\"h\" is-focusable=\"true\"/>"));
    struct Step {
        const char* view; // null: none
        bool tab;
        Lines heard;
        const char* focused;
        const char* focusWindow;
        const char* holder; // the window holding the keyboard afterwards
    };
    const Step steps[] = {
        {"ui.a.f", false, {"focus ui.a.f tab=0"}, "ui.a.f", "ui.a.window", "ui.a.window"},
        {"ui.a.f", true, {}, "ui.a.f", "ui.a.window", "ui.a.window"}, // the same view: nothing
        {"ui.a.g", true, {"blur ui.a.f", "focus ui.a.g tab=1"}, "ui.a.g", "ui.a.window", "ui.a.window"},
        // Into the other window: it takes the keyboard.
        {"ui.b.h", false, {"blur ui.a.g", "focus ui.b.h tab=0"}, "ui.b.h", "ui.b.window", "ui.b.window"},
        // A view that takes no focus removes it; the focus window becomes the view's window, and
        // the keyboard is let go.
        {"ui.a.n", false, {"blur ui.b.h"}, "", "ui.a.window", nullptr},
        {"ui.a.f", false, {"focus ui.a.f tab=0"}, "ui.a.f", "ui.a.window", "ui.a.window"},
        // A disabled focusable view takes no focus either.
        {"ui.a.off", false, {"blur ui.a.f"}, "", "ui.a.window", nullptr},
        {nullptr, false, {}, "", "ui.a.window", nullptr},
    };
    for (const Step& step : steps) {
        focusLog().clear();
        ASSERT_EQ(focus(step.view, step.tab), "") << (step.view ? step.view : "none");
        const std::string label = step.view ? step.view : "none";
        EXPECT_EQ(focusLog(), step.heard) << label;
        EXPECT_EQ(kel::test::text(shared()->keyFocusViewName()), step.focused) << label;
        EXPECT_EQ(kel::test::text(shared()->keyFocusWindowName()), step.focusWindow) << label;
        EXPECT_EQ(kel::CKeyFocusLock::holder(), step.holder ? window(step.holder) : nullptr) << label;
    }
}

TEST_F(WindowInputFocusTest, ClosedFocusWindowGetsNoBlurAndKeepsNoKeyboard) {
    editor.buildOk(twoWindows("<test:focus-view name=\"f\" is-focusable=\"true\"/>",
                              "<test:focus-view name=\"h\" is-focusable=\"true\"/>"));
    ASSERT_EQ(focus("ui.a.f"), "");
    ASSERT_EQ(kel::CKeyFocusLock::holder(), window("ui.a.window"));
    // The focus window leaves the registered windows (its view is still there).
    ASSERT_EQ(kel::test::takeMessage(shared()->unregisterWindow(window("ui.a.window"))), "");
    focusLog().clear();
    ASSERT_EQ(focus("ui.b.h"), "");
    EXPECT_EQ(focusLog(), (Lines{"focus ui.b.h tab=0"}));
    EXPECT_EQ(kel::CKeyFocusLock::holder(), window("ui.b.window"));
    // A window destroyed while it holds the keyboard never stays named as the holder.
    window("ui.b.window")->destroy();
    EXPECT_EQ(kel::CKeyFocusLock::holder(), nullptr);
}

TEST_F(WindowInputFocusTest, KeyboardHolderGivesItsSurfaceTheFocus) {
    editor.buildOk(twoWindows("<test:focus-view name=\"f\" is-focusable=\"true\"/>",
                              "<test:focus-view name=\"h\" is-focusable=\"true\"/>"));
    kel::platform::CHeadlessDisplay display;
    for (const char* w : {"ui.a.window", "ui.b.window"})
        ASSERT_EQ(kel::test::takeMessage(
                      window(w)->createContentSurface(display, nullptr, kel::platform::CWindowKind::kMain)),
                  "");
    ASSERT_EQ(focus("ui.b.h"), "");
    EXPECT_EQ(display.focusedSurface(), window("ui.b.window")->contentSurface());
    ASSERT_EQ(focus("ui.a.f"), "");
    EXPECT_EQ(display.focusedSurface(), window("ui.a.window")->contentSurface());
    // Teardown of the native side lets the keyboard go.
    window("ui.a.window")->destroyNativeWindow(true);
    EXPECT_EQ(kel::CKeyFocusLock::holder(), nullptr);
    window("ui.b.window")->destroyNativeWindow(true);
}

} // namespace

} // namespace windowinputfocustest
