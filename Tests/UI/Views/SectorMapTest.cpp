// The sector map: tile geometry at several window sizes and scales, tile ranges of rectangles,
// the view lists a rebuild makes (compared with a walk of the tree per tile), moving, removing
// and invalidating views, hit tests, and a view that leaves the map after its area update failed.
#include "UI/Support/PaintTestSupport.h"
#include "UI/Support/ViewTestSupport.h"

#include "UI/Views/CSectorMap.h"
#include "UI/Views/CWindowSharedData.h"

#include <map>
#include <vector>

namespace sectormaptest {

using namespace kel;

namespace {

// A view whose area update can fail before the view's own handler runs (as a derived view's
// override may).
class CFailUpdateView : public CView {
public:
    CError* handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) override {
        if (getAttrBool("fail-update"))
            return chainError(nullptr, KEL_LOC("Test/FailUpdate", 1), getFullName(),
                              CString("update failed"));
        return CView::handleViewAreaUpdate(total, clip);
    }
};

void registerProbe() {
    if (CObjectTypeRegistry::findCreator(CString("test:fail-update-view"))) return;
    static const CObjectCreatorEntry table[] = {
        {"test:fail-update-view", createObjectOf<CFailUpdateView>, CView::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
}

std::string box(const char* name, int x, int y, int w, int h, const std::string& extra = "",
                const std::string& children = "", const char* type = "ui:view") {
    return painttest::overlayViewOpening(type, name, x, y, w, h, extra) + ">" + children + "</" + type + ">";
}

std::vector<CView*> listOf(const CSectorMap::CTile* tile, int32_t z) {
    std::vector<CView*> out;
    if (auto* node = tile->zLists.find(z))
        for (CView* v : node->value) out.push_back(v);
    return out;
}

bool listed(const CSectorMap& map, const CView* view) {
    for (int32_t r = 0; r < map.rows(); ++r)
        for (int32_t c = 0; c < map.columns(); ++c)
            for (auto& node : map.tileAt(c, r)->zLists)
                for (CView* v : node.value)
                    if (v == view) return true;
    return false;
}

class SectorMapFixture : public ::testing::Test {
protected:
    void SetUp() override { registerProbe(); }
    // An editor of 1000 x 600 units at scale 1 and a painted map.
    void build(const std::string& views) {
        editor.buildOk(viewtest::editorXml(views, "width=\"1000\" height=\"600\""));
        root = editor.view("ui.root");
        painter = std::make_unique<painttest::CPainter>(root);
        painter->paint();
    }
    CSectorMap& map() { return *root->sectorMap(); }

    viewtest::CEditor editor;
    CView* root = nullptr;
    std::unique_ptr<painttest::CPainter> painter;
};

} // namespace

// ================================================================================================
// Geometry

TEST(SectorMapGeometry, NewMapIsAPlaceholderWithoutTiles) {
    CSectorMap map;
    EXPECT_EQ(map.tileWidth(), 256);
    EXPECT_EQ(map.tileHeight(), 128);
    EXPECT_EQ(map.columns(), 0);
    EXPECT_EQ(map.rows(), 0);
    EXPECT_EQ(map.hitTest(10, 10, false, false), nullptr);
}

TEST(SectorMapGeometry, TileSizeRule) {
    struct Case {
        double w, h, scale;
        int tileW, tileH, step, columns, rows, lastW, lastH, canvasW, canvasH;
    };
    // Tile sizes are 240 x 144 (or 144 x 240 for a tall window) rounded up to the grid step; the
    // last column and row take what is left of the rounded window size.
    const Case cases[] = {
        {1000, 600, 1.0, 240, 144, 1, 5, 5, 1000 - 4 * 240, 600 - 4 * 144, 1000, 600},
        {600, 1000, 1.0, 144, 240, 1, 5, 5, 600 - 4 * 144, 1000 - 4 * 240, 600, 1000},
        {1000, 600, 1.25, 250, 250, 125, 4, 3, 1000 - 3 * 250, 600 - 2 * 250, 1000, 625},
        {1000, 600, 1.3, 247, 156, 13, 5, 4, 1000 - 4 * 247, 600 - 3 * 156, 1001, 611},
        {1000, 600, 1.5, 240, 150, 15, 5, 4, 1000 - 4 * 240, 600 - 3 * 150, 1005, 600},
        {2000, 1200, 2.0, 240, 144, 2, 9, 9, 2000 - 8 * 240, 1200 - 8 * 144, 2000, 1200},
        {999.6, 600.4, 1.0, 240, 144, 1, 5, 5, 1000 - 4 * 240, 600 - 4 * 144, 1000, 600},
        {0, 0, 1.0, 240, 144, 1, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " at " << c.scale);
        CSectorMap map;
        map.rebuild(c.w, c.h, c.scale, nullptr);
        EXPECT_EQ(map.tileWidth(), c.tileW);
        EXPECT_EQ(map.tileHeight(), c.tileH);
        EXPECT_EQ(map.gridStep(), c.step);
        ASSERT_EQ(map.columns(), c.columns);
        ASSERT_EQ(map.rows(), c.rows);
        EXPECT_EQ(map.windowCanvas().windowRect.width, c.canvasW);
        EXPECT_EQ(map.windowCanvas().windowRect.height, c.canvasH);
        if (c.columns == 0) continue;
        const CSectorMap::CTile* last = map.tileAt(c.columns - 1, c.rows - 1);
        EXPECT_EQ(last->validRect.width, c.lastW);
        EXPECT_EQ(last->validRect.height, c.lastH);
        EXPECT_EQ(last->windowRect.x, (c.columns - 1) * c.tileW);
        EXPECT_EQ(last->canvas.width, c.tileW);
        EXPECT_EQ(last->canvas.gridStep, c.step);
        EXPECT_EQ(map.tileAt(0, 0)->validRect.width, c.tileW);
        EXPECT_EQ(map.dirtyTiles().count(), c.columns * c.rows);
    }
}

TEST(SectorMapGeometry, TileRanges) {
    CSectorMap map;
    map.rebuild(1000, 600, 1.0, nullptr);
    struct Case {
        CLayoutRect rect;
        int c0, c1, r0, r1;
    };
    const Case cases[] = {
        {{0, 0, 0.000001, 10}, 0, -1, 0, -1},   // too narrow: no tile
        {{0, 0, 10, 0.000001}, 0, -1, 0, -1},   // too low
        {{0, 0, 240, 144}, 0, 0, 0, 0},         // ends on the tile boundary
        {{0, 0, 240.5, 144.5}, 0, 1, 0, 1},     // reaches into the next tiles
        {{-300, -50, 100, 60}, 0, 0, 0, 0},     // left of the window: clamped
        {{900, 500, 500, 500}, 3, 4, 3, 4},     // beyond the window: clamped
        {{239.9, 143.9, 0.2, 0.2}, 0, 1, 0, 1}, // floor and ceiling of the edges
        {{5000, 5000, 10, 10}, 4, 4, 4, 4},
    };
    for (const Case& c : cases) {
        int32_t c0, c1, r0, r1;
        map.getTileRange(c.rect, c0, c1, r0, r1);
        EXPECT_EQ(c0, c.c0) << c.rect.x << "," << c.rect.y;
        EXPECT_EQ(c1, c.c1) << c.rect.x << "," << c.rect.y;
        EXPECT_EQ(r0, c.r0) << c.rect.x << "," << c.rect.y;
        EXPECT_EQ(r1, c.r1) << c.rect.x << "," << c.rect.y;
    }
    CSectorMap empty;
    int32_t c0, c1, r0, r1;
    empty.getTileRange({0, 0, 100, 100}, c0, c1, r0, r1);
    EXPECT_EQ(c1, -1);
    EXPECT_EQ(r1, -1);
}

TEST(SectorMapGeometry, ResizeByAFewPixelsKeepsTilesAndMarksOnlyTheLastColumnOrRow) {
    CSectorMap map;
    map.rebuild(1000, 600, 1.0, nullptr);
    std::vector<CSectorMap::CTile*> before;
    for (int32_t r = 0; r < map.rows(); ++r)
        for (int32_t c = 0; c < map.columns(); ++c) before.push_back(map.tileAt(c, r));
    map.dirtyTiles().clear();
    map.clearDirtyRect();

    map.rebuild(1003, 600, 1.0, nullptr);
    std::vector<CSectorMap::CTile*> after;
    for (int32_t r = 0; r < map.rows(); ++r)
        for (int32_t c = 0; c < map.columns(); ++c) after.push_back(map.tileAt(c, r));
    EXPECT_EQ(before, after);
    EXPECT_EQ(map.tileAt(4, 0)->validRect.width, 43);
    ASSERT_EQ(map.dirtyTiles().count(), 5);
    for (auto& node : map.dirtyTiles()) EXPECT_EQ(node.key & 0xFFFF, 4); // column 4 only
    EXPECT_DOUBLE_EQ(map.dirtyRect().x, 960);
    EXPECT_DOUBLE_EQ(map.dirtyRect().width, 43);
    EXPECT_DOUBLE_EQ(map.dirtyRect().height, 600);

    map.dirtyTiles().clear();
    map.rebuild(1003, 598, 1.0, nullptr);
    ASSERT_EQ(map.dirtyTiles().count(), 5);
    for (auto& node : map.dirtyTiles()) EXPECT_EQ(node.key >> 16, 4); // row 4 only

    // One more column: tiles of the old grid are reused, the new column is new.
    map.rebuild(1203, 598, 1.0, nullptr);
    EXPECT_EQ(map.columns(), 6);
    EXPECT_EQ(map.tileAt(0, 0), before[0]);
    EXPECT_EQ(map.tileAt(4, 4), before[24]);
    EXPECT_EQ(map.tileAt(4, 0)->validRect.width, 240);
}

TEST(SectorMapGeometry, AFailedCanvasLeavesTheTileDirtyUntilARetrySucceeds) {
    CSectorMap map;
    CSectorMap::setCanvasFaultsForTest(1);
    map.rebuild(1000, 600, 1.0, nullptr);
    CSectorMap::CTile* first = map.tileAt(0, 0);
    EXPECT_FALSE(first->hasCanvas());
    EXPECT_TRUE(map.tileAt(1, 0)->hasCanvas());

    // A paint of a window whose first tile has no canvas skips it and keeps it dirty.
    map.dirtyTiles().clear();
    map.markDirty(first);
    CSectorMap::setCanvasFaultsForTest(1);
    EXPECT_FALSE(map.ensureCanvas(first));
    EXPECT_EQ(map.dirtyTiles().count(), 1);

    // The next rebuild (same geometry) tries again.
    map.rebuild(1000, 600, 1.0, nullptr);
    EXPECT_TRUE(first->hasCanvas());
    EXPECT_EQ(first->canvas.width, 240);
    EXPECT_EQ(first->canvas.height, 144);
}

// ================================================================================================
// View lists

// The lists a rebuild must make: for each tile, a walk of the whole tree that appends every
// effectively visible view whose clip range holds the tile.
void expectListsOfPerTileWalk(CSectorMap& map, CView* root) {
    for (int32_t r = 0; r < map.rows(); ++r) {
        for (int32_t c = 0; c < map.columns(); ++c) {
            std::map<int32_t, std::vector<CView*>> expected;
            std::function<void(CView*)> walk = [&](CView* v) {
                if (v->area()->isEffectivelyVisible()) {
                    int32_t c0, c1, r0, r1;
                    map.getTileRange(v->area()->clipRect(), c0, c1, r0, r1);
                    if (c >= c0 && c <= c1 && r >= r0 && r <= r1) expected[v->zIndex()].push_back(v);
                }
                for (CObject* child : v->children())
                    if (auto* cv = dynamic_cast<CView*>(child)) walk(cv);
            };
            walk(root);
            std::map<int32_t, std::vector<CView*>> actual;
            for (auto& node : map.tileAt(c, r)->zLists)
                if (!node.value.isEmpty()) actual[node.key] = listOf(map.tileAt(c, r), node.key);
            EXPECT_EQ(actual, expected) << "tile " << c << ", " << r;
        }
    }
}

TEST_F(SectorMapFixture, RebuildListsEqualAWalkPerTile) {
    build(box("a", 10, 10, 500, 300, "", box("a1", 20, 20, 100, 100) + box("a2", 200, 100, 250, 150)) +
          box("b", 230, 130, 300, 300, "z-index=\"topmost 1\"") +
          box("hidden", 0, 0, 900, 500, "is-hidden=\"true\"") +
          box("c", 700, 400, 300, 200, "", box("c1", 10, 10, 50, 50, "z-index=\"-5\"")));
    expectListsOfPerTileWalk(map(), root);
    // Parents before children in one z-index list where they share it.
    const CSectorMap::CTile* tile = map().tileAt(0, 0);
    CView* a = editor.view("ui.root.a");
    EXPECT_EQ(listOf(tile, a->zIndex()).front(), a);
    EXPECT_FALSE(listed(map(), editor.view("ui.root.hidden")));

    // A rebuild that reuses the tiles (one column less) and one at another scale give the lists
    // of the walk again; an entry emptied before the rebuild is gone after it.
    map().removeView(a, a->sectorClipRect());
    ASSERT_NE(map().tileAt(0, 0)->zLists.find(a->zIndex()), nullptr);
    map().rebuild(950, 600, 1.0, root);
    EXPECT_EQ(map().columns(), 4);
    expectListsOfPerTileWalk(map(), root);
    for (int32_t r = 0; r < map().rows(); ++r)
        for (int32_t c = 0; c < map().columns(); ++c)
            for (auto& node : map().tileAt(c, r)->zLists) EXPECT_FALSE(node.value.isEmpty());
    map().rebuild(1000, 600, 1.25, root);
    expectListsOfPerTileWalk(map(), root);
}

TEST_F(SectorMapFixture, MovingAViewUpdatesItsTilesAndDirtiesBothRanges) {
    build(box("a", 10, 10, 100, 50));
    CView* a = editor.view("ui.root.a");
    const int32_t z = a->zIndex();
    EXPECT_EQ(listOf(map().tileAt(0, 0), z), std::vector<CView*>{a});
    map().dirtyTiles().clear();

    ASSERT_EQ(editor.set(a, "outer-border", "L500 T300"), "");
    painter->paint();
    EXPECT_TRUE(listOf(map().tileAt(0, 0), z).empty());
    EXPECT_NE(map().tileAt(0, 0)->zLists.find(z), nullptr); // the entry stays, empty
    EXPECT_EQ(listOf(map().tileAt(2, 2), z), std::vector<CView*>{a});
    EXPECT_DOUBLE_EQ(a->sectorClipRect().x, 500);
    expectListsOfPerTileWalk(map(), root);

    // Within the same tile: no duplicate entry.
    ASSERT_EQ(editor.set(a, "outer-border", "L510 T300"), "");
    painter->paint();
    EXPECT_EQ(listOf(map().tileAt(2, 2), z), std::vector<CView*>{a});
}

TEST_F(SectorMapFixture, RemovingTheOnlyViewOfAListLeavesAnEmptyList) {
    build(box("a", 10, 10, 100, 50));
    CView* a = editor.view("ui.root.a");
    const int32_t z = a->zIndex();
    map().removeView(a, a->sectorClipRect());
    auto* node = map().tileAt(0, 0)->zLists.find(z);
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->value.isEmpty());
    EXPECT_EQ(map().dirtyTiles().count(), 1);
}

TEST_F(SectorMapFixture, InvalidatingDropsTheCacheOnlyForNonDynamicCachedViews) {
    build(box("still", 10, 10, 100, 50) + box("moving", 300, 10, 100, 50, "is-dynamic=\"true\""));
    CView* still = editor.view("ui.root.still");
    CView* moving = editor.view("ui.root.moving");
    CSectorMap::CTile* t0 = map().tileAt(0, 0);
    CSectorMap::CTile* t1 = map().tileAt(1, 0);
    t0->cachedViews.add(still);
    t1->cachedViews.add(moving);
    map().invalidateRect(moving->area()->clipRect(), moving);
    EXPECT_EQ(t1->cachedViews.count(), 1); // dynamic: not cached, cache kept
    EXPECT_DOUBLE_EQ(t1->dirtyRect.x, 300);
    map().invalidateRect(still->area()->clipRect(), still);
    EXPECT_EQ(t0->cachedViews.count(), 0);
    // invalidateView drops the cache of any view that stands in it and grows no rectangle.
    const CLayoutRect dirty = map().dirtyRect();
    map().invalidateView({300, 10, 100, 50}, moving);
    EXPECT_EQ(t1->cachedViews.count(), 0);
    EXPECT_DOUBLE_EQ(map().dirtyRect().width, dirty.width);
    map().invalidateRect({0, 0, 0.000001, 100}, still); // too narrow: nothing
    EXPECT_DOUBLE_EQ(map().dirtyRect().width, dirty.width);
}

TEST_F(SectorMapFixture, DetachAfterAFailedAreaUpdateLeavesNoViewBehind) {
    build(box("f", 10, 10, 100, 50, "", "", "test:fail-update-view") + box("other", 600, 300, 100, 100));
    CView* f = editor.view("ui.root.f");
    ASSERT_TRUE(listed(map(), f));
    // The area moves on, the view's own handler never runs: the map still holds the old place.
    ASSERT_EQ(editor.set(f, "fail-update", "true"), "");
    ASSERT_EQ(editor.set(f, "outer-border", "L700 T400"), "");
    CError::destroy(root->updateLayout());
    EXPECT_DOUBLE_EQ(f->area()->clipRect().x, 700);
    EXPECT_DOUBLE_EQ(f->sectorClipRect().x, 10);
    ASSERT_EQ(listOf(map().tileAt(0, 0), f->zIndex()), std::vector<CView*>{f});

    const CView* gone = f;
    f->destroy();
    EXPECT_FALSE(listed(map(), gone));
    // A hit test where the view stood reaches no freed view.
    EXPECT_EQ(map().hitTest(20, 20, false, false), root);
}

// ================================================================================================
// Hit test

TEST_F(SectorMapFixture, HitTestCases) {
    build(box("panel", 300, 200, 200, 100, "hint=\"panel hint\"",
              box("button", 10, 10, 50, 30) +
                  box("deco", 100, 10, 50, 30, "is-decorative=\"true\" hint=\"deco\"")) +
          box("a", 0, 0, 100, 50) + box("through", 600, 10, 100, 50, "is-click-through=\"true\"") +
          box("clear", 800, 10, 100, 50, "opacity=\"0\""));
    CView* a = editor.view("ui.root.a");
    CView* panel = editor.view("ui.root.panel");
    CView* button = editor.view("ui.root.panel.button");
    CView* deco = editor.view("ui.root.panel.deco");
    struct Case {
        double x, y;
        bool hint, skip;
        CView* expected;
    };
    const Case cases[] = {
        {50, 25, false, false, a},
        {0.4, 10, false, false, a},        // rounds into column 0, inside a
        {-0.4, 10, false, false, nullptr}, // column 0 searched, but every clip starts at 0
        {-100, 10, false, false, nullptr}, // still column 0 (the division truncates)
        {-240.5, 10, false, false, nullptr},
        {100, 25, false, false, root}, // the right edge of a is outside a
        {99.999, 25, false, false, a},
        {320, 220, false, false, button},
        {320, 220, true, false, panel},  // the button has no hint: its panel's
        {410, 220, false, false, panel}, // decorative views are passed over
        {410, 220, true, false, deco},   // unless a hint is searched and they have one
        {650, 30, false, false, editor.view("ui.root.through")},
        {650, 30, false, true, root},
        {850, 30, false, false, root}, // zero opacity
        {2000, 30, false, false, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(map().hitTest(c.x, c.y, c.hint, c.skip), c.expected)
            << c.x << ", " << c.y << (c.hint ? " hint" : "") << (c.skip ? " skip" : "");
}

// Left of the window a point still searches column 0: a view whose clip reaches past the left edge
// (nothing clips it) is found there, up to where its clip begins.
TEST_F(SectorMapFixture, HitTestLeftOfTheWindowSearchesColumnZero) {
    build(box("left", -10, 100, 50, 30, "unclip-level=\"-1\""));
    CView* left = editor.view("ui.root.left");
    ASSERT_LE(left->area()->clipRect().x, -10);
    EXPECT_EQ(map().hitTest(-0.4, 110, false, false), left);
    EXPECT_EQ(map().hitTest(-9.5, 110, false, false), left);
    EXPECT_EQ(map().hitTest(-10.5, 110, false, false), nullptr); // left of its clip
    EXPECT_EQ(map().hitTest(-0.4, 10, false, false), nullptr);   // above it, where only the root lies
}

// The press hit test follows the view's click-through flag, which follows the attribute as it
// changes at run time (a text without a boolean form clears it).
TEST_F(SectorMapFixture, ClickThroughChangedAtRunTimeTakesEffectInTheHitTest) {
    build(box("a", 100, 100, 100, 50));
    CView* a = editor.view("ui.root.a");
    ASSERT_FALSE(a->isClickThrough());
    EXPECT_EQ(map().hitTest(150, 120, false, true), a);
    ASSERT_EQ(editor.set(a, "is-click-through", "true"), "");
    ASSERT_TRUE(a->isClickThrough());
    EXPECT_EQ(map().hitTest(150, 120, false, true), root);
    EXPECT_EQ(map().hitTest(150, 120, false, false), a); // moves still find it
    ASSERT_EQ(editor.set(a, "is-click-through", "perhaps"), "");
    ASSERT_FALSE(a->isClickThrough());
    EXPECT_EQ(map().hitTest(150, 120, false, true), a);
}

TEST_F(SectorMapFixture, APaintSkipsATileWithoutCanvasAndRetriesItNextTime) {
    editor.buildOk(viewtest::editorXml(box("a", 10, 10, 100, 50), "width=\"1000\" height=\"600\""));
    root = editor.view("ui.root");
    painter = std::make_unique<painttest::CPainter>(root);
    // The rebuild cannot size the first tile's canvas; the paint tries again and succeeds.
    CSectorMap::setCanvasFaultsForTest(1);
    EXPECT_EQ(painter->paint(), 25);
    EXPECT_TRUE(map().tileAt(0, 0)->hasCanvas());
    // A tile whose canvas still cannot be sized is not drawn into and stays dirty.
    map().tileAt(0, 0)->canvas.releaseImage();
    map().markDirty(map().tileAt(0, 0));
    CSectorMap::setCanvasFaultsForTest(1);
    EXPECT_EQ(painter->paint(), 0);
    EXPECT_FALSE(map().tileAt(0, 0)->hasCanvas());
    ASSERT_EQ(map().dirtyTiles().count(), 1);
    EXPECT_EQ(map().dirtyTiles().first()->key, 0);
    EXPECT_EQ(painter->paint(), 1); // the canvas comes now
    EXPECT_TRUE(map().tileAt(0, 0)->hasCanvas());
    EXPECT_EQ(map().dirtyTiles().count(), 0);
}

} // namespace sectormaptest
