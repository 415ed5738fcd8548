// The input script: what each line becomes, the lines it refuses (with their numbers), and a run
// against a headless surface on a virtual clock: positions relative to the surface, buttons,
// wheel steps, keys and typed text, waits that pass exactly their time, and a PNG read back (and
// the hook that follows each written PNG).
#include "Platform/CHeadlessDisplay.h"
#include "Platform/CInputScript.h"
#include "Platform/CMainRunLoop.h"
#include "Platform/CRunLoopClock.h"
#include "Platform/PngFile.h"
#include "Platform/RecordingClient.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace inputscripttest {

using namespace kel;
using namespace kel::platform;
using kel::test::CRecordingClient;
using kel::test::doubleParam;
using kel::test::intParam;
using kel::test::typedCodes;

namespace {

TEST(InputScriptTest, RefusedLinesNameTheirNumber) {
    struct Case {
        const char* script;
        const char* error;
    };
    const Case cases[] = {
        {"move 10", "line 1: move needs two numbers X Y"},
        {"# comment\n\nmove 1 nan", "line 3: move needs two numbers X Y"},
        {"press thumb", "line 1: unknown button 'thumb'"},
        {"press 0", "line 1: unknown button '0'"},
        {"wheel 0", "line 1: wheel needs a number of steps other than 0"},
        {"key", "line 1: key needs a name"},
        {"key ab", "line 1: unknown key 'ab'"},
        {"key a hyper", "line 1: unknown modifier 'hyper'"},
        {"press left meta", "line 1: unknown modifier 'meta'"},
        {"move 1 2 3", "line 1: unknown modifier '3'"},
        {"wait -1", "line 1: wait needs seconds from 0 to 3600"},
        {"wait 1e9", "line 1: wait needs seconds from 0 to 3600"},
        {"text", "line 1: text needs a string"},
        {"commit", "line 1: commit needs a string"},
        {"commit ", "line 1: commit needs a string"},
        {"png", "line 1: png needs one file name"},
        {"answer", "line 1: answer needs at least one path"},
        {"cancel a.cpf", "line 1: cancel takes nothing after it"},
        {"window", "line 1: window needs a window number from 0"},
        {"window -1", "line 1: window needs a window number from 0"},
        {"window 1.5", "line 1: window needs a window number from 0"},
        {"mark", "line 1: mark needs one name"},
        {"mark a b", "line 1: mark needs one name"},
        {"open", "line 1: open needs one window id"},
        {"move-by 3", "line 1: move-by needs two numbers DX DY"},
        {"move-to ui.a 0.5", "line 1: move-to needs a view and two fractions FX FY"},
        {"move-to ui.a 0.5 x", "line 1: move-to needs a view and two fractions FX FY"},
        {"move-to ui.a 0.5 11", "line 1: move-to needs a view and two fractions FX FY"},
        {"move-to ui.a 0 1 meta", "line 1: unknown modifier 'meta'"},
        {"dump 1", "line 1: dump takes nothing after it"},
        {"click 1 2", "line 1: unknown command 'click'"},
        {"window", "line 1: window needs a window number from 0"},
        {"window 1.5", "line 1: window needs a window number from 0"},
        {"window -1", "line 1: window needs a window number from 0"},
        {"key \xC3", "line 1: not UTF-8 text"},
    };
    for (const Case& c : cases) {
        CInputScript script;
        std::string error;
        ASSERT_TRUE(script.parse("wait 0", &error));
        EXPECT_FALSE(script.parse(c.script, &error)) << c.script;
        EXPECT_EQ(error, c.error) << c.script;
        EXPECT_TRUE(script.steps().empty()) << c.script; // nothing kept of a refused script
    }
}

TEST(InputScriptTest, KeysAndModifiers) {
    CInputScript script;
    ASSERT_TRUE(
        script.parse("key z ctrl shift\r\nkey Left alt\nkey space\nkey \xC3\xA9\ntext  a b", nullptr));
    const auto& s = script.steps();
    ASSERT_EQ(s.size(), 5u);
    EXPECT_EQ(s[0].key.keysym, uint32_t('z'));
    EXPECT_EQ(s[0].key.state, kStateControl | kStateShift);
    EXPECT_EQ(s[1].key.keysym, kKeysymLeft);
    EXPECT_EQ(s[1].key.state, kStateAlt);
    EXPECT_EQ(s[2].key.text, " ");
    EXPECT_EQ(s[3].key.keysym, 0xE9u); // Latin-1: the code point is the keysym
    EXPECT_EQ(s[4].text, " a b");      // everything after one blank
}

class InputScriptRun : public ::testing::Test {
protected:
    void SetUp() override {
        loop.bindToCurrentThread();
        loop.setClock(&clock);
        CSurfaceDesc desc;
        desc.client = &client;
        desc.frame = {40, 30, 64, 48};
        surface = display.createSurface(desc, nullptr);
        ASSERT_TRUE(surface);
    }
    void TearDown() override {
        surface.reset();
        loop.clear();
        loop.setClock(nullptr);
    }
    CVirtualClock clock{5.0};
    CMainRunLoop loop;
    CHeadlessDisplay display;
    CRecordingClient client;
    std::unique_ptr<CSurface> surface;
};

TEST_F(InputScriptRun, EventsArriveAtTheSurfaceInScriptOrder) {
    CInputScript script;
    std::string error;
    ASSERT_TRUE(script.parse("move 10 12\npress left\nrelease left\nwheel -2\nmove 11 12\n"
                             "press right\nrelease 3\nkey Return\ntext h\xC3\xA9\n",
                             &error))
        << error;
    ASSERT_TRUE(script.run(display, *surface, loop, "", &error)) << error;
    ASSERT_EQ(client.names(),
              (std::vector<std::string>{"mouse-move", "mouse-button", "mouse-button", "mouse-wheel",
                                        "mouse-wheel", "mouse-move", "mouse-button", "mouse-button",
                                        "key-press", "key-press", "key-press"}));
    // Points from the surface's corner become global points: (40 + 10, 30 + 12).
    EXPECT_DOUBLE_EQ(doubleParam(client.events[0].params, "x"), 50.0);
    EXPECT_DOUBLE_EQ(doubleParam(client.events[0].params, "y"), 42.0);
    EXPECT_EQ(intParam(client.events[1].params, "button"), 76);
    EXPECT_EQ(intParam(client.events[1].params, "is-button-down"), 1);
    EXPECT_EQ(intParam(client.events[2].params, "is-button-down"), 0);
    EXPECT_EQ(intParam(client.events[3].params, "delta"), -1);
    EXPECT_EQ(intParam(client.events[6].params, "button"), 82);
    EXPECT_EQ(intParam(client.events[8].params, "keycode"), 0xE006);
    EXPECT_EQ(intParam(client.events[9].params, "keycode"), 'h');
    EXPECT_EQ(intParam(client.events[10].params, "keycode"), 0xE9);
}

// "commit" hands the rest of the line to the surface as the text of one key event, no key under
// it, as an input method commits a word; "text" types the same characters one key at a time.
// Either way each character, one beyond U+FFFF included, arrives whole and in order.
TEST_F(InputScriptRun, ACommitIsOneKeyEventWhoseCharactersAllArrive) {
    const std::string word = "\xe6\x97\xa5 x\xf0\x9f\x98\x80";
    const std::vector<int32_t> expected = {0x65E5, ' ', 'x', 0x1F600};
    for (const char* command : {"commit ", "text "}) {
        SCOPED_TRACE(command);
        CInputScript script;
        std::string error;
        ASSERT_TRUE(script.parse(command + word, &error)) << error;
        ASSERT_EQ(script.steps().size(), 1u);
        EXPECT_EQ(script.steps()[0].text, word);
        client.events.clear();
        ASSERT_TRUE(script.run(display, *surface, loop, "", &error)) << error;
        EXPECT_EQ(typedCodes(client.events), expected);
        // A commit is one event however many characters it has; typed text one per key.
        EXPECT_EQ(client.events.size(), std::string(command) == "commit " ? 1u : expected.size());
    }
}

// A move-by line moves the pointer from where the lines before left it, in points.
TEST_F(InputScriptRun, MoveByMovesFromWherePointerIs) {
    CInputScript script;
    std::string error;
    ASSERT_TRUE(script.parse("move 10 12\nmove-by 5 -2\nmove-by -1.5 4 shift\n", &error)) << error;
    ASSERT_TRUE(script.run(display, *surface, loop, "", &error)) << error;
    ASSERT_EQ(client.names(), (std::vector<std::string>{"mouse-move", "mouse-move", "mouse-move"}));
    // The surface stands at (40, 30): (50, 42), then (55, 40), then (53.5, 44).
    EXPECT_DOUBLE_EQ(doubleParam(client.events[1].params, "x"), 55.0);
    EXPECT_DOUBLE_EQ(doubleParam(client.events[1].params, "y"), 40.0);
    EXPECT_DOUBLE_EQ(doubleParam(client.events[2].params, "x"), 53.5);
    EXPECT_DOUBLE_EQ(doubleParam(client.events[2].params, "y"), 44.0);
    EXPECT_EQ(intParam(client.events[2].params, "is-shift"), 1);
}

// Modifiers named on a pointer line are held during that event only.
TEST_F(InputScriptRun, PointerLinesCarryTheirModifiers) {
    CInputScript script;
    std::string error;
    ASSERT_TRUE(script.parse("move 10 12 alt\npress left alt shift\nmove 20 12\nrelease left ctrl\n", &error))
        << error;
    ASSERT_TRUE(script.run(display, *surface, loop, "", &error)) << error;
    ASSERT_EQ(client.events.size(), 4u);
    const int expected[4][3] = {{1, 0, 0}, {1, 0, 1}, {0, 0, 0}, {0, 1, 0}}; // alt, ctrl, shift
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(intParam(client.events[i].params, "is-alt"), expected[i][0]);
        EXPECT_EQ(intParam(client.events[i].params, "is-ctrl"), expected[i][1]);
        EXPECT_EQ(intParam(client.events[i].params, "is-shift"), expected[i][2]);
    }
}

TEST_F(InputScriptRun, WaitsPassOnTheLoopsClock) {
    int fired = 0;
    loop.addTimer(0.25, 0.25, [&] { ++fired; });
    CInputScript script;
    ASSERT_TRUE(script.parse("wait 1.0\nwait 0.5", nullptr));
    ASSERT_TRUE(script.run(display, *surface, loop, "", nullptr));
    EXPECT_DOUBLE_EQ(clock.now(), 6.5);
    EXPECT_EQ(fired, 6);
    // Two presses within the double-click time on the loop's clock: the second is a double click.
    client.events.clear();
    ASSERT_TRUE(script.parse("move 5 5\npress left\nrelease left\nwait 0.2\npress left", nullptr));
    ASSERT_TRUE(script.run(display, *surface, loop, "", nullptr));
    ASSERT_EQ(client.events.size(), 4u);
    EXPECT_EQ(intParam(client.events[3].params, "is-double-click"), 1);
}

TEST_F(InputScriptRun, PngWritesTheSurfacePixels) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("input-script-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    CInputScript script;
    ASSERT_TRUE(script.parse("png shot.png\npng missing-folder/x.png", nullptr));
    const uint8_t red[4] = {255, 0, 0, 0};
    std::vector<uint8_t> bitmap(64 * 48 * 4);
    for (size_t i = 0; i < bitmap.size(); i += 4) std::copy(red, red + 4, bitmap.begin() + long(i));
    ASSERT_TRUE(surface->blit(bitmap.data(), 64 * 4, 64, 48, CPixelRect{0, 0, 64, 48}, 0, 0));
    std::string error;
    EXPECT_FALSE(script.run(display, *surface, loop, dir.string(), &error));
    EXPECT_EQ(error.rfind("line 2: ", 0), 0u) << error;
    std::vector<uint8_t> pixels;
    int32_t width = 0, height = 0;
    ASSERT_TRUE(readPngFile((dir / "shot.png").string(), pixels, width, height, &error)) << error;
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
    EXPECT_EQ((std::vector<uint8_t>(pixels.begin(), pixels.begin() + 4)),
              (std::vector<uint8_t>{255, 0, 0, 255}));
    std::filesystem::remove_all(dir);
}

// The PNG hook runs after each written PNG with its full path, and not for one that was not
// written; a hook that fails stops the run at its line with the hook's message.
TEST_F(InputScriptRun, PngHookFollowsEachWrittenPng) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("input-script-hook-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::vector<std::string> seen;
    bool refuse = false;
    const CInputScript::CPngHook hook = [&](const std::string& path, std::string* message) {
        seen.push_back(path);
        // The surface's own PNG is already there when the hook runs.
        EXPECT_TRUE(std::filesystem::exists(path)) << path;
        if (refuse) *message = "refused";
        return !refuse;
    };
    CInputScript script;
    ASSERT_TRUE(script.parse("png a.png\nwait 0.1\npng " + (dir / "b.png").string() + "\npng no-folder/c.png",
                             nullptr));
    std::string error;
    EXPECT_FALSE(script.run(display, *surface, loop, dir.string(), &error, hook));
    EXPECT_EQ(error.rfind("line 4: ", 0), 0u) << error;
    EXPECT_EQ(seen, (std::vector<std::string>{dir.string() + "/a.png", (dir / "b.png").string()}));

    seen.clear();
    refuse = true;
    ASSERT_TRUE(script.parse("wait 0.1\npng a.png\npng b.png", nullptr));
    EXPECT_FALSE(script.run(display, *surface, loop, dir.string(), &error, hook));
    EXPECT_EQ(error, "line 2: refused");
    EXPECT_EQ(seen.size(), 1u);
    std::filesystem::remove_all(dir);
}

// Dialog answers reach the dialog hook in script order, between the steps around them, with
// relative paths in the base folder; without a hook such a line stops the run at its line.
TEST_F(InputScriptRun, DialogLinesQueueAnswersInOrder) {
    std::vector<std::string> seen;
    const CInputScript::CDialogHook hook = [&](bool confirm, const std::vector<std::string>& paths) {
        std::string entry = confirm ? "answer" : "cancel";
        for (const std::string& p : paths) entry += " " + p;
        seen.push_back(entry);
    };
    CInputScript script;
    ASSERT_TRUE(script.parse("answer a.cbf /abs/b.cbf\nwait 0.5\ncancel\nanswer c.cpf", nullptr));
    std::string error;
    const double start = loop.now();
    EXPECT_TRUE(script.run(display, *surface, loop, "/base", &error, {}, hook)) << error;
    EXPECT_DOUBLE_EQ(loop.now() - start, 0.5);
    EXPECT_EQ(seen,
              (std::vector<std::string>{"answer /base/a.cbf /abs/b.cbf", "cancel", "answer /base/c.cpf"}));

    ASSERT_TRUE(script.parse("wait 0\ncancel", nullptr));
    EXPECT_FALSE(script.run(display, *surface, loop, "/base", &error));
    EXPECT_EQ(error, "line 2: no file dialogs to answer here");
}

// "window N" sends the input that follows to the caller's window N, positions from its corner; a
// popup that closes under a click may be gone while the script waits, and only input to it fails;
// a window the caller does not have stops the run at its line.
// Destroys its surface when a button is released on it, as a popup list closes on a click.
class CClosingClient final : public CSurfaceClient {
public:
    void surfaceEvent(const char* name, const CEventParams& params) override {
        if (std::string(name) == "mouse-button" && intParam(params, "is-button-down") == 0)
            display->injectDestroyed(*surface);
    }
    CHeadlessDisplay* display = nullptr;
    CSurface* surface = nullptr;
};

TEST_F(InputScriptRun, WindowLinesSendTheInputThatFollowsToThatWindow) {
    CClosingClient closeOnRelease;
    CRecordingClient popupClient;
    CSurfaceDesc desc;
    desc.client = &popupClient;
    desc.frame = {300, 200, 100, 80};
    std::unique_ptr<CSurface> popup = display.createSurface(desc, nullptr);
    ASSERT_TRUE(popup);
    CInputScript::CHooks windows;
    windows.selectWindow = [&](int32_t index, std::string* message) -> CSurface* {
        if (index == 1) return popup.get();
        if (message) *message = "no window " + std::to_string(index) + " is open";
        return nullptr;
    };
    CInputScript script;
    std::string error;
    ASSERT_TRUE(script.parse("move 1 1\nwindow 1\nmove 10 20\npress left\nrelease left\nkey a\n"
                             "window 0\nmove 2 3\nwait 0.1\n",
                             &error))
        << error;
    ASSERT_TRUE(script.run(display, *surface, loop, "", &error, windows)) << error;
    EXPECT_EQ(client.names(), (std::vector<std::string>{"mouse-move", "mouse-move"}));
    ASSERT_EQ(popupClient.names(),
              (std::vector<std::string>{"mouse-move", "mouse-button", "mouse-button", "key-press"}));
    // The popup's own corner: (300 + 10, 200 + 20) on the screen.
    EXPECT_DOUBLE_EQ(doubleParam(popupClient.events[0].params, "x"), 310.0);
    EXPECT_DOUBLE_EQ(doubleParam(popupClient.events[0].params, "y"), 220.0);
    EXPECT_DOUBLE_EQ(doubleParam(client.events[1].params, "x"), 42.0);

    // A popup that closes on the release: waiting is fine afterwards, input to it is not.
    closeOnRelease.display = &display;
    desc.client = &closeOnRelease;
    std::unique_ptr<CSurface> closing = display.createSurface(desc, nullptr);
    ASSERT_TRUE(closing);
    closeOnRelease.surface = closing.get();
    CInputScript::CHooks closingWindows;
    closingWindows.selectWindow = [&](int32_t index, std::string* message) -> CSurface* {
        if (index == 1) return closing.get();
        if (message) *message = "no window " + std::to_string(index) + " is open";
        return nullptr;
    };
    ASSERT_TRUE(script.parse("window 1\nmove 5 5\npress left\nrelease left\nwait 0.1\nwindow 0\nmove 1 1\n"
                             "window 1\n",
                             nullptr));
    EXPECT_FALSE(script.run(display, *surface, loop, "", &error, closingWindows));
    EXPECT_EQ(error, "line 8: the window is gone");
    ASSERT_TRUE(script.parse("window 1\nmove 5 5\npress left\nrelease left\nmove 6 6", nullptr));
    closing = display.createSurface(desc, nullptr);
    closeOnRelease.surface = closing.get();
    EXPECT_FALSE(script.run(display, *surface, loop, "", &error, closingWindows));
    EXPECT_EQ(error, "line 5: the window is gone");
    // A window the caller does not have, or no caller's windows at all.
    ASSERT_TRUE(script.parse("window 2", nullptr));
    EXPECT_FALSE(script.run(display, *surface, loop, "", &error, windows));
    EXPECT_EQ(error, "line 1: no window 2 is open");
    EXPECT_FALSE(script.run(display, *surface, loop, "", &error));
    EXPECT_EQ(error, "line 1: no other windows to address here");
}

// "window N" sends the following lines to the window the hook names, with positions from that
// window's corner, and "window 0" back to the run's own; "open" and "mark" reach their hooks in
// script order after the steps before them; without a hook, or with a window the hook does not
// have, the run stops at that line.
TEST_F(InputScriptRun, WindowOpenAndMarkLinesGoThroughTheirHooks) {
    CRecordingClient otherClient;
    CSurfaceDesc desc;
    desc.client = &otherClient;
    desc.frame = {300, 200, 50, 40};
    std::unique_ptr<CSurface> other = display.createSurface(desc, nullptr);
    ASSERT_TRUE(other);
    std::vector<std::string> seen;
    CInputScript::CHooks hooks;
    hooks.selectWindow = [&](int32_t number, std::string* message) -> CSurface* {
        if (number == 1) return other.get();
        if (message) *message = "no window " + std::to_string(number);
        return nullptr;
    };
    hooks.onMark = [&](const std::string& name, std::string*) {
        seen.push_back("mark " + name + " after " + std::to_string(client.events.size()) + "+" +
                       std::to_string(otherClient.events.size()));
        return true;
    };
    hooks.openTool = [&](const std::string& id, std::string*) {
        seen.push_back("open " + id);
        return true;
    };
    CInputScript script;
    std::string error;
    ASSERT_TRUE(script.parse(
        "move 1 2\nwindow 1\nmove 5 6\nopen settings\nmark one\nwindow 0\nmove 3 4\nmark two", &error))
        << error;
    ASSERT_TRUE(script.run(display, *surface, loop, "", &error, hooks)) << error;
    EXPECT_EQ(seen, (std::vector<std::string>{"open settings", "mark one after 1+1", "mark two after 2+1"}));
    ASSERT_EQ(otherClient.events.size(), 1u);
    EXPECT_DOUBLE_EQ(doubleParam(otherClient.events[0].params, "x"), 305.0);
    EXPECT_DOUBLE_EQ(doubleParam(otherClient.events[0].params, "y"), 206.0);
    ASSERT_EQ(client.events.size(), 2u);
    EXPECT_DOUBLE_EQ(doubleParam(client.events[1].params, "x"), 43.0);

    // The addressed window closes under the script: a wait still runs, a move stops there.
    hooks.onMark = [&](const std::string&, std::string*) {
        other.reset();
        return true;
    };
    ASSERT_TRUE(script.parse("window 1\nmark close\nwait 0.1\nmove 1 1", nullptr));
    EXPECT_FALSE(script.run(display, *surface, loop, "", &error, hooks));
    EXPECT_EQ(error, "line 4: the window is gone");

    ASSERT_TRUE(script.parse("wait 0\nwindow 2", nullptr));
    EXPECT_FALSE(script.run(display, *surface, loop, "", &error, hooks));
    EXPECT_EQ(error, "line 2: no window 2");
    for (const char* line : {"mark x", "open y", "window 1"}) {
        ASSERT_TRUE(script.parse(line, nullptr));
        EXPECT_FALSE(script.run(display, *surface, loop, "", &error)) << line;
        EXPECT_EQ(error.rfind("line 1: ", 0), 0u) << error;
    }
}

// A move-to line asks the view hook where the view is in the addressed window and moves there
// with its modifiers; a dump line hands that window to the dump hook. A view the hook does not
// find, or a run without the hooks, stops at that line.
TEST_F(InputScriptRun, MoveToAndDumpLinesAskTheirHooksAboutTheAddressedWindow) {
    std::vector<std::string> seen;
    CInputScript::CHooks hooks;
    hooks.locateView = [&](const std::string& view, CSurface& on, double fx, double fy, double& x, double& y,
                           std::string* message) {
        if (view != "ui.knob") {
            if (message) *message = "no view " + view;
            return false;
        }
        EXPECT_EQ(&on, surface.get());
        // A view at (8, 4) of 20 x 10 points.
        x = 8 + fx * 20;
        y = 4 + fy * 10;
        return true;
    };
    hooks.dumpWindow = [&](CSurface& on, std::string*) {
        seen.push_back(&on == surface.get() ? "dump 0" : "dump ?");
        return true;
    };
    CInputScript script;
    std::string error;
    ASSERT_TRUE(script.parse("move-to ui.knob 0.5 0.5\nmove-to ui.knob 0 1 alt\ndump", &error)) << error;
    ASSERT_TRUE(script.run(display, *surface, loop, "", &error, hooks)) << error;
    EXPECT_EQ(seen, std::vector<std::string>{"dump 0"});
    ASSERT_EQ(client.names(), (std::vector<std::string>{"mouse-move", "mouse-move"}));
    // The surface stands at (40, 30): the view's centre (18, 9), its bottom-left corner (8, 14).
    EXPECT_DOUBLE_EQ(doubleParam(client.events[0].params, "x"), 58.0);
    EXPECT_DOUBLE_EQ(doubleParam(client.events[0].params, "y"), 39.0);
    EXPECT_EQ(intParam(client.events[0].params, "is-alt"), 0);
    EXPECT_DOUBLE_EQ(doubleParam(client.events[1].params, "x"), 48.0);
    EXPECT_DOUBLE_EQ(doubleParam(client.events[1].params, "y"), 44.0);
    EXPECT_EQ(intParam(client.events[1].params, "is-alt"), 1);

    ASSERT_TRUE(script.parse("wait 0\nmove-to ui.gone 0.5 0.5\nmove 1 1", nullptr));
    EXPECT_FALSE(script.run(display, *surface, loop, "", &error, hooks));
    EXPECT_EQ(error, "line 2: no view ui.gone");
    EXPECT_EQ(client.events.size(), 2u) << "nothing moved after the refused line";
    for (const char* line : {"move-to ui.knob 0 0", "dump"}) {
        ASSERT_TRUE(script.parse(line, nullptr));
        EXPECT_FALSE(script.run(display, *surface, loop, "", &error)) << line;
        EXPECT_EQ(error.rfind("line 1: ", 0), 0u) << error;
    }
}

} // namespace

} // namespace inputscripttest
