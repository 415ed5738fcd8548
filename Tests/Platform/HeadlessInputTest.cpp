// Injected input on a headless surface and the parameter sets it produces, in order.
#include "Platform/CHeadlessDisplay.h"
#include "Platform/PlatformSurface.h"
#include "Platform/RecordingClient.h"

#include <gtest/gtest.h>

namespace headlessinputtest {

using namespace kel;
using namespace kel::platform;
using kel::test::CRecordingClient;

namespace {

using P = CPointerInput;

struct CDisplayFixture : ::testing::Test {
    CHeadlessDisplay display;
    CRecordingClient client;
    std::unique_ptr<CSurface> surface;

    void SetUp() override {
        CSurfaceDesc desc;
        desc.client = &client;
        desc.frame = {10, 20, 300, 200};
        desc.acceptsDrops = true;
        surface = display.createSurface(desc, nullptr);
        ASSERT_TRUE(surface);
    }
    void press(int button, double x, double y, double t, uint32_t state = 0) {
        display.injectPointer(*surface, P{P::kPress, button, x, y, state, t, 0, 0});
    }
    void release(int button, double x, double y, double t, uint32_t state = 0) {
        display.injectPointer(*surface, P{P::kRelease, button, x, y, state, t, 0, 0});
    }
};

// The whole set of a left press, values and order, worked out from the event: pointer at
// (100, 50), left button now down, no modifier.
TEST_F(CDisplayFixture, LeftPressGivesTheFullSetInOrder) {
    press(1, 100, 50, 1000);
    ASSERT_EQ(client.events.size(), 1u);
    const CEventParams& p = client.events[0].params;
    EXPECT_EQ(client.events[0].name, "mouse-button");
    std::vector<std::string> order = {
        "button", "is-button-down", "is-double-click", "is-button-l", "is-button-r",
        "is-alt", "is-ctrl",        "is-shift",        "x",           "y"};
    EXPECT_EQ(test::paramNames(p), order);
    EXPECT_EQ(test::intParam(p, "button"), 76);
    EXPECT_EQ(test::intParam(p, "is-button-down"), 1);
    EXPECT_EQ(test::intParam(p, "is-double-click"), 0);
    EXPECT_EQ(test::intParam(p, "is-button-l"), 1);
    EXPECT_EQ(test::intParam(p, "is-button-r"), 0);
    EXPECT_EQ(test::doubleParam(p, "x"), 100.0);
    EXPECT_EQ(test::doubleParam(p, "y"), 50.0);
}

struct CButtonCase {
    int xButton;
    const char* event; // null: nothing
    int32_t button;
    int32_t xbutton; // 0: no "xbutton"
};

TEST_F(CDisplayFixture, ButtonMapping) {
    const CButtonCase cases[] = {
        {1, "mouse-button", 76, 0}, {3, "mouse-button", 82, 0}, {2, "mouse-button", 2, 0},
        {8, "mouse-xbutton", 3, 2}, {9, "mouse-xbutton", 4, 1}, {6, nullptr, 0, 0},
        {7, nullptr, 0, 0},
    };
    double t = 0;
    for (const CButtonCase& c : cases) {
        SCOPED_TRACE(c.xButton);
        client.events.clear();
        t += 1000; // no click series between cases
        press(c.xButton, 5, 5, t);
        release(c.xButton, 5, 5, t + 1);
        if (!c.event) {
            EXPECT_TRUE(client.events.empty());
            continue;
        }
        ASSERT_EQ(client.events.size(), 2u);
        for (int i = 0; i < 2; ++i) {
            const CEventParams& p = client.events[i].params;
            EXPECT_EQ(client.events[i].name, c.event);
            EXPECT_EQ(test::intParam(p, "button"), c.button);
            EXPECT_EQ(test::intParam(p, "is-button-down"), i == 0 ? 1 : 0);
            if (c.xbutton) {
                EXPECT_EQ(test::paramNames(p).back(), "xbutton");
                EXPECT_EQ(test::intParam(p, "xbutton"), c.xbutton);
            } else {
                EXPECT_EQ(p.find("xbutton"), nullptr);
            }
        }
    }
}

TEST_F(CDisplayFixture, WheelButtonsAndFractionalScroll) {
    struct {
        double dy, dx;
        int32_t delta; // 0: nothing
    } cases[] = {{0.005, 0, 0}, {0.01, 0, 1}, {-0.01, 0, -1}, {-0.005, 0, 0}, {0, 3.0, 0}, {2.5, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dy);
        client.events.clear();
        display.injectPointer(*surface, P{P::kScroll, 0, 7, 8, 0, 0, c.dx, c.dy});
        if (c.delta == 0) {
            EXPECT_TRUE(client.events.empty());
            continue;
        }
        ASSERT_EQ(client.events.size(), 1u);
        EXPECT_EQ(client.events[0].name, "mouse-wheel");
        EXPECT_EQ(test::paramNames(client.events[0].params).front(), "delta");
        EXPECT_EQ(test::intParam(client.events[0].params, "delta"), c.delta);
        EXPECT_EQ(client.events[0].params.find("button"), nullptr);
    }
    // X's wheel buttons: 4 up, 5 down, on the press only.
    client.events.clear();
    press(4, 1, 1, 10);
    release(4, 1, 1, 11);
    press(5, 1, 1, 12);
    release(5, 1, 1, 13);
    ASSERT_EQ(client.events.size(), 2u);
    EXPECT_EQ(test::intParam(client.events[0].params, "delta"), 1);
    EXPECT_EQ(test::intParam(client.events[1].params, "delta"), -1);
}

TEST_F(CDisplayFixture, ClickCountingBySeries) {
    // Three clicks within 400 ms and 4 pixels: the second press and release are a double click,
    // the third is not (odd count).
    press(1, 50, 50, 1000);
    release(1, 50, 50, 1050);
    press(1, 53, 46, 1300);
    release(1, 53, 46, 1350);
    press(1, 50, 50, 1600);
    release(1, 50, 50, 1650);
    std::vector<int32_t> want = {0, 0, 1, 1, 0, 0};
    ASSERT_EQ(client.events.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(test::intParam(client.events[i].params, "is-double-click"), want[i]) << i;

    // A first press that dragged (held, the pointer 10 pixels away and back, or released away
    // from the press and put back) starts no series either.
    struct {
        const char* what;
        int button2;
        double x2, t2;
        double heldAt = 0;
        double releasedAt = 50;
    } breakers[] = {{"too late", 1, 50, 401},
                    {"too far", 1, 55, 100},
                    {"other button", 3, 50, 100},
                    {"dragged and back", 1, 50, 100, 60},
                    {"released away", 1, 50, 100, 0, 40}};
    double base = 10000;
    for (const auto& b : breakers) {
        SCOPED_TRACE(b.what);
        client.events.clear();
        press(1, 50, 50, base);
        if (b.heldAt > 0) {
            display.injectPointer(*surface, P{P::kMotion, 0, b.heldAt, 50, 0, base + 2, 0, 0});
            display.injectPointer(*surface, P{P::kMotion, 0, 50, 50, 0, base + 4, 0, 0});
        }
        release(1, b.releasedAt, 50, base + 10);
        client.events.clear();
        press(b.button2, b.x2, 50, base + b.t2);
        ASSERT_EQ(client.events.size(), 1u);
        EXPECT_EQ(test::intParam(client.events[0].params, "is-double-click"), 0);
        release(b.button2, b.x2, 50, base + b.t2 + 1);
        base += 10000;
    }
}

TEST_F(CDisplayFixture, ControlLeftPressStaysLeftWithIsCtrl) {
    press(1, 5, 5, 0, kStateControl);
    ASSERT_EQ(client.events.size(), 1u);
    const CEventParams& p = client.events[0].params;
    EXPECT_EQ(test::intParam(p, "button"), 76);
    EXPECT_EQ(test::intParam(p, "is-ctrl"), 1);
    EXPECT_EQ(p.find("is-right-click-simulated"), nullptr);
}

TEST_F(CDisplayFixture, ModifiersAndMoveCarryTheCommonSetOnly) {
    display.injectPointer(*surface, P{P::kMotion, 0, 30, 40, kStateShift | kStateAlt, 0, 0, 0});
    ASSERT_EQ(client.events.size(), 1u);
    EXPECT_EQ(client.events[0].name, "mouse-move");
    std::vector<std::string> order = {"is-button-l", "is-button-r", "is-alt", "is-ctrl",
                                      "is-shift",    "x",           "y"};
    EXPECT_EQ(test::paramNames(client.events[0].params), order);
    EXPECT_EQ(test::intParam(client.events[0].params, "is-alt"), 1);
    EXPECT_EQ(test::intParam(client.events[0].params, "is-shift"), 1);
    EXPECT_EQ(test::intParam(client.events[0].params, "is-ctrl"), 0);
}

TEST_F(CDisplayFixture, PositionsArePointsAtBackingScaleTwo) {
    display.setBackingScale(2.0);
    ASSERT_EQ(client.names(), std::vector<std::string>{"update-pixel-size"});
    display.setBackingScale(2.0); // unchanged: nothing
    EXPECT_EQ(client.events.size(), 1u);
    display.injectPointer(*surface, P{P::kMotion, 0, 301, 99, 0, 0, 0, 0});
    EXPECT_EQ(test::doubleParam(client.events[1].params, "x"), 150.5);
    EXPECT_EQ(test::doubleParam(client.events[1].params, "y"), 49.5);
    EXPECT_EQ(surface->pixelWidth(), 600);
    EXPECT_EQ(display.framebuffer(*surface).size(), size_t(600 * 400 * 4));
}

struct CKeyCase {
    uint32_t keysym;
    const char* text;
    uint32_t state;
    int32_t keycode; // -1: nothing
};

TEST_F(CDisplayFixture, KeyTable) {
    const CKeyCase cases[] = {
        {kKeysymEscape, "\x1b", 0, 0xE001},
        {'a', "a", 0, 97},
        {kKeysymBackSpace, "\b", 0, 0xE004},
        {kKeysymTab, "\t", 0, 0xE005},
        {kKeysymISOLeftTab, "", kStateShift, 0xE005}, // Shift+Tab
        {kKeysymReturn, "\r", 0, 0xE006},
        {kKeysymKPEnter, "\r", 0, 0xE006},
        {kKeysymDelete, "\x7f", 0, 0xE003},
        // X gives these no text; the table still does.
        {kKeysymHome, "", 0, 0xE007},
        {kKeysymEnd, "", 0, 0xE008},
        {kKeysymPrior, "", 0, 0xE009},
        {kKeysymNext, "", 0, 0xE00A},
        {kKeysymLeft, "", 0, 0xE00B},
        {kKeysymRight, "", 0, 0xE00C},
        {kKeysymUp, "", 0, 0xE00D},
        {kKeysymDown, "", 0, 0xE00E},
        // The text comes with Control cleared, so Control+Z still reads the letter.
        {'z', "z", kStateControl, 122},
        {'Z', "Z", kStateControl | kStateShift, 90},
        {0x20ac, "\xe2\x82\xac", 0, 0x20AC},       // euro sign, three UTF-8 bytes
        {0x1f600, "\xf0\x9f\x98\x80", 0, 0x1F600}, // beyond U+FFFF: the code point, one character
        {0xFE51, "", 0, -1},                       // a dead key: no entry, no text
        {'q', "\xff", 0, -1},                      // text that is not UTF-8
    };
    for (const CKeyCase& c : cases) {
        SCOPED_TRACE(c.keysym);
        client.events.clear();
        display.injectKey(*surface, CKeyInput{c.keysym, c.text, c.state});
        if (c.keycode < 0) {
            EXPECT_TRUE(client.events.empty());
            continue;
        }
        ASSERT_EQ(client.events.size(), 1u);
        EXPECT_EQ(client.events[0].name, "key-press");
        const CEventParams& p = client.events[0].params;
        EXPECT_EQ(test::paramNames(p),
                  (std::vector<std::string>{"is-alt", "is-ctrl", "is-shift", "keycode"}));
        EXPECT_EQ(test::intParam(p, "keycode"), c.keycode);
        EXPECT_EQ(test::intParam(p, "is-ctrl"), (c.state & kStateControl) ? 1 : 0);
        EXPECT_EQ(test::intParam(p, "is-shift"), (c.state & kStateShift) ? 1 : 0);
    }
}

// A key event's text reaches the window whole: one "key-press" per character, in order, as an
// input method commits a word in one event. A character beyond U+FFFF is one code; what is no
// character to type (a character of the private key codes' block, NUL) is dropped, and a key of
// the table is that key whatever text it carries.
TEST_F(CDisplayFixture, EveryCharacterOfAKeysTextIsTypedInOrder) {
    struct CCase {
        const char* what;
        CKeyInput key;
        std::vector<int32_t> codes;
    };
    const CCase cases[] = {
        {"a word of an input method",
         {0, "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", 0},
         {0x65E5, 0x672C, 0x8A9E}},
        {"beyond U+FFFF among others", {0, "x\xf0\x9f\x98\x80y", 0}, {'x', 0x1F600, 'y'}},
        {"fullwidth forms", {0, "\xef\xbc\x81\xef\xbd\x9e", 0}, {0xFF01, 0xFF5E}},
        {"the private codes' block is no text",
         {0,
          "a\xee\x80\x84\xee\x80\x80\xee\x80\x99"
          "b",
          0},
         {'a', 'b'}},
        {"just past that block", {0, "\xee\x80\x9a", 0}, {0xE01A}},
        {"NUL is no character", {0, std::string("a\0b", 3), 0}, {'a', 'b'}},
        // A byte that begins no well-formed sequence is dropped alone, as a paste drops it.
        {"a bad byte inside",
         {0,
          "ab\xff"
          "cd",
          0},
         {'a', 'b', 'c', 'd'}},
        {"a bad byte first",
         {0,
          "\xff"
          "abc",
          0},
         {'a', 'b', 'c'}},
        {"bad bytes and a cut sequence",
         {0,
          "a\xff\xfe"
          "b\xc3(c",
          0},
         {'a', 'b', '(', 'c'}},
        {"a lone continuation byte and a surrogate's bytes", {0, "\x80x\xed\xa0\xbdy", 0}, {'x', 'y'}},
        {"bad bytes around one character", {0, "\xff\xf0\x9f\x98\x80\xc3", 0}, {0x1F600}},
        {"nothing but bad bytes", {0, "\xff\xfe\xc3", 0}, {}},
        {"the table wins over the text", {kKeysymReturn, "ok", 0}, {0xE006}},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        client.events.clear();
        display.injectKey(*surface, c.key);
        for (const auto& e : client.events) EXPECT_EQ(e.name, "key-press");
        EXPECT_EQ(test::typedCodes(client.events), c.codes);
        // The characters of one key event are one "key-press": the first its "keycode", all of
        // them its "text" when there are several.
        ASSERT_EQ(client.events.size(), c.codes.empty() ? 0u : 1u);
        if (c.codes.empty()) continue;
        EXPECT_EQ(test::intParam(client.events[0].params, "keycode"), c.codes[0]);
        if (c.codes.size() == 1) {
            EXPECT_EQ(client.events[0].params.find("text"), nullptr);
        }
    }
    // The modifiers held go with the commit; with Control held each character is a shortcut of
    // its own.
    client.events.clear();
    display.injectKey(*surface, CKeyInput{0, "ab", kStateShift});
    ASSERT_EQ(client.events.size(), 1u);
    EXPECT_EQ(test::intParam(client.events[0].params, "is-shift"), 1);
    EXPECT_EQ(test::textParam(client.events[0].params, "text"), "ab");
    client.events.clear();
    display.injectKey(*surface, CKeyInput{0,
                                          "a\xff"
                                          "z",
                                          kStateControl});
    ASSERT_EQ(client.events.size(), 2u);
    for (const auto& e : client.events) {
        EXPECT_EQ(test::intParam(e.params, "is-ctrl"), 1);
        EXPECT_EQ(e.params.find("text"), nullptr);
    }
    EXPECT_EQ(test::typedCodes(client.events), (std::vector<int32_t>{'a', 'z'}));
}

} // namespace

} // namespace headlessinputtest
