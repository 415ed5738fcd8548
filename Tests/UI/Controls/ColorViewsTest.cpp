// The colour views: the gradient's rows in both modes with factors worked out by hand, the
// spotlight's centre and falloff, its geometry attributes, and the faults mended (no colour or
// no radius, a negative multiplier factor).
#include "UI/Support/PaintTestSupport.h"
#include "UI/Support/ViewTestSupport.h"

#include "Other/CColor.h"
#include "UI/Controls/CColorFill.h"
#include "UI/Controls/CGradientBase.h"
#include "UI/Controls/CSpotlightBase.h"

#include <array>
#include <cmath>

namespace colorviewstest {

using namespace kel;

namespace {

using Pixel = std::array<int, 4>;

std::string box(const char* type, const char* name, int x, int y, int w, int h,
                const std::string& extra = "") {
    return painttest::overlayView(type, name, x, y, w, h, extra);
}

class ColorViewsTest : public ::testing::Test {
protected:
    // A 400 x 300 window whose root paints (r, g, b).
    void build(const std::string& views, int r, int g, int b, double scale = 1.0) {
        editor.buildOk(
            "<editor><ui:ui-event-bridge name=\"ui\"><ui:window-shared-data name=\"window-shared-data\"/>"
            "<ui:dynamic-palette name=\"palette\"/>"
            "<ui:color-fill name=\"root\" is-root-view=\"true\" width=\"400\" height=\"300\">" +
            views + "</ui:color-fill></ui:ui-event-bridge></editor>");
        root = editor.find<CColorFill>("ui.root");
        root->fillColor.buildLinearRamp(r, g, b);
        if (scale != 1.0) {
            double* record = root->area()->scaleRecord();
            record[0] = scale, record[1] = 1 / scale, record[2] = scale, record[3] = 1 / scale;
            root->area()->setScaleVariables(scale, scale);
        }
        painter = std::make_unique<painttest::CPainter>(root);
    }
    Pixel at(int x, int y) {
        painter->composite(image);
        const uint8_t* p = image.pixelAt(x, y);
        return {p[0], p[1], p[2], p[3]};
    }

    viewtest::CEditor editor;
    CColorFill* root = nullptr;
    std::unique_ptr<painttest::CPainter> painter;
    CLinearBitmap image;
};

} // namespace

TEST_F(ColorViewsTest, GradientAtDrawOpacityZeroLeavesTheCanvas) {
    for (const char* mode : {"true", "false"}) {
        build(box("ui:gradient-base", "g", 0, 0, 100, 100,
                  std::string("is-rgb-mode=\"") + mode +
                      "\" draw-opacity=\"0\" color-center=\"16777215\" mult-top=\"2\" mult-center=\"3\" "
                      "mult-bottom=\"2\""),
              50, 60, 70);
        painter->paint(1, true);
        for (int y : {0, 25, 50, 99}) EXPECT_EQ(at(10, y), (Pixel{50, 60, 70, 255})) << mode << " " << y;
        editor.root->destroy();
        editor.root = nullptr;
    }
}

TEST_F(ColorViewsTest, GradientRgbRows) {
    // Black, white, black over 100 rows: row y/100 of the height.
    build(box("ui:gradient-base", "g", 0, 0, 100, 100,
              "is-rgb-mode=\"true\" color-top=\"0\" color-center=\"16777215\" color-bottom=\"0\""),
          9, 9, 9);
    painter->paint(1, true);
    EXPECT_EQ(at(10, 0), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(at(10, 25), (Pixel{128, 128, 128, 255})); // 127.5 rounds up
    EXPECT_EQ(at(10, 50), (Pixel{255, 255, 255, 255}));
    EXPECT_EQ(at(10, 75), (Pixel{128, 128, 128, 255}));
    EXPECT_EQ(at(150, 50), (Pixel{9, 9, 9, 255})); // outside the view
    // Colours split into bytes from 0xRRGGBB.
    auto* g = editor.find<CGradientBase>("ui.root.g");
    EXPECT_EQ(g->colorCenter[0], 255);
    EXPECT_EQ(g->colorCenter[2], 255);
}

// Every row of an RGB gradient as the three-stop formula gives it, also after the view moved and
// grew past the window's bottom edge (rows worked out for the old box must not be reused).
TEST_F(ColorViewsTest, GradientRgbRowsFollowTheBox) {
    const int top[3] = {0x10, 0x20, 0x30}, center[3] = {0xF0, 0xE0, 0xD0}, bottom[3] = {0x20, 0x40, 0x60};
    build(
        box("ui:gradient-base", "g", 30, 20, 100, 200,
            "is-rgb-mode=\"true\" color-top=\"1056816\" color-center=\"15786192\" color-bottom=\"2113632\""),
        9, 9, 9);
    auto* g = editor.find<CGradientBase>("ui.root.g");
    auto expectRows = [&](int y0, int height) {
        for (int row = std::max(y0 - 2, 0); row < std::min(y0 + height + 2, 300); ++row) {
            Pixel want{9, 9, 9, 255};
            if (row >= y0 && row < y0 + height) {
                const double y = double(row - y0) / height, t = 2.0 * y;
                for (int k = 0; k < 3; ++k) {
                    const double v = y < 0.5 ? top[k] * (1.0 - t) + center[k] * t
                                             : center[k] * (2.0 - t) + bottom[k] * (t - 1.0);
                    want[size_t(k)] = int(std::floor(v + 0.5)); // v is not negative
                }
            }
            ASSERT_EQ(at(60, row), want) << "row " << row;
        }
    };
    painter->paint(1, true);
    expectRows(20, 200);
    ASSERT_EQ(editor.set(g, "outer-border", "L30 T150"), "");
    ASSERT_EQ(editor.set(g, "height", "250"), "");
    CError::destroy(root->updateLayout());
    painter->paint(1, true);
    expectRows(150, 250);
}

TEST_F(ColorViewsTest, GradientMultiplierFactors) {
    struct Case {
        double m, a;
        int64_t factor;
    };
    const Case cases[] = {
        {1.0, 1.0, 65536},                  // unchanged
        {1.2, 1.0, 78643},                  // 0.2 x 65536 = 13107.2
        {1.2, 0.66, 74186},                 // 0.2 x 0.66 x 65536 = 8650.75
        {0.5, 1.0, 32768},  {-1.0, 1.0, 0}, // (m - 1) x a < -1: limited to 0, no wrapped bytes
    };
    for (const Case& c : cases)
        EXPECT_EQ(CGradientBase::multiplierFactor(c.m, c.a), c.factor) << c.m << " " << c.a;
    EXPECT_EQ((200 * 78643) >> 16, 239);
}

TEST_F(ColorViewsTest, GradientMultipliesWhatLiesBelow) {
    build(
        box("ui:gradient-base", "g", 0, 0, 100, 100, "mult-top=\"1\" mult-center=\"1.2\" mult-bottom=\"1\"") +
            box("ui:gradient-base", "dark", 200, 0, 100, 100,
                "mult-top=\"-1\" mult-center=\"-1\" mult-bottom=\"-1\"") +
            box("ui:gradient-base", "same", 0, 150, 100, 100,
                "mult-top=\"1\" mult-center=\"1\" mult-bottom=\"1\""),
        200, 100, 250);
    painter->paint(1, true);
    EXPECT_EQ(at(10, 0), (Pixel{200, 100, 250, 255}));   // m = 1 at the top
    EXPECT_EQ(at(10, 50), (Pixel{239, 119, 255, 255}));  // factor 78643, capped at 255
    EXPECT_EQ(at(210, 50), (Pixel{0, 0, 0, 255}));       // factor limited to 0
    EXPECT_EQ(at(10, 200), (Pixel{200, 100, 250, 255})); // all 1.0: untouched
    EXPECT_EQ((100 * 78643) >> 16, 119);
}

TEST_F(ColorViewsTest, SpotlightCentreAndFalloff) {
    build(
        box("ui:spotlight-base", "s", 0, 0, 400, 300,
            "brightness=\"1\" center-x=\"100\" center-y=\"100\" offset-x=\"0\" offset-y=\"0\" radius=\"50\""),
        0, 0, 0);
    auto* s = editor.find<CSpotlightBase>("ui.root.s");
    CColor white;
    white.buildLinearRamp(255, 255, 255);
    s->color = &white; // the light colour, opacity 1
    painter->paint(1, true);
    EXPECT_DOUBLE_EQ(s->centerX, 100);
    EXPECT_DOUBLE_EQ(s->radius, 50);
    EXPECT_DOUBLE_EQ(s->falloffTable[0], 32768);
    EXPECT_EQ(at(100, 100), (Pixel{255, 255, 255, 255})); // the centre takes the light fully
    // At the distance of the radius the weight is W = 3434 of 32768: 0 + (255 x 3434) >> 15.
    EXPECT_EQ(at(150, 100)[0], (255 * 3434) >> 15);
    EXPECT_EQ(at(100, 150)[1], (255 * 3434) >> 15);
    // Far away: entry 100 of the table, 0.17 % of the strength.
    EXPECT_EQ(at(399, 299)[0], (255 * int(32768 * 0.0017196962734455372)) >> 15);
}

TEST_F(ColorViewsTest, SpotlightWithoutColourOrRadiusDrawsNothing) {
    build(box("ui:spotlight-base", "a", 0, 0, 100, 100,
              "brightness=\"1\" radius=\"0\" center-x=\"50\" center-y=\"50\"") +
              box("ui:spotlight-base", "b", 200, 0, 100, 100,
                  "brightness=\"1\" radius=\"40\" center-x=\"50\" center-y=\"50\""),
          30, 40, 50);
    auto* b = editor.find<CSpotlightBase>("ui.root.b");
    b->color = nullptr; // no palette reachable
    painter->paint(1, true);
    EXPECT_EQ(at(50, 50), (Pixel{30, 40, 50, 255}));
    EXPECT_EQ(at(250, 50), (Pixel{30, 40, 50, 255}));
}

TEST_F(ColorViewsTest, SpotlightGeometryAttributes) {
    struct Case {
        const char* attrs;
        double scale;
        double cx, cy, radius;
    };
    // The view lies at (40, 20), 200 x 100 units; the window is 400 x 300 units.
    const Case cases[] = {
        {"center-x=\"50\" center-y=\"10\" offset-x=\"10\" offset-y=\"0\" radius=\"30\"", 1.0, 60, 10, 30},
        {"center-x=\"50\" center-y=\"10\" offset-x=\"10\" offset-y=\"0\" radius=\"30\"", 2.0, 120, 20, 60},
        {"center-x=\"30%\" center-y=\"20%\" offset-x=\"-75%\" offset-y=\"-75%\" radius=\"50%\"", 1.0, 60 - 30,
         20 - 15, 100},
        {"center-x=\"30%\" center-y=\"20%\" use-window-size-center=\"true\" offset-x=\"0\" radius=\"320\"",
         1.0, 120, 60, 320},
        {"center-x=\"abc%\" center-y=\"%\" offset-x=\"x\" radius=\"\"", 1.0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attrs);
        build(box("ui:spotlight-base", "s", 40, 20, 200, 100, c.attrs), 0, 0, 0, c.scale);
        painter->paint(1, true);
        auto* s = editor.find<CSpotlightBase>("ui.root.s");
        EXPECT_DOUBLE_EQ(s->centerX, c.cx);
        EXPECT_DOUBLE_EQ(s->centerY, c.cy);
        EXPECT_DOUBLE_EQ(s->radius, c.radius);
        editor.root->destroy();
        editor.root = nullptr;
    }
}

TEST_F(ColorViewsTest, SpotlightGeometryFollowsAreaUpdates) {
    build(box("ui:spotlight-base", "s", 40, 20, 200, 100,
              "center-x=\"0\" center-y=\"0\" offset-x=\"50%\" radius=\"10\""),
          0, 0, 0);
    auto* s = editor.find<CSpotlightBase>("ui.root.s");
    painter->paint(1, true);
    EXPECT_FALSE(s->isGeometryDirty);
    EXPECT_DOUBLE_EQ(s->centerX, 20);
    ASSERT_EQ(editor.set(s, "outer-border", "L100 T20"), "");
    CError::destroy(root->updateLayout());
    EXPECT_TRUE(s->isGeometryDirty);
    painter->paint(1, true);
    EXPECT_FALSE(s->isGeometryDirty);
    EXPECT_DOUBLE_EQ(s->centerX, 50);
}

namespace {

// The light byte of a pixel under white lights of opacity 1 over black, the lights applied in
// turn: each moves the byte toward 255 by its weight, worked out here from the light's formula.
struct Light {
    double cx, cy, radius, strength;
};

int litByte(int x, int y, std::initializer_list<Light> lights) {
    int p = 0;
    for (const Light& l : lights) {
        double table[101];
        for (int i = 0; i < 100; ++i) {
            const double v = 0.07 * i;
            table[i] = l.strength * (11.768513091756 - v) /
                       (0.7445819484211781 * i + 11.768513091756 + v * v * (v * v + 5.82967906616499));
        }
        table[100] = l.strength * 0.0017196962734455372;
        const double k = (1.5 / l.radius) * (1.5 / l.radius) * 14.285714285714285;
        const double dx = double(x) - l.cx, dy = double(y) - l.cy;
        const double s = (dx * dx + dy * dy) * k;
        const double w =
            s < 100.0 ? table[int(s)] + (table[int(s) + 1] - table[int(s)]) * (s - int(s)) : table[100];
        p += ((255 - p) * int(w)) >> 15;
    }
    return p;
}

} // namespace

// Each tile keeps a light's weights between paints: a repaint gives the same pixels, a change of
// strength or of geometry is seen at the next paint, and two lights over the same tiles never
// take each other's weights.
TEST_F(ColorViewsTest, SpotlightKeptWeightsFollowTheirInputs) {
    build(box("ui:spotlight-base", "a", 0, 0, 400, 300,
              "brightness=\"1\" center-x=\"100\" center-y=\"100\" offset-x=\"0\" offset-y=\"0\" "
              "radius=\"50\"") +
              box("ui:spotlight-base", "b", 0, 0, 400, 300,
                  "brightness=\"1\" center-x=\"300\" center-y=\"200\" offset-x=\"0\" offset-y=\"0\" "
                  "radius=\"80\""),
          0, 0, 0);
    auto* a = editor.find<CSpotlightBase>("ui.root.a");
    auto* b = editor.find<CSpotlightBase>("ui.root.b");
    CColor white;
    white.buildLinearRamp(255, 255, 255);
    a->color = b->color = &white;
    const int points[][2] = {{100, 100}, {150, 100}, {130, 140}, {300, 200},
                             {250, 150}, {399, 299}, {0, 0},     {260, 20}};
    auto check = [&](const char* when, Light la, Light lb) {
        for (const auto& pt : points) {
            const int want = litByte(pt[0], pt[1], {la, lb});
            const Pixel got = at(pt[0], pt[1]);
            EXPECT_EQ(got, (Pixel{want, want, want, 255})) << when << " at " << pt[0] << ", " << pt[1];
        }
    };
    // One light first, so no other light's paint refreshes its tiles.
    b->color = nullptr;
    const Light a1{100, 100, 50, 32768}, a2{100, 100, 50, 16384}, a3{160, 60, 50, 16384};
    const Light none{0, 0, 1, 0};
    painter->paint(1, true);
    check("first paint", a1, none);
    painter->paint(4, true);
    check("repaint", a1, none);
    a->brightness = 0.5;
    painter->paint(1, true);
    check("half strength", a2, none);
    ASSERT_EQ(editor.set(a, "outer-border", "L60 T-40"), "");
    CError::destroy(root->updateLayout());
    painter->paint(4, true);
    check("moved", a3, none);
    // Both lights over every tile, painted twice.
    b->color = &white;
    const Light lb{300, 200, 80, 32768};
    painter->paint(4, true);
    check("two lights", a3, lb);
    painter->paint(1, true);
    check("two lights again", a3, lb);
}

// A window that grows by less than a tile keeps its tiles and widens the last column: the weights
// that column kept for its old width are worked out again.
TEST_F(ColorViewsTest, SpotlightWeightsFollowATileThatGrew) {
    build(
        box("ui:spotlight-base", "s", 0, 0, 400, 300,
            "brightness=\"1\" center-x=\"330\" center-y=\"100\" offset-x=\"0\" offset-y=\"0\" radius=\"40\""),
        0, 0, 0);
    auto* s = editor.find<CSpotlightBase>("ui.root.s");
    CColor white;
    white.buildLinearRamp(255, 255, 255);
    s->color = &white;
    const Light light{330, 100, 40, 32768}, none{0, 0, 1, 0};
    painter->paint(1, true);
    const int columns = root->sectorMap()->columns();
    ASSERT_EQ(editor.set(root, "width", "450"), "");
    CError::destroy(root->updateLayout());
    painter->paint(1, true);
    ASSERT_EQ(root->sectorMap()->columns(), columns); // the same tiles, the last one wider
    for (int x : {300, 320, 330, 345, 360, 399})
        for (int y : {80, 100, 117}) {
            const int want = litByte(x, y, {light, none});
            EXPECT_EQ(at(x, y), (Pixel{want, want, want, 255})) << x << ", " << y;
        }
}

} // namespace colorviewstest
