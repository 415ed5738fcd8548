// Stored window positions on two configured headless screens: A (0, 0, 1440 x 900, work area
// from y 25, 875 high) and B to its right (1440, 0, 1920 x 1080, work area 1040 high). What a
// stored text restores (clamped into the work area of the screen holding the point), what is
// ignored, what is written when a window goes, and a child window's offset kept in its parent's
// layout units.
#include "Core/App/AppDataString.h"
#include "Core/App/CAppDataGlobal.h"
#include "Core/App/CAppDataLocal.h"
#include "Platform/CHeadlessDisplay.h"
#include "UI/Support/WindowTestSupport.h"
#include "UI/Views/CWindowRenderer.h"

#include <cmath>
#include <memory>

namespace windowpositiontest {

namespace {

using kel::CString;
using kel::CWindowRenderer;

const char* const kTimers = "<ui:update-timer name=\"render-timer\"/>"
                            "<ui:interval-timer name=\"update-actual-pos-timer\" interval=\"0.3\"/>";

std::string windowXml(bool main = false) {
    return std::string("<ui:window-renderer name=\"window\"") + (main ? " is-main-window=\"true\"" : "") +
           ">" + kTimers + "</ui:window-renderer>";
}

struct Layout {
    std::string editorAttrs;         // on the tree root, e.g. VisualScale
    std::string mainId = "plugin";   // the main window's "window-position-id"
    std::string topAttrs;            // extra attributes of the top-level tool window
    std::string topStored = "true";  // its "is-window-position-stored"
    std::string topEnabled = "true"; // its "is-window-position-storing-enabled"
    int32_t topWidth = 200, topHeight = 100;
};

// A main window 400 x 300 with a child tool window "settings" (200 x 100) opened from it, and a
// top-level tool window "presets" (outside every view, so no window is its parent).
std::string editorXml(const Layout& l) {
    return "<editor " + l.editorAttrs +
           "><ui:ui-event-bridge name=\"ui\"><ui:window-shared-data name=\"window-shared-data\"/>"
           "<ui:dynamic-palette name=\"palette\"/>"
           "<ui:view name=\"root\" is-root-view=\"true\" width=\"400\" height=\"300\" "
           "window-alignment=\"center\" window-position-id=\"" +
           l.mainId + "\">" + windowXml(true) +
           "<ui:view name=\"tool\" is-root-view=\"true\" width=\"200\" height=\"100\" "
           "window-alignment=\"bottom\" is-window-position-stored=\"true\" "
           "is-window-position-storing-enabled=\"true\" window-position-id=\"settings\">" +
           windowXml() +
           "</ui:view></ui:view>"
           "<core:object name=\"tools\"><ui:view name=\"top\" is-root-view=\"true\" width=\"" +
           std::to_string(l.topWidth) + "\" height=\"" + std::to_string(l.topHeight) +
           "\" window-alignment=\"bottom\" is-window-position-stored=\"" + l.topStored +
           "\" is-window-position-storing-enabled=\"" + l.topEnabled + "\" window-position-id=\"presets\" " +
           l.topAttrs + ">" + windowXml() + "</ui:view></core:object></ui:ui-event-bridge></editor>";
}

class WindowPositionTest : public wintest::WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        display.setScreens({kel::platform::CScreen{{0, 0, 1440, 900}, {0, 25, 1440, 875}, 1.0},
                            kel::platform::CScreen{{1440, 0, 1920, 1080}, {1440, 0, 1920, 1040}, 1.0}});
        CWindowRenderer::setDefaultDisplay(&display);
        ASSERT_FALSE(folder.path().empty());
        env.set("XDG_CONFIG_HOME", folder.path() + "/config");
        env.set("HOME", folder.path());
        global = std::make_unique<kel::CAppDataGlobal>(CString("Brennic"), CString("Audio Plug-Ins"));
        local = std::make_unique<kel::CAppDataLocal>(CString("Brennic"), CString("Audio Plug-Ins"),
                                                     CString("Halmira"));
        CWindowRenderer::setPositionStores(global.get(), local.get());
    }
    void TearDown() override {
        WindowFixture::TearDown();
        CWindowRenderer::setDefaultDisplay(nullptr);
        CWindowRenderer::setPositionStores(nullptr, nullptr);
    }
    kel::CAppData& localStore() { return *local; }
    kel::CAppData& globalStore() { return *global; }
    static void put(kel::CAppData& store, const char* item, const char* text) {
        kel::writeAppDataString(store, CString(item), CString(text), nullptr);
    }
    static std::string get(kel::CAppData& store, const char* item) {
        return kel::test::text(kel::readAppDataString(store, CString(item), CString()));
    }
    // Closes the open editor (which stores its windows' positions), then puts the text, when
    // given, as the item and opens the editor again.
    void rebuild(const Layout& layout, const char* item = nullptr, const char* text = nullptr,
                 bool global = false) {
        if (editor.root) {
            editor.root->destroy();
            editor.root = nullptr;
        }
        if (item) {
            put(globalStore(), item, "");
            put(localStore(), item, "");
            put(global ? globalStore() : localStore(), item, text);
        }
        editor.buildOk(editorXml(layout));
    }
    void close() {
        editor.root->destroy();
        editor.root = nullptr;
    }
    CWindowRenderer* window(const char* path) { return find<CWindowRenderer>(path); }
    void moveTo(CWindowRenderer* w, double x, double y) {
        ASSERT_EQ(w->setAttrDouble(CString("x"), x, false), nullptr);
        ASSERT_EQ(w->setAttrDouble(CString("y"), y, true), nullptr);
    }

    kel::platform::CHeadlessDisplay display;
    kel::test::CTempFolder folder{"winpos"};
    kel::test::CEnvironment env;
    std::unique_ptr<kel::CAppDataGlobal> global;
    std::unique_ptr<kel::CAppDataLocal> local;
};

TEST_F(WindowPositionTest, StoredTextsRestoreATopLevelWindow) {
    // Where the window opens with nothing stored.
    rebuild(Layout());
    const double homeX = window("ui.tools.top.window")->positionX();
    const double homeY = window("ui.tools.top.window")->positionY();
    struct Case {
        const char* text;
        double x, y; // NAN: stays where it opens
    };
    const Case cases[] = {
        {"300 400", 300, 400},
        {"  300   400 ", 300, 400},
        // Clamped into A's work area: x up to 1440 - 200, y up to 25 + 875 - 100.
        {"1300 850", 1240, 800},
        {"10 0", 10, 25},
        // On B: its own work area holds the window (x up to 1440 + 1920 - 200, y from 0).
        {"3350 5", 3160, 5},
        // A piece that is no whole number reads as 0.
        {"abc 400", 0, 400},
        {"300 400 5", NAN, NAN},
        {"300", NAN, NAN},
        {"", NAN, NAN},
        {"-5000 10", NAN, NAN}, // on no screen
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        rebuild(Layout(), "winpos-presets", c.text);
        CWindowRenderer* top = window("ui.tools.top.window");
        EXPECT_EQ(top->positionX(), std::isnan(c.x) ? homeX : c.x);
        EXPECT_EQ(top->positionY(), std::isnan(c.y) ? homeY : c.y);
    }
}

TEST_F(WindowPositionTest, WindowLargerThanTheWorkAreaKeepsItsLeftAndTopEdgesIn) {
    put(localStore(), "winpos-presets", "700 500");
    Layout layout;
    layout.topWidth = 1600;
    layout.topHeight = 1000;
    rebuild(layout);
    EXPECT_EQ(window("ui.tools.top.window")->positionX(), 0);
    EXPECT_EQ(window("ui.tools.top.window")->positionY(), 25);
}

TEST_F(WindowPositionTest, StoresAndSettingsDecideWhatIsRead) {
    struct Case {
        const char* label;
        const char* topAttrs;
        bool global; // where the item is put
        bool restored;
    };
    const Case cases[] = {
        {"local", "", false, true},
        {"global item, local window", "", true, false},
        {"global", "is-window-position-stored-globally=\"true\"", true, true},
        {"restoring switched off", "", false, false},
        {"not stored", "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Layout layout;
        layout.topAttrs = c.topAttrs;
        if (std::string(c.label) == "not stored") layout.topStored = "false";
        if (std::string(c.label) == "restoring switched off") layout.topEnabled = "false";
        rebuild(layout, "winpos-presets", "321 432", c.global);
        CWindowRenderer* top = window("ui.tools.top.window");
        EXPECT_EQ(top->positionX() == 321 && top->positionY() == 432, c.restored);
    }
}

TEST_F(WindowPositionTest, EmptyOwnIdFailsTheOpening) {
    put(localStore(), "winpos-presets", "300 400");
    Layout layout;
    layout.topAttrs = "window-position-id=\"\"";
    CWindowRenderer* top = nullptr;
    rebuild(Layout());
    top = window("ui.tools.top.window");
    ASSERT_EQ(top->setAttr(CString("dummy"), CString(""), true), nullptr);
    top->rootView()->setAttr(CString("window-position-id"), CString(), true);
    const std::string message = kel::test::takeMessage(top->restoreWindowPosition());
    EXPECT_EQ(message.rfind("Window position ID is empty.", 0), 0u) << message;
}

TEST_F(WindowPositionTest, ClosingWritesThePosition) {
    rebuild(Layout());
    CWindowRenderer* top = window("ui.tools.top.window");
    ASSERT_TRUE(top->hasMouseMoved()); // "content-ready" sends one
    moveTo(top, 500, 600);
    close();
    EXPECT_EQ(get(localStore(), "winpos-presets"), "500 600");
    EXPECT_EQ(get(globalStore(), "winpos-presets"), "");
    // Globally stored windows write to the global store.
    Layout global;
    global.topAttrs = "is-window-position-stored-globally=\"true\"";
    rebuild(global);
    moveTo(window("ui.tools.top.window"), 700, 100);
    close();
    EXPECT_EQ(get(globalStore(), "winpos-presets"), "700 100");
    EXPECT_EQ(get(localStore(), "winpos-presets"), "500 600");
}

// A window that never opened (no display: no content, no mouse move) writes nothing.
TEST_F(WindowPositionTest, WindowClosedBeforeAnyMouseMoveWritesNothing) {
    CWindowRenderer::setDefaultDisplay(nullptr);
    rebuild(Layout());
    EXPECT_FALSE(window("ui.tools.top.window")->hasMouseMoved());
    close();
    EXPECT_EQ(get(localStore(), "winpos-presets"), "");
}

// An empty parent id: restoring logs one line and changes nothing, and no item is written
// that restoring would never read.
TEST_F(WindowPositionTest, EmptyParentIdNeitherRestoresNorStores) {
    put(localStore(), "winpos--settings", "30 40");
    put(localStore(), "winpos-settings", "30 40");
    Layout layout;
    layout.mainId = "";
    kel::test::CLogCapture capture;
    rebuild(layout);
    int32_t lines = 0;
    for (const std::string& line : capture.lines())
        if (line.find("Parent window position ID is empty. // ui.root.tool.window") != std::string::npos)
            ++lines;
    EXPECT_EQ(lines, 1);
    put(localStore(), "winpos--settings", "");
    put(localStore(), "winpos-settings", "");
    close();
    EXPECT_EQ(get(localStore(), "winpos--settings"), "");
    EXPECT_EQ(get(localStore(), "winpos-settings"), "");
}

// The offset from the parent is kept in the parent's layout units: stored at visual scale 1 as
// points, read back at visual scale 2 as twice as many points from the parent's origin, and
// stored again from there as the same units.
TEST_F(WindowPositionTest, ChildOffsetFollowsTheParentsVisualScale) {
    put(localStore(), "winpos-plugin-settings", "30 40");
    Layout one;
    one.editorAttrs = "VisualScale=\"1\"";
    rebuild(one);
    // Built together, the child opened before its parent was on the screen: it is read again
    // now, as on opening it later.
    ASSERT_EQ(window("ui.root.tool.window")->restoreWindowPosition(), nullptr);
    CWindowRenderer::COrigin origin = window("ui.root.window")->getWindowOrigin();
    EXPECT_EQ(window("ui.root.tool.window")->positionX(), origin.x + 30);
    EXPECT_EQ(window("ui.root.tool.window")->positionY(), origin.y + 40);

    Layout two;
    two.editorAttrs = "VisualScale=\"2\"";
    rebuild(two, "winpos-plugin-settings", "30 40");
    origin = window("ui.root.window")->getWindowOrigin();
    CWindowRenderer* tool = window("ui.root.tool.window");
    ASSERT_EQ(tool->restoreWindowPosition(), nullptr);
    EXPECT_EQ(tool->positionX(), origin.x + 60);
    EXPECT_EQ(tool->positionY(), origin.y + 80);
    // Moved 10 more points right: stored as 5 more units.
    moveTo(tool, origin.x + 70, origin.y + 80);
    close();
    EXPECT_EQ(get(localStore(), "winpos-plugin-settings"), "35 40");
}

} // namespace

namespace {

std::string scaleRequest(CWindowRenderer* w, int32_t mode) {
    kel::CAttrMap parameters;
    parameters.findOrInsertCStr("mode")->value.setInt(mode);
    return kel::test::takeMessage(w->runEvent(CString("update-window-scale"), parameters));
}

// "update-window-scale" with mode 1 writes the position while the window stays open, and the
// editor-wide setting that stops restoring does not stop storing.
TEST_F(WindowPositionTest, ScaleRequestStoresEvenWithRestoringSwitchedOff) {
    Layout layout;
    layout.topEnabled = "false";
    rebuild(layout);
    CWindowRenderer* top = window("ui.tools.top.window");
    moveTo(top, 500, 600);
    ASSERT_EQ(scaleRequest(top, 1), "");
    EXPECT_EQ(get(localStore(), "winpos-presets"), "500 600");
    EXPECT_TRUE(top->hasNativeWindow());
}

// A change of the window's scale reads the stored position again; a request that changes no
// scale reads nothing.
TEST_F(WindowPositionTest, ScaleChangeReadsThePositionAgain) {
    rebuild(Layout());
    CWindowRenderer* top = window("ui.tools.top.window");
    put(localStore(), "winpos-presets", "300 400");
    moveTo(top, 700, 100);
    ASSERT_EQ(scaleRequest(top, 2), ""); // the same scale: nothing read
    EXPECT_EQ(top->positionX(), 700);
    EXPECT_EQ(top->positionY(), 100);
    top->setBackingFactor(2.0);
    ASSERT_EQ(scaleRequest(top, 2), "");
    EXPECT_EQ(top->positionX(), 300);
    EXPECT_EQ(top->positionY(), 400);
    EXPECT_EQ(top->contentSurface()->frame().x, 300);
    EXPECT_EQ(top->contentSurface()->frame().y, 400);
}

} // namespace

} // namespace windowpositiontest
