// Where windows open, on a configured headless screen (frame 0, 0, 1440 x 900, work area from
// y 25, 875 high): the main window of its own centred on the work area, the main window inside a
// host view at (0, 0) with no window of its own, popups placed by every alignment around their
// opener (positions worked out by hand below), moved above the opener near the bottom of the
// screen or from the lower half of their window, and invalid alignments refused.
#include "Platform/CHeadlessDisplay.h"
#include "UI/Support/WindowTestSupport.h"
#include "UI/Views/CWindowRenderer.h"

#include <memory>

namespace windowplacementtest {

namespace {

using kel::CError;
using kel::CString;
using kel::CWindowRenderer;

const char* const kTimers = "<ui:update-timer name=\"render-timer\"/>"
                            "<ui:interval-timer name=\"update-actual-pos-timer\" interval=\"0.3\"/>";

// Main window 400 x 300 with a button at (40, 50, 20 x 10) and, when given, a popup root view
// (80 x 60 unless said otherwise) opened from the button.
std::string editorXml(const std::string& popupAttrs, const std::string& buttonRect = "L40 T50") {
    std::string xml =
        "<editor><ui:ui-event-bridge name=\"ui\"><ui:window-shared-data name=\"window-shared-data\"/>"
        "<ui:dynamic-palette name=\"palette\"/>"
        "<ui:view name=\"root\" is-root-view=\"true\" width=\"400\" height=\"300\" "
        "window-alignment=\"center\">"
        "<ui:window-renderer name=\"window\" is-main-window=\"true\">" +
        std::string(kTimers) +
        "</ui:window-renderer>"
        "<ui:view name=\"button\" placement=\"overlay\" alignment-h=\"left\" alignment-v=\"top\" "
        "width=\"20\" height=\"10\" outer-border=\"" +
        buttonRect + "\"/>";
    if (!popupAttrs.empty())
        xml += "<ui:view name=\"popup\" is-root-view=\"true\" is-popup-window=\"true\" "
               "opener=\"ui.root.button\" " +
               popupAttrs +
               "><ui:window-renderer name=\"window\"><ui:update-timer name=\"deactivate-timer\"/>" + kTimers +
               "</ui:window-renderer></ui:view>";
    return xml + "</ui:view></ui:ui-event-bridge></editor>";
}

class WindowPlacementTest : public wintest::WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        display.setScreens({kel::platform::CScreen{{0, 0, 1440, 900}, {0, 25, 1440, 875}, 1.0}});
        CWindowRenderer::setDefaultDisplay(&display);
    }
    void TearDown() override {
        WindowFixture::TearDown();
        CWindowRenderer::setDefaultDisplay(nullptr);
    }
    CWindowRenderer* window(const char* path) { return find<CWindowRenderer>(path); }
    std::vector<int32_t> frameOf(const char* path) {
        CWindowRenderer* w = window(path);
        if (!w) return {};
        return {w->nativeFrame()[0], w->nativeFrame()[1], w->nativeFrame()[2], w->nativeFrame()[3]};
    }

    kel::platform::CHeadlessDisplay display;
};

using Frame = std::vector<int32_t>;

TEST_F(WindowPlacementTest, MainWindowOfItsOwnIsCentredOnTheWorkArea) {
    editor.buildOk(editorXml(""));
    CWindowRenderer* main = window("ui.root.window");
    ASSERT_TRUE(main->hasNativeWindow());
    EXPECT_FALSE(main->isEmbedded());
    // x = (1440 - 400) / 2 = 520; y = 25 + (875 - 300) / 2 = 312.5, rounded away from zero.
    EXPECT_EQ(frameOf("ui.root.window"), (Frame{520, 313, 400, 300}));
    EXPECT_EQ(main->contentSurface()->kind(), kel::platform::CWindowKind::kMain);
    EXPECT_EQ(main->contentSurface()->frame(), (kel::platform::CRectD{520, 313, 400, 300}));
}

// Anchor (100, 200); opener (40, 50, 20 x 10) in a 400 x 300 window; the popup 80 x 60.
TEST_F(WindowPlacementTest, AlignmentsPlaceThePopupAroundItsOpener) {
    const struct {
        const char* alignment;
        int32_t x, y;
    } cases[] = {
        {"bottom", 100, 200},             // the anchor
        {"bottom-center", 220, 200},      // x + 400 / 2 - 40 - 80 / 2
        {"center", 220, 260},             // y + 300 / 2 - (50 + 10) - 60 / 2
        {"bottom-local-center", 70, 200}, // x + 20 / 2 - 80 / 2
        {"center-overlay", 70, 175},      // y + 10 / 2 - 60 / 2
        {"left", -20, 140},               // x - 40 - 80, y - (50 + 10)
        {"right", 460, 140},              // x + 400 - 40
        {"cursor", 305, 403},             // the mouse (300, 400) + (5, 3)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alignment);
        if (editor.root) {
            editor.root->destroy();
            editor.root = nullptr;
        }
        editor.buildOk(editorXml(std::string("window-alignment=\"") + c.alignment +
                                 "\" window-x=\"100\" window-y=\"200\" width=\"80\" height=\"60\""));
        CWindowRenderer* popup = window("ui.root.popup.window");
        ASSERT_NE(popup, nullptr);
        ASSERT_TRUE(popup->hasNativeWindow());
        EXPECT_EQ(popup->contentSurface()->kind(), kel::platform::CWindowKind::kPopup);
        // Built together with its opener's window, the popup opened before that window was laid
        // out; placed again now, as a popup opened later is.
        shared()->inputState().lastX = 300, shared()->inputState().lastY = 400;
        ASSERT_EQ(kel::test::takeMessage(popup->createWindow()), "");
        EXPECT_EQ(popup->positionX(), c.x);
        EXPECT_EQ(popup->positionY(), c.y);
        EXPECT_EQ(popup->getAttrInt("x"), c.x);
        EXPECT_EQ(popup->getAttrInt("y"), c.y);
    }
}

TEST_F(WindowPlacementTest, MissingOpenerLeavesTheAnchor) {
    for (const char* alignment : {"bottom", "center", "left"}) {
        SCOPED_TRACE(alignment);
        editor.buildOk(editorXml(std::string("window-alignment=\"") + alignment +
                                 "\" window-x=\"100\" window-y=\"200\" width=\"80\" height=\"60\""));
        CWindowRenderer* popup = window("ui.root.popup.window");
        ASSERT_NE(popup, nullptr);
        ASSERT_EQ(editor.set(editor.view("ui.root.popup"), "opener", "ui.root.nothing"), "");
        ASSERT_EQ(kel::test::takeMessage(popup->createWindow()), "");
        EXPECT_EQ(popup->positionX(), 100);
        EXPECT_EQ(popup->positionY(), 200);
        editor.root->destroy();
        editor.root = nullptr;
    }
}

TEST_F(WindowPlacementTest, InvalidAlignmentsFail) {
    for (const char* alignment : {"", "Center", "BOTTOM", "middle"}) {
        SCOPED_TRACE(alignment);
        const std::vector<std::string> lines =
            editor.build(editorXml(std::string("window-alignment=\"") + alignment +
                                   "\" window-x=\"100\" window-y=\"200\" width=\"80\" height=\"60\""));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], std::string("Invalid window alignment '") + alignment + "'");
        CWindowRenderer* popup = window("ui.root.popup.window");
        if (popup) {
            EXPECT_FALSE(popup->hasNativeWindow());
        }
        if (editor.root) editor.root->destroy();
        editor.root = nullptr;
    }
}

// The main window's content sits at (520, 313); the work area's bottom limit is 25 + 875 - 50.
TEST_F(WindowPlacementTest, PopupsNearTheBottomOpenAboveTheirOpener) {
    const struct {
        const char* what;
        std::string popupAttrs, button;
        int32_t y;
    } cases[] = {
        // 800 + 60 > 850: above, bottom edge on the opener's top: 50 + 313 - 60.
        {"near the bottom", "window-y=\"800\" height=\"60\"", "L40 T50", 303},
        // Above would come within 50 of the top (50 + 313 - 300 = 63 < 75), below it would run past
        // the bottom limit (600 + 300 > 850): moved up to end there, 850 - 300.
        {"too high to go above", "window-y=\"600\" height=\"300\"", "L40 T50", 550},
        // Too tall to end at the limit with its top 50 below the work area's (850 - 790 = 60 < 75):
        // it ends at the work area's bottom instead, 900 - 790.
        {"too tall for the limit", "window-y=\"600\" height=\"790\"", "L40 T50", 110},
        // Taller than the work area: its top on the work area's top.
        {"taller than the work area", "window-y=\"600\" height=\"900\"", "L40 T50", 25},
        // Opener centre 205 lies in the lower half of 300: above although there is room below.
        {"opener in the lower half", "window-y=\"400\" height=\"60\"", "L40 T200", 453},
        {"room below", "window-y=\"400\" height=\"60\"", "L40 T50", 400},
        // Manual coordinates (a list opened at the pointer, the anchor): past the bottom limit it
        // opens straight up by its height from the anchor, wherever the opener's window (300 high,
        // its bottom at 613) ends: 800 - 60 and 800 - 310.
        {"manual", "window-y=\"800\" height=\"60\" is-manual-coords=\"true\"", "L40 T50", 740},
        {"manual, past the window's bottom", "window-y=\"500\" height=\"200\" is-manual-coords=\"true\"",
         "L40 T50", 500},
        {"manual, on the bottom limit", "window-y=\"650\" height=\"200\" is-manual-coords=\"true\"",
         "L40 T50", 650},
        {"manual, fits below", "window-y=\"400\" height=\"200\" is-manual-coords=\"true\"", "L40 T50", 400},
        {"manual, taller than the window", "window-y=\"800\" height=\"310\" is-manual-coords=\"true\"",
         "L40 T50", 490},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        editor.buildOk(
            editorXml("window-alignment=\"bottom\" window-x=\"100\" width=\"80\" " + c.popupAttrs, c.button));
        CWindowRenderer* popup = window("ui.root.popup.window");
        ASSERT_NE(popup, nullptr);
        // Placed once the opener's window has its content on screen.
        ASSERT_EQ(kel::test::takeMessage(popup->createWindow()), "");
        EXPECT_EQ(popup->positionY(), c.y);
        editor.root->destroy();
        editor.root = nullptr;
    }
}

TEST_F(WindowPlacementTest, MainWindowInTheHostViewHasNoWindowOfItsOwn) {
    kel::platform::CSurfaceDesc desc;
    desc.frame = {50, 60, 800, 600};
    std::string error;
    std::unique_ptr<kel::platform::CSurface> hostSurface = display.createSurface(desc, &error);
    ASSERT_NE(hostSurface, nullptr) << error;
    kel::platform::CHostView host;
    host.headless = hostSurface.get();
    // No display named: the host view's own is used.
    CWindowRenderer::setDefaultDisplay(nullptr);

    static int counter = 0;
    const std::string resource = "placement-host-" + std::to_string(++counter) + ".xml";
    const std::string xml = editorXml("");
    std::vector<uint8_t> bytes;
    ASSERT_EQ(kel::test::takeMessage(
                  kel::CDefinitionCompiler::compileText(xml.data(), xml.size(), CString("test.xml"), bytes)),
              "");
    kel::CResourceMap::registerResource(CString(resource.c_str()), bytes.data(), int32_t(bytes.size()));
    editor.root = new kel::CObject();
    editor.root->initAsRoot(kel::poolNew<kel::CEventRegistry>());
    ASSERT_EQ(kel::test::takeMessage(editor.root->setAttrPointer(CString("ParentWindow"), &host, true)), "");
    ASSERT_EQ(kel::test::takeMessage(editor.root->loadXMLData(CString(resource.c_str()), true)), "");

    CWindowRenderer* main = window("ui.root.window");
    ASSERT_TRUE(main->hasNativeWindow());
    EXPECT_TRUE(main->isEmbedded());
    EXPECT_TRUE(main->contentSurface()->isEmbedded());
    EXPECT_EQ(&main->contentSurface()->display(), &display);
    EXPECT_EQ(frameOf("ui.root.window"), (Frame{0, 0, 400, 300}));
    EXPECT_EQ(main->contentSurface()->frame().x, 0);
    EXPECT_EQ(main->contentSurface()->frame().y, 0);
    // Its position on the screen is the host view's.
    EXPECT_EQ(main->getWindowOrigin().x, 50);
    EXPECT_EQ(main->getWindowOrigin().y, 60);

    editor.root->destroy();
    editor.root = nullptr;
    kel::CResourceMap::unregisterResource(CString(resource.c_str()));
}

} // namespace

namespace {

// Before the first paint a new size reaches the native frame at once; afterwards it waits for the
// render tick, which applies it and asks for a whole repaint; a move alone is applied at once.
TEST_F(WindowPlacementTest, ResizeWaitsForTheRenderTickAfterTheFirstPaint) {
    editor.buildOk(editorXml(""));
    CWindowRenderer* main = window("ui.root.window");
    kel::CView* root = editor.view("ui.root");
    ASSERT_EQ(editor.set(root, "width", "420"), "");
    ASSERT_EQ(kel::test::takeMessage(root->updateLayout()), "");
    EXPECT_EQ(frameOf("ui.root.window")[2], 420); // no paint yet: at once

    kel::CAttrMap parameters;
    parameters.findOrInsert(CString("width"))->value.setDouble(420);
    parameters.findOrInsert(CString("height"))->value.setDouble(300);
    ASSERT_EQ(kel::test::takeMessage(main->runEvent(CString("paint"), parameters)), "");
    ASSERT_EQ(editor.set(root, "width", "450"), "");
    ASSERT_EQ(kel::test::takeMessage(root->updateLayout()), "");
    EXPECT_TRUE(main->isFrameUpdatePending());
    EXPECT_EQ(frameOf("ui.root.window")[2], 420);
    kel::platform::CRectD damage;
    main->contentSurface()->takeDamage(damage);
    ASSERT_EQ(kel::test::takeMessage(main->runEventNoArgs(CString("render-timer"))), "");
    EXPECT_FALSE(main->isFrameUpdatePending());
    EXPECT_EQ(frameOf("ui.root.window")[2], 450);
    ASSERT_TRUE(main->contentSurface()->takeDamage(damage));
    EXPECT_EQ(damage.width, 450);

    // A move: applied at once, nothing pending.
    ASSERT_EQ(editor.set(main, "x", "100"), "");
    EXPECT_FALSE(main->isFrameUpdatePending());
    EXPECT_EQ(frameOf("ui.root.window")[0], 100);
}

} // namespace

namespace {

// A top-level tool window (outside every view, so without a parent window) of the given size at
// the anchor (x, y) on the configured screen, whose visible frame is (0, 25, 1440, 875).
std::string toolXml(int32_t width, int32_t height, int32_t x, int32_t y) {
    return "<editor><ui:ui-event-bridge name=\"ui\"><ui:window-shared-data name=\"window-shared-data\"/>"
           "<ui:dynamic-palette name=\"palette\"/><core:object name=\"tools\">"
           "<ui:view name=\"tool\" is-root-view=\"true\" window-alignment=\"bottom\" width=\"" +
           std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" window-x=\"" +
           std::to_string(x) + "\" window-y=\"" + std::to_string(y) +
           "\"><ui:window-renderer name=\"window\">" + kTimers +
           "</ui:window-renderer></ui:view></core:object></ui:ui-event-bridge></editor>";
}

// Opened partly off the visible frame, a window comes back onto it as soon as its content is
// ready; one that is on it enough, or too large to be moved, stays where it was put.
TEST_F(WindowPlacementTest, ContentReadyKeepsTheWindowOnItsScreen) {
    const struct {
        const char* what;
        int32_t width, height, x, y;
        int32_t expectX, expectY;
    } cases[] = {
        {"top above the visible frame", 500, 300, 100, -50, 100, 25},
        // 1300 + 500 - 1440 = 360 points past the right edge, more than 2/3 of 500: 1440 - 500.
        {"two thirds past the right", 500, 300, 1300, 100, 940, 100},
        // 260 points past, less than 2/3 of 500.
        {"less than two thirds past", 500, 300, 1200, 100, 1200, 100},
        // 400 points past the left edge, more than 2/3 of 500.
        {"two thirds past the left", 500, 300, -400, 100, 0, 100},
        // 850 + 300 - 900 = 250 below, more than 2/3 of 300: 900 - 300.
        {"two thirds below", 500, 300, 100, 850, 100, 600},
        // Wider than 80 % of 1440, taller than 80 % of 875: left where they are.
        {"too wide", 1200, 300, 100, -50, 100, -50},
        {"too tall", 500, 720, 100, -50, 100, -50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        editor.buildOk(toolXml(c.width, c.height, c.x, c.y));
        CWindowRenderer* tool = window("ui.tools.tool.window");
        ASSERT_NE(tool, nullptr);
        ASSERT_TRUE(tool->hasNativeWindow());
        EXPECT_EQ(
            tool->contentSurface()->frame(),
            (kel::platform::CRectD{double(c.expectX), double(c.expectY), double(c.width), double(c.height)}));
        EXPECT_EQ(tool->positionX(), c.expectX);
        EXPECT_EQ(tool->positionY(), c.expectY);
        EXPECT_EQ(tool->getAttrInt("x"), c.expectX);
        EXPECT_EQ(tool->getAttrInt("y"), c.expectY);
        EXPECT_TRUE(tool->contentSurface()->isVisible());
        editor.root->destroy();
        editor.root = nullptr;
    }
}

// A later "content-ready" (the root view built again) brings a window of its own back to the
// front, and back onto its screen after the user dragged it off.
TEST_F(WindowPlacementTest, LaterContentReadyBringsTheWindowBack) {
    editor.buildOk(toolXml(500, 300, 100, 100));
    CWindowRenderer* tool = window("ui.tools.tool.window");
    kel::platform::CSurface* surface = tool->contentSurface();
    ASSERT_EQ(kel::test::takeMessage(tool->runEventNoArgs(CString("minimize-window"))), "");
    EXPECT_FALSE(surface->isVisible());
    surface->setFrame(kel::platform::CRectD{100, -80, 500, 300}); // dragged by the window manager
    ASSERT_EQ(kel::test::takeMessage(tool->runEventNoArgs(CString("content-ready"))), "");
    EXPECT_EQ(tool->contentSurface(), surface);
    EXPECT_TRUE(surface->isVisible());
    EXPECT_EQ(surface->frame(), (kel::platform::CRectD{100, 25, 500, 300}));
}

// A size the user asked for ("is-winsize") keeps the window on its screen; a size that layout
// alone changed does not move it.
TEST_F(WindowPlacementTest, UserSizeKeepsTheWindowOnItsScreen) {
    const struct {
        const char* what;
        const char* isWinSize; // nullptr: no parameter
        double expectY;
    } cases[] = {
        {"layout", nullptr, -50},  {"is-winsize false", "false", -50}, {"is-winsize 0", "0", -50},
        {"is-winsize 1", "1", 25}, {"is-winsize true", "true", 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        editor.buildOk(toolXml(500, 300, 100, 100));
        CWindowRenderer* tool = window("ui.tools.tool.window");
        ASSERT_EQ(tool->setAttrDouble(CString("x"), 100, false), nullptr);
        ASSERT_EQ(tool->setAttrDouble(CString("y"), -50, true), nullptr);
        ASSERT_EQ(tool->contentSurface()->frame().y, -50);
        kel::CAttrMap parameters;
        if (c.isWinSize) parameters.findOrInsertCStr("is-winsize")->value.setTextCStr(c.isWinSize);
        ASSERT_EQ(kel::test::takeMessage(tool->runEvent(CString("update-window-bounds"), parameters)), "");
        EXPECT_EQ(tool->contentSurface()->frame().y, c.expectY);
        EXPECT_EQ(tool->contentSurface()->frame().x, 100);
        editor.root->destroy();
        editor.root = nullptr;
    }
}

// The actual position is read from the platform quietly by the timer; "update-window-origin"
// (a view about to move the pointer) also makes the position and its attributes follow it.
TEST_F(WindowPlacementTest, UpdateWindowOriginFollowsTheWindowManager) {
    editor.buildOk(toolXml(500, 300, 100, 100));
    CWindowRenderer* tool = window("ui.tools.tool.window");
    ASSERT_EQ(tool->getAttrInt("actual-x"), 100); // the first mouse move recorded it
    tool->contentSurface()->setFrame(kel::platform::CRectD{300, 200, 500, 300});
    ASSERT_EQ(kel::test::takeMessage(tool->runEventNoArgs(CString("update-actual-pos-timer"))), "");
    EXPECT_EQ(tool->getWindowOrigin().x, 300);
    EXPECT_EQ(tool->getAttrInt("actual-x"), 100);
    EXPECT_EQ(tool->positionX(), 100);

    ASSERT_EQ(kel::test::takeMessage(tool->runEventNoArgs(CString("update-window-origin"))), "");
    EXPECT_EQ(tool->getAttrInt("actual-x"), 300);
    EXPECT_EQ(tool->getAttrInt("actual-y"), 200);
    EXPECT_EQ(tool->getAttrInt("x"), 300);
    EXPECT_EQ(tool->getAttrInt("y"), 200);
    EXPECT_EQ(tool->positionX(), 300);
    EXPECT_EQ(tool->positionY(), 200);
    // The next placement keeps the window where the window manager put it.
    ASSERT_EQ(kel::test::takeMessage(tool->updateWindowPlacement()), "");
    EXPECT_EQ(tool->contentSurface()->frame(), (kel::platform::CRectD{300, 200, 500, 300}));
}

// A scale change goes through the placement: after the first paint the new size waits for the
// render tick instead of reaching the platform in the middle of a frame.
TEST_F(WindowPlacementTest, ScaleChangeIsPlacedAgain) {
    editor.buildOk(editorXml(""));
    CWindowRenderer* main = window("ui.root.window");
    kel::CAttrMap paint;
    paint.findOrInsert(CString("width"))->value.setDouble(400);
    paint.findOrInsert(CString("height"))->value.setDouble(300);
    ASSERT_EQ(kel::test::takeMessage(main->runEvent(CString("paint"), paint)), "");
    ASSERT_EQ(frameOf("ui.root.window")[2], 400);

    ASSERT_EQ(editor.root->setAttrDouble(CString("VisualScale"), 1.5, true), nullptr);
    kel::CAttrMap mode;
    mode.findOrInsertCStr("mode")->value.setInt(2);
    ASSERT_EQ(kel::test::takeMessage(main->runEvent(CString("update-window-scale"), mode)), "");
    EXPECT_DOUBLE_EQ(main->totalScale(), 1.5);
    EXPECT_TRUE(main->isFrameUpdatePending());
    EXPECT_EQ(frameOf("ui.root.window")[2], 400);
    ASSERT_EQ(kel::test::takeMessage(main->runEventNoArgs(CString("render-timer"))), "");
    EXPECT_FALSE(main->isFrameUpdatePending());
    EXPECT_EQ(frameOf("ui.root.window"), (Frame{520, 313, 600, 450}));
}

// A window centred on its parent is centred again whenever its size changes, here through a
// change of its scale.
TEST_F(WindowPlacementTest, ScaleChangeCentresAgainOnTheParent) {
    const std::string child = "<ui:view name=\"child\" is-root-view=\"true\" width=\"100\" height=\"50\" "
                              "window-alignment=\"bottom\" is-window-centered-at-parent=\"true\">"
                              "<ui:window-renderer name=\"window\">" +
                              std::string(kTimers) + "</ui:window-renderer></ui:view>";
    std::string xml = editorXml("");
    xml.insert(xml.find("</ui:view></ui:ui-event-bridge>"), child);
    editor.buildOk(xml);
    CWindowRenderer* main = window("ui.root.window");
    CWindowRenderer* tool = window("ui.root.child.window");
    ASSERT_NE(tool, nullptr);
    ASSERT_TRUE(tool->hasNativeWindow());
    const CWindowRenderer::COrigin origin = main->getWindowOrigin();
    ASSERT_EQ(origin.x, 520);
    ASSERT_EQ(origin.y, 313);

    ASSERT_EQ(editor.root->setAttrDouble(CString("VisualScale"), 2.0, true), nullptr);
    kel::CAttrMap mode;
    mode.findOrInsertCStr("mode")->value.setInt(2);
    ASSERT_EQ(kel::test::takeMessage(tool->runEvent(CString("update-window-scale"), mode)), "");
    // 200 x 100 points now, centred on the 400 x 300 parent: 520 + 100, 313 + 100.
    EXPECT_EQ(tool->positionX(), 620);
    EXPECT_EQ(tool->positionY(), 413);
    EXPECT_EQ(tool->contentSurface()->frame(), (kel::platform::CRectD{620, 413, 200, 100}));
}

} // namespace

namespace {

// editorXml's main window with one more root view inside it, whose window has the deactivate
// timer a popup needs.
std::string withChild(const std::string& rootAttrs, const std::string& button = "L40 T50") {
    std::string xml = editorXml("", button);
    xml.insert(xml.find("</ui:view></ui:ui-event-bridge>"),
               "<ui:view name=\"child\" is-root-view=\"true\" width=\"80\" height=\"60\" " + rootAttrs +
                   "><ui:window-renderer name=\"window\"><ui:update-timer name=\"deactivate-timer\"/>" +
                   kTimers + "</ui:window-renderer></ui:view>");
    return xml;
}

// Window levels become window kinds: modal windows above everything, popups and helper windows
// above the editor, every other window of its own floating.
TEST_F(WindowPlacementTest, WindowKindsFollowTheRootView) {
    using kel::platform::CWindowKind;
    const struct {
        const char* attrs;
        CWindowKind kind;
    } cases[] = {
        {"window-alignment=\"bottom\" is-popup-window=\"true\" opener=\"ui.root.button\"",
         CWindowKind::kPopup},
        {"window-alignment=\"bottom\" is-helper-window=\"true\"", CWindowKind::kPopup},
        {"window-alignment=\"bottom\" is-modal-window=\"true\"", CWindowKind::kModal},
        {"window-alignment=\"bottom\" is-modal-window=\"true\" is-popup-window=\"true\" "
         "opener=\"ui.root.button\"",
         CWindowKind::kModal},
        {"window-alignment=\"bottom\"", CWindowKind::kFloating},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attrs);
        editor.buildOk(withChild(c.attrs));
        CWindowRenderer* child = window("ui.root.child.window");
        ASSERT_NE(child, nullptr);
        ASSERT_TRUE(child->hasNativeWindow());
        EXPECT_FALSE(child->isEmbedded());
        EXPECT_EQ(child->contentSurface()->kind(), c.kind);
        editor.root->destroy();
        editor.root = nullptr;
    }
}

// A popup takes the key focus away from the view holding it when its native window opens; any
// other window leaves it.
TEST_F(WindowPlacementTest, OpeningAPopupTakesTheKeyFocusAway) {
    std::string xml =
        withChild("window-alignment=\"bottom\" is-popup-window=\"true\" opener=\"ui.root.button\"");
    xml.replace(xml.find("name=\"button\""), 13, "name=\"button\" is-focusable=\"true\"");
    // Built without a display: no window opens yet.
    CWindowRenderer::setDefaultDisplay(nullptr);
    editor.buildOk(xml);
    CWindowRenderer* main = window("ui.root.window");
    CWindowRenderer* popup = window("ui.root.child.window");
    ASSERT_FALSE(popup->hasNativeWindow());
    kel::CView* button = editor.view("ui.root.button");
    ASSERT_EQ(kel::test::takeMessage(shared()->setKeyFocus(button, false)), "");
    ASSERT_EQ(shared()->getKeyFocusView(), button);

    CWindowRenderer::setDefaultDisplay(&display);
    ASSERT_EQ(kel::test::takeMessage(main->runEventNoArgs(CString("content-ready"))), "");
    ASSERT_TRUE(main->hasNativeWindow());
    EXPECT_EQ(shared()->getKeyFocusView(), button);
    ASSERT_EQ(kel::test::takeMessage(popup->runEventNoArgs(CString("content-ready"))), "");
    ASSERT_TRUE(popup->hasNativeWindow());
    EXPECT_EQ(shared()->getKeyFocusView(), nullptr);
}

// A window whose alignment is automatic is placed by its alignment again when its size changes;
// any other keeps its position. Under "bottom-local-center" the popup's x is the anchor plus
// half the opener's width minus half its own: 100 + 10 - 40 at 80 wide, 100 + 10 - 60 at 120.
TEST_F(WindowPlacementTest, AutomaticAlignmentFollowsTheSize) {
    for (const bool automatic : {true, false}) {
        SCOPED_TRACE(automatic);
        editor.buildOk(
            withChild(std::string("window-alignment=\"bottom-local-center\" is-popup-window=\"true\" "
                                  "opener=\"ui.root.button\" window-x=\"100\" window-y=\"200\" "
                                  "is-window-alignment-auto=\"") +
                      (automatic ? "true" : "false") + "\""));
        CWindowRenderer* popup = window("ui.root.child.window");
        // Placed once its opener's window is laid out, as a popup opened later is.
        ASSERT_EQ(kel::test::takeMessage(popup->createWindow()), "");
        ASSERT_EQ(popup->positionX(), 70);
        kel::CView* root = editor.view("ui.root.child");
        ASSERT_EQ(editor.set(root, "width", "120"), "");
        ASSERT_EQ(kel::test::takeMessage(root->updateLayout()), "");
        EXPECT_EQ(popup->positionX(), automatic ? 50 : 70);
        EXPECT_EQ(frameOf("ui.root.child.window")[0], automatic ? 50 : 70);
        EXPECT_EQ(frameOf("ui.root.child.window")[2], 120);
        editor.root->destroy();
        editor.root = nullptr;
    }
}

} // namespace

} // namespace windowplacementtest
