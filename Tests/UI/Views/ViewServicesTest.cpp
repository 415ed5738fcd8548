// The error popup's request (what "popup-toggle" receives), the counted cursor hiding, the
// wheel forwarded to a scroller bar, and the pool of prepared-image records views take from.
#include "UI/Support/ViewTestSupport.h"

#include "Core/Base/KelLog.h"
#include "Other/CPreparedImage.h"
#include "UI/Views/CSectorMap.h"
#include "UI/Views/CWindowSharedData.h"

#include <cstdio>
#include <map>
#include <set>

namespace viewservicestest {

using namespace viewtest;

namespace {

// Records the parameters of "popup-toggle" and counts "mouse-wheel".
class CToggleRecorder : public CView {
public:
    // Holds the latest request only, key to value as text; a value that yields no text is stored
    // as "?", so its key still shows up in a comparison.
    std::map<std::string, std::string> toggle;
    int toggles = 0;
    int wheels = 0;
    // The base class's events go in first, so the recorder still reacts as a CView. The handlers
    // cast without a check, which holds because the creator table pairs this function with
    // createObjectOf<CToggleRecorder>.
    static void registerTypeEvents(kel::CObjectTypeRecord& record) {
        CView::registerTypeEvents(record);
        record.setEventParamHandler("popup-toggle", [](CObject* o, kel::CAttrMap& parameters) {
            auto* self = static_cast<CToggleRecorder*>(o);
            ++self->toggles;
            // Without this, a key from an earlier request would linger: the "Load failed" title of
            // the first popup would still be there when the second one is checked for having no
            // title.
            self->toggle.clear();
            for (auto* n = parameters.first(); n; n = n->next()) {
                const CString* text = n->value.readText();
                self->toggle[kel::test::text(n->key)] = text ? kel::test::text(*text) : "?";
            }
            return static_cast<kel::CError*>(nullptr);
        });
        record.setEventParamHandler("mouse-wheel", [](CObject* o, kel::CAttrMap&) {
            ++static_cast<CToggleRecorder*>(o)->wheels;
            return static_cast<kel::CError*>(nullptr);
        });
    }
};

// A window that records the origin refresh and the pointer moves views ask of it.
class COrderWindow : public CProbeWindow {
public:
    // Both events go into this one list, so that a test can check their order as well as their
    // content.
    std::vector<std::string> seen;
    static void registerTypeEvents(kel::CObjectTypeRecord& record) {
        kel::CWindowRenderer::registerTypeEvents(record);
        // Moves the origin from the 1, 1 of the test's XML to 300, 200. A move worked out before
        // the refresh would therefore come out with visibly different numbers.
        record.setEventHandler("update-window-origin", [](CObject* o) {
            auto* self = static_cast<COrderWindow*>(o);
            self->seen.push_back("update-window-origin");
            // The refreshed origin the move must use.
            kel::CError::destroy(self->setAttrDouble(CString("actual-x"), 300.0, true));
            kel::CError::destroy(self->setAttrDouble(CString("actual-y"), 200.0, true));
            return static_cast<kel::CError*>(nullptr);
        });
        // A missing x or y counts as 0. The position is cut to whole numbers, and the expected
        // string in the test is cut the same way.
        record.setEventParamHandler("move-mouse-cursor", [](CObject* o, kel::CAttrMap& parameters) {
            double x = 0, y = 0;
            if (auto* n = parameters.findCStr("x")) n->value.readDouble(x);
            if (auto* n = parameters.findCStr("y")) n->value.readDouble(y);
            std::string line("move ");
            line += std::to_string(int(x));
            line += ' ';
            line += std::to_string(int(y));
            static_cast<COrderWindow*>(o)->seen.push_back(line);
            return static_cast<kel::CError*>(nullptr);
        });
    }
};

// Runs before each build that names these types, so it has to tolerate repeated calls. Looking up
// one of the two types is enough, since both are registered from the same table. The table ends
// with an entry that has an empty name and null functions.
void registerRecorder() {
    static const kel::CObjectCreatorEntry table[] = {
        {"test:order-window", kel::createObjectOf<COrderWindow>, COrderWindow::registerTypeEvents},
        {"test:toggle-recorder", kel::createObjectOf<CToggleRecorder>, CToggleRecorder::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    if (!kel::CObjectTypeRegistry::findCreator(CString("test:toggle-recorder")))
        kel::CError::destroy(kel::CObjectTypeRegistry::registerCreatorTable(table));
}

// Builds a chain of two links: the first carries the text, the second adds only a location. The
// "@kelstr_Test_Bad" prefix is not part of what the popup shows. The tests hand the chain to
// showErrorResult and do not touch it afterwards.
kel::CError* twoLineError() {
    kel::CError* error = kel::chainError(nullptr, KEL_LOC("Test/Services", 7), CString("ui.somewhere"),
                                         CString("@kelstr_Test_Bad The preset is damaged."));
    return kel::chainError(error, KEL_LOC("Test/Services", 9));
}

class ViewServices : public ::testing::Test {
protected:
    // The types must be registered before the build, because the XML creates objects of them by
    // name. The same recorder type serves as popup source ("v") and as scroller bar ("bar"). If
    // the lookup fails, the fatal assertion keeps the test body from running with a null view.
    void SetUp() override {
        registerRecorder();
        editor.buildOk(editorXml("<test:toggle-recorder name=\"v\" win-error-message-tag=\"test:win-error\"/>"
                                 "<ui:view name=\"list\" is-scrollable=\"true\">"
                                 "<ui:view name=\"scroller-v\"><test:toggle-recorder name=\"bar\"/></ui:view>"
                                 "</ui:view>"));
        view = editor.find<CToggleRecorder>("ui.root.v");
        ASSERT_NE(view, nullptr);
    }
    CEditor editor;
    // Points at an object found in the editor above. Each test gets a fresh fixture, so the
    // recorder's counts start at 0.
    CToggleRecorder* view = nullptr;
};

// A null error means success: the call returns false and sends no "popup-toggle".
TEST_F(ViewServices, ShowErrorResultWithoutAnErrorShowsNothing) {
    EXPECT_FALSE(view->showErrorResult(nullptr, CString("Title"), true));
    EXPECT_EQ(view->toggles, 0);
}

TEST_F(ViewServices, TheErrorPopupGetsTheFirstLineAndItsParameters) {
    // The log path is shared by the whole process and decides how much of the error is shown: with
    // a log file the popup gets every line. It is therefore cleared here and put back at the end.
    const CString savedPath = kel::getLogFilePath();
    kel::setLogFilePath(CString());
    EXPECT_TRUE(view->showErrorResult(twoLineError(), CString("  Load failed \t"), false));
    EXPECT_EQ(view->toggles, 1);
    // The whole map is compared, so an extra parameter fails the test just as a missing one does.
    // The title loses its surrounding blanks and tab, and the false passed as last argument turns
    // into "is-copy-to-clipboard-hidden" = "1".
    const std::map<std::string, std::string> expected{
        {"do-showerror", "0"},
        {"is-copy-to-clipboard-hidden", "1"},
        {"is-popup-toggle-always-create", "1"},
        {"owner-window", "ui.root"},
        {"popup-tag", "test:win-error"},
        {"title", "Load failed"},
        {"title-message", "The preset is damaged."},
    };
    EXPECT_EQ(view->toggle, expected);

    // No title: the template's own applies; copy shown.
    view->showErrorMessage(CString("x"), CString(" "), true);
    // A title of blanks only is left out of the request, not sent as an empty string. This uses
    // count because operator[] would insert the key it is looking for.
    EXPECT_EQ(view->toggle.count("title"), 0u);
    EXPECT_EQ(view->toggle["is-copy-to-clipboard-hidden"], "0");
    kel::setLogFilePath(savedPath);
}

// The definitions name the error window once, on a window's root view: a view that names none
// takes its nearest ancestor's, and a view's own name wins.
TEST(ViewServicesErrorTag, AViewWithoutATagTakesItsNearestAncestors) {
    registerRecorder();
    CEditor editor;
    editor.buildOk(editorXml("<ui:view name=\"outer\" win-error-message-tag=\"test:outer-error\">"
                             "<ui:view name=\"middle\"><test:toggle-recorder name=\"inner\"/>"
                             "<test:toggle-recorder name=\"own\" win-error-message-tag=\"test:own-error\"/>"
                             "</ui:view></ui:view>"));
    // The parent "middle" has no tag either, so the search for "inner" has to go up two levels to
    // "outer". "own" sits beside it under the same ancestors, which shows that its own tag is
    // preferred.
    auto* inner = editor.find<CToggleRecorder>("ui.root.outer.middle.inner");
    auto* own = editor.find<CToggleRecorder>("ui.root.outer.middle.own");
    ASSERT_TRUE(inner && own);
    inner->showErrorMessage(CString("x"), CString(), true);
    own->showErrorMessage(CString("x"), CString(), true);
    EXPECT_EQ(inner->toggle["popup-tag"], "test:outer-error");
    EXPECT_EQ(own->toggle["popup-tag"], "test:own-error");
}

TEST_F(ViewServices, WithALogFileEveryLineIsShown) {
    const CString savedPath = kel::getLogFilePath();
    const std::string path = ::testing::TempDir() + "view-services.log";
    kel::setLogFilePath(CString(path.c_str()));
    EXPECT_TRUE(view->showErrorResult(twoLineError(), CString(), true));
    const std::string message = view->toggle["title-message"];
    // Searching backwards from position 0 can only match at the start, so this means "begins
    // with". The newline after the text proves that more lines follow, and the next check finds a
    // code location in the message.
    EXPECT_EQ(message.rfind("The preset is damaged.\n", 0), 0u) << message;
    EXPECT_NE(message.find("Test/Services"), std::string::npos) << message;
    kel::setLogFilePath(savedPath);
    // Done after the path is restored, so the log no longer points at the file being deleted. The
    // result is ignored, as there may be no file to remove.
    std::remove(path.c_str());
}

// Hides nest: two hides bring the count to 2, and it takes two shows to bring it back to 0.
TEST_F(ViewServices, ACursorHideIsCountedAndShownOnce) {
    view->showCursor(false);
    view->showCursor(false);
    EXPECT_EQ(view->getInputState().cursorHideCount, 2);
    view->showCursor(true);
    view->showCursor(true);
    EXPECT_EQ(view->getInputState().cursorHideCount, 0);
}

TEST_F(ViewServices, TheWheelGoesToTheScrollerBarOfAScrollableView) {
    kel::CAttrMap wheel;
    auto* bar = editor.find<CToggleRecorder>("ui.root.list.scroller-v.bar");
    ASSERT_NE(bar, nullptr);
    // The bar is not a direct child of the list: it is found inside the child view "scroller-v".
    EXPECT_EQ(editor.view("ui.root.list")->findVScrollerBar(), bar);
    EXPECT_EQ(editor.view("ui.root.list")->forwardMouseWheel(wheel), nullptr);
    EXPECT_EQ(bar->wheels, 1);
    // Not scrollable: nothing, no error.
    EXPECT_EQ(view->findVScrollerBar(), nullptr);
    // With no bar to forward to, the call still returns null, meaning no error. The bar's count
    // staying at 1 shows that the event did not reach another view's bar.
    EXPECT_EQ(view->forwardMouseWheel(wheel), nullptr);
    EXPECT_EQ(bar->wheels, 1);
}

TEST(ViewMouseCursor, TheOriginIsRefreshedBeforeTheMove) {
    registerRecorder();
    CEditor editor;
    editor.buildOk(
        "<editor><ui:ui-event-bridge name=\"ui\">"
        "<ui:window-shared-data name=\"window-shared-data\"/>"
        "<ui:dynamic-palette name=\"palette\"/>"
        "<test:order-window name=\"w\" actual-x=\"1\" actual-y=\"1\"/>"
        "<ui:view name=\"root\" is-root-view=\"true\" window=\"ui.w\" width=\"400\" height=\"300\">"
        "<ui:view name=\"v\"/></ui:view></ui:ui-event-bridge></editor>");
    auto* window = editor.find<COrderWindow>("ui.w");
    ASSERT_NE(window, nullptr);
    // A scale of 0 or less is treated as 1, which also avoids dividing by zero below.
    const double p = window->pixelScale() > 0 ? window->pixelScale() : 1.0;
    editor.view("ui.root.v")->moveMouseCursor(40.0, 20.0);
    std::string expected("move ");
    // The offset in the view is divided by the pixel scale and added to the refreshed origin. At
    // scale 1 the result is "move 340 220"; at scale 2 it would be "move 320 210".
    expected += std::to_string(int(300.0 + 40.0 / p));
    expected += ' ';
    expected += std::to_string(int(200.0 + 20.0 / p));
    // Comparing the full list checks the order and also that nothing is sent twice.
    EXPECT_EQ(window->seen, (std::vector<std::string>{"update-window-origin", expected}));
}

// A view whose window does not exist moves no pointer: no other window is asked and no error is
// logged.
TEST(ViewMouseCursor, NothingWithoutAWindow) {
    registerRecorder();
    CEditor editor;
    editor.buildOk("<editor><ui:ui-event-bridge name=\"ui\">"
                   "<ui:window-shared-data name=\"window-shared-data\"/>"
                   "<ui:dynamic-palette name=\"palette\"/>"
                   "<test:order-window name=\"w\" actual-x=\"1\" actual-y=\"1\"/>"
                   "<ui:view name=\"root\" is-root-view=\"true\" window=\"ui.nowhere\" width=\"400\" "
                   "height=\"300\"><ui:view name=\"v\"/></ui:view></ui:ui-event-bridge></editor>");
    // This window exists but is not the one the root view names, so a fallback to whichever window
    // is available would show up in its list.
    auto* other = editor.find<COrderWindow>("ui.w");
    ASSERT_NE(other, nullptr);
    ASSERT_NE(editor.view("ui.root.v"), nullptr);
    kel::test::CLogCapture log;
    editor.view("ui.root.v")->moveMouseCursor(1.0, 1.0);
    editor.view("ui.root.v")->moveMouseCursorInView(1.0, 1.0);
    EXPECT_EQ(log.lines(), std::vector<std::string>{});
    EXPECT_EQ(other->seen, std::vector<std::string>{});
}

// A record for every image layer of a paint: the pool grows by one page of 2,048 records when
// its free list runs dry, hands out distinct records, and keeps its pages when they come back.
TEST(ImageRecordPool, GrowsAPageAtATimeAndNeverShrinks) {
    CEditor editor;
    editor.buildOk(editorXml("<ui:view name=\"v\"/>"));
    kel::CWindowSharedData* shared = editor.shared();
    CView* v = editor.view("ui.root.v");
    kel::CSectorMap* map = editor.view("ui.root")->sectorMap();
    ASSERT_NE(map, nullptr);
    constexpr int32_t kPage = 2048;
    // The pool starts empty; its first page is created by the first request for a record.
    EXPECT_EQ(shared->imageRecordCount(), 0);

    std::set<kel::CPreparedImage*> taken;
    // The record comes back through the reference parameter. The set drops duplicates, so its size
    // tells how many different records were handed out.
    auto take = [&]() {
        kel::CPreparedImage* record = nullptr;
        v->prepareImageLayer(record, nullptr, nullptr, false, 0, 1.0);
        EXPECT_NE(record, nullptr);
        taken.insert(record);
    };
    take();
    EXPECT_EQ(shared->imageRecordPageCount(), 1);
    EXPECT_EQ(shared->imageRecordCount(), kPage);
    EXPECT_EQ(shared->freeImageRecordCount(), kPage - 1);
    // Starts at 1 because one record is already taken; the 2,047 taken here use up the first page
    // exactly.
    for (int32_t i = 1; i < kPage; ++i) take();
    EXPECT_EQ(shared->imageRecordPageCount(), 1);
    EXPECT_EQ(shared->freeImageRecordCount(), 0);
    take(); // the 2,049th: one more page, not more
    EXPECT_EQ(shared->imageRecordPageCount(), 2);
    EXPECT_EQ(shared->imageRecordCount(), 2 * kPage);
    // Two pages hold 4,096 records, and 2,049 of them are taken, which leaves 2,047.
    EXPECT_EQ(shared->freeImageRecordCount(), kPage - 1);
    EXPECT_EQ(taken.size(), size_t(kPage + 1));
    EXPECT_EQ(map->preparedImagesInUse(), kPage + 1);

    // After the paint every record is free again; the pages stay for the next paint.
    map->recyclePreparedImages();
    EXPECT_EQ(shared->freeImageRecordCount(), 2 * kPage);
    EXPECT_EQ(shared->imageRecordCount(), 2 * kPage);
    // Takes as many records as before. The set not growing shows that the recycled ones are handed
    // out ahead of the 2,047 on the second page that were not used yet.
    for (int32_t i = 0; i < kPage + 1; ++i) take();
    EXPECT_EQ(shared->imageRecordPageCount(), 2);
    EXPECT_EQ(taken.size(), size_t(kPage + 1)); // the same records again
    map->recyclePreparedImages();
}

// Sizing the pool directly: counts round up to whole pages, a lower count frees pages from the
// end (with their free records).
TEST(ImageRecordPool, CountsRoundUpToWholePages) {
    CEditor editor;
    editor.buildOk(editorXml(""));
    kel::CWindowSharedData* shared = editor.shared();
    struct Step {
        int32_t count, pages;
    };
    // The steps run on one pool, so their order matters: 5000 needs three pages (6,144 records),
    // 4096 then cuts them to two, and 0 frees the rest. A negative count acts like 0, and 18,433
    // is one record more than nine pages hold.
    const Step steps[] = {{1, 1},    {2048, 1}, {2049, 2}, {5000, 3},
                          {4096, 2}, {0, 0},    {-5, 0},   {2048 * 9 + 1, 10}};
    for (const Step& step : steps) {
        shared->growImageRecordPool(step.count);
        EXPECT_EQ(shared->imageRecordPageCount(), step.pages) << step.count;
        EXPECT_EQ(shared->imageRecordCount(), step.pages * 2048) << step.count;
        // No record is taken in this test, so the free count must equal the total after growing
        // and after shrinking.
        EXPECT_EQ(shared->freeImageRecordCount(), step.pages * 2048) << step.count;
    }
}

// The page list grows like the framework's arrays: from capacity n to n + n * 10 / 16 + 1, and
// only when a page no longer fits.
TEST(ImageRecordPool, ThePageListGrowsByTheArrayRule) {
    CEditor editor;
    editor.buildOk(editorXml(""));
    kel::CWindowSharedData* shared = editor.shared();
    int32_t capacity = shared->imageRecordPageCapacity();
    int32_t growths = 0;
    for (int32_t pages = 1; pages <= 30; ++pages) {
        // Adds one page per round, so that each point where the list is full is met exactly.
        shared->growImageRecordPool(pages * 2048);
        const int32_t now = shared->imageRecordPageCapacity();
        if (now != capacity) {
            // The division drops the remainder: from 4 the list grows to 4 + 40 / 16 + 1 = 7, from
            // 7 to 7 + 70 / 16 + 1 = 12. The old capacity is needed for this check and the next,
            // so it is updated only after both.
            EXPECT_EQ(now, capacity + capacity * 10 / 16 + 1) << pages;
            EXPECT_EQ(pages, capacity + 1) << "grown before it was full";
            ++growths;
            capacity = now;
        }
        EXPECT_GE(capacity, pages);
    }
    // Makes sure the checks inside the branch really ran; with a large starting capacity the loop
    // could pass without a single growth.
    EXPECT_GE(growths, 2);
}

} // namespace

} // namespace viewservicestest
