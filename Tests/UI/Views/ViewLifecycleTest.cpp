// Views built from definitions: the root view's window links, the order of "view-ready" and
// "content-ready", the errors of init with their message keys, pool failures, and destruction of
// shared colour tables.
#include "UI/Support/ViewTestSupport.h"

#include "UI/Views/CSectorMap.h"
#include "UI/Views/CViewColorSlot.h"

#include <gtest/gtest.h>

namespace viewlifecycletest {

using namespace kel;
using namespace viewtest;
using kel::test::CLogCapture;

namespace {

// The three views are nested, with b two levels below the root, so a link that stopped at the
// direct parent would show up as a instead of root.
TEST(ViewLifecycle, RootViewOwnsItsWindowLinks) {
    CEditor e;
    e.buildOk(editorXml("<ui:view name=\"a\" placement=\"top\" width=\"100%\" height=\"20\">"
                        "<ui:view name=\"b\" placement=\"left\" width=\"10\" height=\"10\"/></ui:view>"));
    CView* root = e.view("ui.root");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->rootView(), root);
    EXPECT_EQ(root->parentView(), nullptr);
    EXPECT_EQ(root->placementParent(), nullptr);
    ASSERT_NE(root->sectorMap(), nullptr);
    EXPECT_EQ(root->sectorMap()->scale(), 1.0);
    EXPECT_EQ(root->sectorMap()->tileWidth(), 256);
    EXPECT_EQ(root->sectorMap()->tileHeight(), 128);
    // The sector map exists and has its scale and tile size as soon as init ends, but its grid is
    // still empty because nothing has been painted in this test.
    EXPECT_EQ(root->sectorMap()->columns(), 0);
    EXPECT_EQ(root->sectorMap()->rows(), 0);
    EXPECT_EQ(root->colorTable()->palette(), e.palette());
    EXPECT_EQ(root->colorTable()->rootTable(), root->colorTable());
    EXPECT_EQ(root->getWindow(), e.window());

    CView* a = e.view("ui.root.a");
    CView* b = e.view("ui.root.a.b");
    EXPECT_EQ(a->rootView(), root);
    EXPECT_EQ(b->rootView(), root);
    EXPECT_EQ(b->parentView(), a);
    // A view that is not a root has no sector map of its own; b's colour table still leads to the
    // root's table through rootTable().
    EXPECT_EQ(a->sectorMap(), nullptr);
    EXPECT_EQ(b->colorTable()->rootTable(), root->colorTable());
    EXPECT_EQ(b->colorTable()->prefix().equals("Panel"), true);
    // Every view ends init with its two draw rectangles.
    for (CView* v : {root, a, b}) EXPECT_EQ(v->drawRects().count(), 2) << name(v);
    // One clock for the editor.
    e.shared()->setTimeStamp(12.5);
    EXPECT_EQ(root->getTime(), 12.5);
    EXPECT_EQ(b->getTime(), 12.5);
}

TEST(ViewLifecycle, RootViewListensToThePalette) {
    CEditor e;
    e.buildOk(editorXml(""));
    CViewColorTable* table = e.view("ui.root")->colorTable();
    CLogCapture log;
    // update() brings the table to the unchanged state first, so the change seen below can only
    // come from the palette's notification.
    table->update();
    ASSERT_FALSE(table->isChanged());
    ASSERT_EQ(e.palette()->notifyUpdated(), nullptr);
    EXPECT_TRUE(table->isChanged());
}

TEST(ViewLifecycle, ViewReadyChildrenFirstAndContentReadyOnceAfterTheLayout) {
    // The journal is compared as a whole at the end, so entries left by an earlier build in the
    // same process must go before this one starts.
    journal().clear();
    CEditor e;
    // The targets are listed parent first, the reverse of the order expected for root, a and b, so
    // the journal cannot match merely by following this list.
    const std::string listener =
        "<test:ready-listener name=\"watch\" targets=\"ui.root|ui.root.a|ui.root.a.b|ui.root.c\"/>";
    e.buildOk(editorXml("<ui:view name=\"a\" placement=\"top\" width=\"100%\" height=\"20\">"
                        "<ui:view name=\"b\" placement=\"left\" width=\"10\" height=\"10\"/></ui:view>"
                        "<ui:view name=\"c\" placement=\"full\" width=\"100%\" height=\"100%\"/>",
                        "width=\"400\" height=\"300\"", listener));
    // Children report before their parent and siblings in definition order: b, then a, then c. The
    // root comes last, and the window's "content-ready" falls just before the root's own
    // "view-ready".
    const std::vector<std::string> expected = {"view-ready ui.root.a.b", "view-ready ui.root.a",
                                               "view-ready ui.root.c", "content-ready ui.main-window",
                                               "view-ready ui.root"};
    EXPECT_EQ(journal(), expected);
    EXPECT_EQ(e.window()->contentReady, 1);
    // The first layout ran before "content-ready": the children have their rectangles.
    const CLayoutRect& c = e.view("ui.root.c")->appliedClipRect();
    // View a takes the top 20 of the 300 high root, so the "full" view c starts at y 20 and keeps
    // 300 - 20 = 280.
    EXPECT_EQ(c.y, 20);
    EXPECT_EQ(c.height, 280);
    EXPECT_GE(e.window()->boundsUpdates, 1);
}

TEST(ViewLifecycle, RootViewWithoutAWindowStillInitialises) {
    // The first value names no object and the second names an object of another class. Neither may
    // stop init; getWindow() just returns null.
    for (const char* window : {"ui.nothing-here", "ui.palette", ""}) {
        CEditor e;
        const std::string xml =
            "<editor><core:object name=\"ui\"><ui:window-shared-data name=\"window-shared-data\"/>"
            "<ui:dynamic-palette name=\"palette\"/><ui:view name=\"root\" is-root-view=\"true\" "
            "width=\"40\" height=\"30\" window=\"" +
            std::string(window) + "\"/></core:object></editor>";
        e.buildOk(xml);
        CView* root = e.view("ui.root");
        ASSERT_NE(root, nullptr) << window;
        EXPECT_EQ(root->getWindow(), nullptr) << window;
        // The layout does not depend on a window: the root still gets the width of 40 from its
        // definition.
        EXPECT_EQ(root->appliedClipRect().width, 40) << window;
    }
}

// One broken definition and the first error line expected from it; the label in what identifies
// the case when a check fails.
struct InitErrorCase {
    const char* what;
    std::string xml;
    std::string message;
};

TEST(ViewLifecycle, InitErrorsCarryTheirMessageKeys) {
    // Shared data and palette are separate pieces so that a case can leave one out, or put an
    // object of the wrong class under its name, while the rest of the tree stays valid.
    const std::string shared = "<ui:window-shared-data name=\"window-shared-data\"/>";
    const std::string palette = "<ui:dynamic-palette name=\"palette\"/>";
    // The outer object is a plain one named "ui", so paths such as ui.palette resolve but it
    // cannot serve as a parent view. The tree has no window, which is no error in itself, as the
    // test above shows.
    auto tree = [](const std::string& inner) {
        return "<editor><core:object name=\"ui\">" + inner + "</core:object></editor>";
    };
    // The same bare placement object gives two different errors: marked as root view it fails the
    // child's search for a root view, and as an ordinary parent below a real root it fails at the
    // sector map.
    const InitErrorCase cases[] = {
        {"view under a plain object",
         tree(shared + palette + "<core:object name=\"box\"><ui:view name=\"v\"/></core:object>"),
         "Unable to locate parent view."},
        {"no shared data", tree(palette + "<ui:view name=\"root\" is-root-view=\"true\"/>"),
         "Unable to find object 'ui.window-shared-data' ('ui.window-shared-data') at ui.root."},
        {"shared data of another class",
         tree("<ui:dynamic-palette name=\"window-shared-data\"/>" + palette +
              "<ui:view name=\"root\" is-root-view=\"true\"/>"),
         "Incompatible type of object 'ui.window-shared-data' ('ui.window-shared-data') at ui.root."},
        {"no palette", tree(shared + "<ui:view name=\"root\" is-root-view=\"true\"/>"),
         "Unable to find object 'ui.palette' ('ui.palette') at ui.root."},
        {"palette of another class",
         tree(shared +
              "<ui:window-shared-data name=\"palette\"/><ui:view name=\"root\" is-root-view=\"true\"/>"),
         "Incompatible type of object 'ui.palette' ('ui.palette') at ui.root."},
        {"shared colour names no view", editorXml("<ui:view name=\"v\" shared-color=\"ui.palette\"/>"),
         "Unable to find shared color."},
        {"shared colour names nothing", editorXml("<ui:view name=\"v\" shared-color=\"^.nothing\"/>"),
         "Unable to find shared color."},
        {"root placement view that is not a view",
         tree(shared + palette +
              "<test:bare-placement name=\"r\" is-root-view=\"true\"><ui:view "
              "name=\"v\"/></test:bare-placement>"),
         "Unable to find root view."},
        {"parent placement view that is not a view",
         editorXml("<test:bare-placement name=\"p\"><ui:view name=\"v\"/></test:bare-placement>"),
         "Unable to find sector map."},
        {"slot under a plain object", tree(shared + palette + "<ui:view-color-slot name=\"s\" color=\"X\"/>"),
         "Parent object is not a view."},
    };
    for (const InitErrorCase& c : cases) {
        CEditor e;
        CLogCapture log;
        const std::vector<std::string> lines = e.build(c.xml);
        ASSERT_FALSE(lines.empty()) << c.what;
        // Only the first line is compared, so a case may log further errors after it without
        // failing here.
        EXPECT_EQ(lines[0], c.message) << c.what;
    }
}

TEST(ViewLifecycle, PoolFailuresAreErrorsNotCrashes) {
    struct Case {
        uint32_t fault;
        const char* message;
    };
    for (const Case& c : {Case{CView::kFailSectorMap, "Out of memory for the sector map."},
                          Case{CView::kFailColorTable, "Out of memory for the color table."}}) {
        // The fault must be set before the build, since the sector map and colour table are
        // allocated while the views initialise.
        CView::setAllocFaultsForTest(c.fault);
        CEditor e;
        const std::vector<std::string> lines = e.build(editorXml("<ui:view name=\"a\"/>"));
        // The setting is static and outlives the editor. It is reset before the first ASSERT,
        // which would leave the function on failure and let the fault spread to later tests.
        CView::setAllocFaultsForTest(0);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], c.message);
        // A root view whose init failed cannot be found by its path afterwards.
        EXPECT_EQ(e.view("ui.root"), nullptr);
    }
}

TEST(ViewLifecycle, SharedTableSurvivesItsSharersAndIsFreedOnce) {
    CEditor e;
    // Both b and c refer to their parent with "^", so three views use one table and a alone owns
    // it.
    e.buildOk(editorXml("<ui:view name=\"a\" color=\"Button\">"
                        "<ui:view name=\"b\" shared-color=\"^\" color=\"Ignored\"/>"
                        "<ui:view name=\"c\" shared-color=\"^\"/></ui:view>"));
    CView* a = e.view("ui.root.a");
    CView* b = e.view("ui.root.a.b");
    EXPECT_EQ(b->colorTable(), a->colorTable());
    EXPECT_TRUE(b->isColorTableShared());
    EXPECT_FALSE(a->isColorTableShared());
    // "color" of a sharer does not touch the owner's table.
    EXPECT_TRUE(a->colorTable()->prefix().equals("Button"));
    // The pointer is taken before the sharers go and stays valid because its owner a lives until
    // the editor is torn down.
    CViewColorTable* table = a->colorTable();
    b->destroy();
    e.view("ui.root.a.c")->destroy();
    // Still alive and usable (a sanitizer run catches a use after free here).
    table->setColorName(1, CString("Text"));
    // Index 1 is the second entry, so the list holds two names after the call.
    EXPECT_EQ(a->colorTable()->colorNames().count(), 2);
    // A root view's "shared-color" is ignored: it always owns its table.
    CEditor f;
    // On an ordinary view this same path fails with "Unable to find shared color.", as a case
    // above checks. That the build succeeds here shows the attribute is not even looked up for a
    // root.
    f.buildOk(editorXml("", "width=\"10\" height=\"10\" shared-color=\"ui.palette\""));
    EXPECT_FALSE(f.view("ui.root")->isColorTableShared());
}

TEST(ViewLifecycle, RootViewUnderAnotherViewHasNoPlacementParent) {
    CEditor e;
    // The popup is a child of ui.root in the object tree but is marked as a root itself, so its
    // links start afresh: it is its own root view and has its own sector map.
    e.buildOk(editorXml("<ui:view name=\"popup\" is-root-view=\"true\" width=\"50\" height=\"40\"/>"));
    CView* popup = e.view("ui.root.popup");
    EXPECT_EQ(popup->placementParent(), nullptr);
    EXPECT_EQ(popup->rootView(), popup);
    EXPECT_NE(popup->sectorMap(), nullptr);
}

} // namespace

} // namespace viewlifecycletest
