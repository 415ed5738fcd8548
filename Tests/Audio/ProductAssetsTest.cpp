// The editor's fonts and image sets as the plug-in loads them: the shared tree's font objects hold
// the embedded faces in their style slots (bold and superscript where declared, italic falling
// back to regular), and every image-set object holds its set.
#include "Other/CFont.h"
#include "Other/CFontObject.h"
#include "Other/CImageSet.h"
#include "Other/CImageSetObject.h"
#include "ProductTreeSupport.h"

#include <gtest/gtest.h>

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
         {"is.brennic", "is.colorpicker", "is.shadow", "is.shadowhard", "is.texture", "is.winresize"}) {
        SCOPED_TRACE(path);
        const CImageSetObject* o = tree.find<CImageSetObject>(path);
        ASSERT_NE(o, nullptr);
        ASSERT_NE(o->imageSet(), nullptr);
        EXPECT_NE(o->imageSet()->image(1), nullptr);
    }
}
