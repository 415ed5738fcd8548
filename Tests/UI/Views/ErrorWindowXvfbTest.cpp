// The product's error message window on a real X server (an Xvfb the test starts): the product's
// editor, on an instance held by the stand-in host, embedded in a host's top-level window as the
// harness embeds it; an error shown by one of its views opens the error message window as a
// window of its own on the server, and its copy button puts the message on the X CLIPBOARD, which
// a second client reads; an empty message is copied as an empty text.
#include <gtest/gtest.h>

#if defined(HALMIRA_HAVE_X11) && defined(HALMIRA_TEST_XTEST)

#include "Audio/ProductTreeSupport.h"
#include "Support/HostedInstanceSupport.h"
#include "Support/KelTestSupport.h"

#include "Audio/AAX/CAudioWrapperAAX.h"
#include "Audio/Channel/CParamInterfaceClientConnector.h"
#include "Core/App/CApplication.h"
#include "Fakes/CFakeController.h"
#include "Platform/CMainRunLoop.h"
#include "Platform/CX11Display.h"
#include "Platform/PlatformClipboard.h"
#include "Platform/XvfbServer.h"
#include "UI/Controls/CWinDrag.h"
#include "UI/Editor/UITypes.h"
#include "UI/Views/CWindowRenderer.h"
#include "UI/Views/CWindowSharedData.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace errorwindowxvfbtest {

namespace {

using namespace kel;
using audiotest::str;
using audiotest::takeMessage;

class ErrorWindowXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(tree.error, std::vector<std::string>{});
        if (!CObjectTypeRegistry::findCreator(CString("ui:dynamic-palette")))
            CError::destroy(registerUITypes());
        loop.bindToCurrentThread();
        ASSERT_FALSE(server.name().empty()) << "Xvfb did not start (is the xvfb package installed?)";
        std::string error;
        display = platform::CX11Display::connect(server.name().c_str(), &error);
        ASSERT_TRUE(display) << error;
        other = XOpenDisplay(server.name().c_str());
        ASSERT_TRUE(other);
        platform::setPlatformLogSink([](const std::string&) {});
        display->attachToRunLoop(&loop);
        // The editor's clipboard is the X selection of its connection, as in a host.
        display->installGeneralPasteboard();
        CWindowRenderer::setDefaultDisplay(display.get());
        const test::CHostedInstanceParts parts = test::createHostedInstance(host);
        params = parts.params;
        wrapper = parts.wrapper;
        ASSERT_EQ(parts.attachResult, kAAX_Success);
    }
    void TearDown() override {
        if (editor) editor->destroy();
        editor = nullptr;
        loop.runUntilIdle();
        hostWindow.reset();
        CWindowRenderer::setDefaultDisplay(nullptr);
        if (display) display->attachToRunLoop(nullptr);
        display.reset();
        if (other) XCloseDisplay(other);
        platform::setPlatformLogSink(nullptr);
        loop.clear();
        if (params) {
            params->detachController();
            params->Release();
        }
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
    // The host's top-level window and the product's editor embedded in it, as the binding's GUI
    // object opens it.
    void openEditor() {
        platform::CSurfaceDesc desc;
        desc.frame = {100, 100, 790, 630};
        desc.title = "Host";
        std::string error;
        hostWindow = display->createSurface(desc, &error);
        ASSERT_TRUE(hostWindow) << error;
        hostWindow->show();
        hostView.xWindow = hostWindow->nativeId();
        instanceRoot = wrapper->rootObject();
        ASSERT_EQ(takeMessage(CApplication::instance()->initRootObject(editor, CString())), "");
        ASSERT_EQ(takeMessage(editor->setAttrPointer(CString("BaseConnectorRootPtr"), &instanceRoot, true)),
                  "");
        ASSERT_EQ(takeMessage(editor->setAttrPointer(CString("ParentWindow"), &hostView, true)), "");
        ASSERT_EQ(takeMessage(editor->loadXMLData(CString("UserInterface.xml"), true)), "");
        auto* connector = dynamic_cast<CParamInterfaceClientConnector*>(
            editor->findObject(CString("ui.interface-client-connector")));
        ASSERT_NE(connector, nullptr);
        ASSERT_EQ(takeMessage(connector->pollBaseData()), "");
        auto* main =
            dynamic_cast<CWindowRenderer*>(editor->findObject(CString("ui.main-window.window-renderer")));
        ASSERT_TRUE(main && main->isEmbedded() && main->hasNativeWindow());
    }
    // Shows message as an error of a view of the main window; the error window that opened.
    CWinErrorMessage* showError(const char* message) {
        auto* owner = dynamic_cast<CView*>(editor->findObject(CString("ui.main-window.band-panel")));
        auto* shared = dynamic_cast<CWindowSharedData*>(editor->findObject(CString("ui.window-shared-data")));
        if (!owner || !shared) return nullptr;
        const std::string name =
            "ui.main-window.band-panel.popup-" + std::to_string(shared->popupCounter() + 1);
        owner->showErrorMessage(CString(message), CString(), true);
        CWinErrorMessage* window = nullptr;
        runUntil([&] {
            window = dynamic_cast<CWinErrorMessage*>(editor->findObject(CString(name.c_str())));
            return window != nullptr;
        });
        return window;
    }
    // CLIPBOARD as UTF8_STRING, asked by the second client while our loop serves it.
    std::string readClipboard() {
        Window w = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 1, 1, 0, 0, 0);
        const Atom prop = XInternAtom(other, "HALMIRA_TEST_CLIP", False);
        XConvertSelection(other, XInternAtom(other, "CLIPBOARD", False),
                          XInternAtom(other, "UTF8_STRING", False), prop, w, CurrentTime);
        XFlush(other);
        XEvent ev{};
        std::string out = "<no answer>";
        if (runUntil([&] { return XCheckTypedWindowEvent(other, w, SelectionNotify, &ev) == True; }) &&
            ev.xselection.property != None) {
            Atom type = None;
            int format = 0;
            unsigned long n = 0, after = 0;
            unsigned char* data = nullptr;
            XGetWindowProperty(other, w, prop, 0, 1024, True, AnyPropertyType, &type, &format, &n, &after,
                               &data);
            out.assign(reinterpret_cast<char*>(data), n);
            if (data) XFree(data);
        }
        XDestroyWindow(other, w);
        return out;
    }

    audiotest::ProductTree tree;
    CMainRunLoop loop;
    test::CXvfbServer server;
    std::unique_ptr<platform::CX11Display> display;
    std::unique_ptr<platform::CSurface> hostWindow;
    platform::CHostView hostView;
    Display* other = nullptr;
    CFakeController host;
    AAX_IACFEffectParameters_V3* params = nullptr;
    CAudioWrapperAAX* wrapper = nullptr;
    CObject* instanceRoot = nullptr;
    CObject* editor = nullptr;
};

TEST_F(ErrorWindowXvfb, TheCopiedMessageIsReadByAnotherClient) {
    ASSERT_NO_FATAL_FAILURE(openEditor());
    CWinErrorMessage* window = showError("Disk full: the preset was not saved.");
    ASSERT_NE(window, nullptr);
    CWindowRenderer* renderer = window->getWindow();
    ASSERT_TRUE(renderer && renderer->hasNativeWindow());
    const Window id = Window(renderer->contentSurface()->nativeId());
    XWindowAttributes a{};
    ASSERT_TRUE(runUntil([&] { return XGetWindowAttributes(other, id, &a) && a.map_state == IsViewable; }));
    EXPECT_EQ(a.width, 360);
    EXPECT_EQ(a.height, 150);

    // The copy button, as a click on it ends.
    CObject* copy = window->findChild(CString("copy-button"));
    ASSERT_NE(copy, nullptr);
    CAttrMap none;
    ASSERT_EQ(takeMessage(copy->runEvent(CString("mouse-release"), none)), "");
    EXPECT_EQ(readClipboard(), "Disk full: the preset was not saved.");

    // An empty message: the clipboard holds an empty text, not the earlier one.
    CWinErrorMessage* empty = showError("");
    ASSERT_NE(empty, nullptr);
    ASSERT_EQ(takeMessage(empty->runEvent(CString("copy-to-clipboard"), none)), "");
    EXPECT_EQ(readClipboard(), "");
}

} // namespace

#else

TEST(ErrorWindowXvfb, Skipped) {
    GTEST_SKIP() << "this build has no X11 backend or no XTest library";
}

#endif

} // namespace errorwindowxvfbtest
