// A paste into the product editor's one-line name field on a real X server (an Xvfb the test
// starts), as a user makes it: another program (xclip) holds a text of several megabytes on the
// clipboard, which X hands over in pieces; the field's text selected with Ctrl+A, Ctrl+V and Return
// name the instance with the text's start, as much of it as the field takes. What reached the
// instance is the state the host saves when the window closes, compared with the state of a
// headless run in which that start was typed.
#include "EditorXvfbRun.h"
#include "Platform/XvfbServer.h"
#include "Support/EditorViewDump.h"
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#if defined(HALMIRA_TEST_X11) && defined(HALMIRA_TEST_XTEST)
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#endif

namespace hostclipboardxvfbtest {

namespace {

#if defined(HALMIRA_TEST_X11) && defined(HALMIRA_TEST_XTEST)

using namespace editorxvfbrun;

constexpr int kWidth = 790, kHeight = 630;
const std::string kName = "ui.main-window.title-bar.window-title.instance-name.readout";
// The most characters a name field holds.
constexpr size_t kNameBound = 31;

// A key pressed and released with Control held.
void typeControlKey(Display* user, KeySym key) {
    const KeyCode control = XKeysymToKeycode(user, XK_Control_L);
    ASSERT_NE(control, 0);
    XTestFakeKeyEvent(user, control, True, CurrentTime);
    ASSERT_NO_FATAL_FAILURE(typeKey(user, key));
    XTestFakeKeyEvent(user, control, False, CurrentTime);
    XFlush(user);
}

// halmira-host editor --headless on the settings of dir with a script; the state at the end into
// stateOut.
kel::test::CToolResult headless(const kel::test::CTempFolder& dir, const std::string& name,
                                const std::string& script, const std::string& stateOut) {
    const std::string path = dir.file(name + ".txt");
    std::ofstream(path) << script;
    kel::test::CEnvironment env;
    env.set("XDG_CONFIG_HOME", dir.file("config"));
    std::vector<std::string> args{"editor", "--headless", "--scale", "1", "--frames", "3", "--dump"};
    if (!script.empty()) args.insert(args.end(), {"--script", path});
    if (!stateOut.empty()) args.insert(args.end(), {"--state-out", stateOut});
    return kel::test::runProgram(HALMIRA_HOST_PATH, args);
}

// Several megabytes of words, the first ones unlike the rest, so that a paste of any other part
// shows.
std::string largeText() {
    std::string text;
    char word[16];
    for (int i = 0; text.size() < (size_t(3) << 20); ++i) {
        std::snprintf(word, sizeof word, "w%07d ", i);
        text += word;
    }
    return text;
}

TEST(HostClipboardXvfb, ASeveralMegabyteClipboardTextPastesItsStartIntoANameField) {
    if (std::system("command -v xclip >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xclip is not installed (scripts/setup installs it)";
    kel::test::CXvfbServer server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start (is the xvfb package installed?)";
    ASSERT_NO_FATAL_FAILURE(expectXTest(server));
    kel::test::CTempFolder dir("host-clipboard-x");

    const std::string text = largeText();
    const std::string start = text.substr(0, kNameBound);
    // The name as typed, headless: the state the paste must give.
    const auto layout = headless(dir, "layout", "", "");
    ASSERT_EQ(layout.status, 0) << layout.err;
    double name[4];
    ASSERT_TRUE(viewRect(layout.err, kName, name)) << layout.err;
    const auto typed = headless(dir, "typed",
                                "move-to " + kName + " 0.5 0.5\npress left\nrelease left\nwait 0.3\n" +
                                    "key a ctrl\ntext " + start + "\nkey Return\nwait 0.3\n",
                                dir.file("typed.state"));
    ASSERT_EQ(typed.status, 0) << typed.err;
    const auto untouched = headless(dir, "untouched", "wait 0.3\n", dir.file("untouched.state"));
    ASSERT_EQ(untouched.status, 0) << untouched.err;
    ASSERT_NE(readFile(dir.file("typed.state")), readFile(dir.file("untouched.state")));

    // xclip holds the text (in the background) until another client takes the clipboard.
    const std::string path = dir.file("clipboard.txt");
    std::ofstream(path, std::ios::binary) << text;
    ASSERT_EQ(std::system(("DISPLAY=" + server.name() + " xclip -i -selection clipboard " + path +
                           " >/dev/null 2>&1")
                              .c_str()),
              0);

    const std::string state = dir.file("pasted.state");
    CEditorRun run(server, dir, {"--scale", "1", "--state-out", state});
    Window top = 0;
    int topX = 0, topY = 0;
    ASSERT_NO_FATAL_FAILURE(run.waitUntilOpen(kWidth, kHeight, &top, &topX, &topY));
    const Atom clipboard = XInternAtom(run.x(), "CLIPBOARD", False);
    ASSERT_TRUE(pollUntil([&] { return XGetSelectionOwner(run.x(), clipboard) != None; }, 20000))
        << "xclip took the clipboard";
    Display* user = XOpenDisplay(server.name().c_str());
    ASSERT_NE(user, nullptr);
    XSetInputFocus(user, top, RevertToPointerRoot, CurrentTime);
    XSync(user, False);
    // The name's box opens on a click and takes the keyboard.
    click(user, topX + int(std::lround(name[0] + name[2] / 2)), topY + int(std::lround(name[1] + name[3] / 2)));
    ASSERT_TRUE(pollUntil([&] { return focusOf(user) != top; }, 20000)) << "the name's box took the keyboard";
    ASSERT_NO_FATAL_FAILURE(typeControlKey(user, XK_a));
    ASSERT_NO_FATAL_FAILURE(typeControlKey(user, XK_v));
    ASSERT_NO_FATAL_FAILURE(typeKey(user, XK_Return));
    XSync(user, False);
    // Return lets the keyboard go: the X focus is back on the host's window.
    EXPECT_TRUE(pollUntil([&] { return focusOf(user) == top; }, 20000)) << "the box let the keyboard go";
    moveAway(user);
    // Taking the clipboard ends xclip.
    XSetSelectionOwner(user, clipboard, DefaultRootWindow(user), CurrentTime);
    XCloseDisplay(user);
    run.closeAndExpectStatusZero(top);

    EXPECT_TRUE(readFile(state) == readFile(dir.file("typed.state")))
        << "the pasted name is not the text's first " << kNameBound << " characters\n"
        << run.err();
    EXPECT_EQ(run.err().find("could not be read"), std::string::npos) << run.err();
}

#else

TEST(HostClipboardXvfb, SkippedWithoutX11AndXTest) {
    GTEST_SKIP() << "built without X11 or XTest";
}

#endif

} // namespace

} // namespace hostclipboardxvfbtest
