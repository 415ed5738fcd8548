/*
 * Turns one string of font characters and inline image tags into a size and then into a list of
 * prepared images at whole-pixel positions. Measuring and preparing walk the text with the same
 * item parser and nearly the same advance rules, so the glyph positions agree with the size
 * measured before. That size is only returned: the caller must store it in the text width and
 * height before it prepares the list, because alignment reads it from there. Drawing copies the
 * finished list into a tile in list order, so any change of text, font, scale, colour or geometry
 * needs a new preparation first.
 */
#include "UI/Text/CCaptionText.h"

#include "Core/Base/CByteBuffer.h"
#include "Core/Base/KelLog.h"
#include "Core/Base/KelMath.h"
#include "Other/CColor.h"
#include "Other/CFont.h"
#include "Other/CFontObject.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSetObject.h"
#include "Other/CLinearBitmap.h"
#include "Other/CPreparedImage.h"
#include "UI/Colors/CDynamicPalette.h"
#include "UI/Colors/CViewColorTable.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewArea.h"

#include <cmath>

namespace kel {

namespace {

// To 1/128 pixel, then to a whole pixel, half away from zero each time.
int32_t wholePixel(double v) {
    // The two steps can differ from plain rounding: 10.498 becomes 1344/128 = 10.5 and then 11,
    // where rounding once would give 10.
    return int32_t(roundAway(roundAway(v * 128.0) / 128.0));
}

const CFont* regularOf(const CFontObject* font) {
    return font ? font->variantAt(CFontObject::kRegular) : nullptr;
}

} // namespace

void CCaptionText::logError() {
    // A caption may show a parameter text or a user's name: each distinct text is written once,
    // so a text redrawn many times cannot flood the log.
    if (m_logged && m_loggedText.equals(text)) return;
    m_logged = true;
    m_loggedText = text;
    const CByteBuffer utf8 = CByteBuffer::initUtf8(text);
    // A missing buffer is printed as an empty text, because a "%s" argument must not be null.
    logLine("Errors in caption: %s", utf8.data() ? reinterpret_cast<const char*>(utf8.data()) : "");
}

// Every path moves position forward by at least one, which is what ends the loops in measure and
// addGlyphPass. The caller guarantees that position lies inside the text. A "[" is always read as
// the start of a tag, so it cannot be shown as a letter.
void CCaptionText::nextItem(int32_t& position, const CImageLayer*& layer, CString& colorName) {
    layer = nullptr;
    colorName = CString();
    const int32_t n = text.length();
    const char32_t c = text.charAt(position);
    if (c != U'[') {
        ++position;
        const CFont* font = regularOf(this->font);
        if (!font) return;
        // The limit keeps the conversion to a signed index from turning negative.
        const CImage* image = c <= 0x7FFFFFFF ? font->image(int32_t(c)) : nullptr;
        if (image && image->layerCount() > 0) {
            layer = image->layer(0);
            return;
        }
        // A character without an image borrows the fallback glyph. In a font too small to have one
        // the layer stays null, and the callers skip the item without any advance.
        if (font->imageCount() > CFont::kFallbackGlyph) {
            const CImage* fallback = font->image(CFont::kFallbackGlyph);
            if (fallback && fallback->layerCount() > 0) layer = fallback->layer(0);
        }
        return;
    }
    // "[IMG=" set "#" image [":" colour] "]"
    auto skipToClose = [&]() {
        // A tag that is never closed swallows the rest of the text.
        const int32_t close = text.find("]", position + 1);
        position = close < 0 ? n : close + 1;
    };
    const bool isImage = position + 4 < n && text.charAt(position + 1) == U'I' &&
                         text.charAt(position + 2) == U'M' && text.charAt(position + 3) == U'G' &&
                         text.charAt(position + 4) == U'=';
    if (!isImage) {
        logError();
        skipToClose();
        return;
    }
    // In "[IMG=a#b:Red]x" start is 5, hash 6, colon 8 and close 12. That gives the set "a", the
    // image "b" and the colour "Red", and position moves on to 13, the "x".
    const int32_t start = position + 5;
    const int32_t close = text.find("]", start);
    const int32_t hash = text.find("#", start);
    if (close < 0 || hash < 0 || hash > close) {
        logError();
        skipToClose();
        return;
    }
    // A colon behind the closing bracket belongs to the text that follows, not to this tag.
    int32_t colon = text.find(":", hash + 1);
    if (colon > close) colon = -1;
    const CString setPath = CString::substring(text, start, hash - start);
    const int32_t nameEnd = colon >= 0 ? colon : close;
    const CString name = CString::substring(text, hash + 1, nameEnd - hash - 1);
    colorName = colon >= 0 ? CString::substring(text, colon + 1, close - colon - 1) : CString("Text");
    if (const CImage* image = CImageSetObject::findImage(setPath, name, true))
        if (image->layerCount() > 0) layer = image->layer(0);
    position = close + 1;
}

bool CCaptionText::isLastCharacter(int32_t position) const {
    return position == text.length() - 1;
}

void CCaptionText::measure(double& width, double& height, bool fineLastAdvance) {
    width = 0;
    height = 0;
    const CFont* font = regularOf(this->font);
    if (!font || text.isEmpty()) return;
    const double s = scale;
    height = (font->descent + font->ascent) * s;
    int32_t position = 0;
    while (position < text.length()) {
        const int32_t at = position;
        const bool isGlyph = text.charAt(at) != U'[';
        const CImageLayer* layer = nullptr;
        CString colorName;
        nextItem(position, layer, colorName);
        if (!layer) continue;
        const double q = layer->invScale;
        if (!isGlyph) {
            // Images advance by their drawn width and offset, rounded, while letters use the
            // advance stored in the font.
            width += roundAway((layer->width + layer->offsetX) * s * q);
            height = std::max(height, (layer->height + layer->offsetY) * s * q);
        } else if (isLastCharacter(at)) {
            // Inner letters are rounded down and only the last one is rounded to nearest. Two
            // letters with a scaled advance of 7.6 measure 7 + 8 = 15, or 7 + 7.6 = 14.6 with
            // fineLastAdvance. A text that ends in a tag has no last letter in this sense.
            const double a = s * layer->advance * q;
            width += fineLastAdvance ? roundAway(a * 1000.0) / 1000.0 : roundAway(a);
        } else {
            width += std::floor(s * layer->advance * q);
        }
    }
}

bool CCaptionText::prepareGlyphs() {
    // Tested before the list is cleared, so a caption that lost its font keeps its previous
    // glyphs.
    if (!regularOf(font)) return false;
    m_glyphs.clear();
    if (text.isEmpty()) return true;
    if (outlineColorIndex >= 0) {
        CViewColorTable* table = owner ? owner->colorTable() : nullptr;
        const CColor* outline = table ? table->getColor(outlineColorIndex) : nullptr;
        // The passes are drawn in the order they are added: outline, shadow, then the text on top.
        addGlyphPass(outline, -1, 0);
        addGlyphPass(outline, 0, -1);
        addGlyphPass(outline, 1, 0);
        addGlyphPass(outline, 0, 1);
        // The shadow is a run of diagonal copies up to 0.75 x scale: at scale 2 they lie at 0.75
        // and 1.5 pixels. A scale below 0.5 rounds n to 0, so the loop and its division are
        // skipped.
        const int32_t n = int32_t(roundAway(scale));
        for (int32_t e = 1; e <= n; ++e) {
            const double f = scale * 0.75 * e / n;
            addGlyphPass(outline, f, f);
        }
    }
    addGlyphPass(nullptr, 0, 0);
    return true;
}

void CCaptionText::addGlyphPass(const CColor* passColor, double dx, double dy) {
    const CFont* font = regularOf(this->font);
    if (!font) return;
    const double s = scale;
    double X = x;
    if (alignH == kAlignFar) {
        const double windowScale = owner && owner->area() ? owner->area()->totalScale() : scale;
        // The gap is in unscaled units and the inset already in pixels: 200 available, a text of
        // 50, a gap of 4 at window scale 2 and an inset of 2 give 200 - 50 - 8 - 2 = 140.
        X += availableWidth - textWidth - rightSideGap * windowScale - rightInset;
    } else if (alignH == kAlignCenter) {
        // Text wider than its area starts at x instead of being pushed out on the left.
        X += std::max(0.0, (availableWidth - textWidth) * 0.5);
    }
    double Y = y;
    if (alignV == kAlignFar)
        Y += availableHeight - textHeight;
    else if (alignV == kAlignCenter)
        Y += (availableHeight - textHeight) * 0.5;
    const double ascent = font->ascent * s, descent = font->descent * s;
    // An inline image can make textHeight larger than the font's line, and the letters are then
    // centred in it. With ascent 10, descent 4 and height 20 the baseline lies 3 + 10 = 13 below Y
    // + dy.
    const double baseline =
        roundAway((Y + dy + ascent + (textHeight - ascent - descent) * 0.5) * 128.0) / 128.0;
    const int32_t glyphY = int32_t(roundAway(baseline));

    CViewColorTable* table = owner ? owner->colorTable() : nullptr;
    CViewColorTable* root = table ? table->rootTable() : nullptr;
    CDynamicPalette* palette = root ? root->palette() : nullptr;
    // The advances added below are whole numbers, so the pen keeps the fraction of its start and
    // rounding happens only when an item is placed.
    double pen = X + dx;
    int32_t position = 0;
    while (position < text.length()) {
        const int32_t at = position;
        const bool isGlyph = text.charAt(at) != U'[';
        const CImageLayer* layer = nullptr;
        CString colorName;
        nextItem(position, layer, colorName);
        if (!layer) continue;
        const double q = layer->invScale;
        CCaptionGlyph glyph;
        glyph.x = wholePixel(pen);
        double advance = 0;
        if (isGlyph) {
            glyph.y = glyphY;
            const double a = s * layer->advance * q;
            advance = isLastCharacter(at) ? roundAway(a) : std::floor(a);
        } else {
            // Images are centred in the available height whatever the alignment, and the shadow
            // offset does not move them.
            glyph.y = wholePixel(availableHeight * 0.5 + y - (layer->height + layer->offsetY) * s * q * 0.5);
            advance = roundAway((layer->width + layer->offsetX) * s * q);
        }
        const CColor* color = passColor;
        if (!color) {
            // Only an image with a colour name of its own is looked up in the palette. Letters,
            // and images whose colour is "Text", take the caption's text colour.
            if (!isGlyph && !colorName.equals("Text"))
                color = palette ? palette->getColor(colorName, 0.0) : nullptr;
            else if (table)
                color = table->getColor(textColorIndex);
        }
        // A disabled caption writes its letters in the disabled text colour, not in the disabled
        // ground's: on a light ground that colour is near white and the letters would vanish.
        if (owner) owner->prepareImageLayer(glyph.image, layer, color, isGlyph, 0, 1.0);
        m_glyphs.add(glyph);
        pen += advance;
    }
}

void CCaptionText::draw(CSectorMap::CTile* tile, const CRasterRect& clip) const {
    // Glyphs are kept in window pixels: one at x 300 is drawn at 44 in a tile that starts at 256.
    const int32_t tx = tile->windowRect.x, ty = tile->windowRect.y;
    for (const CCaptionGlyph& g : m_glyphs)
        if (g.image) tile->target->drawPreparedImage(*g.image, g.x - tx, g.y - ty, clip);
}

} // namespace kel
