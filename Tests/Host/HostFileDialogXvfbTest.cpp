// The editor's file dialog in the harness's window on a real X server (an Xvfb the test starts),
// opened from the Preset Manager and driven with XTest as a user's keyboard and mouse drive it.
// The dialog takes the keys typed in it, though no field of the editor holds the keyboard: a name
// typed and accepted is saved, Escape and the Cancel button cancel, for a save and a load; none of
// those keys reaches the host's window, which has the keyboard back once the dialog is gone. A
// save over an existing file asks first and replaces it on the second accept, whichever way the
// file was named (the suggested name without its extension, a typed full name, a double click on
// the listed file); a name with an extension the request does not offer gets the preset
// extension. While the dialog is open the host's window may be closed: the run ends once the
// dialog is.
#include "EditorXvfbRun.h"
#include "Platform/XvfbServer.h"
#include "Support/EditorViewDump.h"
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#if defined(HALMIRA_TEST_X11) && defined(HALMIRA_TEST_XTEST)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#endif

namespace hostfiledialogxvfbtest {

namespace {

#if defined(HALMIRA_TEST_X11) && defined(HALMIRA_TEST_XTEST)

using namespace editorxvfbrun;
namespace fs = std::filesystem;

constexpr int kWidth = 790, kHeight = 630;
// The Preset Manager's window and the dialog's, in points at scale 1.
constexpr int kManagerW = 540, kManagerH = 390;
constexpr int kDialogW = 560, kDialogH = 440;
// Where the dialog draws at scale 1: its list rows from y 36, 18 high, from x 10; the accept button
// at the bottom-right corner (84 x 24, 10 from the edges), Cancel 10 to its left; the question it
// asks in its warning colour (240, 128, 104).
constexpr int kListTop = 36, kRowHeight = 18;
constexpr int kAcceptX = kDialogW - 10 - 42, kCancelX = kAcceptX - 84 - 10, kButtonY = kDialogH - 10 - 12;
// What the Preset Manager suggests for the selected preset "Default".
const std::string kSuggested = "BrennicHalmira_Default";
const std::string kManager = "ui.main-window.popup-1";

std::string fileText(const std::string& path) {
    return readFile(path);
}

bool isPreset(const std::string& path) {
    return fileText(path).rfind("aprs", 0) == 0;
}

// The names of the files in a folder, sorted.
std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// halmira-host editor --headless with the Preset Manager open and a script on its window; the
// state the instance had at the end into stateOut.
kel::test::CToolResult headless(const kel::test::CTempFolder& dir, const std::string& name,
                                const std::string& script, const std::string& stateOut) {
    const std::string path = dir.file(name + ".txt");
    std::ofstream(path) << "window 1\n" << script;
    kel::test::CEnvironment env;
    env.set("XDG_CONFIG_HOME", dir.file("config-" + name));
    return kel::test::runProgram(HALMIRA_HOST_PATH,
                                 {"editor", "--headless", "--open", "preset-manager", "--frames", "3",
                                  "--dump", "--script", path, "--state-out", stateOut});
}

std::string clickOn(const std::string& view) {
    return "move-to " + view + " 0.5 0.5\npress left\nrelease left\nwait 0.3\n";
}

// The harness's window shown and the editor painted in it (the Preset Manager paints too: its
// first-render line may come first); a fatal failure otherwise.
void waitForHostWindow(CEditorRun& run, Window* top) {
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.waitFor([&] {
        *top = findRootChild(run.x(), kWidth, kHeight, false);
        return *top && run.out().find("First render time: ") != std::string::npos &&
               run.out().find("// ui.main-window.window-renderer") != std::string::npos;
    })) << run.out()
        << "\n"
        << run.err();
}

// A user at the X server: the editor's run, the Preset Manager's window and buttons, the dialog.
class CUser {
public:
    CUser(CEditorRun& run, const kel::test::CXvfbServer& server,
          const std::map<std::string, std::vector<double>>& rects)
        : m_run(run), m_rects(rects) {
        m_x = XOpenDisplay(server.name().c_str());
    }
    ~CUser() {
        if (m_x) XCloseDisplay(m_x);
    }
    Display* x() const { return m_x; }

    // The Preset Manager's window shown; a fatal failure otherwise.
    void findManager() {
        ASSERT_TRUE(m_run.waitFor([&] {
            return (m_manager = findRootChild(m_run.x(), kManagerW, kManagerH, false));
        })) << m_run.err();
        m_managerPlace = screenPlace(m_run.x(), m_manager);
    }
    // A click on a button of the Preset Manager ("presets.buttons.save"), and the dialog it opens
    // shown with the keyboard; a fatal failure otherwise.
    void openDialog(const std::string& button) {
        const std::vector<double>& r = m_rects.at(kManager + ".c." + button);
        click(m_x, m_managerPlace.x + int(r[0] + r[2] / 2), m_managerPlace.y + int(r[1] + r[3] / 2));
        ASSERT_TRUE(m_run.waitFor([&] {
            return (m_dialog = findRootChild(m_run.x(), kDialogW, kDialogH, false));
        })) << "no dialog from "
            << button << "\n"
            << m_run.err();
        m_dialogPlace = screenPlace(m_run.x(), m_dialog);
        ASSERT_TRUE(pollUntil([&] { return focus() == m_dialog; }, 5000))
            << "the dialog did not take the keyboard";
    }
    // The dialog gone; a fatal failure otherwise.
    void expectDialogGone(const std::string& moment) {
        ASSERT_TRUE(m_run.waitFor([&] { return findRootChild(m_run.x(), kDialogW, kDialogH, false) == 0; }))
            << "the dialog stayed " << moment << "; the keyboard is on " << focus() << " (the dialog "
            << m_dialog << ", the Preset Manager " << m_manager << ")\n"
            << m_run.err();
    }
    // The dialog shows its question (text in its warning colour); false when it did not within 10 s.
    bool asks() {
        return pollUntil(
            [&] {
                XImage* image = XGetImage(m_x, m_dialog, 0, kDialogH - 80, kDialogW, 40, AllPlanes, ZPixmap);
                if (!image) return false;
                int warning = 0;
                for (int y = 0; y < 40; ++y)
                    for (int x = 0; x < kDialogW; ++x) {
                        const unsigned long p = XGetPixel(image, x, y);
                        const int r = int((p & image->red_mask) >> 16), g = int((p & image->green_mask) >> 8),
                                  b = int(p & image->blue_mask);
                        // The glyphs' edges blend into the background: reddish, not grey or white.
                        warning += r > 160 && r - g > 60 && r - b > 70;
                    }
                XDestroyImage(image);
                return warning > 50;
            },
            10000);
    }
    void type(const std::string& text) {
        for (char c : text) {
            const KeySym key = c == '.' ? XK_period : c == '_' ? XK_underscore : KeySym(c);
            ASSERT_NO_FATAL_FAILURE(typeKey(m_x, key));
        }
    }
    void key(KeySym key, int times = 1) {
        for (int i = 0; i < times; ++i) ASSERT_NO_FATAL_FAILURE(typeKey(m_x, key));
    }
    void clickAccept() { click(m_x, m_dialogPlace.x + kAcceptX, m_dialogPlace.y + kButtonY); }
    void clickCancel() { click(m_x, m_dialogPlace.x + kCancelX, m_dialogPlace.y + kButtonY); }
    // A double click on row index of the dialog's list.
    void doubleClickRow(int index) {
        const int x = m_dialogPlace.x + 50,
                  y = m_dialogPlace.y + kListTop + index * kRowHeight + kRowHeight / 2;
        click(m_x, x, y);
        click(m_x, x, y);
    }
    Window focus() const {
        Window f = 0;
        int revert = 0;
        XGetInputFocus(m_x, &f, &revert);
        return f;
    }

private:
    CEditorRun& m_run;
    const std::map<std::string, std::vector<double>>& m_rects;
    Display* m_x = nullptr;
    Window m_manager = 0, m_dialog = 0;
    CScreenPlace m_managerPlace, m_dialogPlace;
};

class HostFileDialogXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(server.name().empty()) << "Xvfb did not start (is the xvfb package installed?)";
        ASSERT_NO_FATAL_FAILURE(expectXTest(server));
        fs::create_directories(work);
        // The Preset Manager's buttons, from the headless run's layout.
        const auto layout = headless(dir, "layout", "", dir.file("layout.state"));
        ASSERT_EQ(layout.status, 0) << layout.err;
        rects = kel::test::viewRects(layout.err);
        for (const char* b : {"presets.buttons.save", "presets.buttons.load"})
            ASSERT_TRUE(rects.count(kManager + ".c." + b)) << b;
    }

    kel::test::CXvfbServer server;
    kel::test::CTempFolder dir{"host-dialog-x"};
    const std::string work = dir.file("work");
    std::map<std::string, std::vector<double>> rects;
};

TEST_F(HostFileDialogXvfb, SavesTypedNamesCancelsAndAsksBeforeItReplacesAFile) {
    const CGoneWindowsPassedOver goneWindows;
    CEditorRun run(server, dir, {"--scale", "1", "--open", "preset-manager"}, work);
    Window top = 0;
    ASSERT_NO_FATAL_FAILURE(waitForHostWindow(run, &top));
    CUser user(run, server, rects);
    ASSERT_NE(user.x(), nullptr);
    ASSERT_NO_FATAL_FAILURE(user.findManager());
    CHostKeyWatcher host(server.name(), top);
    ASSERT_TRUE(host.ok());
    XSetInputFocus(user.x(), top, RevertToPointerRoot, CurrentTime);
    XSync(user.x(), False);
    const std::string save = "presets.buttons.save";

    {
        SCOPED_TRACE("Escape cancels");
        ASSERT_NO_FATAL_FAILURE(user.openDialog(save));
        ASSERT_NO_FATAL_FAILURE(user.type("abc"));
        ASSERT_NO_FATAL_FAILURE(user.key(XK_Escape));
        ASSERT_NO_FATAL_FAILURE(user.expectDialogGone("after Escape"));
        // The keyboard is back on the host's window.
        EXPECT_TRUE(pollUntil([&] { return user.focus() == top; }, 5000)) << user.focus() << " " << top;
    }
    {
        SCOPED_TRACE("the Cancel button cancels");
        ASSERT_NO_FATAL_FAILURE(user.openDialog(save));
        user.clickCancel();
        ASSERT_NO_FATAL_FAILURE(user.expectDialogGone("after Cancel"));
    }
    EXPECT_EQ(filesIn(work), std::vector<std::string>{});
    {
        SCOPED_TRACE("a typed name and Return");
        ASSERT_NO_FATAL_FAILURE(user.openDialog(save));
        ASSERT_NO_FATAL_FAILURE(user.key(XK_BackSpace, int(kSuggested.size())));
        ASSERT_NO_FATAL_FAILURE(user.type("mine"));
        ASSERT_NO_FATAL_FAILURE(user.key(XK_Return));
        ASSERT_NO_FATAL_FAILURE(user.expectDialogGone("after Return"));
        EXPECT_TRUE(pollUntil([&] { return isPreset(work + "/mine.cpf"); }, 5000)) << run.err();
    }
    {
        SCOPED_TRACE("a name with another extension and the Save button");
        ASSERT_NO_FATAL_FAILURE(user.openDialog(save));
        ASSERT_NO_FATAL_FAILURE(user.key(XK_BackSpace, int(kSuggested.size())));
        ASSERT_NO_FATAL_FAILURE(user.type("mine.txt"));
        user.clickAccept();
        ASSERT_NO_FATAL_FAILURE(user.expectDialogGone("after Save"));
        EXPECT_TRUE(pollUntil([&] { return isPreset(work + "/mine.txt.cpf"); }, 5000)) << run.err();
    }
    EXPECT_EQ(filesIn(work), (std::vector<std::string>{"mine.cpf", "mine.txt.cpf"}));

    // Over an existing file: the first accept asks and leaves the file, the second replaces it.
    struct CReplace {
        const char* title;
        std::string file;
        std::function<void()> accept;
    };
    const CReplace replaces[] = {
        {"the suggested name without extension, by Return", kSuggested + ".cpf",
         [&] { ASSERT_NO_FATAL_FAILURE(user.key(XK_Return)); }},
        {"a typed full name, by the Save button", "full.cpf", [&] { user.clickAccept(); }},
        {"a double click on the listed file", "listed.cpf",
         [&] {
             // Its row: the folder has no sub-folders, its files are listed by name.
             const std::vector<std::string> files = filesIn(work);
             user.doubleClickRow(int(std::find(files.begin(), files.end(), "listed.cpf") - files.begin()));
         }},
    };
    for (const CReplace& c : replaces) {
        SCOPED_TRACE(c.title);
        const std::string path = work + "/" + c.file;
        std::ofstream(path) << "x";
        ASSERT_NO_FATAL_FAILURE(user.openDialog(save));
        if (c.file == "full.cpf") {
            ASSERT_NO_FATAL_FAILURE(user.key(XK_BackSpace, int(kSuggested.size())));
            ASSERT_NO_FATAL_FAILURE(user.type("full.cpf"));
        }
        c.accept();
        ASSERT_TRUE(user.asks()) << "files: " << ::testing::PrintToString(filesIn(work))
                                 << ", dialog open: " << findRootChild(run.x(), kDialogW, kDialogH, false)
                                 << "\n"
                                 << run.err();
        EXPECT_EQ(fileText(path), "x");
        c.accept();
        ASSERT_NO_FATAL_FAILURE(user.expectDialogGone("after the second accept"));
        EXPECT_TRUE(pollUntil([&] { return isPreset(path); }, 5000)) << run.err();
    }

    // Not one of the keys typed into the dialogs reached the host's window; a key typed there now
    // does.
    XSetInputFocus(user.x(), top, RevertToPointerRoot, CurrentTime);
    XSync(user.x(), False);
    ASSERT_NO_FATAL_FAILURE(user.key(XK_z));
    EXPECT_EQ(host.until("z"), (std::vector<std::string>{"+z", "-z"}));

    // The host's window closed while a dialog is open: the run ends once the dialog is done.
    ASSERT_NO_FATAL_FAILURE(user.openDialog(save));
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = top;
    event.xclient.message_type = XInternAtom(user.x(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(user.x(), "WM_DELETE_WINDOW", False));
    XSendEvent(user.x(), top, False, NoEventMask, &event);
    XSync(user.x(), False);
    ASSERT_NO_FATAL_FAILURE(user.key(XK_Escape));
    run.closeAndExpectStatusZero(0);
}

// Loading: Escape and the Cancel button load nothing (the instance ends as it began); a typed name
// and Return load the preset into the instance, which ends as a headless run that loads the same
// file through its answer queue.
TEST_F(HostFileDialogXvfb, LoadsATypedNameAndCancelsLoadNothing) {
    const CGoneWindowsPassedOver goneWindows;
    // A preset other than the default, saved by a headless run from the Preset Manager's second
    // row, and the states a headless run ends with: after loading it, and untouched.
    const std::string other = work + "/other.cpf";
    const auto saved =
        headless(dir, "save",
                 "move-to " + kManager + ".c.presets.frame.list 0.5 0.09\npress left\nrelease left\n" +
                     "wait 0.2\nanswer " + other + "\n" + clickOn(kManager + ".c.presets.buttons.save"),
                 dir.file("saved.state"));
    ASSERT_EQ(saved.status, 0) << saved.err;
    ASSERT_TRUE(isPreset(other));
    const auto loaded =
        headless(dir, "load", "answer " + other + "\n" + clickOn(kManager + ".c.presets.buttons.load"),
                 dir.file("loaded.state"));
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    const auto untouched = headless(dir, "none", "wait 0.3\n", dir.file("untouched.state"));
    ASSERT_EQ(untouched.status, 0) << untouched.err;
    ASSERT_NE(fileText(dir.file("loaded.state")), fileText(dir.file("untouched.state")));

    const std::string load = "presets.buttons.load";
    for (bool accepts : {false, true}) {
        SCOPED_TRACE(accepts ? "Return loads" : "Escape and Cancel load nothing");
        const std::string state = dir.file(accepts ? "x-loaded.state" : "x-cancelled.state");
        CEditorRun run(server, dir, {"--scale", "1", "--open", "preset-manager", "--state-out", state}, work);
        Window top = 0;
        ASSERT_NO_FATAL_FAILURE(waitForHostWindow(run, &top));
        CUser user(run, server, rects);
        ASSERT_NE(user.x(), nullptr);
        ASSERT_NO_FATAL_FAILURE(user.findManager());
        if (accepts) {
            ASSERT_NO_FATAL_FAILURE(user.openDialog(load));
            ASSERT_NO_FATAL_FAILURE(user.type("other.cpf"));
            ASSERT_NO_FATAL_FAILURE(user.key(XK_Return));
            ASSERT_NO_FATAL_FAILURE(user.expectDialogGone("after Return"));
        } else {
            ASSERT_NO_FATAL_FAILURE(user.openDialog(load));
            ASSERT_NO_FATAL_FAILURE(user.type("other.cpf"));
            ASSERT_NO_FATAL_FAILURE(user.key(XK_Escape));
            ASSERT_NO_FATAL_FAILURE(user.expectDialogGone("after Escape"));
            ASSERT_NO_FATAL_FAILURE(user.openDialog(load));
            ASSERT_NO_FATAL_FAILURE(user.type("other.cpf"));
            user.clickCancel();
            ASSERT_NO_FATAL_FAILURE(user.expectDialogGone("after Cancel"));
        }
        run.closeAndExpectStatusZero(top);
        EXPECT_EQ(fileText(state), fileText(dir.file(accepts ? "loaded.state" : "untouched.state")));
    }
}

#else

TEST(HostFileDialogXvfb, SkippedWithoutX11) {
    GTEST_SKIP()
        << "this build found no X11 or XTest libraries: the file dialog's X server test does not run";
}

#endif

} // namespace

} // namespace hostfiledialogxvfbtest
