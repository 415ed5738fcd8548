// A popup of an editor embedded in a host's top-level window on a real X server (an Xvfb the test
// starts), as the harness runs it: opened from a template through the shared window data, it is
// an override-redirect window at the place the placement computed (read back from the server by
// a second client), and when the host's window loses the X focus the popup's window object is
// deactivated and its deactivate timer closes it, which takes the window off the server.
#include "UI/Support/WindowTestSupport.h"

#include <gtest/gtest.h>

#if defined(HALMIRA_HAVE_X11) && defined(HALMIRA_TEST_XTEST)

#include "Core/Objects/CDefinitionCompiler.h"
#include "Core/Streams/CResourceMap.h"
#include "Platform/CX11Display.h"
#include "Platform/XvfbServer.h"
#include "UI/Views/CWindowRenderer.h"

#include <X11/Xlib.h>

namespace windowpopupxvfbtest {

namespace {

using kel::CAttrMap;
using kel::CError;
using kel::CObject;
using kel::CString;
using kel::CWindowRenderer;
namespace platform = kel::platform;

std::vector<std::string>& journal() {
    static std::vector<std::string> lines;
    return lines;
}

// A view that agrees to every close at once and notes what the window layer tells it.
class CAgreeingView : public kel::CView {
public:
    static void registerTypeEvents(kel::CObjectTypeRecord& record) {
        CView::registerTypeEvents(record);
        record.setEventParamHandler("pre-close-window", [](CObject* o, CAttrMap& parameters) -> CError* {
            journal().push_back("asked " + kel::test::text(o->getFullName()));
            return static_cast<kel::CView*>(o)->answerCloseWindow(parameters, true, false);
        });
        record.setEventParamHandler("popup-created", [](CObject* o, CAttrMap&) -> CError* {
            journal().push_back("popup-created " + kel::test::text(o->getFullName()));
            return nullptr;
        });
        record.setEventHandler("popup-closed", [](CObject* o) -> CError* {
            journal().push_back("popup-closed " + kel::test::text(o->getFullName()));
            return nullptr;
        });
    }
};

const char* const kTimers = "<ui:update-timer name=\"render-timer\" fps=\"40\" order-asc=\"1000\"/>"
                            "<ui:interval-timer name=\"update-actual-pos-timer\" interval=\"0.3\"/>";

// The main window 400 x 300 with a button at (40, 50, 20 x 10); the template "menu", a popup of
// 80 x 60 placed at its anchor ("bottom").
std::string editorXml() {
    return std::string("<editor><template name=\"ui:update-timer\"><ui:update-timer/></template>"
                       "<template name=\"menu\">"
                       "<test:agreeing-view is-root-view=\"true\" is-popup-window=\"true\" "
                       "window-alignment=\"bottom\" width=\"80\" height=\"60\">"
                       "<ui:window-renderer name=\"window\" timer-tag=\"ui:update-timer\">"
                       "<ui:update-timer name=\"deactivate-timer\" fps=\"40\"/>") +
           kTimers +
           "</ui:window-renderer></test:agreeing-view></template>"
           "<ui:ui-event-bridge name=\"ui\"><ui:window-shared-data name=\"window-shared-data\">"
           "<ui:window-closer name=\"window-closer\"/><ui:window-opener name=\"window-opener\" "
           "wait-timeout=\"5\" interval-timer-tag=\"ui:interval-timer\" update-interval=\"0.2\"/>"
           "</ui:window-shared-data><ui:dynamic-palette name=\"palette\"/>"
           "<test:agreeing-view name=\"root\" is-root-view=\"true\" width=\"400\" height=\"300\" "
           "window-alignment=\"center\"><ui:window-renderer name=\"window\" is-main-window=\"true\">" +
           kTimers +
           "</ui:window-renderer><test:agreeing-view name=\"button\" placement=\"overlay\" "
           "alignment-h=\"left\" alignment-v=\"top\" width=\"20\" height=\"10\" outer-border=\"L40 T50\"/>"
           "</test:agreeing-view></ui:ui-event-bridge></editor>";
}

// Whether a window is among the root's children on the server.
bool onServer(Display* x, Window w) {
    Window root = DefaultRootWindow(x), parent = 0, *children = nullptr;
    unsigned int count = 0;
    bool found = false;
    if (!XQueryTree(x, root, &root, &parent, &children, &count)) return false;
    for (unsigned int i = 0; i < count; ++i) found |= children[i] == w;
    if (children) XFree(children);
    return found;
}

class WindowPopupXvfb : public wintest::WindowFixture {
protected:
    void SetUp() override {
        wintest::WindowFixture::SetUp();
        if (!kel::CObjectTypeRegistry::findCreator(CString("test:agreeing-view"))) {
            static const kel::CObjectCreatorEntry table[] = {
                {"test:agreeing-view", kel::createObjectOf<CAgreeingView>, CAgreeingView::registerTypeEvents},
                {"", nullptr, nullptr},
            };
            CError::destroy(kel::CObjectTypeRegistry::registerCreatorTable(table));
        }
        journal().clear();
        // Real time: the server's events arrive when they arrive.
        loop.setClock(nullptr);
        ASSERT_FALSE(server.name().empty()) << "Xvfb did not start (is the xvfb package installed?)";
        std::string error;
        display = platform::CX11Display::connect(server.name().c_str(), &error);
        ASSERT_TRUE(display) << error;
        other = XOpenDisplay(server.name().c_str());
        ASSERT_TRUE(other);
        platform::setPlatformLogSink([](const std::string&) {});
        display->attachToRunLoop(&loop);
        // An X host view names a window, not a connection: the editor's windows use ours.
        CWindowRenderer::setDefaultDisplay(display.get());
    }
    void TearDown() override {
        if (editor.root) {
            editor.root->destroy();
            editor.root = nullptr;
        }
        loop.runUntilIdle();
        kel::CResourceMap::unregisterResource(CString("popup-xvfb.xml"));
        hostWindow.reset();
        CWindowRenderer::setDefaultDisplay(nullptr);
        if (display) display->attachToRunLoop(nullptr);
        display.reset();
        if (other) XCloseDisplay(other);
        platform::setPlatformLogSink(nullptr);
        wintest::WindowFixture::TearDown();
    }
    bool runUntil(const std::function<bool()>& done) {
        return loop.runUntil(
            [&] {
                XSync(other, False);
                display->sync();
                return done();
            },
            10.0);
    }

    // The host's top-level window of 400 x 300 at (x, y), shown, as the harness makes it.
    void openHostWindow(double x, double y) {
        platform::CSurfaceDesc desc;
        desc.frame = {x, y, 400, 300};
        desc.title = "Host";
        std::string error;
        hostWindow = display->createSurface(desc, &error);
        ASSERT_TRUE(hostWindow) << error;
        hostWindow->show();
        host.xWindow = hostWindow->nativeId();
    }
    // The test editor, embedded in the host window.
    void loadEditor() {
        const std::string xml = editorXml();
        ASSERT_EQ(kel::test::takeMessage(kel::CDefinitionCompiler::compileText(
                      xml.data(), xml.size(), CString("test.xml"), definition)),
                  "");
        kel::CResourceMap::registerResource(CString("popup-xvfb.xml"), definition.data(),
                                            int32_t(definition.size()));
        editor.root = new kel::CObject();
        editor.root->initAsRoot(kel::poolNew<kel::CEventRegistry>());
        ASSERT_EQ(kel::test::takeMessage(editor.root->setAttrPointer(CString("ParentWindow"), &host, true)),
                  "");
        ASSERT_EQ(kel::test::takeMessage(editor.root->loadXMLData(CString("popup-xvfb.xml"), true)), "");
    }

    // The compiled definition: the loaded editor's templates read their records from these bytes
    // whenever a popup opens, so they live as long as the editor does.
    std::vector<uint8_t> definition;
    kel::test::CXvfbServer server;
    std::unique_ptr<platform::CX11Display> display;
    std::unique_ptr<platform::CSurface> hostWindow;
    platform::CHostView host;
    Display* other = nullptr;
};

TEST_F(WindowPopupXvfb, PopupIsOverrideRedirectAtItsPlaceAndClosesWhenTheHostWindowLosesTheFocus) {
    // The host's top-level window at (100, 100), as the harness makes it.
    ASSERT_NO_FATAL_FAILURE(openHostWindow(100, 100));

    ASSERT_NO_FATAL_FAILURE(loadEditor());
    CWindowRenderer* main = find<CWindowRenderer>("ui.root.window");
    ASSERT_TRUE(main && main->isEmbedded());

    // Anchored at the button's bottom-left corner on the screen: (100 + 40, 100 + 50 + 10).
    CAttrMap attributes;
    attributes.findOrInsertCStr("opener")->value.setTextCStr("ui.root.button");
    attributes.findOrInsertCStr("window-x")->value.setInt(140);
    attributes.findOrInsertCStr("window-y")->value.setInt(160);
    ASSERT_EQ(kel::test::takeMessage(shared()->openWindow(CString("ui.root.button"), CString("menu"),
                                                          CString("menu"), &attributes, CString(), false)),
              "");
    CWindowRenderer* popup = find<CWindowRenderer>("ui.root.button.menu.window");
    ASSERT_TRUE(popup && popup->hasNativeWindow());
    const Window popupId = Window(popup->contentSurface()->nativeId());
    EXPECT_EQ(popup->contentSurface()->focusTopLevel(), hostWindow->nativeId());

    XWindowAttributes a{};
    ASSERT_TRUE(
        runUntil([&] { return XGetWindowAttributes(other, popupId, &a) && a.map_state == IsViewable; }));
    EXPECT_TRUE(a.override_redirect);
    EXPECT_EQ(a.width, 80);
    EXPECT_EQ(a.height, 60);
    int x = -1, y = -1;
    Window child = 0;
    XTranslateCoordinates(other, popupId, DefaultRootWindow(other), 0, 0, &x, &y, &child);
    EXPECT_EQ(x, 140);
    EXPECT_EQ(y, 160);

    // The host's window takes the focus, then another program's window does.
    XSetInputFocus(other, Window(hostWindow->nativeId()), RevertToParent, CurrentTime);
    XSync(other, False);
    loop.runFor(0.2);
    EXPECT_TRUE(popup->hasNativeWindow());
    EXPECT_FALSE(popup->getAttrBool("popup-deactivated"));
    Window elsewhere = XCreateSimpleWindow(other, DefaultRootWindow(other), 700, 0, 50, 50, 0, 0, 0);
    XMapWindow(other, elsewhere);
    XSync(other, False);
    XSetInputFocus(other, elsewhere, RevertToParent, CurrentTime);
    XSync(other, False);
    ASSERT_TRUE(runUntil([&] { return !onServer(other, popupId); }));
    EXPECT_EQ(journal(),
              (std::vector<std::string>{"popup-created ui.root.button", "asked ui.root.button.menu",
                                        "popup-closed ui.root.button"}));
    EXPECT_EQ(shared()->getPopupWindow(), nullptr);
    EXPECT_TRUE(main->hasNativeWindow());
}

TEST_F(WindowPopupXvfb, AnEmbeddedEditorAsksTheServerWhereItsHostWindowIs) {
    // The host's top-level window away from the screen's corner: popups anchored to views of the
    // editor must open under them, not at the top left of the screen.
    ASSERT_NO_FATAL_FAILURE(openHostWindow(230, 170));
    XWindowAttributes a{};
    ASSERT_TRUE(runUntil([&] {
        return XGetWindowAttributes(other, Window(hostWindow->nativeId()), &a) && a.map_state == IsViewable;
    }));
    int hx = -1, hy = -1;
    Window child = 0;
    XTranslateCoordinates(other, Window(hostWindow->nativeId()), DefaultRootWindow(other), 0, 0, &hx, &hy,
                          &child);

    ASSERT_NO_FATAL_FAILURE(loadEditor());
    CWindowRenderer* main = find<CWindowRenderer>("ui.root.window");
    ASSERT_TRUE(main && main->isEmbedded() && main->hasNativeWindow());
    XSync(other, False);
    ASSERT_EQ(kel::test::takeMessage(main->runEventNoArgs(CString("update-window-origin"))), "");
    // The embedded surface sits at the host window's top left.
    EXPECT_EQ(main->getAttrDouble("actual-x"), double(hx));
    EXPECT_EQ(main->getAttrDouble("actual-y"), double(hy));
    EXPECT_NE(hx, 0);
    EXPECT_NE(hy, 0);
}

} // namespace

#else

TEST(WindowPopupXvfb, Skipped) {
    GTEST_SKIP() << "this build has no X11 backend or no XTest library";
}

#endif

} // namespace windowpopupxvfbtest
