// The dialog window on the headless display, run through CFileDialog from an editor tree: typing
// a path and Return delivers it as the result, Escape cancels, double clicks enter folders and
// accept files, Control+click chooses several files, folder mode takes a typed folder; the
// window is modal for the editor's window, draws text, and the editor keeps repainting while the
// dialog runs its nested loop.
#include "UI/Support/FileDialogTestSupport.h"

#include "Other/CFont.h"
#include "Platform/CHeadlessDisplay.h"
#include "Platform/RecordingClient.h"
#include "UI/Dialogs/CFileDialogWindow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace filedialogwindowtest {

namespace {

using namespace dialogtest;
using kel::CFileDialog;
using kel::CFileDialogRequest;
using kel::CFileDialogWindow;
using namespace kel::platform;

class DialogWindowTest : public DialogFixture {
protected:
    void SetUp() override {
        DialogFixture::SetUp();
        ASSERT_EQ(
            kel::test::takeMessage(font.loadFromResource(CString(HALMIRA_GFX_BUILD_DIR "/Fonts/base.fnt"))),
            "");
        namespace fs = std::filesystem;
        fs::create_directories(folder.file("files/Alpha"));
        for (const char* f : {"files/song.cpf", "files/a.cpf", "files/b.cpf", "files/Alpha/in.cpf"})
            std::ofstream(folder.file(f)) << "x";
        display.attachToRunLoop(&loop);
        CSurfaceDesc d;
        d.client = &editorWindow;
        d.frame = {100, 100, 800, 600};
        owner = display.createSurface(d, nullptr);
        ASSERT_TRUE(owner);
        owner->show();
        // The editor's render timer at 40 frames per second.
        repaint = loop.addTimer(0.0, 1.0 / 40.0, [this] { owner->invalidate(CRectD{0, 0, 800, 600}); });
        backend.setOwner(owner.get());
        backend.setOpenedHook([this](CFileDialogWindow& w) {
            window = &w;
            paintsAtOpen = editorWindow.paints;
            EXPECT_EQ(w.surface()->kind(), CWindowKind::kModal);
            if (script) script(w);
        });
        CFileDialog::setBackend(&backend);
    }
    void TearDown() override {
        loop.removeTimer(repaint);
        if (owner) owner->setDontNeedDestroy();
        owner.reset();
        display.attachToRunLoop(nullptr);
        DialogFixture::TearDown();
    }

    // Runs fn on the loop after seconds (of the virtual clock, which the dialog's loop moves).
    void at(double seconds, std::function<void()> fn) { loop.addTimer(seconds, 0.0, std::move(fn)); }
    void typeText(const std::string& text) {
        for (char c : text)
            display.injectKey(*window->surface(), CKeyInput{uint32_t(uint8_t(c)), std::string(1, c), 0});
    }
    void key(uint32_t keysym) { display.injectKey(*window->surface(), CKeyInput{keysym, "", 0}); }
    // A press and release of the left button on entry index; time in ms for the click series.
    void clickEntry(int32_t index, double timeMs, uint32_t state = 0) {
        double x = 0, y = 0;
        ASSERT_TRUE(window->entryPoint(index, x, y));
        const CRectD f = window->surface()->frame();
        for (auto type : {CPointerInput::kPress, CPointerInput::kRelease}) {
            CPointerInput p;
            p.type = type;
            p.button = 1;
            p.rootX = f.x + x + 20;
            p.rootY = f.y + y + 5;
            p.state = state;
            p.timeMs = timeMs;
            display.injectPointer(*window->surface(), p);
        }
    }
    int32_t entryIndex(const char* name) {
        const auto& entries = window->browser().entries();
        for (size_t i = 0; i < entries.size(); ++i)
            if (text(entries[i].name) == name) return int32_t(i);
        ADD_FAILURE() << name;
        return -1;
    }
    CFileDialogRequest fileRequest(int32_t mode) {
        CFileDialogRequest r = request(mode);
        r.folder = CString(folder.file("files").c_str());
        r.fileTypes.findOrInsert(CString("cpf"))->value = CString("Preset files");
        return r;
    }
    std::map<std::string, std::string> result() {
        EXPECT_EQ(heard().size(), 1u);
        if (heard().empty()) return {};
        return heard()[0].args;
    }

    kel::CFont font;
    CHeadlessDisplay display;
    CPaintCounter editorWindow;
    std::unique_ptr<CSurface> owner;
    kel::CMainRunLoop::CTimerId repaint = 0;
    kel::CFileDialogWindowBackend backend{display, &font};
    CFileDialogWindow* window = nullptr;
    std::function<void(CFileDialogWindow&)> script;
    int paintsAtOpen = 0;
    int paintsAtEnd = 0;
    int dialogPaints = 0;
};

TEST_F(DialogWindowTest, TypedPathAndReturnDeliverTheResultWhileTheEditorRepaints) {
    script = [this](CFileDialogWindow&) {
        at(0.1, [this] { typeText("song.cpf"); });
        at(0.5, [this] {
            paintsAtEnd = editorWindow.paints;
            dialogPaints = window->paintCount();
            // The title and the typed name are drawn: the dialog's pixels are not all background.
            const std::vector<uint8_t>& fb = display.framebuffer(*window->surface());
            int bright = 0;
            for (size_t i = 0; i + 3 < fb.size(); i += 4)
                bright += fb[i] > 200 && fb[i + 1] > 200 && fb[i + 2] > 200;
            EXPECT_GT(bright, 50);
            key(kKeysymReturn);
        });
    };
    ASSERT_EQ(open(fileRequest(CFileDialogRequest::kModeOpen)), "");
    loop.runUntilIdle();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(result(), (std::map<std::string, std::string>{{"path", folder.file("files") + "/"},
                                                            {"filename", "song.cpf"}}));
    // About 20 frames in half a second at 40 per second: the editor kept painting.
    EXPECT_GE(paintsAtEnd - paintsAtOpen, 15);
    EXPECT_GE(dialogPaints, 2);
    // The window is gone with the dialog.
    EXPECT_EQ(display.surfaces().size(), 1u);
}

TEST_F(DialogWindowTest, EscapeCancels) {
    const int32_t before = CFileDialog::pendingCount();
    script = [this](CFileDialogWindow&) {
        at(0.1, [this] { typeText("song.cpf"); });
        at(0.2, [this] { key(kKeysymEscape); });
    };
    ASSERT_EQ(open(fileRequest(CFileDialogRequest::kModeOpen)), "");
    loop.runUntilIdle();
    EXPECT_TRUE(heard().empty());
    EXPECT_EQ(CFileDialog::pendingCount(), before);
    EXPECT_EQ(display.surfaces().size(), 1u);
}

TEST_F(DialogWindowTest, DoubleClicksEnterAFolderAndAcceptAFile) {
    script = [this](CFileDialogWindow&) {
        at(0.1, [this] {
            const int32_t alpha = entryIndex("Alpha");
            clickEntry(alpha, 1000);
            clickEntry(alpha, 1100);
        });
        at(0.2, [this] {
            const int32_t file = entryIndex("in.cpf");
            clickEntry(file, 2000);
            clickEntry(file, 2150);
        });
    };
    ASSERT_EQ(open(fileRequest(CFileDialogRequest::kModeOpen)), "");
    loop.runUntilIdle();
    EXPECT_EQ(result(), (std::map<std::string, std::string>{{"path", folder.file("files/Alpha") + "/"},
                                                            {"filename", "in.cpf"}}));
}

TEST_F(DialogWindowTest, ControlClickChoosesSeveralFiles) {
    script = [this](CFileDialogWindow&) {
        at(0.1, [this] {
            clickEntry(entryIndex("b.cpf"), 1000);
            clickEntry(entryIndex("a.cpf"), 3000, kStateControl);
            key(kKeysymReturn);
        });
    };
    CFileDialogRequest r = fileRequest(CFileDialogRequest::kModeOpen);
    r.isMultiSelect = true;
    ASSERT_EQ(open(r), "");
    loop.runUntilIdle();
    EXPECT_EQ(result(),
              (std::map<std::string, std::string>{
                  {"path", folder.file("files") + "/"}, {"count", "2"}, {"0", "a.cpf"}, {"1", "b.cpf"}}));
}

TEST_F(DialogWindowTest, FolderModeTakesATypedFolderAndSaveATypedName) {
    script = [this](CFileDialogWindow&) {
        at(0.1, [this] {
            typeText("Alpha");
            key(kKeysymReturn);
        });
    };
    ASSERT_EQ(open(fileRequest(CFileDialogRequest::kModeFolder)), "");
    loop.runUntilIdle();
    EXPECT_EQ(result(),
              (std::map<std::string, std::string>{{"path", folder.file("files/Alpha")}, {"filename", ""}}));

    heard().clear();
    script = [this](CFileDialogWindow&) {
        at(0.1, [this] {
            key(kKeysymBackSpace); // the suggested "Mix" loses its x
            typeText("er");
            key(kKeysymReturn);
        });
    };
    CFileDialogRequest save = fileRequest(CFileDialogRequest::kModeSave);
    save.fileName = CString("Mix");
    ASSERT_EQ(open(save), "");
    loop.runUntilIdle();
    EXPECT_EQ(result(), (std::map<std::string, std::string>{{"path", folder.file("files") + "/"},
                                                            {"filename", "Mier.cpf"}}));
}

TEST_F(DialogWindowTest, ClosingTheWindowCancelsAndTheOwnerMayBeGone) {
    script = [this](CFileDialogWindow&) { at(0.1, [this] { display.injectDestroyed(*window->surface()); }); };
    // The editor's window went before the dialog ran: the dialog opens on its own.
    loop.removeTimer(repaint);
    owner->setDontNeedDestroy();
    owner.reset();
    ASSERT_EQ(open(fileRequest(CFileDialogRequest::kModeOpen)), "");
    loop.runUntilIdle();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(heard().empty());
    EXPECT_TRUE(display.surfaces().empty());
}

} // namespace

namespace {

TEST_F(DialogWindowTest, ASecondDialogWaitsForTheFirstToEnd) {
    int opened = 0;
    size_t surfacesWhileOpen = 0;
    script = [&](CFileDialogWindow&) {
        const int n = ++opened;
        surfacesWhileOpen = std::max(surfacesWhileOpen, display.surfaces().size());
        at(0.1, [this, n] {
            typeText(n == 1 ? "a.cpf" : "b.cpf");
            key(kKeysymReturn);
        });
    };
    ASSERT_EQ(open(fileRequest(CFileDialogRequest::kModeOpen)), "");
    ASSERT_EQ(open(fileRequest(CFileDialogRequest::kModeOpen)), "");
    loop.runUntilIdle();
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(surfacesWhileOpen, 2u); // the editor's window and one dialog, never two
    ASSERT_EQ(heard().size(), 2u);
    EXPECT_EQ(heard()[0].args["filename"], "a.cpf");
    EXPECT_EQ(heard()[1].args["filename"], "b.cpf");
}

} // namespace

namespace {

TEST_F(DialogWindowTest, DrawsAtTheDisplaysBackingScale) {
    display.setBackingScale(2.0);
    size_t pixels = 0;
    int bright = 0;
    script = [&](CFileDialogWindow&) {
        at(0.1, [&] {
            typeText("song.cpf");
            const std::vector<uint8_t>& fb = display.framebuffer(*window->surface());
            pixels = fb.size() / 4;
            for (size_t i = 0; i + 3 < fb.size(); i += 4)
                bright += fb[i] > 200 && fb[i + 1] > 200 && fb[i + 2] > 200;
        });
        at(0.2, [this] { key(kKeysymReturn); });
    };
    ASSERT_EQ(open(fileRequest(CFileDialogRequest::kModeOpen)), "");
    loop.runUntilIdle();
    EXPECT_EQ(pixels, size_t(2 * CFileDialogWindow::kWidth) * size_t(2 * CFileDialogWindow::kHeight));
    EXPECT_GT(bright, 200);
    EXPECT_EQ(heard().size(), 1u);
}

} // namespace

} // namespace filedialogwindowtest
