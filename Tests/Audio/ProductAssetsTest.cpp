// The editor's fonts and image sets as the plug-in loads them: the shared tree's font objects hold
// the embedded faces in their style slots (bold and superscript where declared, italic falling
// back to regular), and every image-set object holds its set.
#include "Other/CFont.h"
#include "Other/CFontObject.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "Other/CImageSetObject.h"
#include "ProductTreeSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace productassetstest {

using namespace kel;

TEST(ProductAssets, FontAndImageSetObjectsLoadTheEmbeddedFiles) {
    audiotest::ProductTree tree;
    ASSERT_TRUE(tree.error.empty()) << tree.error.front();

    // Style slots: 0 bold, 1 bold-italic, 2 italic, 3 regular, 4 superscript.
    const CFontObject* base = tree.find<CFontObject>("font.base");
    ASSERT_NE(base, nullptr);
    ASSERT_NE(base->variantAt(3), nullptr);
    ASSERT_NE(base->variantAt(0), nullptr);
    ASSERT_NE(base->variantAt(4), nullptr);
    EXPECT_EQ(base->variantAt(2), nullptr);
    EXPECT_EQ(base->variantAt(3)->ascent, 14.5);
    EXPECT_EQ(base->variantAt(0)->height, 10.5); // base_b
    EXPECT_EQ(base->variantAt(4)->height, 7.5);  // small
    const CFontObject* compact = tree.find<CFontObject>("font.compact");
    ASSERT_NE(compact, nullptr);
    ASSERT_NE(compact->variantAt(4), nullptr);
    EXPECT_EQ(compact->variantAt(4)->ascent, 9.875); // compact-small
    EXPECT_EQ(compact->variantAt(0), nullptr);

    struct Face {
        const char* path;
        double height;
    };
    for (const Face& f : {Face{"font.base_b", 10.5}, Face{"font.compact-small", 7.5},
                          Face{"font.micro", 11.5}, Face{"font.micro-sm", 9.0}, Face{"font.micro-sm2", 8.0},
                          Face{"font.small", 7.5}, Face{"font.title", 12.5}}) {
        SCOPED_TRACE(f.path);
        const CFontObject* o = tree.find<CFontObject>(f.path);
        ASSERT_NE(o, nullptr);
        ASSERT_NE(o->variantAt(3), nullptr);
        EXPECT_EQ(o->variantAt(3)->height, f.height);
        EXPECT_NE(o->variantAt(3)->glyph(CFont::kFallbackGlyph), nullptr);
    }
    for (const char* path :
         {"is.brennic", "is.button", "is.buttonab", "is.checkbox", "is.colorpicker", "is.editbox",
          "is.framedecor", "is.framex1", "is.framex2", "is.groupcaption", "is.instancename", "is.popup",
          "is.popup2", "is.ruler", "is.shadow", "is.shadowhard", "is.statusbar", "is.texture", "is.winresize"}) {
        SCOPED_TRACE(path);
        const CImageSetObject* o = tree.find<CImageSetObject>(path);
        ASSERT_NE(o, nullptr);
        ASSERT_NE(o->imageSet(), nullptr);
        EXPECT_NE(o->imageSet()->image(1), nullptr);
    }
}

namespace {

// The first layer of frame `frame` of a set's range, or null.
const CImageLayer* rangeLayer(const CImageSet& set, const char* range, int32_t frame) {
    const CImage* image = set.image(set.findRange(CString(range)) + frame);
    return image && image->layerCount() > 0 ? image->layer(0) : nullptr;
}

// Pixel (x, y) of a two-byte layer as {level, alpha}.
std::pair<int, int> levelAlpha(const CImageLayer* l, int32_t x, int32_t y) {
    const uint8_t* p = l->pixelData() + (size_t(y) * size_t(l->width) + size_t(x)) * 2;
    return {p[0], p[1]};
}

} // namespace

// Every frame a frame view reads: nine frames per range in the frame roles (bottom, left, right,
// top border, four corners, centre), themed two-byte layers that tile seamlessly: each border is as
// deep as the corners beside it, right pieces align right and bottom pieces bottom, and the
// bottom-right corner's level is the body's, so the centre fill meets the pieces without a seam.
TEST(ProductAssets, FrameSetsHoldTheNineRolesOfEveryRange) {
    audiotest::ProductTree tree;
    ASSERT_TRUE(tree.error.empty()) << tree.error.front();
    struct FrameRange {
        const char* set;
        const char* range;
    };
    const FrameRange ranges[] = {{"framex1", ""},   {"framex2", ""},      {"framedecor", ""},
                                 {"popup", ""},     {"popup2", ""},       {"editbox", ""},
                                 {"statusbar", ""}, {"groupcaption", ""}, {"instancename", ""},
                                 {"button", ""},    {"button", "Active"}, {"button", "Pushed"},
                                 {"button", "B"},   {"buttonab", ""},     {"buttonab", "Pushed"},
                                 {"buttonab", "B"}, {"shadow", ""},       {"shadowhard", ""}};
    for (const FrameRange& r : ranges) {
        SCOPED_TRACE(std::string(r.set) + " \"" + r.range + "\"");
        const auto* o = tree.find<CImageSetObject>((std::string("is.") + r.set).c_str());
        ASSERT_NE(o, nullptr);
        const CImageSet& set = *o->imageSet();
        const int32_t first = set.findRange(CString(r.range));
        ASSERT_GT(first, 0);
        const CImageLayer* l[9];
        for (int32_t f = 0; f < 9; ++f) {
            l[f] = rangeLayer(set, r.range, f);
            ASSERT_NE(l[f], nullptr) << f;
            EXPECT_EQ(l[f]->bytesPerPixel, 2) << f;
            EXPECT_EQ(l[f]->colorSlot, 0) << f;
            EXPECT_EQ(l[f]->extraWidth, 0) << f;
            EXPECT_EQ(l[f]->extraHeight, 0) << f;
        }
        // Corners share one size; borders are as deep as the corners.
        const int32_t C = l[6]->width;
        for (int32_t f : {4, 5, 6, 7}) {
            EXPECT_EQ(l[f]->width, C) << f;
            EXPECT_EQ(l[f]->height, l[6]->height) << f;
        }
        EXPECT_EQ(l[0]->height, l[4]->height);
        EXPECT_EQ(l[3]->height, l[6]->height);
        EXPECT_EQ(l[1]->width, l[6]->width);
        EXPECT_EQ(l[2]->width, l[7]->width);
        // Borders 8 units long: each tiled copy is a blit, so short borders multiply the work of long
        // frames, and a copy wider than its step (at fractional scales) would blend twice.
        const int32_t length = 16;
        EXPECT_EQ(l[0]->width, length);
        EXPECT_EQ(l[3]->width, length);
        EXPECT_EQ(l[1]->height, length);
        EXPECT_EQ(l[2]->height, length);
        const int32_t align[9] = {8, 0, 2, 0, 8, 10, 0, 2, 0};
        for (int32_t f = 0; f < 9; ++f) EXPECT_EQ(l[f]->align, align[f]) << f;
        // The roles, seen in the pixels: the outer corner pixel of each corner is the faintest of its
        // four corner pixels (the rounded or shadowed outside), and the borders continue the corners
        // beside them row for row (left border against the top-left corner's last row) or column
        // for column.
        const auto alphaAt = [](const CImageLayer* c, int32_t x, int32_t y) {
            return levelAlpha(c, x, y).second;
        };
        const int32_t w = C - 1, h = l[6]->height - 1;
        EXPECT_LT(alphaAt(l[6], 0, 0), alphaAt(l[6], w, h));
        EXPECT_LT(alphaAt(l[7], w, 0), alphaAt(l[7], 0, h));
        EXPECT_LT(alphaAt(l[4], 0, h), alphaAt(l[4], w, 0));
        EXPECT_LT(alphaAt(l[5], w, h), alphaAt(l[5], 0, 0));
        for (int32_t x = 0; x < C; ++x) {
            EXPECT_NEAR(alphaAt(l[1], x, 0), alphaAt(l[6], x, h), 40) << x;
            EXPECT_NEAR(alphaAt(l[2], x, 0), alphaAt(l[7], x, h), 40) << x;
        }
        for (int32_t y = 0; y <= h; ++y) {
            EXPECT_NEAR(alphaAt(l[3], 0, y), alphaAt(l[6], w, y), 40) << y;
            EXPECT_NEAR(alphaAt(l[0], 0, y), alphaAt(l[4], w, y), 40) << y;
        }
        // The body under the centre has the fill's level.
        if (std::string(r.set).rfind("shadow", 0) != 0) {
            const auto centre = levelAlpha(l[8], 0, 0);
            EXPECT_EQ(centre.second, 255);
            EXPECT_EQ(centre.first, l[5]->level);
        }
    }
}

// The pictures: the check box's three looks of one size, and the button set's images that the text
// markup names, each a single themed layer with ink.
TEST(ProductAssets, PicturesAndMarkupImagesExist) {
    audiotest::ProductTree tree;
    ASSERT_TRUE(tree.error.empty()) << tree.error.front();
    const auto* checkbox = tree.find<CImageSetObject>("is.checkbox");
    const auto* button = tree.find<CImageSetObject>("is.button");
    ASSERT_TRUE(checkbox && button);
    struct Named {
        const CImageSet* set;
        const char* range;
    };
    const Named named[] = {{checkbox->imageSet(), ""},
                           {checkbox->imageSet(), "Active"},
                           {checkbox->imageSet(), "Pushed"},
                           {button->imageSet(), "HR"},
                           {button->imageSet(), "Color"},
                           {button->imageSet(), "DynListArrow"},
                           {button->imageSet(), "DynListCircle"},
                           {button->imageSet(), "IconRMB"},
                           {button->imageSet(), "ArrowSm"},
                           {button->imageSet(), "IconCMD"}};
    for (const Named& n : named) {
        SCOPED_TRACE(n.range);
        ASSERT_TRUE(n.set->ranges().find(CString(n.range)) != nullptr);
        const CImageLayer* l = rangeLayer(*n.set, n.range, 0);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->bytesPerPixel, 2);
        int ink = 0;
        for (int32_t y = 0; y < l->height; ++y)
            for (int32_t x = 0; x < l->width; ++x) ink += levelAlpha(l, x, y).second > 128;
        EXPECT_GT(ink, 0);
    }
    const CImageLayer* unchecked = rangeLayer(*checkbox->imageSet(), "", 0);
    const CImageLayer* checked = rangeLayer(*checkbox->imageSet(), "Active", 0);
    ASSERT_TRUE(unchecked && checked);
    EXPECT_EQ(unchecked->width, checked->width);
    EXPECT_EQ(unchecked->height, checked->height);
    // The check mark lifts the middle of the box well above the empty box's level.
    const int32_t cx = checked->width / 2, cy = checked->height / 2;
    EXPECT_GT(levelAlpha(checked, cx, cy).first, levelAlpha(unchecked, cx, cy).first + 60);
}

} // namespace productassetstest
