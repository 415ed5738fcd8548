// Keys injected at the headless display reach the focused view with the Control shortcuts mapped
// to the private codes; the focus moves on "change-key-focus" and goes on "focus-lost" after the
// guard time; a window that goes lets the process-wide keyboard holder go, whatever its kind.
#include "UI/Support/WindowInputSupport.h"
#include "UI/Views/WindowInput.h"

namespace windowkeyinputtest {

namespace {

using namespace inputtest;
using Lines = std::vector<std::string>;
using platform::CKeyInput;

// Roots "a" and "b" side by side without overlap: "a" spans x from 100 to 500 and "b" from 700 to
// 900, so a point belongs to one of them at most. The last argument puts attributes on the root of
// "b", such as the helper window flag.
std::string twoWindows(const std::string& aViews, const std::string& bViews = "",
                       const std::string& bAttrs = "") {
    return rootXml("a", 100, 80, 400, 300, aViews) + rootXml("b", 700, 80, 200, 200, bViews, bAttrs);
}

class WindowKeyInputTest : public InputFixture {
protected:
    // Sends the focus change as an event to the named window, the path and the tab flag going as
    // attributes, and returns the error text. The tests take an empty text as success.
    std::string changeFocus(const std::string& window, const char* path, bool tab = false) {
        CAttrMap p;
        p.findOrInsertCStr("key-focus-view")->value.setTextCStr(path);
        p.findOrInsertCStr("is-tab")->value.setInt(tab ? 1 : 0);
        return kel::test::takeMessage(this->window(window)->runEvent(CString("change-key-focus"), p));
    }
};

TEST_F(WindowKeyInputTest, ControlShortcutsReachTheFocusedViewAsPrivateCodes) {
    // Both windows are opened, since the keys below are injected at the surface of "b" while the
    // focus is in "a".
    open(twoWindows(at("f", 20, 20, 50, 50, "is-focusable=\"true\"")), {"a", "b"});
    ASSERT_EQ(changeFocus("a", "ui.a.f"), "");
    constexpr uint32_t ctrl = platform::kStateControl, shift = platform::kStateShift;
    struct Case {
        CKeyInput key;
        int32_t code; // 0: dropped
    };
    // The state decides as much as the key. Control with z gives 0xE018 and with shift added
    // 0xE019, the code that Control with y gives too; a capital Z without the shift bit still
    // counts as plain z. Up alone arrives as 0xE00D but is dropped with Control, as are q and
    // Return.
    const Case cases[] = {
        {{'z', "z", ctrl | shift}, 0xE019},
        {{'z', "z", ctrl}, 0xE018},
        {{'Z', "Z", ctrl}, 0xE018},
        {{'y', "y", ctrl}, 0xE019},
        {{'a', "a", ctrl}, 0xE014},
        {{'x', "x", ctrl}, 0xE015},
        {{'c', "c", ctrl}, 0xE016},
        {{'v', "v", ctrl}, 0xE017},
        {{platform::kKeysymLeft, "", ctrl}, 0xE00B},
        {{platform::kKeysymRight, "", ctrl}, 0xE00C},
        {{platform::kKeysymBackSpace, "", ctrl}, 0xE004},
        {{platform::kKeysymUp, "", ctrl}, 0},
        {{'q', "q", ctrl}, 0},
        {{platform::kKeysymReturn, "", ctrl}, 0},
        {{'q', "q", 0}, 'q'},
        {{platform::kKeysymUp, "", 0}, 0xE00D},
        {{platform::kKeysymEscape, "", shift}, 0xE001},
    };
    for (const Case& c : cases) {
        // The record grows over the whole test, so each case starts from an empty one; otherwise
        // the second key would find the first one's line still there.
        heard().clear();
        // Typed into the other window's surface: keys go to the window holding the keyboard.
        display->injectKey(surface("b"), c.key);
        SCOPED_TRACE(std::to_string(c.key.keysym) + " state " + std::to_string(c.key.state));
        if (c.code == 0) {
            // A dropped key leaves nothing in the record, so the loop goes on before the first
            // entry is read.
            EXPECT_EQ(heardLines(), Lines{});
            continue;
        }
        ASSERT_EQ(heardLines(), (Lines{"key-press a.f"}));
        EXPECT_EQ(heard()[0].keycode, c.code);
    }
}

TEST(ShortcutMapTest, ShiftAndTheCodesThatNeverReachViews) {
    using kel::windowinput::mapShortcutKey;
    // The flags are control, then shift: 0xE002 becomes 0xE017 with shift, the code Control with v
    // gives, and 0xE016 with control, the code Control with c gives.
    EXPECT_EQ(mapShortcutKey(0xE002, false, true), 0xE017);
    EXPECT_EQ(mapShortcutKey(0xE002, true, false), 0xE016);
    EXPECT_EQ(mapShortcutKey(0xE002, true, true), 0xE016); // copy stays copy
    // A result of 0 means that no view hears the key. A code that is 0 already stays 0, and a
    // plain character passes through unchanged, even with shift.
    EXPECT_EQ(mapShortcutKey(0xE00F, false, false), 0);
    EXPECT_EQ(mapShortcutKey(0xE010, false, true), 0);
    EXPECT_EQ(mapShortcutKey(0, false, false), 0);
    EXPECT_EQ(mapShortcutKey('A', false, true), 'A');
}

TEST_F(WindowKeyInputTest, ShiftWithTheSpareCodeArrivesAsPaste) {
    open(twoWindows(at("f", 20, 20, 50, 50, "is-focusable=\"true\"")), {"a"});
    ASSERT_EQ(changeFocus("a", "ui.a.f"), "");
    heard().clear();
    // The event goes straight to the window, without the display, so the code and the shift flag
    // are given as attributes. It is a release, which shows that the mapping is not limited to
    // presses.
    CAttrMap p;
    p.findOrInsertCStr("keycode")->value.setInt(0xE002);
    p.findOrInsertCStr("is-shift")->value.setInt(1);
    ASSERT_EQ(kel::test::takeMessage(window("a")->runEvent(CString("key-release"), p)), "");
    ASSERT_EQ(heardLines(), (Lines{"key-release a.f"}));
    EXPECT_EQ(heard()[0].keycode, 0xE017);
}

TEST_F(WindowKeyInputTest, KeysReachNoViewWithoutFocusOrBehindAModalWindow) {
    open(twoWindows(at("f", 20, 20, 50, 50, "is-focusable=\"true\"") +
                    at("off", 100, 20, 50, 50, "is-focusable=\"true\"")),
         {"a", "b"});
    // Runs the key event on window "a" itself, so the outcome depends on that window's focus and
    // blocked state and not on where the display would send a key.
    auto typeKey = [&] {
        CAttrMap p;
        p.findOrInsertCStr("keycode")->value.setInt('k');
        return kel::test::takeMessage(window("a")->runEvent(CString("key-press"), p));
    };
    // A key without a focused view is no error: the event succeeds and is simply not heard.
    ASSERT_EQ(typeKey(), "");
    EXPECT_EQ(heardLines(), Lines{});
    ASSERT_EQ(changeFocus("a", "ui.a.f"), "");
    // Moving the focus is recorded as well, as "focus a.f", and has to go before the key is
    // checked.
    heard().clear();
    ASSERT_EQ(typeKey(), "");
    EXPECT_EQ(heardLines(), (Lines{"key-press a.f"}));
    // A focused view that became disabled hears nothing.
    ASSERT_EQ(changeFocus("a", "ui.a.off"), "");
    ASSERT_EQ(editor.set(view("a.off"), "is-disabled", "true"), "");
    heard().clear();
    ASSERT_EQ(typeKey(), "");
    EXPECT_EQ(heardLines(), Lines{});
    // Back to the enabled view, so that the silence below can come only from the modal window.
    ASSERT_EQ(changeFocus("a", "ui.a.f"), "");
    ASSERT_EQ(editor.set(view("b"), "is-modal-window", "true"), "");
    // Run by hand after the attribute is set, so that the blocked state of "a" is up to date
    // before the key is sent.
    ASSERT_EQ(kel::test::takeMessage(shared()->updateBlockedWindows()), "");
    heard().clear();
    ASSERT_EQ(typeKey(), "");
    EXPECT_EQ(heardLines(), Lines{});
}

TEST_F(WindowKeyInputTest, ChangeKeyFocusMovesAlongAndANameOfNothingRemovesIt) {
    open(twoWindows(at("f", 20, 20, 50, 50, "is-focusable=\"true\"") +
                    at("g", 100, 20, 50, 50, "is-focusable=\"true\"")),
         {"a"});
    ASSERT_EQ(changeFocus("a", "ui.a.f"), "");
    ASSERT_EQ(changeFocus("a", "ui.a.g", true), "");
    ASSERT_EQ(changeFocus("a", "ui.a.nothing"), "");
    // Nothing is cleared in between, so the whole order is checked: the old view hears its blur
    // before the new one hears its focus, and a path that names nothing gives a blur alone,
    // without an error.
    EXPECT_EQ(heardLines(), (Lines{"focus a.f", "blur a.f", "focus a.g", "blur a.g"}));
    EXPECT_EQ(focused(), "");
}

TEST_F(WindowKeyInputTest, AClosedFocusWindowGetsNoBlurAndTheNewViewTakesTheKeyboard) {
    open(twoWindows(at("f", 20, 20, 50, 50, "is-focusable=\"true\""),
                    at("h", 10, 10, 50, 50, "is-focusable=\"true\"")),
         {"a", "b"});
    ASSERT_EQ(changeFocus("a", "ui.a.f"), "");
    ASSERT_EQ(kel::test::takeMessage(shared()->unregisterWindow(window("a"))), "");
    heard().clear();
    ASSERT_EQ(changeFocus("b", "ui.b.h"), "");
    // No "blur a.f" comes first, although "f" had the focus when its window was unregistered.
    EXPECT_EQ(heardLines(), (Lines{"focus b.h"}));
    EXPECT_EQ(kel::CKeyFocusLock::holder(), window("b"));
}

TEST_F(WindowKeyInputTest, FocusLostWithinTheGuardIsIgnored) {
    open(twoWindows(at("f", 20, 20, 50, 50, "is-focusable=\"true\"")), {"a"});
    ASSERT_EQ(changeFocus("a", "ui.a.f"), "");
    shared()->setTimeStamp(10.0);
    window("a")->setFocusLostGuard(10.0 + 0.2); // as a text view does when the keyboard opens
    // The clock is set by hand. The guard is a point in time, 10.2, and that moment itself is
    // still protected; 10.25 below is the first time past it.
    for (double t : {10.0, 10.1, 10.2}) {
        shared()->setTimeStamp(t);
        ASSERT_EQ(kel::test::takeMessage(window("a")->runEventNoArgs(CString("focus-lost"))), "");
        EXPECT_EQ(focused(), "a.f") << t;
    }
    shared()->setTimeStamp(10.25);
    heard().clear();
    ASSERT_EQ(kel::test::takeMessage(window("a")->runEventNoArgs(CString("focus-lost"))), "");
    EXPECT_EQ(focused(), "");
    EXPECT_EQ(heardLines(), (Lines{"blur a.f"}));
}

// A helper window takes the keyboard and closes; keys typed afterwards in another editor of the
// process must not reach it (under AddressSanitizer a stale holder is a use after free).
TEST_F(WindowKeyInputTest, AClosedHelperWindowLetsTheKeyboardGo) {
    open(twoWindows(at("f", 20, 20, 50, 50, "is-focusable=\"true\""),
                    at("h", 10, 10, 50, 50, "is-focusable=\"true\""), "is-helper-window=\"true\""),
         {"a", "b"});
    ASSERT_EQ(changeFocus("b", "ui.b.h"), "");
    ASSERT_EQ(kel::CKeyFocusLock::holder(), window("b"));
    // The native side goes first (the platform closed it): the holder goes with it.
    window("b")->destroyNativeWindow(true);
    EXPECT_EQ(kel::CKeyFocusLock::holder(), nullptr);

    // Again with a helper window of another editor destroyed whole, and a third editor typing
    // afterwards.
    viewtest::CEditor other;
    other.buildOk(
        editorXml(rootXml("c", 100, 500, 100, 100, at("g", 10, 10, 50, 50, "is-focusable=\"true\""))));
    auto* otherWindow = other.find<CWindowRenderer>("ui.c.window");
    ASSERT_NE(otherWindow, nullptr);
    ASSERT_EQ(kel::test::takeMessage(
                  otherWindow->createContentSurface(*display, nullptr, platform::CWindowKind::kMain)),
              "");
    viewtest::CEditor helperEditor;
    helperEditor.buildOk(
        editorXml(rootXml("d", 300, 500, 100, 100, at("k", 10, 10, 50, 50, "is-focusable=\"true\""),
                          "is-helper-window=\"true\"")));
    auto* helperWindow = helperEditor.find<CWindowRenderer>("ui.d.window");
    ASSERT_EQ(kel::test::takeMessage(
                  helperWindow->createContentSurface(*display, nullptr, platform::CWindowKind::kFloating)),
              "");
    auto* helperShared = helperEditor.shared();
    // The focus is set through this editor's own shared state, yet the holder checked next is one
    // for the whole process.
    ASSERT_EQ(kel::test::takeMessage(helperShared->setKeyFocus(helperEditor.view("ui.d.k"), false)), "");
    ASSERT_EQ(kel::CKeyFocusLock::holder(), helperWindow);
    helperEditor.root->destroy();
    // Cleared at once, so that nothing later can reach the destroyed tree through this pointer.
    helperEditor.root = nullptr;
    EXPECT_EQ(kel::CKeyFocusLock::holder(), nullptr);
    heard().clear();
    int hostKeys = 0;
    display->setHostKeyHandler([&](const CKeyInput&) { ++hostKeys; });
    display->injectKey(*otherWindow->contentSurface(), CKeyInput{'k', "k", 0});
    EXPECT_EQ(heardLines(), Lines{});
    EXPECT_EQ(hostKeys, 1); // nobody of ours holds the keyboard: the host gets the key
    // The handler refers to the local counter and the display belongs to the fixture, so it is
    // taken off before the counter goes out of scope.
    display->setHostKeyHandler(nullptr);
    other.root->destroy();
    other.root = nullptr;
}

} // namespace

} // namespace windowkeyinputtest
