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
    void key(uint32_t keysym, uint32_t state = 0) {
        display.injectKey(*window->surface(), CKeyInput{keysym, "", state});
    }
    // A press at one point of the dialog (surface points) and a release at another.
    void pressAndRelease(double x, double y, double releaseX, double releaseY, double timeMs) {
        const CRectD f = window->surface()->frame();
        for (auto type : {CPointerInput::kPress, CPointerInput::kRelease}) {
            CPointerInput p;
            p.type = type;
            p.button = 1;
            const bool press = type == CPointerInput::kPress;
            p.rootX = f.x + (press ? x : releaseX);
            p.rootY = f.y + (press ? y : releaseY);
            p.timeMs = timeMs;
            display.injectPointer(*window->surface(), p);
        }
    }
    // A click on the middle of a button.
    void clickButton(CFileDialogWindow::CButton button, double timeMs) {
        const CRectD r = CFileDialogWindow::buttonRect(button);
        pressAndRelease(r.x + r.width / 2, r.y + r.height / 2, r.x + r.width / 2, r.y + r.height / 2, timeMs);
    }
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

namespace {

using CButton = CFileDialogWindow::CButton;

// The buttons: the accept button (named for the action) delivers what Return would, Cancel ends
// the dialog without a result, a press that is released off the button does nothing; from the
// keyboard, Tab moves to the buttons (Shift+Tab back) and Space or Return presses the one it is
// on, and typing goes back to the name.
TEST_F(DialogWindowTest, ButtonsAcceptAndCancelFromTheMouseAndTheKeyboard) {
    struct Case {
        const char* title;
        int32_t mode;
        std::function<void()> steps;
        bool delivers;
    };
    const auto typeAnd = [this](const char* name, std::function<void()> then) {
        return [this, name, then] {
            typeText(name);
            then();
        };
    };
    const Case cases[] = {
        {"Open button", CFileDialogRequest::kModeOpen,
         typeAnd("song.cpf", [this] { clickButton(CButton::kAccept, 1000); }), true},
        {"Save button", CFileDialogRequest::kModeSave,
         typeAnd("new", [this] { clickButton(CButton::kAccept, 1000); }), true},
        {"Cancel button", CFileDialogRequest::kModeSave,
         typeAnd("new", [this] { clickButton(CButton::kCancel, 1000); }), false},
        {"Cancel button, open", CFileDialogRequest::kModeOpen,
         typeAnd("song.cpf", [this] { clickButton(CButton::kCancel, 1000); }), false},
        {"Tab and Space on the accept button", CFileDialogRequest::kModeSave,
         typeAnd("new",
                 [this] {
                     key(kKeysymTab);
                     EXPECT_EQ(window->focus(), CFileDialogWindow::CFocus::kAccept);
                     display.injectKey(*window->surface(), CKeyInput{' ', " ", 0});
                 }),
         true},
        {"Tab twice and Return on Cancel", CFileDialogRequest::kModeSave,
         typeAnd("new",
                 [this] {
                     key(kKeysymTab);
                     key(kKeysymTab);
                     key(kKeysymReturn);
                 }),
         false},
        {"Shift+Tab to Cancel, typing goes back to the name", CFileDialogRequest::kModeSave,
         typeAnd("ne",
                 [this] {
                     key(kKeysymTab, kStateShift);
                     EXPECT_EQ(window->focus(), CFileDialogWindow::CFocus::kCancel);
                     typeText("w");
                     EXPECT_EQ(window->focus(), CFileDialogWindow::CFocus::kName);
                     key(kKeysymReturn);
                 }),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        heard().clear();
        bool stillOpen = false;
        script = [&](CFileDialogWindow&) {
            at(0.1, [&] {
                // A press on the button released off it does nothing.
                const CRectD r = CFileDialogWindow::buttonRect(CButton::kAccept);
                pressAndRelease(r.x + 5, r.y + 5, r.x - 40, r.y - 40, 500);
                stillOpen = display.surfaces().size() == 2;
                c.steps();
            });
            // A dialog the steps did not end ends here, and the test fails on it.
            at(1.0, [&] {
                if (display.surfaces().size() == 2) window->cancel();
            });
        };
        CFileDialogRequest r = fileRequest(c.mode);
        r.defaultExtension = CString("cpf");
        ASSERT_EQ(open(r), "");
        loop.runUntilIdle();
        EXPECT_TRUE(stillOpen);
        if (c.delivers) {
            const char* name = c.mode == CFileDialogRequest::kModeOpen ? "song.cpf" : "new.cpf";
            EXPECT_EQ(result(), (std::map<std::string, std::string>{{"path", folder.file("files") + "/"},
                                                                    {"filename", name}}));
        } else {
            EXPECT_TRUE(heard().empty());
        }
        EXPECT_EQ(display.surfaces().size(), 1u);
    }
}

// Saving over an existing file asks, by the Save button and by a double click as by Return, and
// the same action again replaces it; the question stays on screen between the two.
TEST_F(DialogWindowTest, SaveOverAnExistingFileAsksByTheButtonAndByADoubleClick) {
    for (bool byDoubleClick : {false, true}) {
        SCOPED_TRACE(byDoubleClick ? "double click" : "Save button");
        heard().clear();
        std::string asked;
        script = [&](CFileDialogWindow&) {
            at(0.1, [&] {
                if (byDoubleClick) {
                    clickEntry(entryIndex("a.cpf"), 1000);
                    clickEntry(entryIndex("a.cpf"), 1100);
                } else {
                    clickButton(CButton::kAccept, 1000);
                }
                asked = text(window->browser().message());
            });
            at(0.2, [&] {
                if (byDoubleClick) {
                    clickEntry(entryIndex("a.cpf"), 3000);
                    clickEntry(entryIndex("a.cpf"), 3100);
                } else {
                    clickButton(CButton::kAccept, 3000);
                }
            });
            at(1.0, [&] {
                if (display.surfaces().size() == 2) window->cancel();
            });
        };
        CFileDialogRequest r = fileRequest(CFileDialogRequest::kModeSave);
        r.defaultExtension = CString("cpf");
        r.fileName = CString("a"); // the suggested name, without its extension
        ASSERT_EQ(open(r), "");
        loop.runUntilIdle();
        EXPECT_EQ(asked, "The file exists: Save or Return again replaces it.");
        EXPECT_EQ(result(), (std::map<std::string, std::string>{{"path", folder.file("files") + "/"},
                                                                {"filename", "a.cpf"}}));
    }
}

// The buttons as drawn at backing scales 1 and 2: each face in its colour (the accept button the
// selection's, Cancel its own), its title drawn in the middle in the text's colour, the corners
// rounded off to the background; with the keyboard on a button a ring in the focus colour.
TEST_F(DialogWindowTest, ButtonsAreDrawnAtBothScales) {
    struct CRgb {
        int r, g, b;
        bool operator==(const CRgb&) const = default;
    };
    const CRgb background{44, 46, 52}, acceptFace{64, 104, 168}, cancelFace{66, 68, 78}, ring{150, 186, 240};
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        display.setBackingScale(scale);
        std::map<std::string, CRgb> seen;
        std::map<std::string, int> brightInside;
        const auto sample = [&](const std::string& tag) {
            const std::vector<uint8_t>& fb = display.framebuffer(*window->surface());
            const int32_t w = window->surface()->pixelWidth();
            const auto at = [&](double x, double y) {
                const size_t i =
                    (size_t(std::floor(y * scale)) * size_t(w) + size_t(std::floor(x * scale))) * 4;
                return CRgb{fb[i], fb[i + 1], fb[i + 2]};
            };
            for (CButton b : {CButton::kAccept, CButton::kCancel}) {
                const CRectD r = CFileDialogWindow::buttonRect(b);
                const std::string name = tag + (b == CButton::kAccept ? "accept" : "cancel");
                seen[name + " face"] = at(r.x + 4, r.y + 4);
                seen[name + " edge"] = at(r.x + r.width / 2, r.y + 0.5);
                seen[name + " corner"] = at(r.x, r.y);
                int bright = 0;
                for (double y = r.y; y < r.y + r.height; y += 0.5 / scale)
                    for (double x = r.x; x < r.x + r.width; x += 0.5 / scale) {
                        const CRgb p = at(x, y);
                        bright += p.r > 200 && p.g > 200 && p.b > 200;
                    }
                brightInside[name] = bright;
            }
        };
        script = [&](CFileDialogWindow&) {
            at(0.1, [&] { sample(""); });
            at(0.15, [&] { key(kKeysymTab); });
            at(0.2, [&] {
                sample("tab ");
                window->cancel();
            });
        };
        ASSERT_EQ(open(fileRequest(CFileDialogRequest::kModeSave)), "");
        loop.runUntilIdle();
        EXPECT_EQ(seen["accept face"], acceptFace);
        EXPECT_EQ(seen["cancel face"], cancelFace);
        EXPECT_EQ(seen["accept corner"], background);
        EXPECT_EQ(seen["cancel corner"], background);
        EXPECT_EQ(seen["tab accept edge"], ring);
        EXPECT_NE(seen["tab cancel edge"], ring);
        // "Save" and "Cancel": a few letters' worth of text pixels, more at scale 2.
        EXPECT_GT(brightInside["accept"], int(20 * scale * scale));
        EXPECT_GT(brightInside["cancel"], int(30 * scale * scale));
    }
}

} // namespace

} // namespace filedialogwindowtest
