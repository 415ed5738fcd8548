// Framed panels: the piece layout worked out by hand from the corner sizes (overflow split in
// half, the caption gap, the fixed frame), where each piece's image sits, which pieces draw under
// the flags, when the centre is filled and when the frame reports itself opaque.
#include "UI/Support/PaintTestSupport.h"
#include "UI/Support/ViewTestSupport.h"

#include "Other/CColor.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "Support/TempFolder.h"
#include "UI/Colors/CViewColorTable.h"
#include "UI/Controls/CColorFill.h"
#include "UI/Controls/CFrame.h"

#include <array>
#include <cstdlib>

namespace frametest {

using namespace kel;

namespace {

using FramePixel = std::array<int, 4>;
using FrameRect = std::array<int, 4>;

struct FramePieceSize {
    int width, height; // 0 x 0: the frame is missing
};

// The nine frames of the test set (pixels at layer scale 1): 0 bottom, 1 left, 2 right, 3 top
// borders, 4 bottom-left, 5 bottom-right, 6 top-left, 7 top-right corners, 8 centre texture.
// L = max(8, 10) = 10, R = max(7, 6) = 7, T = max(6, 4) = 6, B = max(9, 5) = 9.
constexpr std::array<FramePieceSize, 9> kFrameSizes = {{
    {3, 7},
    {4, 5},
    {5, 3},
    {2, 6},
    {10, 5},
    {7, 9},
    {8, 6},
    {6, 4},
    {4, 4},
}};

// An image set whose frames are solid one-byte layers of colour slot 0.
std::string writeFrameSet(test::CTempFolder& dir, const char* name,
                          const std::array<FramePieceSize, 9>& sizes) {
    CImageSet set;
    for (int i = 0; i < 9; ++i) {
        const FramePieceSize& s = sizes[size_t(i)];
        if (s.width <= 0 || s.height <= 0) continue;
        auto* layer = new CImageLayer();
        std::vector<uint8_t> px(size_t(s.width) * size_t(s.height), 255);
        layer->setGeometry(0, 1.0, s.width, s.height, 0, 0, 0, 0, 0, 0, 1, 255, px.data(), 8);
        layer->encodePixels(px.data(), 8);
        auto* image = new CImage();
        image->addLayer(layer);
        set.setImage(i, image);
    }
    const std::string file = dir.file(name);
    EXPECT_EQ(set.saveToFile(CString(file.c_str())), nullptr);
    return file;
}

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        painttest::registerTestViews();
        m_setFile = writeFrameSet(m_dir, "frames.is", kFrameSizes);
    }
    // A 400 x 300 white window holding the set "frames" and the views.
    void build(const std::string& views, double scale = 1.0, const std::string& setFile = "") {
        painter.reset();
        m_editor = std::make_unique<viewtest::CEditor>();
        m_editor->buildOk("<editor><ui:ui-event-bridge name=\"ui\"><ui:window-shared-data "
                          "name=\"window-shared-data\"/><ui:dynamic-palette name=\"palette\">" +
                          paletteColour("Solid", "1") + paletteColour("Half", "0.5") +
                          "</ui:dynamic-palette>"
                          "<ui:color-fill name=\"root\" is-root-view=\"true\" width=\"400\" height=\"300\">"
                          "<imageset name=\"frames\" file=\"" +
                          (setFile.empty() ? m_setFile : setFile) + "\"/>" + views +
                          "</ui:color-fill></ui:ui-event-bridge></editor>");
        root = m_editor->find<CColorFill>("ui.root");
        ASSERT_NE(root, nullptr);
        root->fillColor.buildLinearRamp(255, 255, 255);
        if (scale != 1.0) {
            double* record = root->area()->scaleRecord();
            record[0] = scale, record[1] = 1 / scale, record[2] = scale, record[3] = 1 / scale;
            root->area()->setScaleVariables(scale, scale);
        }
        painter = std::make_unique<painttest::CPainter>(root);
        // The palette's colours as the frames draw them: an opaque red and the same at half opacity.
        CColor* solidColour = m_editor->palette()->getColor(CString("Solid"), 0.0);
        CColor* halfColour = m_editor->palette()->getColor(CString("Half"), 0.0);
        ASSERT_TRUE(solidColour && halfColour && solidColour != halfColour);
        solidColour->buildLinearRamp(208, 32, 16);
        halfColour->buildLinearRamp(208, 32, 16);
        halfColour->opacity = 0.5;
        const uint32_t solid = solidColour->entryOrWhite(255);
        kRed = {int(solid & 255), int((solid >> 8) & 255), int((solid >> 16) & 255), 255};
        // Half opacity over white, by the fill's blend rule with a = 16384.
        for (int k = 0; k < 3; ++k)
            kHalf[size_t(k)] = 255 + (((kRed[size_t(k)] - 255) * 16384 + 16384) >> 15);
        kHalf[3] = 255;
    }
    static std::string paletteColour(const char* name, const char* opacity) {
        return std::string("<ui:dynamic-color name=\"") + name +
               "\" palette=\"ui.palette\" brightness=\"0\" tone=\"d02010\" contrast=\"0.5\" opacity=\"" +
               opacity + "\" gradient-size=\"1\"/>";
    }
    // A frame on the test set at (x, y), w x h units.
    static std::string frame(const char* name, int x, int y, int w, int h, const std::string& extra) {
        return painttest::overlayView("ui:frame-base", name, x, y, w, h,
                                      "image-set=\"^.frames\" color=\"Solid\" " + extra);
    }
    CFrame* frameAt(const char* name) {
        return m_editor->find<CFrame>((std::string("ui.root.") + name).c_str());
    }
    static FrameRect pieceRect(CFrame* f, int column, int row) {
        const int32_t index = f->pieceRectIndex(CFrame::pieceIndex(column, row));
        const int32_t* o = f->drawRects()[index]->own;
        return {o[0], o[1], o[2], o[3]};
    }
    FramePixel at(int x, int y) {
        painter->composite(image);
        const uint8_t* p = image.pixelAt(x, y);
        return {p[0], p[1], p[2], p[3]};
    }

    test::CTempFolder m_dir{"frame"};
    std::string m_setFile;
    std::unique_ptr<viewtest::CEditor> m_editor;
    CColorFill* root = nullptr;
    std::unique_ptr<painttest::CPainter> painter;
    CLinearBitmap image;
    FramePixel kRed{0, 0, 0, 0};
    FramePixel kHalf{0, 0, 0, 0};
    const FramePixel kWhite{255, 255, 255, 255};
};

} // namespace

TEST_F(FrameTest, PiecesAreLaidOutFromTheCornerSizes) {
    struct Case {
        const char* what;
        int width, height;
        double scale;
        // Expected rectangles (window pixels) by column (left, middle, right) and row.
        FrameRect rects[3][3];
    };
    const FrameRect none{0, 0, 0, 0};
    const Case cases[] = {
        // 100 x 50 at (10, 20): columns 10 | 83 | 7 wide, rows 6 | 35 | 9 high.
        {"roomy",
         100,
         50,
         1.0,
         {{{10, 20, 10, 6}, {10, 26, 10, 35}, {10, 61, 10, 9}},
          {{20, 20, 83, 6}, {20, 26, 83, 35}, {20, 61, 83, 9}},
          {{103, 20, 7, 6}, {103, 26, 7, 35}, {103, 61, 7, 9}}}},
        // 13 wide: L + R = 17 exceeds it by 4, each corner loses 2; no middle column.
        // 11 high: T + B = 15 exceeds it by 4, T = 4, B = 7; no middle row.
        {"narrow and low",
         13,
         11,
         1.0,
         {{{10, 20, 8, 4}, none, {10, 24, 8, 7}},
          {none, none, none},
          {{18, 20, 5, 4}, none, {18, 24, 5, 7}}}},
        // Scale 2: every size doubles (frames 20 | 166 | 14 by 12 | 70 | 18 pixels at (20, 40)).
        {"scale 2",
         100,
         50,
         2.0,
         {{{20, 40, 20, 12}, {20, 52, 20, 70}, {20, 122, 20, 18}},
          {{40, 40, 166, 12}, {40, 52, 166, 70}, {40, 122, 166, 18}},
          {{206, 40, 14, 12}, {206, 52, 14, 70}, {206, 122, 14, 18}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build(frame("f", 10, 20, c.width, c.height, "has-borders=\"true\""), c.scale);
        CFrame* f = frameAt("f");
        ASSERT_NE(f, nullptr);
        painter->paint(1, true);
        EXPECT_TRUE(f->isGeometryValid());
        for (int column = 0; column < 3; ++column)
            for (int row = 0; row < 3; ++row)
                EXPECT_EQ(pieceRect(f, column, row), c.rects[column][row]) << column << "," << row;
        // Without a caption the split piece has no rectangle.
        EXPECT_EQ(pieceRect(f, CFrame::kColumnSplit, CFrame::kRowTop), none);
    }
}

TEST_F(FrameTest, ImagesSitByColumnAndRowAndDrawInPlace) {
    build(frame("f", 10, 20, 100, 50, "has-borders=\"true\" textured-background-offset-x=\"2\""));
    CFrame* f = frameAt("f");
    painter->paint(1, true);
    struct Case {
        int column, row, x, y;
    };
    // Right column right-aligned, bottom row bottom-aligned; the middle column moves by the
    // texture offset (2 units at scale 1).
    const Case cases[] = {
        {0, 0, 10, 20},      // top-left 8 x 6
        {2, 0, 110 - 6, 20}, // top-right 6 x 4
        {0, 2, 10, 70 - 5},  // bottom-left 10 x 5
        {2, 2, 103, 70 - 9}, // bottom-right 7 x 9
        {1, 0, 22, 20},      // top border, offset by 2
        {1, 2, 22, 70 - 7},  // bottom border 3 x 7, offset by 2
        {0, 1, 10, 26},      // left border
        {2, 1, 110 - 5, 26}, // right border 5 x 3
    };
    for (const Case& c : cases) {
        const int32_t piece = CFrame::pieceIndex(c.column, c.row);
        EXPECT_EQ(f->pieceImageX(piece), c.x) << c.column << "," << c.row;
        EXPECT_EQ(f->pieceImageY(piece), c.y) << c.column << "," << c.row;
    }
    // Uncovered parts of a cell stay white: the top-right corner leaves the cell's first column,
    // the bottom-left corner the cell's top four rows, the left border the cell's right six
    // columns; no centre without "has-center".
    EXPECT_EQ(at(103, 21), kWhite);
    EXPECT_EQ(at(104, 21), kRed);
    EXPECT_EQ(at(12, 63), kWhite);
    EXPECT_EQ(at(12, 66), kRed);
    EXPECT_EQ(at(13, 40), kRed);
    EXPECT_EQ(at(14, 40), kWhite);
    EXPECT_EQ(at(60, 40), kWhite);
    EXPECT_EQ(at(60, 21), kRed); // the top border, tiled across
    EXPECT_FALSE(f->isOpaque());
    EXPECT_EQ(f->getOpaqueCoverage(), 0.0);
}

TEST_F(FrameTest, CentreFillAndOpaqueCoverage) {
    enum Look { kW, kR, kH }; // white, the solid colour, the half-opaque colour over white
    struct Case {
        const char* what;
        const char* attrs;
        const char* colour;
        Look centre, topBorder, leftBorder;
        bool opaque;
    };
    const Case cases[] = {
        {"borders and centre", "has-borders=\"true\" has-center=\"true\"", "Solid", kR, kR, kR, true},
        {"translucent fill", "has-borders=\"true\" has-center=\"true\"", "Half", kH, kH, kH, false},
        // Corners only: the centre between the corners, no borders.
        {"corners only", "has-corners-only=\"true\" has-center=\"true\"", "Solid", kR, kW, kW, true},
        // A texture replaces the fill and is never opaque.
        {"textured", "has-borders=\"true\" has-center=\"true\" is-textured-background=\"true\"", "Solid", kR,
         kR, kR, false},
        // Without borders the whole view is filled; the texture flag changes nothing.
        {"no borders", "is-textured-background=\"true\"", "Solid", kR, kR, kR, true},
        {"no borders, translucent", "", "Half", kH, kH, kH, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build(painttest::overlayView("ui:frame-base", "f", 10, 20, 100, 50,
                                     std::string("image-set=\"^.frames\" color=\"") + c.colour + "\" " +
                                         c.attrs));
        CFrame* f = frameAt("f");
        ASSERT_NE(f, nullptr);
        painter->paint(1, true);
        const FramePixel looks[] = {kWhite, kRed, kHalf};
        // The fill blends by the fill rule exactly; the border images go through the blitter,
        // whose own rounding of a half-opaque blend may differ by one.
        auto near = [](const FramePixel& a, const FramePixel& b) {
            for (size_t k = 0; k < 4; ++k)
                if (std::abs(a[k] - b[k]) > 1) return false;
            return true;
        };
        EXPECT_EQ(at(60, 40), looks[c.centre]);
        EXPECT_TRUE(near(at(60, 21), looks[c.topBorder])) << at(60, 21)[0] << "," << at(60, 21)[1];
        EXPECT_TRUE(near(at(11, 40), looks[c.leftBorder])) << at(11, 40)[0] << "," << at(11, 40)[1];
        EXPECT_EQ(f->isOpaque(), c.opaque);
        EXPECT_EQ(f->getOpaqueCoverage(), c.opaque ? 1.0 : 0.0);
        EXPECT_EQ(at(5, 5), kWhite); // outside the frame nothing changed
    }
}

TEST_F(FrameTest, AnEmptyTopLeftCellOrNoSizeDrawsNothing) {
    // Neither top corner: T = 0, the top-left cell is empty, the frame draws nothing at all.
    std::array<FramePieceSize, 9> sizes = kFrameSizes;
    sizes[6] = {0, 0};
    sizes[7] = {0, 0};
    const std::string file = writeFrameSet(m_dir, "no-top.is", sizes);
    build(frame("f", 10, 20, 100, 50, "has-borders=\"true\" has-center=\"true\""), 1.0, file);
    CFrame* f = frameAt("f");
    painter->paint(1, true);
    EXPECT_FALSE(f->isGeometryValid());
    EXPECT_FALSE(f->isOpaque());
    EXPECT_EQ(at(60, 40), kWhite);
    EXPECT_EQ(at(12, 66), kWhite); // the bottom-left corner is not drawn either

    // A frame with borders but no width: nothing to lay out, not opaque.
    build(frame("g", 10, 20, 0, 50, "has-borders=\"true\" has-center=\"true\""));
    CFrame* g = frameAt("g");
    painter->paint(1, true);
    EXPECT_TRUE(g->prepareDraw());
    EXPECT_FALSE(g->isGeometryValid());
    EXPECT_FALSE(g->isOpaque());

    // Without borders and without a fill colour (no image set) there is nothing to draw.
    build(painttest::overlayView("ui:frame-base", "h", 10, 20, 100, 50));
    EXPECT_FALSE(frameAt("h")->prepareDraw());
    EXPECT_EQ(frameAt("h")->getOpaqueCoverage(), 0.0);
}

TEST_F(FrameTest, ACaptionCutsAGapInTheTopBorder) {
    struct Case {
        const char* what;
        double scale;
        int captionWidth;
        const char* title;
        FrameRect top, split;
    };
    const FrameRect none{0, 0, 0, 0};
    // Top border 83 wide at x 10 (relative): part = 83 / 2 - C / 2 - 5 = 16 with C = 41; the
    // split piece starts at 10 + 16 + 41 + 10 = 77 and ends at the right column (93).
    // At scale 2: 166 wide at 20, gap 10, C = 82: part = 32, split at 20 + 32 + 82 + 20 = 154.
    const Case cases[] = {
        {"scale 1", 1.0, 41, "Title", {20, 20, 16, 6}, {87, 20, 16, 6}},
        {"scale 2", 2.0, 41, "Title", {40, 40, 32, 12}, {174, 40, 32, 12}},
        // Wider than the border: no top border on either side.
        {"wide", 1.0, 90, "Title", none, none},
        // An empty title leaves the border whole.
        {"no title", 1.0, 41, "", {20, 20, 83, 6}, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build(painttest::overlayView("ui:view", "cap", 200, 200, c.captionWidth, 10,
                                     std::string("title=\"") + c.title + "\"") +
                  frame("f", 10, 20, 100, 50, "has-borders=\"true\" path-caption=\"^.cap\""),
              c.scale);
        CFrame* f = frameAt("f");
        painter->paint(1, true);
        EXPECT_EQ(pieceRect(f, CFrame::kColumnMiddle, CFrame::kRowTop), c.top);
        EXPECT_EQ(pieceRect(f, CFrame::kColumnSplit, CFrame::kRowTop), c.split);
    }
}

TEST_F(FrameTest, ACaptionTitleChangeLaysThePiecesOutAgain) {
    build(painttest::overlayView("ui:caption", "cap", 200, 200, 41, 10, "title=\"\"") +
          frame("f", 10, 20, 100, 50, "has-borders=\"true\" path-caption=\"^.cap\""));
    CFrame* f = frameAt("f");
    painter->paint(1, true);
    EXPECT_EQ(pieceRect(f, CFrame::kColumnMiddle, CFrame::kRowTop), (FrameRect{20, 20, 83, 6}));
    EXPECT_EQ(at(60, 21), kRed);
    ASSERT_EQ(m_editor->set(m_editor->view("ui.root.cap"), "title", "Title"), "");
    EXPECT_TRUE(f->isLayoutDirty());
    painter->paint();
    EXPECT_EQ(pieceRect(f, CFrame::kColumnMiddle, CFrame::kRowTop), (FrameRect{20, 20, 16, 6}));
    EXPECT_EQ(pieceRect(f, CFrame::kColumnSplit, CFrame::kRowTop), (FrameRect{87, 20, 16, 6}));
    EXPECT_EQ(at(60, 21), kWhite); // the gap
    EXPECT_EQ(at(30, 21), kRed);
    EXPECT_EQ(at(95, 21), kRed);
}

TEST_F(FrameTest, AFixedFrameLiesOverTheClipRectangle) {
    // A 100 x 50 frame inside a 60 x 30 parent at (10, 20) whose child starts 20 units left and
    // 10 above it: the clip rectangle is (10, 20, 60, 30) of a total at (-10, 10).
    build(painttest::overlayViewOpening("ui:view", "box", 10, 20, 60, 30) + ">" +
          painttest::overlayView("ui:frame-base", "f", -20, -10, 100, 50,
                                 "image-set=\"^.^.frames\" has-borders=\"true\" is-fixed-frame=\"true\"") +
          "</ui:view>");
    auto* f = m_editor->find<CFrame>("ui.root.box.f");
    ASSERT_NE(f, nullptr);
    painter->paint(1, true);
    EXPECT_EQ(pieceRect(f, 0, 0), (FrameRect{10, 20, 10, 6}));
    EXPECT_EQ(pieceRect(f, 2, 2), (FrameRect{70 - 7, 50 - 9, 7, 9}));
}

TEST_F(FrameTest, SecondLayerColourNamesTheSecondSlot) {
    build(frame("f", 10, 20, 100, 50, "has-borders=\"true\" second-layer-color=\"Accent\""));
    const CStringArray& slots = frameAt("f")->colorTable()->slotNames();
    ASSERT_GE(slots.count(), 2);
    EXPECT_EQ(test::text(slots[0]), "");
    EXPECT_EQ(test::text(slots[1]), "/Accent");
}

} // namespace frametest
