// View drawing: translucency and the cross-fade of two looks worked out with the blend rule,
// the colour states chosen on the main thread, draw rectangles and their rounding, fills and
// inversions, tiled image frames, straight lines, aligned image coordinates, the pointer without
// a window, the disabled colour and the debug overlay.
#include "UI/Support/PaintTestSupport.h"
#include "UI/Support/ViewTestSupport.h"

#include "Core/Base/CByteBuffer.h"
#include "Other/CColor.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "Other/ResourceTypes.h"
#include "Support/TempFolder.h"
#include "UI/Colors/CViewColorTable.h"
#include "UI/Controls/CColorFill.h"

#include <array>

namespace viewdrawtest {

using namespace kel;

namespace {

using Pixel = std::array<int, 4>;

// d + ((s - d) x a + 16384) >> 15 with a = opacity x 32768 rounded; a copy from 32640 on.
int blend(int s, int d, double opacity) {
    const int a = int(opacity * 32768 + 0.5);
    if (a < 129) return d;
    if (a >= 32640) return s;
    return d + (((s - d) * a + 16384) >> 15);
}

std::string box(const char* type, const char* name, int x, int y, int w, int h,
                const std::string& extra = "") {
    return painttest::overlayView(type, name, x, y, w, h, extra);
}

class ViewDrawTest : public ::testing::Test {
protected:
    void SetUp() override { painttest::registerTestViews(); }
    // A 400 x 300 window whose root paints white (a colour fill).
    void build(const std::string& views) {
        painter.reset();
        m_editor = std::make_unique<viewtest::CEditor>();
        ed().buildOk(
            "<editor><ui:ui-event-bridge name=\"ui\"><ui:window-shared-data name=\"window-shared-data\"/>"
            "<ui:dynamic-palette name=\"palette\"/>"
            "<ui:color-fill name=\"root\" is-root-view=\"true\" width=\"400\" height=\"300\">" +
            views + "</ui:color-fill></ui:ui-event-bridge></editor>");
        root = ed().view("ui.root");
        painter = std::make_unique<painttest::CPainter>(root);
    }
    void fill(const char* path, int r, int g, int b) {
        ed().find<CColorFill>(path)->fillColor.buildLinearRamp(r, g, b);
    }
    Pixel at(int x, int y) {
        painter->composite(image);
        const uint8_t* p = image.pixelAt(x, y);
        return {p[0], p[1], p[2], p[3]};
    }
    CSectorMap::CTile* tile(int c, int r) { return root->sectorMap()->tileAt(c, r); }

    std::unique_ptr<viewtest::CEditor> m_editor = std::make_unique<viewtest::CEditor>();
    viewtest::CEditor& ed() { return *m_editor; }
    CView* root = nullptr;
    std::unique_ptr<painttest::CPainter> painter;
    CLinearBitmap image;
};

} // namespace

TEST_F(ViewDrawTest, OpacityBlendsTheViewOverWhatLiesBelow) {
    build(box("ui:color-fill", "half", 10, 10, 100, 50, "opacity=\"0.5\"") +
          box("ui:color-fill", "almost", 200, 10, 100, 50, "opacity=\"0.995\""));
    fill("ui.root", 255, 255, 255);
    fill("ui.root.half", 0, 0, 0);
    fill("ui.root.almost", 0, 0, 0);
    painter->paint(1, true);
    const int grey = blend(0, 255, 0.5); // 128
    EXPECT_EQ(grey, 128);
    EXPECT_EQ(at(50, 30), (Pixel{grey, grey, grey, 255}));
    EXPECT_EQ(at(5, 5), (Pixel{255, 255, 255, 255}));
    // At 0.995 the view is drawn directly: black, not a blend.
    EXPECT_EQ(at(250, 30), (Pixel{0, 0, 0, 255}));
}

// A translucent fill is drawn straight into the tile when its colour has no alpha of its own, and
// must give the bytes of drawing into a copy and blending the copy back; with a colour or a draw
// opacity of its own it is two blends. The fill crosses a tile edge (x 240) and is checked on
// both sides and beside it.
TEST_F(ViewDrawTest, TranslucentFillsGiveTheBytesOfACopyBlendedBack) {
    struct Case {
        const char* name;
        const char* attrs;
        double colorOpacity;
        double viewOpacity;
        double fillOpacity; // colour opacity x draw opacity, blended into the copy first
    };
    const Case cases[] = {
        {"faint", "opacity=\"0.03\"", 1.0, 0.03, 1.0},
        {"half", "opacity=\"0.5\"", 1.0, 0.5, 1.0},
        {"below the least alpha", "opacity=\"0.003\"", 1.0, 0.003, 1.0},
        {"colour of its own alpha", "opacity=\"0.5\"", 0.5, 0.5, 0.5},
        {"draw opacity", "opacity=\"0.5\" draw-opacity=\"0.4\"", 1.0, 0.5, 0.4},
    };
    const int bg[3] = {200, 100, 50}, fg[3] = {10, 220, 131};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build(box("ui:color-fill", "tint", 200, 20, 100, 60, c.attrs));
        fill("ui.root", bg[0], bg[1], bg[2]);
        fill("ui.root.tint", fg[0], fg[1], fg[2]);
        ed().find<CColorFill>("ui.root.tint")->fillColor.opacity = c.colorOpacity;
        painter->paint(1, true);
        Pixel expected{0, 0, 0, 255};
        for (int k = 0; k < 3; ++k)
            expected[size_t(k)] = blend(blend(fg[k], bg[k], c.fillOpacity), bg[k], c.viewOpacity);
        EXPECT_EQ(at(220, 50), expected);
        EXPECT_EQ(at(260, 50), expected);
        EXPECT_EQ(at(199, 50), (Pixel{bg[0], bg[1], bg[2], 255}));
        EXPECT_EQ(at(300, 50), (Pixel{bg[0], bg[1], bg[2], 255}));
    }
}

TEST_F(ViewDrawTest, CrossFadeDrawsTheLooksByWeight) {
    struct Case {
        const char* morph;
        const char* opacity;
        Pixel expected;
    };
    const int bg = 255;
    // w = 0.005: only the from look (red), blended at 1 - w; w = 0.995: only the to look (blue).
    const int r1 = blend(255, bg, 0.995), g1 = blend(0, bg, 0.995);
    // w = 0.5 in a view of opacity 0.5: red at 0.5, then blue at 0.5 over that, then all at 0.5.
    const int rr = blend(0, blend(255, bg, 0.5), 0.5), gg = blend(0, blend(0, bg, 0.5), 0.5),
              bb = blend(255, blend(0, bg, 0.5), 0.5);
    const Case cases[] = {
        {"0.005", "1", {r1, g1, g1, 255}},
        {"0.995", "1", {g1, g1, r1, 255}},
        {"0.5", "0.5", {blend(rr, bg, 0.5), blend(gg, bg, 0.5), blend(bb, bg, 0.5), 255}},
        {"", "1", {255, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.morph);
        build(box("test:look-view", "v", 10, 10, 300, 200,
                  std::string("opacity=\"") + c.opacity + "\"" +
                      (*c.morph ? std::string(" test-morph=\"") + c.morph + "\"" : "")));
        fill("ui.root", bg, bg, bg);
        painter->paint(1, true);
        EXPECT_EQ(at(100, 100), c.expected);
        EXPECT_EQ(at(260, 100), c.expected); // the second tile of the same view
    }
}

TEST_F(ViewDrawTest, ColourStatesOfBothLooksAreChosenWhilePreparing) {
    build(box("test:look-view", "v", 10, 10, 300, 200, "test-morph=\"0.5\""));
    auto* v = ed().find<painttest::CLookView>("ui.root.v");
    painter->paint(1, true);
    const CStringArray& states = v->colorTable()->colorStates();
    ASSERT_GE(states.count(), 3);
    EXPECT_EQ(test::text(states[v->fromState]), "base");
    EXPECT_EQ(test::text(states[v->toState]), "hover");
    // The look on screen stays the table's current state, and no render changed the table.
    EXPECT_EQ(v->colorTable()->currentState(), v->fromState);
    EXPECT_FALSE(v->colorTable()->isChanged());
}

TEST_F(ViewDrawTest, ASharedColourTableIsNotChangedByTheViewsSharingIt) {
    build("<test:look-view name=\"owner\" placement=\"overlay\" width=\"300\" height=\"200\">"
          "<test:look-view name=\"user\" shared-color=\"^\" test-morph=\"0.5\" placement=\"overlay\" "
          "width=\"100\" height=\"100\"/></test:look-view>");
    auto* owner = ed().find<painttest::CLookView>("ui.root.owner");
    auto* user = ed().find<painttest::CLookView>("ui.root.owner.user");
    ASSERT_EQ(user->colorTable(), owner->colorTable());
    painter->paint(1, true);
    // The sharing view cross-fades in the owner's current state and adds no state of its own.
    const CStringArray& states = owner->colorTable()->colorStates();
    for (int32_t i = 0; i < states.count(); ++i) EXPECT_NE(test::text(states[i]), "hover");
    EXPECT_EQ(user->fromState.load(), owner->colorTable()->currentState());
    EXPECT_EQ(user->toState.load(), owner->colorTable()->currentState());
    EXPECT_EQ(test::text(states[owner->fromState.load()]), "base");
}

TEST_F(ViewDrawTest, DrawRectangles) {
    build(box("ui:view", "v", 0, 0, 100, 50) + box("ui:view", "w", 50, 60, 100, 50));
    painter->paint();
    CView* v = ed().view("ui.root.v");
    CView* w = ed().view("ui.root.w");
    // Entries 0 and 1 belong to the area updates.
    v->setDrawRect(0, 5, 5, 5, 5);
    v->setDrawRect(1, 5, 5, 5, 5);
    EXPECT_EQ(v->drawRects()[0]->own[0], 0);
    EXPECT_EQ(v->drawRects()[1]->own[0], 0);
    v->clearDrawRect(0);
    EXPECT_EQ(v->drawRects()[0]->own[2], 100);
    // 10.4999 is 10.5 at 1/128 and rounds to 11.
    const int32_t i = v->addDrawRect();
    EXPECT_EQ(v->drawRects()[i]->parent, v->drawRects()[0]);
    v->setDrawRect(i, 10.4999, 0, 5, 5);
    EXPECT_EQ(v->drawRects()[i]->own[0], 11);
    EXPECT_EQ(v->drawRects()[i]->effective[0], 11);
    EXPECT_EQ(v->drawRects()[i]->own[2], 5); // edges 11 and 16 (15.4999 is 15.5 at 1/128)
    // Relative to the total rectangle: w starts at (50, 60).
    const int32_t j = w->addDrawRect();
    w->setDrawRect(j, 10, 5, 20, 10);
    EXPECT_EQ(w->drawRects()[j]->own[0], 60);
    EXPECT_EQ(w->drawRects()[j]->own[1], 65);
    // Outside entry 0: no effective rectangle, and nothing drawn.
    w->setDrawRect(j, 200, 5, 20, 10);
    EXPECT_EQ(w->drawRects()[j]->effective[2], 0);
    CSectorMap::CTile* t = tile(0, 0);
    t->target = &t->canvas;
    t->paintRect = t->validRect;
    CRasterRect out;
    EXPECT_FALSE(CView::clipDrawRectToCanvas(w->drawRects()[j], t, out));
    w->clearDrawRect(j);
    EXPECT_EQ(w->drawRects()[j]->own[2], 0);
}

TEST_F(ViewDrawTest, FillIndexOneFillsExactlyThePaintRectangle) {
    build(box("ui:view", "v", 0, 0, 400, 300));
    painter->paint(1, true);
    CView* v = ed().view("ui.root.v");
    CSectorMap::CTile* t = tile(0, 0);
    std::memset(t->canvas.pixels, 0, size_t(t->canvas.stride) * t->canvas.height);
    t->target = &t->canvas;
    t->paintRect = CRasterRect{20, 30, 7, 5};
    CColor red;
    red.buildLinearRamp(255, 0, 0);
    v->fillDrawRect(t, 1, &red, 255);
    int filled = 0;
    for (int y = 0; y < t->canvas.height; ++y)
        for (int x = 0; x < t->canvas.width; ++x) {
            const bool inside = x >= 20 && x < 27 && y >= 30 && y < 35;
            const bool red = t->canvas.pixelAt(x, y)[0] == 255;
            EXPECT_EQ(red, inside) << x << "," << y;
            filled += red;
        }
    EXPECT_EQ(filled, 35);
    // invertDrawRect: red, green and blue inverted, the fourth byte flipped by 64.
    t->paintRect = CRasterRect{20, 30, 1, 1};
    v->invertDrawRect(t, 0);
    const uint8_t* p = t->canvas.pixelAt(20, 30);
    EXPECT_EQ((Pixel{p[0], p[1], p[2], p[3]}), (Pixel{0, 255, 255, 255 ^ 64}));
}

TEST_F(ViewDrawTest, TiledFramesStartAWholeFrameLeftOfTheTile) {
    build(box("ui:view", "v", 0, 0, 400, 300));
    painter->paint(1, true);
    CView* v = ed().view("ui.root.v");
    // A one-pixel layer in a frame 100 pixels wide: each copy marks its start.
    const uint8_t px = 255;
    CImageLayer layer;
    layer.setGeometry(0, 1.0, 1, 1, 0, 0, 0, 0, 0, 0, 1, 255, &px, 8);
    layer.encodePixels(&px, 8);
    CColor green;
    green.buildLinearRamp(0, 255, 0);
    CPreparedImage prepared;
    prepared.setup(&layer, &green, false, 1.0);
    CViewImageFrame frame;
    frame.width = 100;
    frame.height = 100;
    frame.layers.add(&prepared);
    CSectorMap::CTile* t = tile(0, 0);
    std::memset(t->canvas.pixels, 0, size_t(t->canvas.stride) * t->canvas.height);
    t->target = &t->canvas;
    t->paintRect = t->validRect;
    v->drawImageLayers(t, frame, 10, 0, 1, true, false);
    std::vector<int> marked;
    for (int x = 0; x < t->canvas.width; ++x)
        if (t->canvas.pixelAt(x, 0)[1] == 255) marked.push_back(x);
    EXPECT_EQ(marked, (std::vector<int>{10, 110, 210})); // -90 lies left of the tile
    // Without tiling: one copy; a frame without width draws nothing when tiled.
    std::memset(t->canvas.pixels, 0, size_t(t->canvas.stride) * t->canvas.height);
    frame.width = 0;
    v->drawImageLayers(t, frame, 10, 0, 1, true, false);
    EXPECT_EQ(t->canvas.pixelAt(10, 0)[1], 0);
    v->drawImageLayers(t, frame, 10, 0, 1, false, false);
    EXPECT_EQ(t->canvas.pixelAt(10, 0)[1], 255);
}

TEST_F(ViewDrawTest, StraightLines) {
    build(box("ui:view", "v", 0, 0, 400, 300));
    painter->paint(1, true);
    CView* v = ed().view("ui.root.v");
    CSectorMap::CTile* t = tile(0, 0);
    t->target = &t->canvas;
    t->paintRect = CRasterRect{0, 0, 100, 100};
    CColor blue;
    blue.buildLinearRamp(0, 0, 255);
    auto clear = [&] { std::memset(t->canvas.pixels, 0, size_t(t->canvas.stride) * t->canvas.height); };
    auto count = [&] {
        int n = 0;
        for (int y = 0; y < t->canvas.height; ++y)
            for (int x = 0; x < t->canvas.width; ++x) n += t->canvas.pixelAt(x, y)[2] != 0;
        return n;
    };
    struct Case {
        int x1, y1, x2, y2;
        double coverage;
        int pixels;
    };
    const Case cases[] = {
        {10, 5, 40, 5, 1.0, 31},      // horizontal
        {40, 5, 10, 5, 1.0, 31},      // either direction
        {10, 5, 10, 30, 1.0, 26},     // vertical
        {50, -20, 50, 500, 1.0, 100}, // clamped to the paint rectangle
        {150, 5, 150, 30, 1.0, 0},    // column outside the paint rectangle
        {10, 5, 40, 5, 0.003, 0},     // alpha 98: nothing
        {10, 5, 40, 25, 1.0, 0},      // slanted: refused
    };
    for (const Case& c : cases) {
        clear();
        test::CLogCapture log;
        v->drawStraightLine(t, c.x1, c.y1, c.x2, c.y2, &blue, 255, c.coverage);
        EXPECT_EQ(count(), c.pixels) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
        if (c.x1 != c.x2 && c.y1 != c.y2) {
            EXPECT_FALSE(log.lines().empty());
        }
    }
    EXPECT_EQ(int(0.003 * 32768 + 0.5), 98);
}

TEST_F(ViewDrawTest, AlignedImageCoordinatesAndFrameSize) {
    test::CTempFolder dir("viewdraw");
    CImageSet set;
    auto* layer = new CImageLayer();
    std::vector<uint8_t> px(size_t(20) * 10, 255);
    layer->setGeometry(0, 1.0, 20, 10, 0, 0, 0, 0, 0, 0, 1, 255, px.data(), 8);
    layer->encodePixels(px.data(), 8);
    auto* image = new CImage();
    image->addLayer(layer);
    set.setImage(0, image);
    const std::string file = dir.file("one.is");
    ASSERT_EQ(set.saveToFile(CString(file.c_str())), nullptr);
    build("<imageset name=\"icons\" file=\"" + file + "\"/>" +
          box("ui:view", "v", 10, 20, 100, 50, "image-set=\"^.icons\""));
    painter->paint();
    CView* v = ed().view("ui.root.v");
    ASSERT_NE(v->imageSet(), nullptr);
    struct Case {
        int h, vert, x, y;
    };
    // 100 x 50 entry at (10, 20), 20 x 10 frame.
    const Case cases[] = {{-1, -1, 10, 20}, {7, 7, 10, 20}, {1, 1, 90, 60}, {0, 0, 50, 40}};
    for (const Case& c : cases) {
        int32_t x = -5, y = -5;
        v->getAlignedImageCoords(0, false, c.h, c.vert, 1, x, y);
        EXPECT_EQ(x, c.x) << c.h;
        EXPECT_EQ(y, c.y) << c.vert;
    }
    int32_t x = -5, y = -5;
    v->getAlignedImageCoords(3, false, 0, 0, 1, x, y); // no such frame: untouched
    EXPECT_EQ(x, -5);
    double w = 0, h = 0;
    v->getImageSetFrameSize(0, false, w, h, true);
    EXPECT_EQ(w, 20);
    EXPECT_EQ(h, 10);
    // An empty "image-set" clears the set without error.
    EXPECT_EQ(ed().set(v, "image-set", ""), "");
    EXPECT_EQ(v->imageSet(), nullptr);
    EXPECT_NE(ed().set(v, "image-set", "^.nothing"), "");
}

TEST_F(ViewDrawTest, MousePositionWithoutWindow) {
    build(box("ui:view", "v", 0, 0, 100, 50));
    double x = 5, y = 5;
    EXPECT_FALSE(ed().view("ui.root.v")->getMousePos(x, y, false, false));
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -1);
    EXPECT_EQ(ed().view("ui.root.v")->getPointerScale(), 1.0);
}

TEST_F(ViewDrawTest, DisabledViewFillsWithItsDisabledColour) {
    build(box("ui:color-fill", "off", 10, 10, 100, 50, "is-disabled=\"true\" disabled-color=\"Greyed\"") +
          box("ui:color-fill", "on", 200, 10, 100, 50));
    fill("ui.root", 255, 255, 255);
    fill("ui.root.off", 255, 0, 0);
    fill("ui.root.on", 255, 0, 0);
    painter->paint(1, true);
    CView* off = ed().view("ui.root.off");
    EXPECT_TRUE(off->isDrawnDisabled());
    ASSERT_NE(off->colorTable()->disabledColor(), nullptr);
    const uint32_t d = off->colorTable()->disabledColor()->entryOrWhite(255);
    EXPECT_EQ(at(50, 30), (Pixel{int(d & 255), int((d >> 8) & 255), int((d >> 16) & 255), 255}));
    EXPECT_EQ(at(250, 30), (Pixel{255, 0, 0, 255}));
}

TEST_F(ViewDrawTest, DebugOverlayXorsTheView) {
    build(box("ui:color-fill", "v", 10, 10, 100, 50, "debug-area=\"true\""));
    fill("ui.root", 10, 20, 30);
    fill("ui.root.v", 10, 20, 30);
    painter->paint(1, true);
    EXPECT_EQ(at(50, 30), (Pixel{245, 235, 225, 255 ^ 64}));
    EXPECT_EQ(at(5, 5), (Pixel{10, 20, 30, 255}));
}

} // namespace viewdrawtest
