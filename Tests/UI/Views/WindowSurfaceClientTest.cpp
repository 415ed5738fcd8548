// A platform surface's events reaching a window object: the recording window below registers the
// window's event names, as the window object does, and keeps what arrives.
#include "UI/Views/CWindowSurfaceClient.h"

#include "Core/Base/CError.h"
#include "Core/ObjectTestTree.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Platform/CHeadlessDisplay.h"
#include "Support/KelTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace windowsurfaceclienttest {

using namespace kel;

namespace {

// The event handlers are lambdas without captures, so they record into this global; the test
// empties it before it starts.
std::vector<std::string> g_seen;

// A value as kind letter and value; texts as their characters' code points, so that the
// decoding of UTF-8 is checked character by character.
std::string describe(CAttrMap& a, const char* name) {
    // A missing attribute gives "-", which keeps it apart from an empty text, "t". The kind letter
    // does the same for numbers: an integer 12 is "i12", a double 12 is "d12".
    auto* node = a.findCStr(name);
    std::string out;
    if (!node) return "-";
    switch (node->value.type()) {
    case CAttrValue::kInt: {
        int32_t v = 0;
        node->value.readInt(v);
        char b[32];
        std::snprintf(b, sizeof b, "i%d", v);
        out = b;
        break;
    }
    case CAttrValue::kDouble: {
        double v = 0;
        node->value.readDouble(v);
        char b[64];
        std::snprintf(b, sizeof b, "d%g", v);
        out = b;
        break;
    }
    // Every kind other than integer and double is read as text; if no text comes back, the loop is
    // skipped and only the "t" remains.
    default: {
        const CString* t = node->value.readText();
        out.push_back('t');
        for (int32_t i = 0; t && i < t->length(); ++i) {
            char32_t c = t->charAt(i);
            // ASCII stays readable and anything higher is written as its decimal code point. An é
            // decoded properly is one character, "<233>"; its two UTF-8 bytes taken singly would
            // show as "<195><169>".
            if (c < 0x80) {
                out.push_back(char(c));
            } else {
                char b[16];
                std::snprintf(b, sizeof b, "<%u>", unsigned(c));
                out.append(b);
            }
        }
    }
    }
    return out;
}

class CRecordingWindow : public CObject {
public:
    static void registerTypeEvents(CObjectTypeRecord& record) {
        CObject::registerTypeEvents(record);
        record.setEventParamHandler("mouse-button", [](CObject*, CAttrMap& a) -> CError* {
            bool ctrl = false;
            a.findCStr("is-ctrl")->value.readBool(ctrl);
            g_seen.push_back("mouse-button " + describe(a, "button") + " " + describe(a, "x") +
                             (ctrl ? " ctrl" : " no-ctrl"));
            return nullptr;
        });
        record.setEventParamHandler("drop-files", [](CObject*, CAttrMap& a) -> CError* {
            // The paths are stored under their index as name, so the first is "0", with the total
            // beside them in "count".
            g_seen.push_back("drop-files " + describe(a, "0") + " " + describe(a, "count"));
            return nullptr;
        });
        record.setEventHandler("close-window", [](CObject*) -> CError* {
            g_seen.push_back("close-window");
            return nullptr;
        });
        // Fails on every key and records nothing, so a key press shows up in the log and not among
        // the seen events.
        record.setEventParamHandler("key-press", [](CObject*, CAttrMap&) -> CError* {
            return chainError(nullptr, KEL_LOC("Tests/RecordingWindow", 1), CString::emptyString,
                              CString("@kelstr_test_keyFailed Key handler failed."));
        });
    }
};

TEST(WindowSurfaceClient, EventsReachTheWindowObjectAsArgumentMaps) {
    static const CObjectCreatorEntry table[] = {
        {"test-win:recording-window", createObjectOf<CRecordingWindow>, CRecordingWindow::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
    g_seen.clear();
    CObject* root = objtest::makeRoot();
    CObject* window = nullptr;
    // The window is a child of the root, so the test only has to destroy the root at the end.
    ASSERT_EQ(root->addChild(window, CString("test-win:recording-window"), CString("w"), false), nullptr);

    platform::CHeadlessDisplay display;
    // The description passes the client on by pointer, so the client is declared before the
    // surface and outlives it.
    CWindowSurfaceClient client(window);
    platform::CSurfaceDesc desc;
    desc.client = &client;
    desc.frame = {0, 0, 100, 100};
    desc.acceptsDrops = true;
    auto surface = display.createSurface(desc, nullptr);
    // A press of button 1 at (12.5, 3) with control held. The window sees the button as the
    // integer 76, not 1, while x keeps its fraction as a double.
    display.injectPointer(*surface, platform::CPointerInput{platform::CPointerInput::kPress, 1, 12.5, 3,
                                                            platform::kStateControl, 0, 0, 0});
    ASSERT_TRUE(display.injectDrop(*surface, "text/uri-list", "file:///tmp/%C3%A9t%C3%A9.wav\r\n", 1, 1));
    {
        test::CLogCapture log;
        display.injectKey(*surface, platform::CKeyInput{'a', "a", 0});
        // The window's error is logged, not lost and not passed on.
        bool logged = false;
        for (const std::string& line : log.lines())
            logged |= line.find("Key handler failed.") != std::string::npos;
        EXPECT_TRUE(logged);
    }
    surface.reset(); // released without the window object saying so: "close-window"
    // Order matters as well as content: press, drop, then the close sent by the release. The
    // failed key press in between must leave no entry and must not keep later events from
    // arriving.
    EXPECT_EQ(g_seen, (std::vector<std::string>{"mouse-button i76 d12.5 ctrl",
                                                "drop-files t/tmp/<233>t<233>.wav i1", "close-window"}));
    // Destroyed only after the surface is released, since that release still sends "close-window"
    // to the window object.
    root->destroy();
}

} // namespace

} // namespace windowsurfaceclienttest
