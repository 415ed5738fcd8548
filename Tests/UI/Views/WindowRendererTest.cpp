// The window object: its initialisation failures, its timer children, its teardown of the native
// side, and its scale (visual scale, backing factor, retina mode) with the scale requests.
#include "Audio/Channel/CParamInterfaceClient.h"
#include "Audio/Channel/CParamInterfaceClientConnector.h"
#include "UI/Support/WindowTestSupport.h"
#include "UI/Views/CWindowRenderer.h"

#include <thread>

namespace windowrenderertest {

namespace {

using kel::CAttrMap;
using kel::CError;
using kel::CObject;
using kel::CString;
using kel::CWindowRenderer;

const char* const kTimers = "<ui:update-timer name=\"render-timer\" order-asc=\"1000\"/>"
                            "<ui:interval-timer name=\"update-actual-pos-timer\" interval=\"0.3\"/>";

std::string editorWith(const std::string& body) {
    return "<editor><ui:ui-event-bridge name=\"ui\">"
           "<ui:window-shared-data name=\"window-shared-data\"/>"
           "<ui:dynamic-palette name=\"palette\"/>" +
           body + "</ui:ui-event-bridge></editor>";
}

// A root view "ui.root" holding the window "ui.root.window".
std::string windowXml(const std::string& rootAttrs = "", const std::string& windowAttrs = "",
                      const std::string& children = kTimers) {
    return editorWith("<ui:view name=\"root\" is-root-view=\"true\" width=\"400\" height=\"300\"" +
                      rootAttrs + "><ui:window-renderer name=\"window\"" + windowAttrs + ">" + children +
                      "</ui:window-renderer></ui:view>");
}

bool hasLine(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

class WindowRendererTest : public wintest::WindowFixture {
protected:
    CWindowRenderer* window(const char* path = "ui.root.window") { return find<CWindowRenderer>(path); }
    std::string scaleRequest(CWindowRenderer* w, const char* mode) {
        CAttrMap parameters;
        if (mode) parameters.findOrInsert(CString("mode"))->value.setTextCStr(mode);
        return kel::test::takeMessage(w->runEvent(CString("update-window-scale"), parameters));
    }
};

TEST_F(WindowRendererTest, OpensUnderItsRootView) {
    kel::test::CLogCapture capture;
    editor.buildOk(windowXml(" unique-name=\"editor-main\""));
    CWindowRenderer* w = window();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(kel::test::text(editor.view("ui.root")->getAttrString("window")), "ui.root.window");
    EXPECT_EQ(editor.view("ui.root")->getWindow(), w);
    EXPECT_NE(w->sectorMap(), nullptr);
    ASSERT_EQ(shared()->windowNames().count(), 1);
    EXPECT_EQ(kel::test::text(shared()->windowNames()[0]), "ui.root.window");
    EXPECT_NE(w->renderTimer(), nullptr);
    EXPECT_NE(w->updateActualPosTimer(), nullptr);
    EXPECT_EQ(w->autoClickTimer(), nullptr);
    EXPECT_TRUE(hasLine(capture.lines(), " s // ui.root.window"));
    bool formatted = false;
    for (const std::string& line : capture.lines())
        formatted = formatted || (line.rfind("Open window on: ", 0) == 0 &&
                                  line.find(" s // ui.root.window") == line.size() - 20);
    EXPECT_TRUE(formatted);
    // Leaving the tree leaves the shared data's list.
    w->destroy();
    EXPECT_EQ(shared()->windowNames().count(), 0);
}

TEST_F(WindowRendererTest, InitialisationFailures) {
    struct Case {
        std::string xml;
        std::string message;
        bool windowAttrSet; // the root view's "window" was set before the failure
    };
    const Case cases[] = {
        // The parent is no view.
        {editorWith("<ui:view name=\"root\" is-root-view=\"true\" width=\"10\" height=\"10\"/>"
                    "<ui:window-renderer name=\"window\">" +
                    std::string(kTimers) + "</ui:window-renderer>"),
         "Unable to find root view.", false},
        // The parent is a view but holds no tile grid (it is no root view).
        {editorWith("<ui:view name=\"root\" is-root-view=\"true\" width=\"10\" height=\"10\">"
                    "<ui:view name=\"inner\" width=\"5\" height=\"5\"><ui:window-renderer name=\"window\">" +
                    std::string(kTimers) + "</ui:window-renderer></ui:view></ui:view>"),
         "Unable to find sector map.", true},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> lines = editor.build(c.xml);
        ASSERT_FALSE(lines.empty()) << c.message;
        EXPECT_EQ(lines[0], c.message);
        EXPECT_TRUE(hasLine(lines, "UI/CWindowRenderer")) << c.message;
        if (CObject* inner = editor.root->findObject(CString("ui.root.inner"))) {
            EXPECT_EQ(kel::test::text(inner->getAttrString("window")),
                      c.windowAttrSet ? "ui.root.inner.window" : "");
        }
        editor.root->destroy();
        editor.root = nullptr;
    }
}

TEST_F(WindowRendererTest, WindowMadeOnAnotherThreadThanItsBridgeFails) {
    editor.buildOk(editorWith("<ui:view name=\"root\" is-root-view=\"true\" width=\"10\" height=\"10\"/>"));
    CObject* root = editor.root->findObject(CString("ui.root"));
    std::string message;
    std::thread other([&] {
        CWindowRenderer* made = nullptr;
        message = kel::test::takeMessage(
            root->createChild(made, CString("ui:window-renderer"), CString("window"), false, nullptr));
    });
    other.join();
    EXPECT_EQ(message, "Unable to locate a suitable event bridge.");
}

TEST_F(WindowRendererTest, TimerChildren) {
    // Root view attributes, window children, the message (empty: success), auto-click timer.
    const std::string autoTimer = "<ui:update-timer name=\"auto-click-timer\"/>";
    const std::string all = autoTimer + kTimers;
    const std::string deactivate = "<ui:update-timer name=\"deactivate-timer\"/>";
    const std::vector<std::tuple<std::string, std::string, std::string, bool>> cases = {
        // Declared but not asked for: no auto-click timer.
        {"", all, "", false},
        {" auto-click-timeout=\"0\"", all, "", false},
        {" auto-click-timeout=\"0.4\"", all, "", true},
        {" auto-click-timeout=\"0.4\"", kTimers, "Unable to find object '.auto-click-timer'", false},
        // Not a popup: ".deactivate-timer" is never looked up; a popup needs it.
        {" is-popup-window=\"true\"", kTimers, "Unable to find object '.deactivate-timer'", false},
        {" is-popup-window=\"true\"", deactivate + kTimers, "", false},
        {"", "<ui:update-timer name=\"update-actual-pos-timer\"/><ui:update-timer name=\"render-timer\"/>",
         "Incompatible type of object '.update-actual-pos-timer'", false},
        {"", "<ui:interval-timer name=\"update-actual-pos-timer\"/>", "Unable to find object '.render-timer'",
         false},
    };
    for (const auto& [rootAttrs, children, message, autoClick] : cases) {
        const std::vector<std::string> lines = editor.build(windowXml(rootAttrs, "", children));
        if (message.empty()) {
            EXPECT_TRUE(lines.empty()) << rootAttrs << children << (lines.empty() ? "" : lines[0]);
            EXPECT_EQ(window()->autoClickTimer() != nullptr, autoClick) << rootAttrs;
        } else {
            ASSERT_FALSE(lines.empty()) << message;
            EXPECT_EQ(lines[0].rfind(message, 0), 0u) << lines[0];
        }
        editor.root->destroy();
        editor.root = nullptr;
    }
}

TEST_F(WindowRendererTest, NativeSideClosesOnce) {
    editor.buildOk(windowXml());
    CWindowRenderer* w = window();
    w->destroyNativeWindow(false); // nothing open
    EXPECT_EQ(w->nativeCloseCount(), 0);
    w->setHasNativeWindow(true);
    shared()->showCursor(false); // hidden by a drag when the window goes
    w->destroyNativeWindow(true);
    w->destroyNativeWindow(true);
    EXPECT_EQ(w->nativeCloseCount(), 1);
    EXPECT_FALSE(w->hasNativeWindow());
    EXPECT_EQ(shared()->inputState().cursorHideCount, 0);
    EXPECT_EQ(w->renderTimer(), nullptr); // the timers were let go
}

TEST_F(WindowRendererTest, VisualScaleFallsBackToTheUserSetting) {
    // No application data here: "ui-scale" reads as its default, 1.0.
    EXPECT_DOUBLE_EQ(kel::readUIScaleSetting(), 1.0);
    struct Case {
        const char* visual;
        double backing;
        double pixel, total;
    };
    const Case cases[] = {
        {"0", 1.0, 1.0, 1.0},   {"inf", 1.0, 1.0, 1.0}, {"big", 2.0, 2.0, 2.0},
        {"1.5", 2.0, 2.0, 3.0}, {"1.5", 0.0, 1.0, 1.5}, {"0.75", 1.0, 1.0, 0.75},
    };
    editor.buildOk(windowXml());
    CWindowRenderer* w = window();
    // The initialisation form: b counts as 1.
    EXPECT_DOUBLE_EQ(w->pixelScale(), 1.0);
    EXPECT_DOUBLE_EQ(w->totalScale(), 1.0);
    for (const Case& c : cases) {
        ASSERT_EQ(editor.set(editor.root, "VisualScale", c.visual), "");
        w->setBackingFactor(c.backing);
        ASSERT_EQ(kel::test::takeMessage(w->runEventNoArgs(CString("update-pixel-size"))), "");
        EXPECT_DOUBLE_EQ(w->pixelScale(), c.pixel) << c.visual << " " << c.backing;
        EXPECT_DOUBLE_EQ(w->totalScale(), c.total) << c.visual << " " << c.backing;
        // The layout reads the same scale.
        EXPECT_DOUBLE_EQ(editor.view("ui.root")->area()->totalScale(), c.total);
    }
}

TEST_F(WindowRendererTest, RetinaModeOfTheMainWindowHoldsInEveryWindow) {
    editor.buildOk(editorWith("<ui:view name=\"root\" is-root-view=\"true\" width=\"400\" height=\"300\">"
                              "<ui:window-renderer name=\"window\" is-main-window=\"true\">" +
                              std::string(kTimers) +
                              "</ui:window-renderer>"
                              "<ui:view name=\"popup\" is-root-view=\"true\" width=\"40\" height=\"30\">"
                              "<ui:window-renderer name=\"window\" is-retina-mode=\"false\">" +
                              std::string(kTimers) + "</ui:window-renderer></ui:view></ui:view>"));
    CWindowRenderer* main = window();
    CWindowRenderer* popup = window("ui.root.popup.window");
    ASSERT_EQ(shared()->getMainWindow(), main);
    main->setBackingFactor(1.0);
    popup->setBackingFactor(1.0);
    ASSERT_EQ(editor.set(main, "is-retina-mode", "true"), "");
    EXPECT_DOUBLE_EQ(main->pixelScale(), 2.0);
    EXPECT_DOUBLE_EQ(popup->pixelScale(), 2.0);        // its own "false" does not count
    EXPECT_TRUE(popup->getAttrBool("is-retina-mode")); // the main window's value was copied
    ASSERT_EQ(editor.set(main, "is-retina-mode", "false"), "");
    EXPECT_DOUBLE_EQ(main->pixelScale(), 1.0);
    EXPECT_DOUBLE_EQ(popup->pixelScale(), 1.0);
    EXPECT_FALSE(popup->getAttrBool("is-retina-mode"));

    // Another window's change recomputes that window alone: the popup follows its new backing
    // factor, the main window keeps the scale it had although its factor changed too.
    main->setBackingFactor(1.5);
    popup->setBackingFactor(3.0);
    ASSERT_EQ(editor.set(popup, "is-retina-mode", "true"), "");
    EXPECT_DOUBLE_EQ(popup->pixelScale(), 3.0); // the main window's mode counts, not its own
    EXPECT_DOUBLE_EQ(main->pixelScale(), 1.0);
    EXPECT_FALSE(main->getAttrBool("is-retina-mode"));
}

TEST_F(WindowRendererTest, PopupIsRecordedWithItsOpener) {
    editor.buildOk(editorWith(
        "<ui:view name=\"root\" is-root-view=\"true\" width=\"400\" height=\"300\" unique-name=\"main\">"
        "<ui:view name=\"button\" width=\"20\" height=\"10\"/>"
        "<ui:window-renderer name=\"window\">" +
        std::string(kTimers) +
        "</ui:window-renderer>"
        "<ui:view name=\"popup\" is-root-view=\"true\" is-popup-window=\"true\" opener=\"ui.root.button\" "
        "unique-name=\"list\" width=\"40\" height=\"30\"><ui:window-renderer name=\"window\">"
        "<ui:update-timer name=\"deactivate-timer\"/>" +
        std::string(kTimers) + "</ui:window-renderer></ui:view></ui:view>"));
    CWindowRenderer* popup = window("ui.root.popup.window");
    EXPECT_EQ(shared()->getPopupWindow(), popup);
    EXPECT_EQ(shared()->getPopupRootView(), editor.view("ui.root.popup"));
    EXPECT_EQ(kel::test::text(shared()->popupOpenerName()), "ui.root.button");
    EXPECT_NE(popup->deactivateTimer(), nullptr);
    EXPECT_EQ(shared()->findWindowByUniqueName(CString("list")), popup);
    EXPECT_EQ(shared()->findWindowByUniqueName(CString("main")), window());
    EXPECT_EQ(shared()->findWindowByUniqueName(CString("none")), nullptr);
}

TEST_F(WindowRendererTest, ScaleRequestModes) {
    editor.buildOk(windowXml());
    CWindowRenderer* w = window();
    for (const char* bad : {"3", "0", "two"}) EXPECT_EQ(scaleRequest(w, bad), "Invalid mode.") << bad;
    EXPECT_EQ(scaleRequest(w, nullptr), "Invalid mode.");
    EXPECT_EQ(scaleRequest(w, "1"), "");
    w->setBackingFactor(2.0);
    EXPECT_EQ(scaleRequest(w, "2"), "");
    EXPECT_DOUBLE_EQ(w->pixelScale(), 2.0);
}

} // namespace

namespace {

using kel::platform::CRectD;

int& closeRequests() {
    static int n = 0;
    return n;
}

// A window that counts the "close-window" its surface might send it.
class CCountingWindow : public CWindowRenderer {
public:
    static void registerTypeEvents(kel::CObjectTypeRecord& record) {
        CWindowRenderer::registerTypeEvents(record);
        record.setEventHandler("close-window", [](CObject*) -> CError* {
            ++closeRequests();
            return nullptr;
        });
    }
};

class WindowSurfaceTest : public WindowRendererTest {
protected:
    void SetUp() override {
        WindowRendererTest::SetUp();
        if (!kel::CObjectTypeRegistry::findCreator(CString("test:counting-window"))) {
            static const kel::CObjectCreatorEntry table[] = {
                {"test:counting-window", kel::createObjectOf<CCountingWindow>,
                 CCountingWindow::registerTypeEvents},
                {"", nullptr, nullptr},
            };
            CError::destroy(kel::CObjectTypeRegistry::registerCreatorTable(table));
        }
        closeRequests() = 0;
    }
    void TearDown() override {
        if (editor.root) {
            editor.root->destroy();
            editor.root = nullptr;
        }
        WindowRendererTest::TearDown();
    }
    // A main window at (70, 80), 400 x 300 units, holding a popup's root view of 40 x 30.
    void build() {
        editor.buildOk(editorWith(
            "<ui:view name=\"root\" is-root-view=\"true\" width=\"400\" height=\"300\" window-x=\"70\" "
            "window-y=\"80\"><test:counting-window name=\"window\">" +
            std::string(kTimers) +
            "</test:counting-window>"
            "<ui:view name=\"popup\" is-root-view=\"true\" width=\"40\" height=\"30\">"
            "<ui:window-renderer name=\"window\">" +
            std::string(kTimers) + "</ui:window-renderer></ui:view></ui:view>"));
    }
    kel::platform::CHeadlessDisplay display;
};

TEST_F(WindowSurfaceTest, OwnWindowSurfaceGivesOriginAndRectangle) {
    build();
    CWindowRenderer* w = window();
    ASSERT_EQ(
        kel::test::takeMessage(w->createContentSurface(display, nullptr, kel::platform::CWindowKind::kMain)),
        "");
    ASSERT_NE(w->contentSurface(), nullptr);
    EXPECT_TRUE(w->hasNativeWindow());
    EXPECT_FALSE(w->isEmbedded());
    EXPECT_EQ(w->contentSurface()->frame(), (CRectD{70, 80, 400, 300}));
    EXPECT_EQ(w->getWindowRect(), (CRectD{70, 80, 400, 300}));
    // At 2 pixels a point the root area has 800 x 600 pixels: still 400 x 300 points.
    w->setBackingFactor(2.0);
    ASSERT_EQ(kel::test::takeMessage(w->runEventNoArgs(CString("update-pixel-size"))), "");
    EXPECT_EQ(w->getWindowRect(), (CRectD{70, 80, 400, 300}));
    // The surface moved (a window manager, the user): the origin follows it quietly...
    w->contentSurface()->setFrame(CRectD{100, 120, 400, 300});
    const CWindowRenderer::COrigin origin = w->getWindowOrigin();
    EXPECT_EQ((std::vector<double>{origin.x, origin.y}), (std::vector<double>{100, 120}));
    EXPECT_EQ(w->getAttrInt("x"), 70);
    EXPECT_EQ(w->getAttrString("actual-x").isEmpty(), true);
    // ...and, not quietly, the position and its attributes follow too.
    ASSERT_EQ(kel::test::takeMessage(w->updateActualPosition(false)), "");
    EXPECT_DOUBLE_EQ(w->getAttrDouble("actual-x"), 100);
    EXPECT_DOUBLE_EQ(w->getAttrDouble("actual-y"), 120);
    EXPECT_DOUBLE_EQ(w->getAttrDouble("x"), 100);
    EXPECT_DOUBLE_EQ(w->getAttrDouble("y"), 120);
    // Teardown closes the surface once, without the surface asking to close the window.
    EXPECT_EQ(display.surfaces().size(), 1u);
    w->destroyNativeWindow(true);
    w->destroyNativeWindow(true);
    EXPECT_TRUE(display.surfaces().empty());
    EXPECT_EQ(w->contentSurface(), nullptr);
    EXPECT_EQ(w->nativeCloseCount(), 1);
    EXPECT_EQ(closeRequests(), 0);
}

// A drag's counted hide reaches the display the editor's windows live on, which nobody names to
// the shared data: the cursor is hidden there while the count is above 0 and shown at 0; a window
// that goes while a drag still hides the cursor shows it on the way out, and the display's next
// window does not start with a hidden cursor.
TEST_F(WindowSurfaceTest, TheCountedHideReachesTheDisplayOfTheWindows) {
    build();
    CWindowRenderer* w = window();
    ASSERT_EQ(shared()->display(), nullptr);
    // Without a native window there is nothing to hide the cursor on; the count is kept.
    shared()->showCursor(false);
    EXPECT_TRUE(shared()->inputState().isCursorHidden);
    shared()->showCursor(true);
    EXPECT_FALSE(shared()->inputState().isCursorHidden);
    ASSERT_EQ(
        kel::test::takeMessage(w->createContentSurface(display, nullptr, kel::platform::CWindowKind::kMain)),
        "");
    shared()->showCursor(false);
    EXPECT_TRUE(display.isCursorHidden());
    shared()->showCursor(false);
    shared()->showCursor(true);
    EXPECT_TRUE(display.isCursorHidden());
    shared()->showCursor(true);
    EXPECT_FALSE(display.isCursorHidden());
    // The drag never ends: its window closes under it.
    shared()->showCursor(false);
    EXPECT_TRUE(display.isCursorHidden());
    w->destroyNativeWindow(true);
    EXPECT_FALSE(display.isCursorHidden());
    EXPECT_EQ(shared()->inputState().cursorHideCount, 0);
    EXPECT_FALSE(shared()->inputState().isCursorHidden);
}

TEST_F(WindowSurfaceTest, EmbeddedSurfaceSitsAtTheHostViewsOrigin) {
    build();
    CWindowRenderer* w = window();
    kel::platform::CSurfaceDesc hostDesc;
    hostDesc.frame = CRectD{200, 100, 800, 600};
    std::unique_ptr<kel::platform::CSurface> hostSurface = display.createSurface(hostDesc, nullptr);
    hostSurface->setDontNeedDestroy();
    kel::platform::CHostView host;
    host.headless = hostSurface.get();
    ASSERT_EQ(
        kel::test::takeMessage(w->createContentSurface(display, &host, kel::platform::CWindowKind::kMain)),
        "");
    EXPECT_TRUE(w->isEmbedded());
    EXPECT_EQ(w->contentSurface()->frame(), (CRectD{0, 0, 400, 300}));
    EXPECT_EQ(w->getWindowRect(), (CRectD{200, 100, 400, 300}));
    // Closing takes the surface out of the host's view; the host's view stays.
    w->destroyNativeWindow(true);
    EXPECT_EQ(display.surfaces().size(), 1u);
    EXPECT_EQ(display.surfaces()[0], hostSurface.get());
    // A host view that is gone refuses the surface.
    display.injectDestroyed(*hostSurface);
    const std::string message =
        kel::test::takeMessage(w->createContentSurface(display, &host, kel::platform::CWindowKind::kMain));
    EXPECT_EQ(message, "Unable to create the window's content surface: the host view is gone");
    EXPECT_FALSE(w->hasNativeWindow());
}

TEST_F(WindowSurfaceTest, TopWindowOfAPopupIsTheWindowThatOpenedIt) {
    build();
    CWindowRenderer* main = window();
    CWindowRenderer* popup = window("ui.root.popup.window");
    EXPECT_EQ(main->getTopWindow(), main);
    EXPECT_EQ(popup->getTopWindow(), main);
}

} // namespace

namespace {

// A connector whose polls are counted; it runs no request.
int& polls() {
    static int n = 0;
    return n;
}
class CCountingConnector : public kel::CParamInterfaceClientConnector {
public:
    bool sendToBase(kel::CByteBuffer&) override { return false; }
    CError* pollBaseData() override {
        ++polls();
        return nullptr;
    }
};

TEST_F(WindowRendererTest, OnlyTheMainWindowTakesInTheQueuedMessages) {
    if (!kel::CObjectTypeRegistry::findCreator(CString("test:counting-connector"))) {
        static const kel::CObjectCreatorEntry table[] = {
            {"test:counting-connector", kel::createObjectOf<CCountingConnector>,
             kel::CParamInterfaceClientConnector::registerTypeEvents},
            {"test:interface-client", kel::createObjectOf<kel::CParamInterfaceClient>,
             kel::CParamInterfaceClient::registerTypeEvents},
            {"", nullptr, nullptr},
        };
        CError::destroy(kel::CObjectTypeRegistry::registerCreatorTable(table));
    }
    struct Case {
        const char* mainAttr; // of the window
        int polls;
    };
    for (const Case& c :
         {Case{" is-main-window=\"true\"", 1}, Case{"", 0}, Case{" is-main-window=\"false\"", 0}}) {
        polls() = 0;
        editor.buildOk(
            editorWith("<test:counting-connector name=\"connector\"/>"
                       "<test:interface-client name=\"interface-client\" client-connector=\"^connector\"/>"
                       "<ui:view name=\"root\" is-root-view=\"true\" width=\"40\" height=\"30\">"
                       "<ui:window-renderer name=\"window\"" +
                       std::string(c.mainAttr) + ">" + kTimers + "</ui:window-renderer></ui:view>"));
        EXPECT_EQ(polls(), c.polls) << c.mainAttr;
        editor.root->destroy();
        editor.root = nullptr;
    }
}

} // namespace

} // namespace windowrenderertest
