// Pictures: which alignment texts count, the crop rectangle (absent, "0", border syntax at the
// window scale), alignment on another view, tiling and the compact size of the image.
#include "UI/Support/PaintTestSupport.h"
#include "UI/Support/ViewTestSupport.h"

#include "Other/CColor.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "Support/TempFolder.h"
#include "UI/Controls/CColorFill.h"
#include "UI/Controls/CPicture.h"
#include "UI/Views/CViewArea.h"

#include <array>

namespace picturetest {

using namespace kel;

namespace {

using PicRect = std::array<int, 4>;

// Frame 0: 20 x 10 pixels, opaque only in its first column, so each drawn copy marks its start.
std::string writePictureSet(test::CTempFolder& dir) {
    CImageSet set;
    auto* layer = new CImageLayer();
    std::vector<uint8_t> px(size_t(20) * 10, 0);
    for (int y = 0; y < 10; ++y) px[size_t(y) * 20] = 255;
    layer->setGeometry(0, 1.0, 20, 10, 0, 0, 0, 0, 0, 0, 1, 255, px.data(), 8);
    layer->encodePixels(px.data(), 8);
    auto* image = new CImage();
    image->addLayer(layer);
    set.setImage(0, image);
    const std::string file = dir.file("picture.is");
    EXPECT_EQ(set.saveToFile(CString(file.c_str())), nullptr);
    return file;
}

class PictureTest : public ::testing::Test {
protected:
    void SetUp() override {
        painttest::registerTestViews();
        m_setFile = writePictureSet(m_dir);
    }
    void build(const std::string& views, double scale = 1.0) {
        painter.reset();
        m_editor = std::make_unique<viewtest::CEditor>();
        m_editor->buildOk(
            "<editor><ui:ui-event-bridge name=\"ui\"><ui:window-shared-data name=\"window-shared-data\"/>"
            "<ui:dynamic-palette name=\"palette\"><ui:dynamic-color name=\"Ink\" palette=\"ui.palette\" "
            "brightness=\"0\" tone=\"2040d0\" contrast=\"0.5\" opacity=\"1\" gradient-size=\"1\"/>"
            "</ui:dynamic-palette><ui:color-fill name=\"root\" is-root-view=\"true\" width=\"400\" "
            "height=\"300\">"
            "<imageset name=\"pics\" file=\"" +
            m_setFile + "\"/>" + views + "</ui:color-fill></ui:ui-event-bridge></editor>");
        root = m_editor->find<CColorFill>("ui.root");
        ASSERT_NE(root, nullptr);
        root->fillColor.buildLinearRamp(255, 255, 255);
        if (scale != 1.0) {
            double* record = root->area()->scaleRecord();
            record[0] = scale, record[1] = 1 / scale, record[2] = scale, record[3] = 1 / scale;
            root->area()->setScaleVariables(scale, scale);
        }
        painter = std::make_unique<painttest::CPainter>(root);
        painter->paint(1, true);
    }
    static std::string picture(const char* name, int x, int y, int w, int h, const std::string& extra) {
        return painttest::overlayView("ui:picture", name, x, y, w, h,
                                      "image-set=\"^.pics\" color=\"Ink\" " + extra);
    }
    CPicture* pic(const char* path) { return m_editor->find<CPicture>(path); }
    // A 60 x 30 picture at (10, 20) made in a window already at its scale, since the crop is
    // read at the scale of its init (null crop: no attribute).
    CPicture* added(const char* crop, double scale) {
        build("", scale);
        CAttrMap attributes;
        const std::pair<const char*, const char*> texts[] = {
            {"image-set", "^.pics"},   {"placement", "overlay"}, {"alignment-h", "left"}, {"alignment-v", "top"},
            {"width", "60"},           {"height", "30"},         {"outer-border", "L10 T20"},
        };
        for (const auto& [name, text] : texts) attributes.findOrInsertCStr(name)->value.setText(CString(text));
        if (crop) attributes.findOrInsertCStr("crop")->value.setText(CString(crop));
        CPicture* p = nullptr;
        EXPECT_EQ(test::takeMessage(root->createChild(p, CString("ui:picture"), CString("p"), false, &attributes)), "");
        painter->paint(1, true);
        return p;
    }
    static PicRect rectOf(CPicture* p) {
        const int32_t* o = p->drawRects()[p->drawRectIndex()]->own;
        return {o[0], o[1], o[2], o[3]};
    }
    // Whether the window pixel carries the picture's colour (anything but the white ground).
    bool inked(int x, int y) {
        painter->composite(image);
        const uint8_t* p = image.pixelAt(x, y);
        return !(p[0] == 255 && p[1] == 255 && p[2] == 255);
    }

    test::CTempFolder m_dir{"picture"};
    std::string m_setFile;
    std::unique_ptr<viewtest::CEditor> m_editor;
    CColorFill* root = nullptr;
    std::unique_ptr<painttest::CPainter> painter;
    CLinearBitmap image;
};

} // namespace

TEST_F(PictureTest, OnlyTheExactAlignmentTextsCount) {
    struct Case {
        const char* h;
        const char* v;
        int alignH, alignV;
    };
    const Case cases[] = {
        {"center", "center", 0, 0},   {"right", "bottom", 1, 1}, {"left", "top", -1, -1},
        {"Center", "Bottom", -1, -1}, {"", "", -1, -1},          {"right ", "centre", -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.h) + "/" + c.v);
        build(picture("p", 10, 20, 60, 30,
                      std::string("pic-alignment-h=\"") + c.h + "\" pic-alignment-v=\"" + c.v + "\""));
        CPicture* p = pic("ui.root.p");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->alignH(), c.alignH);
        EXPECT_EQ(p->alignV(), c.alignV);
        // The image (20 x 10) in the 60 x 30 view at (10, 20).
        const int x[] = {10, 10 + 20, 10 + 40}, y[] = {20, 20 + 10, 20 + 20};
        EXPECT_EQ(p->imageX(), x[c.alignH + 1]);
        EXPECT_EQ(p->imageY(), y[c.alignV + 1]);
    }
}

TEST_F(PictureTest, CropRectangle) {
    struct Case {
        const char* what;
        const char* crop; // null: no attribute
        double scale;
        bool cropped;
        PicRect rect;
    };
    const Case cases[] = {
        // No "crop": a rectangle of its own equal to the whole view.
        {"absent", nullptr, 1.0, true, {10, 20, 60, 30}},
        // "0": the view's rectangle 1.
        {"zero", "0", 1.0, false, {10, 20, 60, 30}},
        // At scale 2 the view is (20, 40, 120, 60); L and R 2 units = 4 pixels, B 10 = 20.
        {"LR2 B10", "LR2 B10", 2.0, true, {24, 40, 112, 40}},
        {"T3 *T1 R5", "T3 *T1 R5", 1.0, true, {10, 24, 55, 26}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPicture* p = added(c.crop, c.scale);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->isCropEnabled(), c.cropped);
        if (c.cropped)
            EXPECT_GE(p->drawRectIndex(), 2);
        else
            EXPECT_EQ(p->drawRectIndex(), 1);
        EXPECT_EQ(rectOf(p), c.rect);
    }
    // The crop borders are scaled and not rounded.
    EXPECT_DOUBLE_EQ(added("L1.25", 1.5)->cropLeft(), 1.875);
}

TEST_F(PictureTest, AlignmentTargetCentresOnTheNamedParent) {
    // A 30 x 30 picture at the top-left of a 100 x 60 parent at (50, 40).
    const std::string opening = painttest::overlayViewOpening("ui:view", "box", 50, 40, 100, 60) + ">";
    const std::string centred =
        "pic-alignment-h=\"center\" pic-alignment-v=\"center\" image-set=\"^.^.pics\"";
    build(opening +
          painttest::overlayView("ui:picture", "p", 0, 0, 30, 30, centred + " pic-alignment-target=\"^\"") +
          painttest::overlayView("ui:picture", "q", 0, 0, 30, 30, centred) +
          painttest::overlayView("ui:picture", "r", 0, 0, 30, 30,
                                 centred + " pic-alignment-target=\"^.nothing\"") +
          "</ui:view>");
    // On the parent: 50 + (100 - 20) / 2, 40 + (60 - 10) / 2.
    EXPECT_EQ(pic("ui.root.box.p")->imageX(), 90);
    EXPECT_EQ(pic("ui.root.box.p")->imageY(), 65);
    // On itself, and when the target names nothing.
    for (const char* path : {"ui.root.box.q", "ui.root.box.r"}) {
        EXPECT_EQ(pic(path)->imageX(), 55) << path;
        EXPECT_EQ(pic(path)->imageY(), 50) << path;
    }
}

TEST_F(PictureTest, TilingRepeatsTheImageWithinTheDrawingRectangle) {
    build(picture("once", 0, 0, 70, 10, "") + picture("row", 0, 20, 70, 10, "is-tiling-x=\"true\"") +
          picture("cut", 0, 40, 70, 10, "is-tiling-x=\"true\" crop=\"R15\""));
    for (int x = 0; x < 70; ++x) {
        EXPECT_EQ(inked(x, 5), x == 0) << x;
        EXPECT_EQ(inked(x, 25), x % 20 == 0) << x;
        EXPECT_EQ(inked(x, 45), x % 20 == 0 && x < 55) << x; // the copy at 60 is cropped away
    }
}

TEST_F(PictureTest, CompactSizeIsTheUnscaledImage) {
    build(painttest::overlayView("ui:picture", "p", 10, 20, 0, 0, "image-set=\"^.pics\""), 2.0);
    CPicture* p = pic("ui.root.p");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getAttrDouble("compact-width"), 20.0);
    EXPECT_EQ(p->getAttrDouble("compact-height"), 10.0);
}

} // namespace picturetest
