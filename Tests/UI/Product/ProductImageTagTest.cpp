// Inline image tags in the product's own image sets and fonts: a tag naming an image the set
// lacks shows the set's first image, in a text and in a caption, where the product's button set
// keeps its entry 0 empty (its pictures are numbered from 1).
#include "ProductEditorHost.h"

#include "Other/CFont.h"
#include "Other/CFontObject.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "Other/CImageSetObject.h"
#include "UI/Text/CCaptionText.h"
#include "UI/Text/CTextWrapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace productimagetagtest {

namespace {

using namespace kel;

class ProductImageTag : public test::ProductEditorHost {
protected:
    // The product's button set and its first image, found by walking its entries in order.
    const CImage* firstButtonImage() {
        auto* object =
            dynamic_cast<CImageSetObject*>(CObject::sharedRoot()->findObject(CString("is.button")));
        EXPECT_NE(object, nullptr);
        if (!object || !object->imageSet()) return nullptr;
        const CImageSet& set = *object->imageSet();
        EXPECT_EQ(set.image(0), nullptr); // the case the fall-back is for
        for (int32_t i = 0; i < set.imageCount(); ++i)
            if (set.image(i)) return set.image(i);
        return nullptr;
    }
    const CFontObject* baseFont() {
        return dynamic_cast<CFontObject*>(CObject::sharedRoot()->findObject(CString("font.base")));
    }
};

const char* const kMissing = "[IMG=is.button#NoSuchImage:Text]";

// In a text the tag is one image run of the set's first image, not its characters drawn as text.
TEST_F(ProductImageTag, AMissingImageInATextShowsTheSetsFirstImage) {
    const CImage* first = firstButtonImage();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(baseFont(), nullptr);
    CTextWrapper text;
    ASSERT_EQ(text.setFontObject(baseFont()), nullptr);
    text.setAvailableWidth(400);
    text.appendParagraph(CString(kMissing));
    text.update();
    ASSERT_EQ(text.paragraph(0).lineCount(), 1);
    const CTextLine* line = text.paragraph(0).line(0);
    ASSERT_EQ(line->runs.count(), 1);
    EXPECT_FALSE(line->runs[0].isChar);
    EXPECT_EQ(line->runs[0].image, first);
    ASSERT_EQ(text.paragraph(0).colorNames.count(), 1);
}

// In a caption the tag measures as the first image's first layer: (width + x offset) scaled by
// the layer's reciprocal scale and rounded, at least the font's height high.
TEST_F(ProductImageTag, AMissingImageInACaptionMeasuresAsTheSetsFirstImage) {
    const CImage* first = firstButtonImage();
    ASSERT_NE(first, nullptr);
    ASSERT_GT(first->layerCount(), 0);
    const CImageLayer* layer = first->layer(0);
    const CFontObject* font = baseFont();
    ASSERT_NE(font, nullptr);
    const CFont* regular = font->variantAt(CFontObject::kRegular);
    ASSERT_NE(regular, nullptr);
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        CCaptionText caption;
        caption.font = font;
        caption.text = CString(kMissing);
        caption.scale = scale;
        double width = -1, height = -1;
        caption.measure(width, height, false);
        const double q = layer->invScale;
        const double raw = (layer->width + layer->offsetX) * scale * q;
        EXPECT_EQ(width, raw < 0 ? -std::floor(-raw + 0.5) : std::floor(raw + 0.5));
        EXPECT_GT(width, 0.0);
        EXPECT_EQ(height, std::max((regular->descent + regular->ascent) * scale,
                                   (layer->height + layer->offsetY) * scale * q));
    }
}

} // namespace

} // namespace productimagetagtest
