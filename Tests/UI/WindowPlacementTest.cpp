// Where windows open, on a configured headless screen (frame 0, 0, 1440 x 900, work area from
// y 25, 875 high): the main window of its own centred on the work area, the main window inside a
// host view at (0, 0) with no window of its own, popups placed by every alignment around their
// opener (positions worked out by hand below), moved above the opener near the bottom of the
// screen or from the lower half of their window, and invalid alignments refused.
#include "Platform/CHeadlessDisplay.h"
#include "UI/CWindowRenderer.h"
#include "WindowTestSupport.h"

#include <memory>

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
        // Above would come within 50 of the top: 50 + 313 - 300 = 63 < 75.
        {"too high to go above", "window-y=\"600\" height=\"300\"", "L40 T50", 600},
        // Opener centre 205 lies in the lower half of 300: above although there is room below.
        {"opener in the lower half", "window-y=\"400\" height=\"60\"", "L40 T200", 453},
        {"room below", "window-y=\"400\" height=\"60\"", "L40 T50", 400},
        // Manual coordinates: straight up by the window's height.
        {"manual", "window-y=\"800\" height=\"60\" is-manual-coords=\"true\"", "L40 T50", 740},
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
