// The window's own paint: a window of probe views on a headless content surface, painted through
// "paint" and "render-timer" as the platform sends them. What is drawn is seen twice: in the
// probes' counters (which views were prepared and drawn, over which pixels) and in the surface's
// pixels. The worker budgets 0 to 8 give the same pixels; run this suite under ThreadSanitizer
// for the paint with workers.
#include "Core/Threads/CWorkerThreadPool.h"
#include "Other/CColor.h"
#include "UI/Support/WindowTestSupport.h"
#include "UI/Views/CSectorMap.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowRenderer.h"

#include <atomic>
#include <cstring>
#include <map>
#include <sstream>

namespace windowpainttest {

namespace {

using kel::CAttrMap;
using kel::CError;
using kel::CRasterRect;
using kel::CSectorMap;
using kel::CString;
using kel::CView;
using kel::CWindowRenderer;

// Fills what it is asked to draw with the colour of "rgb" ("r g b"); counts its preparations, its
// draws and the pixels it drew. "prepare-fails" makes prepareDraw report nothing to draw,
// "invalidate-in-prepare" invalidates the view from inside prepareDraw, "coverage" is its opaque
// coverage.
class CPaintProbe : public CView {
public:
    bool prepareDraw() override {
        ++prepares;
        int r = 0, g = 0, b = 0;
        std::istringstream(kel::test::text(getAttrString("rgb"))) >> r >> g >> b;
        color.buildLinearRamp(r, g, b);
        if (getAttrBool("invalidate-in-prepare")) invalidate();
        return !getAttrBool("prepare-fails");
    }
    void draw(CSectorMap::CTile* tile) override {
        draws.fetch_add(1);
        pixels.fetch_add(int64_t(tile->paintRect.width) * tile->paintRect.height);
        tile->target->fillRect(tile->paintRect, color, 255, 1.0);
    }
    double getOpaqueCoverage() override { return getAttrDouble("coverage"); }
    void resetCounts() {
        prepares = 0;
        draws = 0;
        pixels = 0;
    }

    kel::CColor color;
    int prepares = 0;
    std::atomic<int> draws{0};
    std::atomic<int64_t> pixels{0};
};

void registerProbe() {
    wintest::registerTypes();
    if (kel::CObjectTypeRegistry::findCreator(CString("test:paint-probe"))) return;
    static const kel::CObjectCreatorEntry table[] = {
        {"test:paint-probe", kel::createObjectOf<CPaintProbe>, CView::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    CError::destroy(kel::CObjectTypeRegistry::registerCreatorTable(table));
}

std::string probe(const char* name, int x, int y, int w, int h, const char* rgb,
                  const std::string& extra = "") {
    std::ostringstream s;
    s << "<test:paint-probe name=\"" << name << "\" placement=\"overlay\" alignment-h=\"left\" "
      << "alignment-v=\"top\" width=\"" << w << "\" height=\"" << h << "\" outer-border=\"L" << x << " T" << y
      << "\" rgb=\"" << rgb << "\" " << extra << "/>";
    return s.str();
}

// A root probe of 480 x 288 (two by two tiles of 240 x 144 at scale 1) with the window and its
// timers, and the children given.
std::string windowXml(const std::string& children, int width = 480, int height = 288) {
    return "<editor><ui:ui-event-bridge name=\"ui\"><ui:window-shared-data name=\"window-shared-data\"/>"
           "<ui:dynamic-palette name=\"palette\"/>"
           "<test:paint-probe name=\"root\" is-root-view=\"true\" rgb=\"10 20 30\" width=\"" +
           std::to_string(width) + "\" height=\"" + std::to_string(height) +
           "\"><ui:window-renderer name=\"window\">"
           "<ui:update-timer name=\"render-timer\" order-asc=\"1000\"/>"
           "<ui:interval-timer name=\"update-actual-pos-timer\" interval=\"0.3\"/>"
           "</ui:window-renderer>" +
           children + "</test:paint-probe></ui:ui-event-bridge></editor>";
}

class WindowPaintTest : public wintest::WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        registerProbe();
        CWindowRenderer::setForcedWorkerBudget(-1);
    }
    void TearDown() override {
        CWindowRenderer::setForcedWorkerBudget(-1);
        CWindowRenderer::setWorkerFaultsForTest(0);
        WindowFixture::TearDown();
    }
    void open(const std::string& children, int width = 480, int height = 288) {
        editor.buildOk(windowXml(children, width, height));
        w = find<CWindowRenderer>("ui.root.window");
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(kel::test::takeMessage(w->createContentSurface(wintest::headlessDisplay(), nullptr,
                                                                 kel::platform::CWindowKind::kMain)),
                  "");
    }
    CPaintProbe* p(const char* name) { return find<CPaintProbe>((std::string("ui.root") + name).c_str()); }
    std::string paint(double x = 0, double y = 0, double width = 480, double height = 288) {
        CAttrMap parameters;
        parameters.findOrInsert(CString("x"))->value.setDouble(x);
        parameters.findOrInsert(CString("y"))->value.setDouble(y);
        parameters.findOrInsert(CString("width"))->value.setDouble(width);
        parameters.findOrInsert(CString("height"))->value.setDouble(height);
        return kel::test::takeMessage(w->runEvent(CString("paint"), parameters));
    }
    std::vector<uint8_t>& pixels() {
        return const_cast<std::vector<uint8_t>&>(
            wintest::headlessDisplay().framebuffer(*w->contentSurface()));
    }
    std::vector<int> at(int x, int y) {
        const int32_t width = w->contentSurface()->pixelWidth();
        const uint8_t* px = pixels().data() + (size_t(y) * width + x) * 4;
        return {px[0], px[1], px[2]};
    }
    void setRgb(const char* name, const char* rgb) {
        ASSERT_EQ(editor.set(p(name), "rgb", rgb), "");
        p(name)->invalidate();
    }
    void resetCounts() {
        for (kel::CObject* child : p("")->children())
            if (auto* probe = dynamic_cast<CPaintProbe*>(child)) probe->resetCounts();
        p("")->resetCounts();
    }

    CWindowRenderer* w = nullptr;
};

using Rgb = std::vector<int>;

TEST_F(WindowPaintTest, FirstPaintDrawsEveryTileAndLaterOnlyTheDirtyOnes) {
    open(probe("a", 20, 20, 40, 30, "200 0 0") + probe("b", 300, 200, 40, 30, "0 200 0"));
    ASSERT_EQ(paint(), "");
    EXPECT_EQ(w->paintCount(), 1);
    EXPECT_EQ(w->lastPaintStats().tilesRendered, 4);
    EXPECT_EQ(w->lastPaintStats().tilesBlitted, 4);
    EXPECT_EQ(at(0, 0), (Rgb{10, 20, 30}));
    EXPECT_EQ(at(20, 20), (Rgb{200, 0, 0}));
    EXPECT_EQ(at(339, 229), (Rgb{0, 200, 0}));
    EXPECT_EQ(at(340, 230), (Rgb{10, 20, 30}));

    setRgb(".a", "0 0 250");
    resetCounts();
    ASSERT_EQ(paint(), "");
    EXPECT_EQ(w->lastPaintStats().tilesRendered, 1); // only the tile of a
    EXPECT_EQ(at(30, 30), (Rgb{0, 0, 250}));
    EXPECT_EQ(p(".b")->draws, 0);
    EXPECT_EQ(p(".b")->prepares, 0);
}

TEST_F(WindowPaintTest, PaintWithNothingDirtyStillBlits) {
    open(probe("a", 20, 20, 40, 30, "200 0 0"));
    ASSERT_EQ(paint(), "");
    std::fill(pixels().begin(), pixels().end(), 0); // the surface lost its contents
    resetCounts();
    ASSERT_EQ(paint(), "");
    EXPECT_EQ(w->lastPaintStats().tilesRendered, 0);
    EXPECT_EQ(w->lastPaintStats().tilesBlitted, 4);
    EXPECT_EQ(p("")->draws, 0);
    EXPECT_EQ(at(30, 30), (Rgb{200, 0, 0}));
    EXPECT_EQ(at(470, 280), (Rgb{10, 20, 30}));
}

// With nothing dirty the blit is clipped to the rounded paint rectangle; a rectangle of zero size
// blits no tile.
TEST_F(WindowPaintTest, BlitClipsToTheRoundedPaintRectangle) {
    open("");
    ASSERT_EQ(paint(), "");
    std::fill(pixels().begin(), pixels().end(), 0);
    ASSERT_EQ(paint(10.4, 10.6, 20.4, 20.5), ""); // (10, 11, 20, 21) rounded
    EXPECT_EQ(w->lastPaintStats().tilesBlitted, 1);
    EXPECT_EQ(at(10, 11), (Rgb{10, 20, 30}));
    EXPECT_EQ(at(29, 31), (Rgb{10, 20, 30}));
    EXPECT_EQ(at(9, 11), (Rgb{0, 0, 0}));
    EXPECT_EQ(at(10, 10), (Rgb{0, 0, 0}));
    EXPECT_EQ(at(30, 20), (Rgb{0, 0, 0}));
    EXPECT_EQ(at(20, 32), (Rgb{0, 0, 0}));

    std::fill(pixels().begin(), pixels().end(), 0);
    ASSERT_EQ(paint(0, 0, 0, 0), "");
    EXPECT_EQ(w->lastPaintStats().tilesBlitted, 0);
    EXPECT_EQ(at(10, 11), (Rgb{0, 0, 0}));
}

TEST_F(WindowPaintTest, TileWhoseViewsAllFailPreparationKeepsItsPixels) {
    open(probe("a", 20, 20, 40, 30, "200 0 0"));
    ASSERT_EQ(paint(), "");
    ASSERT_EQ(editor.set(p(""), "prepare-fails", "true"), "");
    ASSERT_EQ(editor.set(p(".a"), "prepare-fails", "true"), "");
    setRgb(".a", "0 0 250");
    resetCounts();
    ASSERT_EQ(paint(), "");
    EXPECT_EQ(w->lastPaintStats().tilesRendered, 0);
    EXPECT_EQ(p(".a")->draws, 0);
    EXPECT_EQ(at(30, 30), (Rgb{200, 0, 0}));
}

// A view over two tiles is prepared once; invalidating itself while it prepares is ignored, so
// the next tick finds nothing to repaint.
TEST_F(WindowPaintTest, ViewInTwoTilesIsPreparedOnceAndItsOwnInvalidationIsIgnored) {
    open(probe("wide", 200, 20, 80, 30, "200 0 0", "invalidate-in-prepare=\"true\""));
    ASSERT_EQ(paint(), "");
    EXPECT_EQ(p(".wide")->prepares, 1);
    EXPECT_EQ(p(".wide")->draws, 2);
    EXPECT_EQ(at(239, 30), (Rgb{200, 0, 0}));
    EXPECT_EQ(at(240, 30), (Rgb{200, 0, 0}));
    ASSERT_EQ(kel::test::takeMessage(w->runEventNoArgs(CString("render-timer"))), "");
    EXPECT_EQ(w->sectorMap()->dirtyTiles().count(), 0);
}

// A dynamic view: its tile's cache stays valid, the background comes back from it, and only the
// dynamic view and what lies above it draw again. A non-dynamic cached view drops the cache of
// its tile, which is then drawn whole.
TEST_F(WindowPaintTest, DynamicViewRedrawsOverTheCachedBackground) {
    open(probe("below", 10, 10, 100, 100, "100 100 100") +
         probe("dyn", 40, 40, 60, 60, "200 0 0", "is-dynamic=\"true\"") +
         probe("above", 80, 80, 40, 40, "0 0 200"));
    ASSERT_EQ(paint(), "");
    EXPECT_EQ(at(50, 50), (Rgb{200, 0, 0}));
    setRgb(".dyn", "0 200 0");
    resetCounts();
    ASSERT_EQ(paint(), "");
    EXPECT_EQ(w->lastPaintStats().tilesRendered, 1);
    EXPECT_EQ(p("")->draws, 0);
    EXPECT_EQ(p(".below")->draws, 0);
    EXPECT_EQ(p(".dyn")->draws, 1);
    EXPECT_GE(p(".above")->draws, 1);
    EXPECT_EQ(at(50, 50), (Rgb{0, 200, 0}));
    EXPECT_EQ(at(90, 90), (Rgb{0, 0, 200}));
    EXPECT_EQ(at(20, 20), (Rgb{100, 100, 100}));
    EXPECT_EQ(at(5, 5), (Rgb{10, 20, 30}));

    // A change of a cached view below drops the cache: the whole tile is drawn again.
    setRgb(".below", "50 60 70");
    resetCounts();
    ASSERT_EQ(paint(), "");
    EXPECT_EQ(p("")->pixels, 240 * 144); // the whole tile
    EXPECT_EQ(at(20, 20), (Rgb{50, 60, 70}));
    EXPECT_EQ(at(50, 50), (Rgb{0, 200, 0}));
}

// Opaque coverage: 0.98 hides nothing of the view beneath, 0.99 hides what it covers.
TEST_F(WindowPaintTest, OpaqueCoverageCullsFromPointNinetyNine) {
    const struct {
        const char* coverage;
        int64_t belowPixels;
    } cases[] = {{"0.98", 100 * 100}, {"0.99", 100 * 100 - 50 * 50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.coverage);
        open(probe("below", 10, 10, 100, 100, "100 100 100") +
             probe("cover", 20, 20, 50, 50, "0 0 200",
                   std::string("opaque-border=\"0\" coverage=\"") + c.coverage + "\""));
        ASSERT_EQ(paint(), "");
        EXPECT_EQ(p(".below")->pixels, c.belowPixels);
        EXPECT_EQ(at(30, 30), (Rgb{0, 0, 200}));
        EXPECT_EQ(at(80, 80), (Rgb{100, 100, 100}));
        editor.root->destroy();
        editor.root = nullptr;
    }
}

TEST_F(WindowPaintTest, RenderTimerWaitsForTheFirstPaint) {
    open(probe("a", 20, 20, 40, 30, "200 0 0"));
    kel::platform::CRectD damage;
    w->contentSurface()->takeDamage(damage);
    p(".a")->invalidate();
    const int32_t dirtyBefore = w->sectorMap()->dirtyTiles().count();
    ASSERT_EQ(kel::test::takeMessage(w->runEventNoArgs(CString("render-timer"))), "");
    EXPECT_EQ(p("")->prepares, 0);
    EXPECT_TRUE(p(".a")->isFullRedrawPending()); // not laid out: the request is not collected
    EXPECT_EQ(w->sectorMap()->dirtyTiles().count(), dirtyBefore);
    EXPECT_FALSE(w->contentSurface()->takeDamage(damage));

    ASSERT_EQ(paint(), "");
    w->contentSurface()->takeDamage(damage);
    setRgb(".a", "0 0 250");
    ASSERT_EQ(kel::test::takeMessage(w->runEventNoArgs(CString("render-timer"))), "");
    ASSERT_TRUE(w->contentSurface()->takeDamage(damage));
    EXPECT_EQ(damage, (kel::platform::CRectD{20, 20, 40, 30}));
}

TEST_F(WindowPaintTest, FirstRenderTimeIsLoggedOncePerNativeWindow) {
    kel::test::CLogCapture capture;
    open("");
    ASSERT_EQ(paint(), "");
    ASSERT_EQ(paint(), "");
    auto count = [&] {
        int n = 0;
        for (const std::string& line : capture.lines())
            if (line.rfind("First render time: ", 0) == 0 && line.find(" s @ ") != std::string::npos &&
                line.find(" // ui.root.window") != std::string::npos)
                ++n;
        return n;
    };
    EXPECT_EQ(count(), 1);
    w->destroyNativeWindow(false);
    ASSERT_EQ(kel::test::takeMessage(w->createContentSurface(wintest::headlessDisplay(), nullptr,
                                                             kel::platform::CWindowKind::kMain)),
              "");
    ASSERT_EQ(paint(), "");
    EXPECT_EQ(count(), 2);
}

// A paint that fails to start its workers leaves every tile it did not draw dirty, so the next
// paint draws them (the stale pixels do not stay on screen).
TEST_F(WindowPaintTest, FailedPaintKeepsItsTilesDirty) {
    open(probe("a", 20, 20, 40, 30, "200 0 0"));
    CWindowRenderer::setForcedWorkerBudget(2);
    CWindowRenderer::setWorkerFaultsForTest(1);
    CAttrMap parameters;
    parameters.findOrInsert(CString("width"))->value.setDouble(480);
    parameters.findOrInsert(CString("height"))->value.setDouble(288);
    const std::vector<std::string> lines = kel::test::takeLines(w->runEvent(CString("paint"), parameters));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[0].find("Unable to start a render worker."), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].rfind("UI/CWindowRenderer", 0), 0u) << lines[1];
    EXPECT_EQ(w->sectorMap()->dirtyTiles().count(), 4);
    ASSERT_EQ(paint(), "");
    EXPECT_EQ(w->lastPaintStats().tilesRendered, 4);
    EXPECT_EQ(at(30, 30), (Rgb{200, 0, 0}));
}

// The whole window invalidated over tiles whose caches are valid: every pixel is painted again,
// none is left to a cache that no longer holds what is under it.
TEST_F(WindowPaintTest, RootInvalidationRepaintsEveryPixelOfCachedTiles) {
    open(probe("below", 10, 10, 100, 100, "100 100 100") +
         probe("dyn", 40, 40, 60, 60, "200 0 0", "is-dynamic=\"true\"") +
         probe("b", 300, 200, 40, 30, "0 200 0"));
    ASSERT_EQ(paint(), "");
    ASSERT_EQ(editor.set(p(""), "rgb", "1 2 3"), "");
    ASSERT_EQ(editor.set(p(".below"), "rgb", "4 5 6"), "");
    p("")->invalidate();
    resetCounts();
    ASSERT_EQ(paint(), "");
    EXPECT_EQ(w->lastPaintStats().tilesRendered, 4);
    EXPECT_EQ(p("")->pixels, 480 * 288); // nothing is opaque: the root under everything
    EXPECT_EQ(at(5, 5), (Rgb{1, 2, 3}));
    EXPECT_EQ(at(470, 280), (Rgb{1, 2, 3}));
    EXPECT_EQ(at(20, 20), (Rgb{4, 5, 6}));
    EXPECT_EQ(at(50, 50), (Rgb{200, 0, 0}));
}

// Hiding a view drawn above a dynamic one (so never part of its tile's cache) uncovers what lies
// beneath it.
TEST_F(WindowPaintTest, HidingAViewAboveADynamicOneUncoversWhatIsBeneath) {
    open(probe("below", 10, 10, 100, 100, "100 100 100") +
         probe("dyn", 40, 40, 60, 60, "200 0 0", "is-dynamic=\"true\"") +
         probe("above", 80, 80, 40, 40, "0 0 200"));
    ASSERT_EQ(paint(), "");
    EXPECT_EQ(at(90, 90), (Rgb{0, 0, 200}));
    ASSERT_EQ(editor.set(p(".above"), "is-hidden", "true"), "");
    ASSERT_EQ(paint(), "");
    EXPECT_EQ(at(90, 90), (Rgb{200, 0, 0}));
    EXPECT_EQ(at(105, 105), (Rgb{100, 100, 100}));
    EXPECT_EQ(at(115, 115), (Rgb{10, 20, 30}));
}

TEST_F(WindowPaintTest, GridIsLimitedTo16384PixelsASide) {
    kel::test::CLogCapture capture;
    open("", 20000, 100);
    ASSERT_EQ(paint(0, 0, 1000, 100), "");
    EXPECT_LE(w->sectorMap()->columns() * w->sectorMap()->tileWidth(), 16384 + 240);
    EXPECT_LE(w->sectorMap()->windowCanvas().windowRect.width, 16384);
    bool logged = false;
    for (const std::string& line : capture.lines())
        logged |= line.find("limited to 16384 pixels a side") != std::string::npos;
    EXPECT_TRUE(logged);
    EXPECT_EQ(p("")->area()->clipRect().width, 20000); // the layout keeps its size
}

TEST(WindowPaintBudget, FollowsTheProcessorCount) {
    CWindowRenderer::setForcedWorkerBudget(-1);
    const struct {
        int processors, budget;
    } cases[] = {{1, 0}, {2, 0}, {3, 1}, {8, 2}, {11, 4}, {24, 8}, {32, 8}};
    for (const auto& c : cases) {
        kel::CWorkerThreadPool::setWorkerCount(c.processors);
        EXPECT_EQ(CWindowRenderer::workerBudget(), c.budget) << c.processors;
    }
    kel::CWorkerThreadPool::setWorkerCount(0);
    CWindowRenderer::setForcedWorkerBudget(5);
    EXPECT_EQ(CWindowRenderer::workerBudget(), 5);
    CWindowRenderer::setForcedWorkerBudget(-1);
}

// Under "taskset -c 0" the budget is that of one processor however many are online: the
// workers could only take turns on it.
TEST(WindowPaintBudget, CountsOnlyTheProcessorsThisProcessMayRunOn) {
    kel::test::CEnvironment environment;
    environment.clear("HALMIRA_WORKER_THREADS");
    kel::CWorkerThreadPool::setWorkerCount(0);
    CWindowRenderer::setForcedWorkerBudget(-1);
    kel::test::CAffinityScope pin(1);
    ASSERT_TRUE(pin.pinned());
    // One processor: ceil(0.37 * 1) - 1 workers besides the painting thread.
    EXPECT_EQ(CWindowRenderer::workerBudget(), 0);
}

TEST(WindowPaintSubtract, StripsInOrder) {
    using R = CRasterRect;
    const struct {
        R a, b;
        std::vector<R> out;
    } cases[] = {
        {{0, 0, 10, 10}, {20, 20, 5, 5}, {{0, 0, 10, 10}}}, // apart
        {{0, 0, 10, 10}, {10, 0, 5, 10}, {{0, 0, 10, 10}}}, // touching edges
        {{0, 0, 10, 10}, {0, 0, 10, 10}, {}},               // covered
        {{0, 0, 10, 10}, {3, 4, 2, 2}, {{0, 0, 3, 10}, {5, 0, 5, 10}, {3, 0, 2, 4}, {3, 6, 2, 4}}}, // hole
        {{0, 0, 10, 10}, {-5, 5, 30, 30}, {{0, 0, 10, 5}}}, // bottom covered
        {{0, 0, 10, 10}, {5, -5, 30, 30}, {{0, 0, 5, 10}}}, // right covered
    };
    for (const auto& c : cases) {
        kel::CArray<R> out;
        CWindowRenderer::subtractRect(c.a, c.b, out);
        ASSERT_EQ(size_t(out.count()), c.out.size());
        for (int32_t i = 0; i < out.count(); ++i) {
            EXPECT_EQ(out[i].x, c.out[i].x);
            EXPECT_EQ(out[i].y, c.out[i].y);
            EXPECT_EQ(out[i].width, c.out[i].width);
            EXPECT_EQ(out[i].height, c.out[i].height);
        }
    }
}

// About a hundred views over six tiles, some translucent and some dynamic: every forced worker
// budget paints the same bytes, in a full paint and in an incremental one.
// A tile without dynamic views keeps its cached background in the canvas itself after a full
// redraw. A view that was not part of that redraw shows over it and, hidden again, uncovers the
// background exactly: the cache was taken before it drew, not after.
TEST_F(WindowPaintTest, ViewShownOverACachedTileAndHiddenAgainUncoversTheBackground) {
    open(probe("below", 10, 10, 100, 100, "100 100 100") +
         probe("late", 30, 30, 20, 20, "0 0 200", "is-hidden=\"true\""));
    ASSERT_EQ(paint(), "");
    EXPECT_EQ(at(35, 35), (Rgb{100, 100, 100}));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(editor.set(p(".late"), "is-hidden", "false"), "");
        resetCounts();
        ASSERT_EQ(paint(), "");
        EXPECT_EQ(p("")->draws, 0); // the background came from the cache
        EXPECT_EQ(p(".below")->draws, 0);
        EXPECT_EQ(at(35, 35), (Rgb{0, 0, 200}));
        EXPECT_EQ(at(20, 20), (Rgb{100, 100, 100}));
        ASSERT_EQ(editor.set(p(".late"), "is-hidden", "true"), "");
        resetCounts();
        ASSERT_EQ(paint(), "");
        EXPECT_EQ(p("")->draws, 0);
        EXPECT_EQ(at(35, 35), (Rgb{100, 100, 100}));
        EXPECT_EQ(at(5, 5), (Rgb{10, 20, 30}));
    }
    // A change of a cached view still redraws the tile wholly, with the shown view gone.
    setRgb(".below", "1 2 3");
    ASSERT_EQ(paint(), "");
    EXPECT_EQ(at(35, 35), (Rgb{1, 2, 3}));
}

// A view that had nothing to draw when its tile's cache was made (the EQ areas before the first
// area exists) starts drawing beneath cached views: it is drawn under them, not over the cached
// picture that already holds them; and a view entering the tile beneath them likewise.
TEST_F(WindowPaintTest, AViewThatStartsDrawingBeneathCachedViewsStaysBeneathThem) {
    open(probe("under", 10, 10, 100, 100, "200 0 0", "prepare-fails=\"true\"") +
         probe("over", 40, 40, 20, 20, "0 0 200") +
         probe("hidden", 60, 60, 100, 100, "0 200 0", "is-hidden=\"true\"") +
         probe("top", 70, 70, 20, 20, "200 200 0"));
    ASSERT_EQ(paint(), "");
    EXPECT_EQ(at(20, 20), (Rgb{10, 20, 30}));
    EXPECT_EQ(at(45, 45), (Rgb{0, 0, 200}));
    ASSERT_EQ(editor.set(p(".under"), "prepare-fails", "false"), "");
    p(".under")->invalidate();
    ASSERT_EQ(paint(), "");
    EXPECT_EQ(at(20, 20), (Rgb{200, 0, 0}));
    EXPECT_EQ(at(45, 45), (Rgb{0, 0, 200})); // still over it
    ASSERT_EQ(editor.set(p(".hidden"), "is-hidden", "false"), "");
    ASSERT_EQ(paint(), "");
    EXPECT_EQ(at(65, 65), (Rgb{0, 200, 0}));
    EXPECT_EQ(at(75, 75), (Rgb{200, 200, 0})); // the later view stays on top
    EXPECT_EQ(at(45, 45), (Rgb{0, 0, 200}));
}

TEST_F(WindowPaintTest, WorkerBudgetsPaintTheSameBytes) {
    std::string views;
    for (int i = 0; i < 100; ++i) {
        std::string name("v");
        name += std::to_string(i);
        const std::string rgb = std::to_string(i * 37 % 256) + " " + std::to_string(i * 91 % 256) + " " +
                                std::to_string(i * 13 % 256);
        std::string extra = i % 3 == 0 ? "opacity=\"0.5\"" : (i % 7 == 0 ? "is-dynamic=\"true\"" : "");
        views +=
            probe(name.c_str(), (i * 53) % 430, (i * 29) % 250, 20 + i % 50, 15 + i % 40, rgb.c_str(), extra);
    }
    std::vector<uint8_t> reference, incremental, part;
    int32_t blitted[3] = {0, 0, 0};
    for (int budget : {0, 1, 2, 4, 8}) {
        SCOPED_TRACE(budget);
        CWindowRenderer::setForcedWorkerBudget(budget);
        open(views, 700, 400);
        ASSERT_EQ(paint(0, 0, 700, 400), "");
        EXPECT_EQ(w->lastPaintStats().renderWorkers, std::min(budget, w->lastPaintStats().tilesRendered - 1));
        const std::vector<uint8_t> full = pixels();
        for (int i = 0; i < 100; i += 7) setRgb((".v" + std::to_string(i)).c_str(), "255 255 0");
        const int32_t fullBlitted = w->lastPaintStats().tilesBlitted;
        ASSERT_EQ(paint(0, 0, 700, 400), "");
        const std::vector<uint8_t> afterIncremental = pixels();
        const int32_t incrementalBlitted = w->lastPaintStats().tilesBlitted;
        // Every tile dirty, a paint rectangle of one corner: the tiles it does not reach are
        // rendered but not copied, with workers or without.
        for (int i = 0; i < 100; i += 3) setRgb((".v" + std::to_string(i)).c_str(), "0 255 255");
        p("")->invalidate();
        ASSERT_EQ(paint(0, 0, 200, 100), "");
        const int32_t partBlitted = w->lastPaintStats().tilesBlitted;
        if (budget == 0) {
            reference = full;
            incremental = afterIncremental;
            part = pixels();
            blitted[0] = fullBlitted, blitted[1] = incrementalBlitted, blitted[2] = partBlitted;
        } else {
            EXPECT_TRUE(full == reference);
            EXPECT_TRUE(afterIncremental == incremental);
            EXPECT_TRUE(pixels() == part);
            EXPECT_EQ(fullBlitted, blitted[0]);
            EXPECT_EQ(incrementalBlitted, blitted[1]);
            EXPECT_EQ(partBlitted, blitted[2]);
        }
        editor.root->destroy();
        editor.root = nullptr;
    }
}

} // namespace

} // namespace windowpainttest
