// Popups of views in a whole editor (shared data with its window opener and closer, windows made
// from test templates, a run loop on a virtual clock): toggling a local popup open and closed and
// the counter in its name, always-create and always-close, a popup closed some other way, an
// empty tag, non-local popups found through the top-level root view, where a popup opens and how
// wide, the spectrum editor's owner, popup results passed on (and stopped when they come back to
// a view they passed), and the window events every view answers.
#include "Core/App/CClipboard.h"
#include "Support/EventRecorder.h"
#include "UI/Controls/CWinDrag.h"
#include "UI/Support/WindowTestSupport.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowCloser.h"
#include "UI/Views/CWindowOpener.h"

#include <string>
#include <vector>

namespace viewpopuptest {

namespace {

using kel::CAttrMap;
using kel::CError;
using kel::CObject;
using kel::CString;
using kel::CView;
using kel::CWindowRenderer;
using Lines = std::vector<std::string>;

Lines& journal() {
    static Lines lines;
    return lines;
}

using kel::test::text;

std::string param(CAttrMap& parameters, const char* name) {
    auto* node = parameters.findCStr(name);
    const CString* value = node ? node->value.readText() : nullptr;
    return value ? text(*value) : "";
}

// A window that records "popup-close" and "minimize-window" instead of acting on them; closing
// stays the window layer's.
class CRecordingWindow : public CWindowRenderer {
public:
    static void registerTypeEvents(kel::CObjectTypeRecord& record) {
        CWindowRenderer::registerTypeEvents(record);
        record.setEventHandler("popup-close", [](CObject* o) -> CError* {
            journal().push_back("popup-close " + text(o->getFullName()));
            return nullptr;
        });
        record.setEventHandler("minimize-window", [](CObject* o) -> CError* {
            journal().push_back("minimize-window " + text(o->getFullName()));
            return nullptr;
        });
    }
};

// Records what views send it: "ping" (a command ran) and "update-scroller" of its "targets".
class CSink : public kel::test::CEventRecorder {
public:
    CSink() : CEventRecorder("update-scroller") {
        onHeard = [](const kel::test::CHeardEvent&) -> CError* {
            journal().push_back("update-scroller");
            return nullptr;
        };
    }
    static void registerTypeEvents(kel::CObjectTypeRecord& record) {
        CEventRecorder::registerTypeEvents(record);
        record.setEventParamHandler("ping", [](CObject*, CAttrMap& p) -> CError* {
            journal().push_back("ping " + param(p, "value"));
            return nullptr;
        });
    }
};

// Stands in for a window closer: records its answers.
class CConfirmSink : public CObject {
public:
    static void registerTypeEvents(kel::CObjectTypeRecord& record) {
        CObject::registerTypeEvents(record);
        record.setEventParamHandler("confirm-close-window", [](CObject*, CAttrMap& p) -> CError* {
            int32_t queue = -1;
            if (auto* node = p.findCStr("queue-id")) node->value.readInt(queue);
            journal().push_back("confirm " + std::to_string(queue) + " " + param(p, "window"));
            return nullptr;
        });
        record.setEventParamHandler("deny-close-window", [](CObject*, CAttrMap& p) -> CError* {
            int32_t queue = -1;
            if (auto* node = p.findCStr("queue-id")) node->value.readInt(queue);
            journal().push_back("deny " + std::to_string(queue) + " " + param(p, "window"));
            return nullptr;
        });
    }
};

void registerPopupTypes() {
    if (kel::CObjectTypeRegistry::findCreator(CString("test:popup-window"))) return;
    static const kel::CObjectCreatorEntry table[] = {
        {"test:popup-window", kel::createObjectOf<CRecordingWindow>, CRecordingWindow::registerTypeEvents},
        {"test:popup-sink", kel::createObjectOf<CSink>, CSink::registerTypeEvents},
        {"test:popup-closer", kel::createObjectOf<CConfirmSink>, CConfirmSink::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    CError::destroy(kel::CObjectTypeRegistry::registerCreatorTable(table));
}

const char* const kTimers = "<ui:update-timer name=\"render-timer\" order-asc=\"1000\"/>"
                            "<ui:interval-timer name=\"update-actual-pos-timer\" interval=\"0.3\"/>";

// A popup root view of a template: local or not, with a child view "inner".
std::string popupTemplate(const char* name, bool local) {
    return std::string("<template name=\"") + name +
           "\"><ui:view is-root-view=\"true\" width=\"50\" height=\"20\" is-local-popup=\"" +
           (local ? "true" : "false") +
           "\"><ui:view name=\"inner\" width=\"10\" height=\"10\"/>"
           "<ui:window-renderer name=\"window\">" +
           kTimers + "</ui:window-renderer></ui:view></template>";
}

// A view at (left, top) of the main window, width x height.
std::string viewAt(const char* name, int left, int top, int width, int height, const std::string& attrs = "",
                   const std::string& children = "") {
    return std::string("<ui:view name=\"") + name +
           "\" placement=\"overlay\" alignment-h=\"left\" alignment-v=\"top\" width=\"" +
           std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" outer-border=\"L" +
           std::to_string(left) + " T" + std::to_string(top) + "\" " + attrs + ">" + children + "</ui:view>";
}

class ViewPopupTest : public wintest::WindowFixture {
protected:
    void SetUp() override {
        wintest::WindowFixture::SetUp();
        registerPopupTypes();
        journal().clear();
    }

    // The main window "ui.main" (400 x 300, its window "ui.main.window" at screen 500, 200) with
    // the views given, the sink "ui.sink" and the test templates.
    void build(const std::string& views, const std::string& window = "test:popup-window",
               const std::string& extraTemplates = "") {
        editor.buildOk("<editor>" + extraTemplates + popupTemplate("test:local", true) +
                       popupTemplate("test:panel", false) + popupTemplate("ui:spectrum-editor", false) +
                       "<ui:ui-event-bridge name=\"ui\">"
                       "<ui:window-shared-data name=\"window-shared-data\">"
                       "<ui:window-closer name=\"window-closer\"/>"
                       "<ui:window-opener name=\"window-opener\" wait-timeout=\"5\" update-interval=\"0.2\"/>"
                       "</ui:window-shared-data>"
                       "<ui:dynamic-palette name=\"palette\"/>"
                       "<test:popup-sink name=\"sink\" targets=\"ui.main.v\"/>"
                       "<test:popup-closer name=\"closer\"/>"
                       "<ui:view name=\"main\" is-root-view=\"true\" width=\"400\" height=\"300\">" +
                       views + "<" + window + " name=\"window\">" + kTimers + "</" + window +
                       "></ui:view></ui:ui-event-bridge></editor>");
        if (CWindowRenderer* w = mainWindow()) {
            CError::destroy(w->setAttrDouble(CString("actual-x"), 500.0, true));
            CError::destroy(w->setAttrDouble(CString("actual-y"), 200.0, true));
        }
    }
    CWindowRenderer* mainWindow() { return find<CWindowRenderer>("ui.main.window"); }
    CView* view(const char* path) { return editor.view(path); }
    bool exists(const std::string& path) { return editor.root->findObject(CString(path.c_str())) != nullptr; }

    // "popup-toggle" on a view with the tag and the flags given ("always-create", "always-close").
    std::string toggle(const char* path, const char* tag, bool alwaysCreate = false, bool alwaysClose = false,
                       CAttrMap* extra = nullptr) {
        CAttrMap p;
        if (extra) p = *extra;
        p.findOrInsertCStr("popup-tag")->value.setTextCStr(tag);
        if (alwaysCreate) p.findOrInsertCStr("is-popup-toggle-always-create")->value.setInt(1);
        if (alwaysClose) p.findOrInsertCStr("is-popup-toggle-always-close")->value.setInt(1);
        return kel::test::takeMessage(view(path)->runEvent(CString("popup-toggle"), p));
    }
    // The popup named with counter value n under the owner, and whether it exists.
    static std::string popup(const std::string& owner, int32_t n) {
        return owner + ".popup-" + std::to_string(n);
    }
    std::string local(const char* path) {
        const CString* name = view(path)->localPopupWindow();
        return name ? text(*name) : "";
    }
    // Lets closed windows go (their root views leave on a posted turn) and the opener retry.
    void settle() { run(0.5); }
};

TEST_F(ViewPopupTest, TwoTogglesOpenAndCloseAThirdOpensTheNextName) {
    build(viewAt("v", 30, 40, 60, 20));
    const int32_t n = shared()->popupCounter() + 1;
    ASSERT_EQ(toggle("ui.main.v", "test:local"), "");
    EXPECT_TRUE(exists(popup("ui.main.v", n)));
    EXPECT_EQ(local("ui.main.v"), popup("ui.main.v", n) + ".window");
    EXPECT_TRUE(view("ui.main.v")->isPopupOpen());

    ASSERT_EQ(toggle("ui.main.v", "test:local"), "");
    EXPECT_EQ(local("ui.main.v"), "");
    EXPECT_FALSE(view("ui.main.v")->isPopupOpen());
    settle();
    EXPECT_FALSE(exists(popup("ui.main.v", n)));
    EXPECT_FALSE(exists(popup("ui.main.v", n + 1))); // closing opened nothing

    ASSERT_EQ(toggle("ui.main.v", "test:local"), "");
    EXPECT_TRUE(exists(popup("ui.main.v", n + 1)));
    EXPECT_EQ(local("ui.main.v"), popup("ui.main.v", n + 1) + ".window");
}

// What a toggle does to an open local popup with the two flags, and to one that was closed some
// other way.
TEST_F(ViewPopupTest, AlwaysCreateAlwaysCloseAndAPopupClosedElsewhere) {
    struct Case {
        const char* label;
        bool closedElsewhere; // the popup's window was closed before the toggle
        bool alwaysCreate, alwaysClose;
        bool reopens; // a popup named n + 1 appears
    };
    const Case cases[] = {
        {"open, plain", false, false, false, false},
        {"open, always-create", false, true, false, true},
        {"open, always-create and always-close", false, true, true, false},
        {"open, always-close", false, false, true, false},
        {"closed elsewhere, plain", true, false, false, true},
        {"closed elsewhere, always-create", true, true, false, true},
        {"closed elsewhere, always-close", true, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        build(viewAt("v", 30, 40, 60, 20));
        const int32_t n = shared()->popupCounter() + 1;
        ASSERT_EQ(toggle("ui.main.v", "test:local"), "");
        ASSERT_TRUE(exists(popup("ui.main.v", n)));
        if (c.closedElsewhere) {
            ASSERT_EQ(
                kel::test::takeMessage(find<CWindowRenderer>((popup("ui.main.v", n) + ".window").c_str())
                                           ->runEventNoArgs(CString("close-window"))),
                "");
            settle();
            ASSERT_FALSE(exists(popup("ui.main.v", n)));
            EXPECT_EQ(local("ui.main.v"), popup("ui.main.v", n) + ".window"); // stale
        }
        ASSERT_EQ(toggle("ui.main.v", "test:local", c.alwaysCreate, c.alwaysClose), "");
        settle();
        EXPECT_FALSE(exists(popup("ui.main.v", n)));
        EXPECT_EQ(exists(popup("ui.main.v", n + 1)), c.reopens);
        EXPECT_EQ(local("ui.main.v"), c.reopens ? popup("ui.main.v", n + 1) + ".window" : "");
        EXPECT_EQ(view("ui.main.v")->isPopupOpen(), c.reopens);
        editor.root->destroy();
        editor.root = nullptr;
        loop.clear();
    }
}

TEST_F(ViewPopupTest, AnEmptyTagOpensNothingButClosesTheLocalPopup) {
    build(viewAt("v", 30, 40, 60, 20));
    const int32_t n = shared()->popupCounter();
    ASSERT_EQ(toggle("ui.main.v", ""), "");
    settle();
    EXPECT_EQ(shared()->popupCounter(), n);
    ASSERT_EQ(toggle("ui.main.v", "test:local"), "");
    ASSERT_TRUE(exists(popup("ui.main.v", n + 1)));
    ASSERT_EQ(toggle("ui.main.v", ""), "");
    settle();
    EXPECT_FALSE(exists(popup("ui.main.v", n + 1)));
    EXPECT_EQ(local("ui.main.v"), "");
    EXPECT_EQ(shared()->popupCounter(), n + 1);
    // With always-create as well: closed, and nothing to open in its place.
    ASSERT_EQ(toggle("ui.main.v", "test:local"), "");
    ASSERT_EQ(toggle("ui.main.v", "", true), "");
    settle();
    EXPECT_FALSE(exists(popup("ui.main.v", n + 2)));
    EXPECT_EQ(shared()->popupCounter(), n + 2);
}

// A non-local popup is known by its tag in the top-level root view: a toggle of the tag from any
// view closes it, and reopens only with always-create.
TEST_F(ViewPopupTest, NonLocalPopupsAreFoundByTagFromAnyView) {
    build(viewAt("v", 30, 40, 60, 20) + viewAt("w", 100, 40, 60, 20));
    const int32_t n = shared()->popupCounter() + 1;
    ASSERT_EQ(toggle("ui.main.v", "test:panel"), "");
    ASSERT_TRUE(exists(popup("ui.main.v", n)));
    EXPECT_EQ(local("ui.main.v"), "");
    EXPECT_FALSE(view("ui.main.v")->isPopupOpen());
    const auto* entry = view("ui.main")->popupWindows().find(CString("test:panel"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(text(entry->value), popup("ui.main.v", n) + ".window");

    // Another view's toggle of the same tag only closes it.
    ASSERT_EQ(toggle("ui.main.w", "test:panel"), "");
    settle();
    EXPECT_FALSE(exists(popup("ui.main.v", n)));
    EXPECT_FALSE(exists(popup("ui.main.w", n + 1)));
    // Its entry stays, naming a window that is gone: no popup, so the next toggle opens.
    ASSERT_EQ(toggle("ui.main.w", "test:panel"), "");
    EXPECT_TRUE(exists(popup("ui.main.w", n + 1)));
    // With always-create: closed and opened anew once the old window is gone.
    ASSERT_EQ(toggle("ui.main.v", "test:panel", true), "");
    settle();
    EXPECT_FALSE(exists(popup("ui.main.w", n + 1)));
    EXPECT_TRUE(exists(popup("ui.main.v", n + 2)));
    EXPECT_EQ(text(view("ui.main")->popupWindows().find(CString("test:panel"))->value),
              popup("ui.main.v", n + 2) + ".window");
}

// Without manual coordinates and shifts the popup's anchor is the view's bottom-left corner on
// the screen; the placement parameters are not passed on, the others are.
TEST_F(ViewPopupTest, WherePopupsOpenAndHowWide) {
    struct Case {
        const char* label;
        bool manual, sameWidth;
        double shiftX, shiftY, widthModif;
    };
    const Case cases[] = {
        {"below the view", false, false, 0, 0, 0},
        {"below, shifted, same width", false, true, 7, -3, 12},
        {"manual coordinates", true, false, 25, 15, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        build(viewAt("v", 30, 40, 60, 20));
        CWindowRenderer* w = mainWindow();
        const double p = w->pixelScale() > 0 ? w->pixelScale() : 1.0;
        const double s = w->totalScale() > 0 ? w->totalScale() : 1.0;
        CAttrMap extra;
        extra.findOrInsertCStr("title")->value.setTextCStr("Band");
        extra.findOrInsertCStr("tag")->value.setTextCStr("dropped");
        extra.findOrInsertCStr("do-showerror")->value.setInt(1);
        if (c.manual) extra.findOrInsertCStr("is-manual-coords")->value.setInt(1);
        if (c.sameWidth) extra.findOrInsertCStr("is-same-width")->value.setInt(1);
        extra.findOrInsertCStr("shift-x")->value.setDouble(c.shiftX);
        extra.findOrInsertCStr("shift-y")->value.setDouble(c.shiftY);
        extra.findOrInsertCStr("width-modif")->value.setDouble(c.widthModif);
        const int32_t n = shared()->popupCounter() + 1;
        ASSERT_EQ(toggle("ui.main.v", "test:local", false, false, &extra), "");
        CView* made = view(popup("ui.main.v", n).c_str());
        ASSERT_NE(made, nullptr);
        // The view spans 30..90 x 40..60 view units; window pixels are units times s.
        const double x = c.manual ? c.shiftX * s : 30 * s + c.shiftX * s;
        const double y = c.manual ? c.shiftY * s : (40 + 20) * s + c.shiftY * s;
        EXPECT_DOUBLE_EQ(made->getAttrDouble("window-x"), 500.0 + x / p);
        EXPECT_DOUBLE_EQ(made->getAttrDouble("window-y"), 200.0 + y / p);
        if (c.sameWidth)
            EXPECT_DOUBLE_EQ(made->getAttrDouble("popup-width"), 60.0 + c.widthModif);
        else
            EXPECT_EQ(text(made->getAttrString("popup-width")), "compact");
        EXPECT_EQ(made->getAttrBool("is-manual-coords"), c.manual);
        EXPECT_EQ(text(made->getAttrString("title")), "Band");
        EXPECT_EQ(text(made->getAttrString("opener")), "ui.main.v");
        EXPECT_EQ(text(made->getAttrString("window-tag")), "test:local");
        for (const char* gone : {"tag", "do-showerror", "shift-x", "shift-y", "is-same-width", "width-modif"})
            EXPECT_TRUE(made->getAttrString(gone).isEmpty()) << gone;
        editor.root->destroy();
        editor.root = nullptr;
        loop.clear();
    }
}

// The spectrum editor belongs to the top-level window, also when asked for from inside a popup.
TEST_F(ViewPopupTest, TheSpectrumEditorOpensForTheTopLevelRootView) {
    build(viewAt("v", 30, 40, 60, 20) + viewAt("w", 100, 40, 60, 20));
    const int32_t n = shared()->popupCounter() + 1;
    ASSERT_EQ(toggle("ui.main.v", "test:local"), "");
    const std::string inner = popup("ui.main.v", n) + ".inner";
    ASSERT_NE(view(inner.c_str()), nullptr);
    ASSERT_EQ(toggle(inner.c_str(), "ui:spectrum-editor"), "");
    EXPECT_TRUE(exists(popup("ui.main", n + 1)));
    EXPECT_FALSE(exists(popup(inner, n + 1)));
    // Registered where every view looks for it: toggled from another view of the main window
    // (one without a local popup of its own, which a toggle would close first), it closes.
    const auto* entry = view("ui.main")->popupWindows().find(CString("ui:spectrum-editor"));
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(toggle("ui.main.w", "ui:spectrum-editor"), "");
    settle();
    EXPECT_FALSE(exists(popup("ui.main", n + 1)));
    EXPECT_TRUE(exists(popup("ui.main.v", n)));
}

// "popup-created" in sequence on one view: a local popup's window is remembered (an empty name
// forgets it but still counts as open); anything else, an unreadable flag included, is filed by
// tag in the top-level root view and leaves the local state alone.
TEST_F(ViewPopupTest, PopupCreatedRecordsLocalAndNonLocalPopups) {
    build(viewAt("v", 30, 40, 60, 20));
    struct Step {
        const char* label;
        const char* isLocal; // nullptr: absent
        const char* tag;
        const char* window;
        const char* local; // the remembered window afterwards
        bool open;
        const char* entry; // the top-level entry of the tag afterwards ("-": none)
    };
    const Step steps[] = {
        {"local", "1", "t1", "ui.x.window", "ui.x.window", true, "-"},
        {"local again, another window", "true", "t1", "ui.y.window", "ui.y.window", true, "-"},
        {"local without a window", "1", "t1", "", "", true, "-"},
        {"not local", "0", "t2", "ui.z.window", "", true, "ui.z.window"},
        {"flag absent", nullptr, "t2", "ui.w.window", "", true, "ui.w.window"},
        {"flag unreadable", "perhaps", "t3", "ui.q.window", "", true, "ui.q.window"},
    };
    CView* v = view("ui.main.v");
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        CAttrMap p;
        if (step.isLocal) p.findOrInsertCStr("is-local-popup")->value.setTextCStr(step.isLocal);
        p.findOrInsertCStr("window-tag")->value.setTextCStr(step.tag);
        p.findOrInsertCStr("window")->value.setTextCStr(step.window);
        ASSERT_EQ(kel::test::takeMessage(v->runEvent(CString("popup-created"), p)), "");
        EXPECT_EQ(local("ui.main.v"), step.local);
        EXPECT_EQ(v->isPopupOpen(), step.open);
        const auto* entry = view("ui.main")->popupWindows().find(CString(step.tag));
        EXPECT_EQ(entry ? text(entry->value) : "-", step.entry);
    }
    // Kept in the top-level root view only.
    EXPECT_EQ(v->popupWindows().count(), 0);
}

TEST_F(ViewPopupTest, WithoutAWindowNothingOpens) {
    editor.buildOk("<editor>" + popupTemplate("test:local", true) +
                   "<ui:ui-event-bridge name=\"ui\">"
                   "<ui:window-shared-data name=\"window-shared-data\">"
                   "<ui:window-opener name=\"window-opener\" wait-timeout=\"5\"/>"
                   "</ui:window-shared-data><ui:dynamic-palette name=\"palette\"/>"
                   "<ui:view name=\"main\" is-root-view=\"true\" width=\"40\" height=\"40\">"
                   "<ui:view name=\"v\"/></ui:view></ui:ui-event-bridge></editor>");
    const int32_t n = shared()->popupCounter();
    ASSERT_EQ(toggle("ui.main.v", "test:local"), "");
    EXPECT_EQ(shared()->popupCounter(), n);
    EXPECT_FALSE(exists(popup("ui.main.v", n + 1)));
    // The window events have nothing to run on either.
    EXPECT_EQ(kel::test::takeMessage(view("ui.main.v")->runEventNoArgs(CString("close-window"))), "");
    EXPECT_EQ(kel::test::takeMessage(view("ui.main.v")->runEventNoArgs(CString("minimize-window"))), "");
    double x = -1, y = -1;
    view("ui.main.v")->getWindowScreenPos(x, y);
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(y, 0.0);
    EXPECT_FALSE(view("ui.main.v")->isMouseInWindow());
    EXPECT_EQ(view("ui.main.v")->getNativeWindowRef(), nullptr);
}

// --- Popup results --------------------------------------------------------------------------

// Each view pings the sink with its own name when its commands run on "popup-result".
std::string resultView(const char* name, const char* target) {
    return std::string("<ui:view name=\"") + name + "\" popup-result-target=\"" + target +
           "\"><ui:view-command name=\"c\" on-event=\"popup-result\" run-event=\"ping\" "
           "run-event-target=\"ui.sink\" run-event-forward-params=\"value\"/></ui:view>";
}

int loopLines(const Lines& lines, const std::string& name) {
    int n = 0;
    for (const std::string& line : lines)
        if (line.find("Infinite loop caused by popup-result-target // " + name) != std::string::npos) ++n;
    return n;
}

TEST_F(ViewPopupTest, PopupResultsRunCommandsPassOnAndStopWhenTheyComeBack) {
    struct Case {
        const char* label;
        std::string views;
        const char* raisedIn;
        Lines heard;
        const char* loopAt; // the view that logs the loop, or ""
    };
    const Case cases[] = {
        {"no target", resultView("a", ""), "ui.main.a", {"ping 5", "popup-close ui.main.window"}, ""},
        {"target itself",
         resultView("a", "ui.main.a"),
         "ui.main.a",
         {"ping 5", "popup-close ui.main.window"},
         "ui.main.a"},
        {"passed on once",
         resultView("a", "ui.main.b") + resultView("b", ""),
         "ui.main.a",
         {"ping 5", "ping 5", "popup-close ui.main.window", "popup-close ui.main.window"},
         ""},
        // Each names the other: one round, then the result is back at a view it passed.
        {"two views naming each other",
         resultView("a", "ui.main.b") + resultView("b", "ui.main.a"),
         "ui.main.a",
         {"ping 5", "ping 5", "popup-close ui.main.window", "popup-close ui.main.window"},
         "ui.main.a"},
        {"three in a ring",
         resultView("a", "ui.main.b") + resultView("b", "ui.main.c") + resultView("c", "ui.main.a"),
         "ui.main.a",
         {"ping 5", "ping 5", "ping 5", "popup-close ui.main.window", "popup-close ui.main.window",
          "popup-close ui.main.window"},
         "ui.main.a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        build(c.views);
        journal().clear();
        CAttrMap result;
        result.findOrInsertCStr("value")->value.setInt(5);
        kel::test::CLogCapture capture;
        ASSERT_EQ(kel::test::takeMessage(view(c.raisedIn)->runEvent(CString("popup-result"), result)), "");
        EXPECT_EQ(journal(), c.heard);
        const Lines lines = capture.lines();
        int total = 0;
        for (const std::string& line : lines) total += line.find("Infinite loop") != std::string::npos;
        EXPECT_EQ(total, *c.loopAt ? 1 : 0);
        if (*c.loopAt) {
            EXPECT_EQ(loopLines(lines, c.loopAt), 1);
        }
        editor.root->destroy();
        editor.root = nullptr;
        loop.clear();
    }
}

// --- Window events ----------------------------------------------------------------------------

TEST_F(ViewPopupTest, AnswersToAWindowCloser) {
    build(viewAt("v", 0, 0, 10, 10));
    CView* v = view("ui.main.v");
    CAttrMap asked;
    asked.findOrInsertCStr("queue-id")->value.setInt(7);
    asked.findOrInsertCStr("window-closer")->value.setTextCStr("ui.closer");
    // A plain view always lets its window close, at once.
    ASSERT_EQ(kel::test::takeMessage(v->runEvent(CString("pre-close-window"), asked)), "");
    EXPECT_EQ(journal(), (Lines{"confirm 7 ui.main.v"}));
    // Posted: the answer arrives on a later turn.
    journal().clear();
    ASSERT_EQ(kel::test::takeMessage(v->answerCloseWindow(asked, false, true)), "");
    EXPECT_TRUE(journal().empty());
    run(0);
    EXPECT_EQ(journal(), (Lines{"deny 7 ui.main.v"}));
    // A closer that cannot be found: its FindError.
    journal().clear();
    asked.findOrInsertCStr("window-closer")->value.setTextCStr("ui.no-closer");
    EXPECT_EQ(kel::test::takeMessage(v->answerCloseWindow(asked, true, false)),
              "Unable to find object 'ui.no-closer' ('ui.no-closer') at ui.main.v.");
    EXPECT_TRUE(journal().empty());
}

TEST_F(ViewPopupTest, WindowEventsOfAView) {
    build(viewAt("v", 0, 0, 10, 10));
    CView* v = view("ui.main.v");
    ASSERT_EQ(kel::test::takeMessage(v->runEventNoArgs(CString("minimize-window"))), "");
    EXPECT_EQ(journal(), (Lines{"minimize-window ui.main.window"}));
    // "popup-closed" and "drop-files" do nothing in a plain view, successfully.
    CAttrMap drop;
    drop.findOrInsertCStr("count")->value.setInt(1);
    drop.findOrInsertCStr("0")->value.setTextCStr("/tmp/x.preset");
    EXPECT_EQ(kel::test::takeMessage(v->runEventNoArgs(CString("popup-closed"))), "");
    EXPECT_EQ(kel::test::takeMessage(v->runEvent(CString("drop-files"), drop)), "");
    // Asked once, kept for good.
    EXPECT_FALSE(v->isViewAreaUpdateRequested());
    ASSERT_EQ(kel::test::takeMessage(v->runEventNoArgs(CString("request-view-area-updates"))), "");
    EXPECT_TRUE(v->isViewAreaUpdateRequested());
    // "update-scroller" reaches the view's listeners.
    journal().clear();
    ASSERT_EQ(kel::test::takeMessage(v->runUpdateScroller()), "");
    run(0);
    EXPECT_EQ(journal(), (Lines{"update-scroller"}));
    // The window's own close asks the main tree's views, which agree: the window goes.
    // The handle's location is the window's, empty until the window has a surface.
    ASSERT_EQ(v->getNativeWindowRef(), mainWindow()->contentSurfaceRef());
    EXPECT_EQ(*v->getNativeWindowRef(), nullptr);
    ASSERT_EQ(kel::test::takeMessage(v->runEventNoArgs(CString("close-window"))), "");
    settle();
    EXPECT_FALSE(exists("ui.main"));
}

// The error popup of a view is the error message window its "win-error-message-tag" names: it
// shows the error's text and copies it.
TEST_F(ViewPopupTest, TheErrorPopupIsTheErrorMessageWindow) {
    const std::string errorWindow =
        std::string("<template name=\"test:error-window\"><ui:win-error-message "
                    "is-root-view=\"true\" width=\"300\" height=\"100\" "
                    "is-local-popup=\"false\"><ui:window-renderer name=\"window\">") +
        kTimers + "</ui:window-renderer></ui:win-error-message></template>";
    build(viewAt("v", 30, 40, 60, 20, "win-error-message-tag=\"test:error-window\""), "test:popup-window",
          errorWindow);
    const int32_t n = shared()->popupCounter() + 1;
    CError* error = kel::chainError(nullptr, KEL_LOC("Test/ErrorPopup", 1), CString(), CString("Disk full"));
    EXPECT_TRUE(view("ui.main.v")->showErrorResult(error, CString("Oops"), true));
    auto* window = find<kel::CWinErrorMessage>(popup("ui.main.v", n).c_str());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(text(window->getAttrString("title-message")), "Disk full");
    kel::setClipboardText(CString("something else"));
    CAttrMap none;
    ASSERT_EQ(kel::test::takeMessage(window->runEvent(CString("copy-to-clipboard"), none)), "");
    CString copied;
    kel::getClipboardText(copied);
    EXPECT_EQ(text(copied), "Disk full");
}

} // namespace

} // namespace viewpopuptest
