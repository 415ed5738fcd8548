// The dialog window on a real X server (an Xvfb the test starts), driven by XTest key events from
// a second client: typing a name and pressing Return delivers it as the result, Escape cancels,
// and the editor's window keeps repainting while the dialog is open.
#include "UI/Support/FileDialogTestSupport.h"

#include <gtest/gtest.h>

#if defined(HALMIRA_HAVE_X11) && defined(HALMIRA_TEST_XTEST)

#include "Other/CFont.h"
#include "Platform/CX11Display.h"
#include "Platform/XvfbServer.h"
#include "UI/Dialogs/CFileDialogWindow.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <filesystem>
#include <fstream>

namespace filedialogxvfbtest {

namespace {

using namespace dialogtest;
using kel::CFileDialog;
using kel::CFileDialogRequest;
using kel::CFileDialogWindow;
using namespace kel::platform;

class DialogXvfb : public DialogFixture {
protected:
    void SetUp() override {
        DialogFixture::SetUp();
        // Real time: the X server's events arrive when they arrive.
        loop.setClock(nullptr);
        ASSERT_FALSE(server.name().empty()) << "Xvfb did not start (is the xvfb package installed?)";
        std::string error;
        display = CX11Display::connect(server.name().c_str(), &error);
        ASSERT_TRUE(display) << error;
        other = XOpenDisplay(server.name().c_str());
        ASSERT_TRUE(other);
        int event = 0, errorBase = 0, major = 0, minor = 0;
        ASSERT_TRUE(XTestQueryExtension(other, &event, &errorBase, &major, &minor)) << "Xvfb offers XTEST";
        setPlatformLogSink([](const std::string&) {});
        ASSERT_EQ(
            kel::test::takeMessage(font.loadFromResource(CString(HALMIRA_GFX_BUILD_DIR "/Fonts/base.fnt"))),
            "");
        std::filesystem::create_directories(folder.file("files"));
        std::ofstream(folder.file("files/song.cpf")) << "x";
        display->attachToRunLoop(&loop);
        CSurfaceDesc d;
        d.client = &editorWindow;
        d.frame = {50, 50, 800, 600};
        owner = display->createSurface(d, nullptr);
        ASSERT_TRUE(owner);
        owner->show();
        repaint = loop.addTimer(0.0, 1.0 / 40.0, [this] { owner->invalidate(CRectD{0, 0, 800, 600}); });
        backend = std::make_unique<kel::CFileDialogWindowBackend>(*display, &font);
        backend->setOwner(owner.get());
        backend->setOpenedHook([this](CFileDialogWindow& w) {
            window = &w;
            paintsAtOpen = editorWindow.paints;
            // Whatever happens to the X events, the test ends.
            loop.addTimer(15.0, 0.0, [this] {
                if (window == nullptr) return;
                ADD_FAILURE() << "the dialog did not end";
                window->cancel();
            });
            if (script) script();
        });
        CFileDialog::setBackend(backend.get());
    }
    void TearDown() override {
        CFileDialog::setBackend(nullptr);
        loop.removeTimer(repaint);
        if (owner) owner->setDontNeedDestroy();
        owner.reset();
        if (display) display->attachToRunLoop(nullptr);
        backend.reset();
        display.reset();
        if (other) XCloseDisplay(other);
        setPlatformLogSink(nullptr);
        DialogFixture::TearDown();
    }
    void at(double seconds, std::function<void()> fn) { loop.addTimer(seconds, 0.0, std::move(fn)); }
    // One key pressed and released through XTest, as a keyboard would.
    void press(KeySym sym) {
        const KeyCode code = XKeysymToKeycode(other, sym);
        ASSERT_NE(code, 0);
        XTestFakeKeyEvent(other, code, True, CurrentTime);
        XTestFakeKeyEvent(other, code, False, CurrentTime);
        XFlush(other);
    }
    void typeText(const std::string& text) {
        for (char c : text) press(c == '.' ? XK_period : KeySym(c));
    }
    // Runs the dialog of a request and the loop until its result (or nothing) has arrived.
    void runDialog() {
        CFileDialogRequest r = request(CFileDialogRequest::kModeOpen);
        r.folder = CString(folder.file("files").c_str());
        r.fileTypes.findOrInsert(CString("cpf"))->value = CString("Preset files");
        const int32_t before = CFileDialog::pendingCount();
        ASSERT_EQ(open(r), "");
        ASSERT_TRUE(loop.runUntil([&] { return CFileDialog::pendingCount() == before; }, 30.0));
        loop.runFor(0.05);
        window = nullptr;
    }

    kel::test::CXvfbServer server;
    std::unique_ptr<CX11Display> display;
    Display* other = nullptr;
    kel::CFont font;
    CPaintCounter editorWindow;
    std::unique_ptr<CSurface> owner;
    kel::CMainRunLoop::CTimerId repaint = 0;
    std::unique_ptr<kel::CFileDialogWindowBackend> backend;
    CFileDialogWindow* window = nullptr;
    std::function<void()> script;
    int paintsAtOpen = 0;
    int paintsWhileOpen = 0;
};

TEST_F(DialogXvfb, TypedNameAndReturnDeliverTheResultWhileTheEditorRepaints) {
    script = [this] {
        at(0.4, [this] { typeText("song.cpf"); });
        at(1.2, [this] {
            paintsWhileOpen = editorWindow.paints - paintsAtOpen;
            EXPECT_EQ(kel::test::text(window->browser().pathLine()), "song.cpf");
            press(XK_Return);
        });
    };
    runDialog();
    ASSERT_EQ(heard().size(), 1u);
    EXPECT_EQ(heard()[0].args["path"], folder.file("files") + "/");
    EXPECT_EQ(heard()[0].args["filename"], "song.cpf");
    // 1.2 s at 40 frames per second; a loaded machine may drop some, not most.
    EXPECT_GE(paintsWhileOpen, 12);
}

TEST_F(DialogXvfb, EscapeCancels) {
    script = [this] {
        at(0.4, [this] { typeText("song.cpf"); });
        at(0.8, [this] { press(XK_Escape); });
    };
    runDialog();
    EXPECT_TRUE(heard().empty());
}

} // namespace

#else

TEST(DialogXvfb, SkippedWithoutX11) {
    GTEST_SKIP()
        << "this build found no X11 or XTest libraries: the file dialog's X server test does not run";
}

#endif

} // namespace filedialogxvfbtest
