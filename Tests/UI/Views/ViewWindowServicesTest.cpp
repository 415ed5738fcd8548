// Services of views that need a window on a display: an endless drag wrapped around a configured
// 1,000-point-wide screen, a failed file drop shown in a real error popup made from its
// template, and the window's screen position.
#include "UI/Support/WindowInputSupport.h"
#include "UI/Views/CDragInfo.h"
#include "UI/Views/CWindowSharedData.h"

#include <string>
#include <vector>

namespace viewwindowservicestest {

namespace {

using inputtest::at;
using inputtest::rootXml;
using kel::CAttrMap;
using kel::CDragInfo;
using kel::CError;
using kel::CObject;
using kel::CString;
using kel::CView;
using kel::CWindowRenderer;
namespace platform = kel::platform;

// Its "drop-files" fails as an unreadable preset would; everything else is a plain view's, the
// error popup included.
class CFailingDropView : public CView {
public:
    CError* onDropFiles(CAttrMap&) override {
        return kel::chainError(nullptr, KEL_LOC("Test/Drop", 1), getFullName(),
                               CString("Unable to read the dropped preset."));
    }
};

void registerServiceTypes() {
    if (kel::CObjectTypeRegistry::findCreator(CString("test:failing-drop"))) return;
    static const kel::CObjectCreatorEntry table[] = {
        {"test:failing-drop", kel::createObjectOf<CFailingDropView>, CView::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    CError::destroy(kel::CObjectTypeRegistry::registerCreatorTable(table));
}

// The error popup's template: a local popup that keeps what it was given as attributes.
const char* const kErrorTemplate =
    "<template name=\"test:win-error\"><ui:view is-root-view=\"true\" is-local-popup=\"true\" width=\"80\" "
    "height=\"30\"><ui:window-renderer name=\"window\"><ui:update-timer name=\"render-timer\" "
    "order-asc=\"1000\"/><ui:interval-timer name=\"update-actual-pos-timer\" interval=\"0.3\"/>"
    "</ui:window-renderer></ui:view></template>";

class ViewWindowServicesTest : public inputtest::InputFixture {
protected:
    void SetUp() override {
        inputtest::InputFixture::SetUp();
        registerServiceTypes();
    }
    // The editor with a window opener and the error popup's template; the windows named get a
    // surface on the display and a first paint, as InputFixture::open does.
    void openWithOpener(const std::string& roots, const std::vector<std::string>& windows) {
        editor.buildOk(std::string("<editor>") + kErrorTemplate +
                       "<ui:ui-event-bridge name=\"ui\"><ui:window-shared-data name=\"window-shared-data\">"
                       "<ui:window-closer name=\"window-closer\"/>"
                       "<ui:window-opener name=\"window-opener\" wait-timeout=\"5\" update-interval=\"0.2\"/>"
                       "</ui:window-shared-data><ui:dynamic-palette name=\"palette\"/>" +
                       roots + "</ui:ui-event-bridge></editor>");
        showWindows(windows);
    }
    void pointerAt(double x, double y) {
        display->warpPointer(x, y);
        shared()->inputState().x = shared()->inputState().lastX = x;
        shared()->inputState().y = shared()->inputState().lastY = y;
    }
};

// An endless drag near the right edge of a 1,000-point screen (work area margins 70): the wrap
// moves the pointer 860 points back and the jump is not counted; movement after it is.
TEST_F(ViewWindowServicesTest, AnEndlessDragWrapsAroundTheScreen) {
    display->setScreens({platform::CScreen{{0, 0, 1000, 800}, {0, 0, 1000, 800}, 1.0}});
    open(rootXml("a", 100, 80, 400, 300, at("knob", 20, 20, 50, 50)), {"a"});
    CView* knob = view("a.knob");
    ASSERT_NE(knob, nullptr);
    const double p = window("a")->pixelScale() > 0 ? window("a")->pixelScale() : 1.0;

    CDragInfo drag;
    pointerAt(900, 400);
    ASSERT_EQ(drag.beginDrag(knob, nullptr, false, false, false), nullptr);
    pointerAt(950, 400);
    drag.updateDrag(false, false);
    EXPECT_DOUBLE_EQ(drag.point(0).dx, 50 * p);
    drag.wrapCursor(); // 950 is past 1000 - 70: to 950 - 860 = 90
    EXPECT_DOUBLE_EQ(display->pointer().rootX, 90.0);
    EXPECT_DOUBLE_EQ(shared()->inputState().x, 90.0);
    drag.updateDrag(false, false); // the jump itself is no movement
    EXPECT_DOUBLE_EQ(drag.point(0).dx, 0.0);
    pointerAt(100, 400);
    drag.updateDrag(false, false);
    EXPECT_DOUBLE_EQ(drag.point(0).dx, 10 * p);
    EXPECT_DOUBLE_EQ(drag.point(0).posX, 60 * p);

    // Near the left edge the other way round: 30 + 860 = 890.
    pointerAt(30, 400);
    drag.updateDrag(false, false);
    EXPECT_DOUBLE_EQ(drag.point(0).dx, -70 * p);
    drag.wrapCursor();
    EXPECT_DOUBLE_EQ(display->pointer().rootX, 890.0);
    pointerAt(880, 400);
    drag.updateDrag(false, false);
    EXPECT_DOUBLE_EQ(drag.point(0).dx, -10 * p);
    EXPECT_DOUBLE_EQ(drag.point(0).posX, -20 * p);

    // Inside the margins nothing moves.
    pointerAt(500, 400);
    drag.updateDrag(false, false);
    drag.wrapCursor();
    EXPECT_DOUBLE_EQ(display->pointer().rootX, 500.0);
    drag.endDrag();
    EXPECT_EQ(shared()->activeDrags().count(), 0);
}

// A drop whose handler fails opens the error popup of the view that took it, made from the
// template named by "win-error-message-tag", with the error's first line; the log has it too.
TEST_F(ViewWindowServicesTest, AFailedDropOpensTheErrorPopup) {
    const CString savedPath = kel::getLogFilePath();
    kel::setLogFilePath(CString());
    openWithOpener(rootXml("a", 100, 80, 400, 300,
                           at("target", 20, 20, 200, 200,
                              "is-drop-files-enabled=\"true\" win-error-message-tag=\"test:win-error\"", "",
                              "test:failing-drop")),
                   {"a"});
    kel::test::CLogCapture log;
    const int32_t n = shared()->popupCounter() + 1;
    const CPoint p = pointIn("a.target");
    CAttrMap drop;
    drop.findOrInsertCStr("x")->value.setDouble(p.x);
    drop.findOrInsertCStr("y")->value.setDouble(p.y);
    drop.findOrInsertCStr("0")->value.setTextCStr("/tmp/broken.preset");
    drop.findOrInsertCStr("count")->value.setInt(1);
    EXPECT_EQ(kel::test::takeMessage(window("a")->runEvent(CString("drop-files"), drop)), "");

    const std::string name = "ui.a.target.popup-" + std::to_string(n);
    CView* popup = editor.view(name.c_str());
    ASSERT_NE(popup, nullptr) << name;
    EXPECT_EQ(kel::test::text(popup->getAttrString("title-message")), "Unable to read the dropped preset.");
    EXPECT_EQ(kel::test::text(popup->getAttrString("owner-window")), "ui.a");
    EXPECT_EQ(kel::test::text(popup->getAttrString("window-tag")), "test:win-error");
    const CString* local = view("a.target")->localPopupWindow();
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(kel::test::text(*local), name + ".window");
    bool logged = false;
    for (const std::string& line : log.lines())
        logged |= line.find("Unable to read the dropped preset.") != std::string::npos;
    EXPECT_TRUE(logged);

    // A second failure replaces the open error popup with a new one.
    EXPECT_EQ(kel::test::takeMessage(window("a")->runEvent(CString("drop-files"), drop)), "");
    run(0.5);
    EXPECT_EQ(editor.view(name.c_str()), nullptr);
    EXPECT_NE(editor.view(("ui.a.target.popup-" + std::to_string(n + 1)).c_str()), nullptr);
    kel::setLogFilePath(savedPath);
}

// The window's screen position comes from its surface, refreshed; without a native window (0, 0).
TEST_F(ViewWindowServicesTest, TheWindowScreenPositionIsReadFromItsSurface) {
    open(rootXml("a", 100, 80, 400, 300, at("v", 20, 20, 50, 50)), {"a"});
    CView* v = view("a.v");
    ASSERT_NE(v, nullptr);
    double x = 0, y = 0;
    v->getWindowScreenPos(x, y);
    const platform::CRectD frame = surface("a").frame();
    EXPECT_DOUBLE_EQ(x, frame.x);
    EXPECT_DOUBLE_EQ(y, frame.y);
    EXPECT_EQ(*v->getNativeWindowRef(), &surface("a"));
    // "mouse-move" on the window registers the pointer inside, "mouse-exit" lets it go.
    move("a", pointIn("a.v"));
    EXPECT_TRUE(v->isMouseInWindow());
    display->injectLeave(surface("a"));
    EXPECT_FALSE(v->isMouseInWindow());
    // The screen move takes the point as it is.
    v->moveMouseCursorScreen(321.0, 234.0);
    EXPECT_DOUBLE_EQ(shared()->inputState().x, 321.0);
    EXPECT_DOUBLE_EQ(display->pointer().rootX, 321.0);
}

} // namespace

} // namespace viewwindowservicestest
