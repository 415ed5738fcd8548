// Activation, popups and closing of windows on a configured headless screen (frame 0, 0,
// 1440 x 900, visible frame from y 25, 875 high): keeping a window on its screen, a popup that
// closes when its anchor window moves or the editor loses the focus, the close protocol with the
// deferred close inside the event pump, and a content surface the platform destroyed under us.
#include "Core/Objects/CDefinitionCompiler.h"
#include "Core/Streams/CResourceMap.h"
#include "Platform/CHeadlessDisplay.h"
#include "UI/Support/WindowTestSupport.h"
#include "UI/Views/CWindowRenderer.h"

#include <memory>

namespace windowactivationtest {

namespace {

using kel::CAttrMap;
using kel::CError;
using kel::CObject;
using kel::CString;
using kel::CWindowRenderer;
using Lines = std::vector<std::string>;

Lines& journal() {
    static Lines lines;
    return lines;
}

// A root view that answers "pre-close-window" at once as its attribute "answer" says ("deny"
// denies, anything else confirms) and records what it hears.
class CAnswerView : public kel::CView {
public:
    static void registerTypeEvents(kel::CObjectTypeRecord& record) {
        CView::registerTypeEvents(record);
        record.setEventParamHandler("pre-close-window", [](CObject* o, CAttrMap& parameters) -> CError* {
            journal().push_back("asked " + kel::test::text(o->getFullName()));
            const bool deny = kel::test::text(o->getAttrString("answer")) == "deny";
            return static_cast<kel::CView*>(o)->answerCloseWindow(parameters, !deny, false);
        });
        // A view's own "close-window" goes to its window, as views do.
        record.setEventHandler("close-window", [](CObject* o) -> CError* {
            journal().push_back("close-window " + kel::test::text(o->getFullName()));
            CWindowRenderer* w = static_cast<CAnswerView*>(o)->getWindow();
            return w ? w->runEventNoArgs(CString("close-window")) : nullptr;
        });
        record.setEventParamHandler("popup-created", [](CObject* o, CAttrMap&) -> CError* {
            journal().push_back("popup-created " + kel::test::text(o->getFullName()));
            return nullptr;
        });
        record.setEventHandler("popup-closed", [](CObject* o) -> CError* {
            journal().push_back("popup-closed " + kel::test::text(o->getFullName()));
            if (kel::test::text(o->getAttrString("answer")) == "fail")
                return kel::chainError(nullptr, KEL_LOC("Test/AnswerView", 1), o->getFullName(),
                                       CString("no"));
            return nullptr;
        });
    }
};

const char* const kTimers = "<ui:update-timer name=\"render-timer\"/>"
                            "<ui:interval-timer name=\"update-actual-pos-timer\" interval=\"0.3\"/>";

std::string windowXml(bool main = false, bool popup = false) {
    return std::string("<ui:window-renderer name=\"window\"") + (main ? " is-main-window=\"true\"" : "") +
           ">" + (popup ? "<ui:update-timer name=\"deactivate-timer\"/>" : "") + kTimers +
           "</ui:window-renderer>";
}

// The main window (width x height) with a button, and inside it the given views.
std::string editorXml(const std::string& inside, int32_t width = 400, int32_t height = 300,
                      const char* mainAnswer = "confirm") {
    return "<editor><ui:ui-event-bridge name=\"ui\"><ui:window-shared-data name=\"window-shared-data\">"
           "<ui:window-closer name=\"window-closer\"/></ui:window-shared-data>"
           "<ui:dynamic-palette name=\"palette\"/>"
           "<test:answer-view name=\"root\" is-root-view=\"true\" width=\"" +
           std::to_string(width) + "\" height=\"" + std::to_string(height) +
           "\" window-alignment=\"center\" answer=\"" + mainAnswer + "\">" + windowXml(true) +
           "<test:answer-view name=\"button\" placement=\"overlay\" alignment-h=\"left\" "
           "alignment-v=\"top\" width=\"20\" height=\"10\" outer-border=\"L40 T50\"/>" +
           inside + "</test:answer-view></ui:ui-event-bridge></editor>";
}

std::string popupXml(const char* answer = "confirm") {
    return std::string("<test:answer-view name=\"popup\" is-root-view=\"true\" is-popup-window=\"true\" "
                       "opener=\"ui.root.button\" window-alignment=\"bottom\" window-x=\"100\" "
                       "window-y=\"200\" width=\"80\" height=\"60\" answer=\"") +
           answer + "\">" + windowXml(false, true) + "</test:answer-view>";
}

class WindowActivationTest : public wintest::WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        if (!kel::CObjectTypeRegistry::findCreator(CString("test:answer-view"))) {
            static const kel::CObjectCreatorEntry table[] = {
                {"test:answer-view", kel::createObjectOf<CAnswerView>, CAnswerView::registerTypeEvents},
                {"", nullptr, nullptr},
            };
            CError::destroy(kel::CObjectTypeRegistry::registerCreatorTable(table));
        }
        journal().clear();
        display.setScreens({kel::platform::CScreen{{0, 0, 1440, 900}, {0, 25, 1440, 875}, 1.0}});
        CWindowRenderer::setDefaultDisplay(&display);
    }
    void TearDown() override {
        WindowFixture::TearDown();
        CWindowRenderer::setDefaultDisplay(nullptr);
    }
    CWindowRenderer* window(const char* path) { return find<CWindowRenderer>(path); }
    // Moves a window of its own as the window drag does: "x" waits for "y".
    void moveTo(CWindowRenderer* w, double x, double y) {
        ASSERT_EQ(w->setAttrDouble(CString("x"), x, false), nullptr);
        ASSERT_EQ(w->setAttrDouble(CString("y"), y, true), nullptr);
    }
    std::string event(CObject* o, const char* name) {
        return kel::test::takeMessage(o->runEventNoArgs(CString(name)));
    }

    kel::platform::CHeadlessDisplay display;
};

TEST_F(WindowActivationTest, ConstrainMovesAWindowBackOntoItsScreen) {
    struct Case {
        const char* label;
        int32_t width, height;
        double x, y;
        double expectX, expectY;
    };
    const Case cases[] = {
        {"top above the visible frame", 500, 300, 100, -50, 100, 25},
        // 1300 + 500 - 1440 = 360 past the right edge, more than 2/3 of 500: x = 1440 - 500.
        {"two thirds past the right", 500, 300, 1300, 100, 940, 100},
        // 260 past, less than 2/3 of 500: left alone.
        {"less than two thirds past", 500, 300, 1200, 100, 1200, 100},
        // 850 + 300 - 900 = 250 past the bottom edge (25 + 875), more than 2/3 of 300 (200);
        // 800 is exactly 200 past and stays.
        {"two thirds below", 500, 300, 100, 850, 100, 600},
        {"exactly two thirds below", 500, 300, 100, 800, 100, 800},
        {"two thirds past the left", 500, 300, -400, 100, 0, 100},
        // Wider than 80 % of 1440 (1152), or taller than 80 % of 875 (700): never moved.
        {"too wide", 1200, 300, 100, -50, 100, -50},
        {"too tall", 500, 720, 100, -50, 100, -50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (editor.root) {
            editor.root->destroy();
            editor.root = nullptr;
        }
        editor.buildOk(editorXml("", c.width, c.height));
        CWindowRenderer* main = window("ui.root.window");
        ASSERT_TRUE(main->hasNativeWindow());
        moveTo(main, c.x, c.y);
        ASSERT_EQ(main->contentSurface()->frame().x, c.x);
        ASSERT_EQ(main->contentSurface()->frame().y, c.y);
        ASSERT_EQ(event(main, "constrain-window"), "");
        EXPECT_EQ(main->contentSurface()->frame().x, c.expectX);
        EXPECT_EQ(main->contentSurface()->frame().y, c.expectY);
    }
}

TEST_F(WindowActivationTest, PopupClosesWhenItsAnchorWindowMoves) {
    editor.buildOk(editorXml(popupXml()));
    CWindowRenderer* main = window("ui.root.window");
    CWindowRenderer* popup = window("ui.root.popup.window");
    ASSERT_TRUE(popup->hasNativeWindow());
    EXPECT_EQ(shared()->getPopupWindow(), popup);
    // The first tick only remembers where the anchor window is.
    const kel::platform::CRectD at = main->contentSurface()->frame();
    ASSERT_EQ(event(popup, "popup-position-timer"), "");
    EXPECT_EQ(popup->popupTrackingPosition().x, at.x);
    EXPECT_EQ(popup->popupTrackingPosition().y, at.y);
    // Ticks while the anchor stays put leave it open.
    ASSERT_EQ(event(popup, "popup-position-timer"), "");
    EXPECT_TRUE(journal().empty());
    EXPECT_TRUE(popup->hasNativeWindow());
    // The anchor window is dragged: the next tick closes the popup.
    moveTo(main, at.x + 30, at.y);
    ASSERT_EQ(event(popup, "popup-position-timer"), "");
    EXPECT_EQ(journal(), (Lines{"asked ui.root.popup", "popup-closed ui.root.button"}));
    EXPECT_FALSE(popup->hasNativeWindow());
    EXPECT_EQ(shared()->getPopupWindow(), nullptr);
    run(0.01); // the root view goes on the next turn
    EXPECT_EQ(window("ui.root.popup.window"), nullptr);
    EXPECT_NE(window("ui.root.window"), nullptr);
}

// A popup never takes the focus: it follows the top-level window holding its opener, which is
// the host's window H for an editor inside a host view, or the editor's own main window. The
// popup is opened from a template through the shared data once that window is on the screen.
// Moving the focus between H and the editor inside it keeps the popup open; the focus going to
// another window O deactivates it, its deactivate timer then closes it; regaining the focus
// before that tick keeps it open.
TEST_F(WindowActivationTest, PopupClosesWhenTheTopLevelWindowHoldingItsOpenerLosesTheFocus) {
    kel::platform::CSurfaceDesc desc;
    desc.frame = {50, 60, 400, 300};
    auto hostWindow = display.createSurface(desc, nullptr);
    desc.frame = {600, 60, 100, 100};
    auto otherWindow = display.createSurface(desc, nullptr);
    ASSERT_TRUE(hostWindow && otherWindow);
    kel::platform::CHostView host;
    host.headless = hostWindow.get();

    const std::string xml =
        "<editor><template name=\"menu\">"
        "<test:answer-view is-root-view=\"true\" is-popup-window=\"true\" window-alignment=\"bottom\" "
        "width=\"80\" height=\"60\">" +
        windowXml(false, true) +
        "</test:answer-view></template>"
        "<ui:ui-event-bridge name=\"ui\"><ui:window-shared-data name=\"window-shared-data\">"
        "<ui:window-closer name=\"window-closer\"/><ui:window-opener name=\"window-opener\" "
        "wait-timeout=\"5\" interval-timer-tag=\"ui:interval-timer\" update-interval=\"0.2\"/>"
        "</ui:window-shared-data><ui:dynamic-palette name=\"palette\"/>"
        "<test:answer-view name=\"root\" is-root-view=\"true\" width=\"400\" height=\"300\" "
        "window-alignment=\"center\">" +
        windowXml(true) +
        "<test:answer-view name=\"button\" placement=\"overlay\" alignment-h=\"left\" "
        "alignment-v=\"top\" width=\"20\" height=\"10\" outer-border=\"L40 T50\"/>"
        "</test:answer-view></ui:ui-event-bridge></editor>";
    std::vector<uint8_t> bytes;
    ASSERT_EQ(kel::test::takeMessage(
                  kel::CDefinitionCompiler::compileText(xml.data(), xml.size(), CString("test.xml"), bytes)),
              "");
    const CString resource("activation-popup-focus.xml");
    kel::CResourceMap::registerResource(resource, bytes.data(), int32_t(bytes.size()));

    for (const bool embedded : {true, false}) {
        SCOPED_TRACE(embedded ? "inside the host's window" : "in a main window of its own");
        journal().clear();
        display.injectFocus(*otherWindow, false);
        editor.root = new kel::CObject();
        editor.root->initAsRoot(kel::poolNew<kel::CEventRegistry>());
        if (embedded) {
            ASSERT_EQ(
                kel::test::takeMessage(editor.root->setAttrPointer(CString("ParentWindow"), &host, true)),
                "");
        }
        ASSERT_EQ(kel::test::takeMessage(editor.root->loadXMLData(resource, true)), "");
        CWindowRenderer* main = window("ui.root.window");
        ASSERT_EQ(main->isEmbedded(), embedded);
        kel::platform::CSurface* top = embedded ? hostWindow.get() : main->contentSurface();

        CAttrMap attributes;
        attributes.findOrInsertCStr("opener")->value.setTextCStr("ui.root.button");
        attributes.findOrInsertCStr("window-x")->value.setInt(90);
        attributes.findOrInsertCStr("window-y")->value.setInt(120);
        ASSERT_EQ(
            kel::test::takeMessage(shared()->openWindow(CString("ui.root.button"), CString("menu"),
                                                        CString("menu"), &attributes, CString(), false)),
            "");
        CWindowRenderer* popup = window("ui.root.button.menu.window");
        ASSERT_NE(popup, nullptr);
        ASSERT_TRUE(popup->hasNativeWindow());
        EXPECT_EQ(shared()->getPopupWindow(), popup);
        EXPECT_EQ(popup->contentSurface()->focusTopLevel(), top->nativeId());

        display.injectFocus(*top, true);
        display.injectFocus(*main->contentSurface(), true); // inside the same top-level window
        display.injectFocus(*top, true);
        EXPECT_FALSE(popup->getAttrBool("popup-deactivated"));
        display.injectFocus(*otherWindow, true);
        EXPECT_TRUE(popup->getAttrBool("popup-deactivated"));
        // Back before the deactivate timer ticks: it stays.
        display.injectFocus(*main->contentSurface(), true);
        EXPECT_FALSE(popup->getAttrBool("popup-deactivated"));
        ASSERT_EQ(event(popup, "deactivate-timer"), "");
        EXPECT_TRUE(popup->hasNativeWindow());
        display.injectFocus(*otherWindow, true);
        ASSERT_EQ(event(popup, "deactivate-timer"), "");
        EXPECT_EQ(journal(), (Lines{"popup-created ui.root.button", "asked ui.root.button.menu",
                                    "popup-closed ui.root.button"}));
        EXPECT_FALSE(popup->hasNativeWindow());
        EXPECT_EQ(shared()->getPopupWindow(), nullptr);
        run(0.01);
        EXPECT_EQ(window("ui.root.button.menu.window"), nullptr);
        // With the popup gone, focus changes of its top-level window touch nothing.
        display.injectFocus(*top, true);
        display.injectFocus(*otherWindow, true);
        EXPECT_TRUE(main->hasNativeWindow());

        editor.root->destroy();
        editor.root = nullptr;
    }
    kel::CResourceMap::unregisterResource(resource);
}

TEST_F(WindowActivationTest, PopupChangedAndPopupClose) {
    editor.buildOk(editorXml(popupXml()));
    CWindowRenderer* main = window("ui.root.window");
    CWindowRenderer* popup = window("ui.root.popup.window");
    // An empty opener records only the popup window.
    CAttrMap parameters;
    parameters.findOrInsertCStr("opener")->value.setTextCStr("");
    parameters.findOrInsertCStr("popup")->value.setTextCStr("ui.root.popup");
    ASSERT_EQ(main->runEvent(CString("popup-changed"), parameters), nullptr);
    EXPECT_EQ(shared()->getPopupWindow(), popup);
    EXPECT_TRUE(shared()->popupOpenerName().isEmpty());
    // A popup that names nothing records none.
    parameters.findOrInsertCStr("opener")->value.setTextCStr("ui.root.button");
    parameters.findOrInsertCStr("popup")->value.setTextCStr("ui.nothing");
    ASSERT_EQ(main->runEvent(CString("popup-changed"), parameters), nullptr);
    EXPECT_EQ(shared()->getPopupWindow(), nullptr);
    EXPECT_EQ(kel::test::text(shared()->popupOpenerName()), "ui.root.button");
    // "popup-close" closes the recorded popup.
    parameters.findOrInsertCStr("popup")->value.setTextCStr("ui.root.popup");
    ASSERT_EQ(main->runEvent(CString("popup-changed"), parameters), nullptr);
    ASSERT_EQ(event(main, "popup-close"), "");
    EXPECT_FALSE(popup->hasNativeWindow());
    EXPECT_EQ(shared()->getPopupWindow(), nullptr);
}

// An opener whose "popup-closed" fails must not leave a hidden popup registered (a modal one
// would block the editor for good): the error is logged and the popup torn down all the same.
TEST_F(WindowActivationTest, FailingPopupClosedStillTearsThePopupDown) {
    editor.buildOk("<editor><ui:ui-event-bridge name=\"ui\"><ui:window-shared-data "
                   "name=\"window-shared-data\"><ui:window-closer name=\"window-closer\"/>"
                   "</ui:window-shared-data><ui:dynamic-palette name=\"palette\"/>"
                   "<test:answer-view name=\"root\" is-root-view=\"true\" width=\"400\" height=\"300\" "
                   "window-alignment=\"center\">" +
                   windowXml(true) +
                   "<test:answer-view name=\"button\" answer=\"fail\" placement=\"overlay\" "
                   "alignment-h=\"left\" alignment-v=\"top\" width=\"20\" height=\"10\" "
                   "outer-border=\"L40 T50\"/>" +
                   popupXml() + "</test:answer-view></ui:ui-event-bridge></editor>");
    CWindowRenderer* popup = window("ui.root.popup.window");
    kel::test::CLogCapture capture;
    ASSERT_EQ(event(popup, "close-window"), "");
    EXPECT_EQ(journal(), (Lines{"asked ui.root.popup", "popup-closed ui.root.button"}));
    EXPECT_FALSE(popup->hasNativeWindow());
    EXPECT_EQ(shared()->getPopupWindow(), nullptr);
    bool logged = false;
    for (const std::string& line : capture.lines()) logged = logged || line.find("no") != std::string::npos;
    EXPECT_TRUE(logged);
    run(0.01);
    EXPECT_EQ(window("ui.root.popup.window"), nullptr);
}

// A denial from any window of the tree keeps every one of them open.
TEST_F(WindowActivationTest, DenialKeepsTheWholeTreeOpen) {
    editor.buildOk(editorXml(popupXml("deny")));
    CWindowRenderer* main = window("ui.root.window");
    ASSERT_EQ(event(main, "close-window"), "");
    EXPECT_EQ(journal(), (Lines{"asked ui.root.popup"}));
    run(0.01);
    EXPECT_TRUE(main->hasNativeWindow());
    EXPECT_TRUE(window("ui.root.popup.window")->hasNativeWindow());
}

// Inside the event pump the window disappears at once, the pump no longer counts it, and the
// teardown comes on a turn after the pump returned.
TEST_F(WindowActivationTest, CloseInsideThePumpIsFinishedAfterIt) {
    editor.buildOk(editorXml(""));
    CWindowRenderer* main = window("ui.root.window");
    kel::platform::CSurface* surface = main->contentSurface();
    ASSERT_TRUE(surface->isVisible());
    loop.post([this]() {
        CWindowRenderer* w = window("ui.root.window");
        CError::destroy(w->runEventNoArgs(CString("close-window")));
    });
    EXPECT_FALSE(shared()->pumpEvents(false, 3));
    EXPECT_EQ(journal(), (Lines{"asked ui.root"}));
    ASSERT_NE(window("ui.root.window"), nullptr);
    EXPECT_TRUE(main->isCloseRequested());
    EXPECT_FALSE(surface->isVisible());
    EXPECT_TRUE(main->hasNativeWindow()); // not torn down inside the pump
    run(0.01);
    EXPECT_EQ(window("ui.root.window"), nullptr);
}

// "close-app" from any window closes a main window of its own through its root view.
TEST_F(WindowActivationTest, CloseAppClosesAStandAloneMainWindow) {
    editor.buildOk(editorXml(popupXml()));
    CWindowRenderer* popup = window("ui.root.popup.window");
    ASSERT_EQ(event(popup, "close-app"), "");
    // The popup inside the main window's tree is asked too, then the main window's root view;
    // the popup goes with the main window's tree.
    EXPECT_EQ(journal(), (Lines{"close-window ui.root", "asked ui.root.popup", "asked ui.root"}));
    EXPECT_FALSE(window("ui.root.window")->hasNativeWindow());
    run(0.01);
    EXPECT_EQ(window("ui.root.window"), nullptr);
    EXPECT_EQ(window("ui.root.popup.window"), nullptr);
}

// The host destroyed the platform window: the window object drops its native side at once and
// closes without ever reaching the platform for it again.
TEST_F(WindowActivationTest, SurfaceDestroyedBehindOurBackDropsTheNativeSide) {
    editor.buildOk(editorXml("", 400, 300, "deny"));
    CWindowRenderer* main = window("ui.root.window");
    ASSERT_TRUE(main->hasNativeWindow());
    display.injectDestroyed(*main->contentSurface());
    // The view denied the close, yet the platform window is gone: nothing of it is kept.
    EXPECT_EQ(journal(), (Lines{"asked ui.root"}));
    EXPECT_FALSE(main->hasNativeWindow());
    EXPECT_EQ(main->contentSurface(), nullptr);
    EXPECT_EQ(main->nativeWindow(), nullptr);
    // Later frame updates and the teardown find no platform window to touch.
    main->applyNativeFrame();
    ASSERT_EQ(event(main, "constrain-window"), "");
    ASSERT_EQ(event(main, "minimize-window"), "");
    run(0.2);
    editor.root->destroy();
    editor.root = nullptr;
}

} // namespace

namespace {

// The main window with a popup opened from its button; inside the popup's tree a sub-window
// (say, a colour picker opened from the popup), and a tool window outside the main window's
// tree.
std::string popupFamilyXml() {
    const std::string popup =
        "<test:answer-view name=\"popup\" is-root-view=\"true\" is-popup-window=\"true\" "
        "opener=\"ui.root.button\" window-alignment=\"bottom\" window-x=\"100\" window-y=\"200\" "
        "width=\"80\" height=\"60\">" +
        windowXml(false, true) +
        "<test:answer-view name=\"sub\" is-root-view=\"true\" window-alignment=\"bottom\" "
        "window-x=\"300\" window-y=\"200\" width=\"40\" height=\"30\">" +
        windowXml() + "</test:answer-view></test:answer-view>";
    std::string xml = editorXml(popup);
    xml.insert(xml.find("</ui:ui-event-bridge>"),
               "<core:object name=\"tools\"><test:answer-view name=\"tool\" is-root-view=\"true\" "
               "window-alignment=\"bottom\" window-x=\"600\" window-y=\"200\" width=\"40\" height=\"30\">" +
                   windowXml() + "</test:answer-view></core:object>");
    return xml;
}

// Activating a window inside the popup's tree, the popup itself included, keeps the popup open
// (opening a sub-window of a popup does not close it); activating a window elsewhere does not.
TEST_F(WindowActivationTest, ActivationInsideThePopupsTreeKeepsItOpen) {
    const struct {
        const char* activated;
        bool stillDeactivated;
    } cases[] = {
        {"ui.root.popup.sub.window", false},
        {"ui.root.popup.window", false},
        {"ui.tools.tool.window", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.activated);
        editor.buildOk(popupFamilyXml());
        CWindowRenderer* popup = window("ui.root.popup.window");
        ASSERT_EQ(shared()->getPopupWindow(), popup);
        ASSERT_EQ(event(popup, "deactivate-window"), "");
        ASSERT_TRUE(popup->getAttrBool("popup-deactivated"));
        ASSERT_EQ(event(window(c.activated), "activate-window"), "");
        EXPECT_EQ(popup->getAttrBool("popup-deactivated"), c.stillDeactivated);
        ASSERT_EQ(event(popup, "deactivate-timer"), "");
        EXPECT_EQ(popup->hasNativeWindow(), !c.stillDeactivated);
        editor.root->destroy();
        editor.root = nullptr;
        journal().clear();
    }
}

// A helper window follows the view it was opened in: when that view's window moves, the window
// first loses the key focus, then the helper closes. Until then it stays.
TEST_F(WindowActivationTest, HelperWindowClosesWhenItsAnchorWindowMoves) {
    std::string xml =
        editorXml("<test:answer-view name=\"helper\" is-root-view=\"true\" is-helper-window=\"true\" "
                  "window-alignment=\"bottom\" window-x=\"100\" window-y=\"200\" width=\"80\" "
                  "height=\"60\">" +
                  windowXml() + "</test:answer-view>");
    // The button takes the key focus.
    xml.replace(xml.find("name=\"button\""), 13, "name=\"button\" is-focusable=\"true\"");
    editor.buildOk(xml);
    CWindowRenderer* main = window("ui.root.window");
    CWindowRenderer* helper = window("ui.root.helper.window");
    ASSERT_TRUE(helper->hasNativeWindow());
    ASSERT_EQ(kel::test::takeMessage(shared()->setKeyFocus(editor.view("ui.root.button"), false)), "");
    ASSERT_EQ(shared()->getKeyFocusView(), editor.view("ui.root.button"));
    run(1.0); // past the focus-lost guard

    const kel::platform::CRectD at = main->contentSurface()->frame();
    ASSERT_EQ(event(helper, "popup-position-timer"), "");
    ASSERT_EQ(event(helper, "popup-position-timer"), "");
    EXPECT_TRUE(journal().empty());
    EXPECT_TRUE(helper->hasNativeWindow());
    EXPECT_EQ(shared()->getKeyFocusView(), editor.view("ui.root.button"));

    moveTo(main, at.x, at.y + 40);
    ASSERT_EQ(event(helper, "popup-position-timer"), "");
    EXPECT_EQ(shared()->getKeyFocusView(), nullptr);
    EXPECT_EQ(journal(), (Lines{"asked ui.root.helper"}));
    EXPECT_FALSE(helper->hasNativeWindow());
    run(0.01);
    EXPECT_EQ(window("ui.root.helper.window"), nullptr);
    EXPECT_TRUE(main->hasNativeWindow());
}

} // namespace

} // namespace windowactivationtest
