// One line of bitmap-font text with inline images ("[IMG=set#image:colour]") and an optional
// outline and drop shadow in a second colour: the text of captions, ruler labels and knob labels.
// No line breaking, styles or hit-testing; only the font's regular variant is used.
//
// The owner fills the geometry and the scale, measures on the main thread, prepares the glyph
// list there before a paint, and the paint workers draw the list (draw only reads it).
#pragma once

#include "Core/Base/CArray.h"
#include "Core/Base/CString.h"
#include "Other/CPathFill.h"
#include "UI/Views/CSectorMap.h"

#include <cstdint>

namespace kel {

class CColor;
class CFontObject;
class CImageLayer;
struct CPreparedImage;
class CView;

// One blit of the prepared glyph list: the image origin in whole window pixels.
struct CCaptionGlyph {
    int32_t x = 0;
    int32_t y = 0;
    CPreparedImage* image = nullptr;
};

class CCaptionText {
public:
    // Alignment codes: horizontal 1 right, 0 centre, else left; vertical 1 bottom, 0 centre, else
    // top.
    enum { kAlignFar = 1, kAlignCenter = 0 };

    CCaptionText() = default;
    ~CCaptionText() = default;
    CCaptionText(const CCaptionText&) = delete;
    CCaptionText& operator=(const CCaptionText&) = delete;

    // Width and height of the text at the current scale; both 0 without a font or text. With
    // fineLastAdvance the last glyph's advance is rounded to 1/1000 pixel instead of a whole one.
    // [main thread]
    void measure(double& width, double& height, bool fineLastAdvance);
    // Rebuilds the glyph list (outline passes, shadow passes, then the text); false without a
    // font. [main thread]
    bool prepareGlyphs();
    // Blits the glyph list into the tile, clipped to clip (tile pixels). [any thread]
    void draw(CSectorMap::CTile* tile, const CRasterRect& clip) const;

    // The item at position (advanced past it): a layer and its colour name, or no layer. Writes
    // "Errors in caption: <text>" once per distinct text for a malformed tag. [main thread]
    void nextItem(int32_t& position, const CImageLayer*& layer, CString& colorName);
    // One pass of every item at offset (dx, dy), in a pass colour or (null) in their own.
    // [main thread]
    void addGlyphPass(const CColor* passColor, double dx, double dy);

    const CArray<CCaptionGlyph>& glyphs() const { return m_glyphs; } // [main thread]

    int32_t textColorIndex = -1;
    int32_t outlineColorIndex = -1;
    const CFontObject* font = nullptr;
    double rightSideGap = 0;
    CString text;
    int32_t alignH = -1;
    int32_t alignV = -1;
    double textWidth = 0;
    double textHeight = 0;
    double x = 0;
    double y = 0;
    double availableWidth = 0;
    double availableHeight = 0;
    double rightInset = 0;
    double scale = 1;
    CView* owner = nullptr;

private:
    bool isLastCharacter(int32_t position) const;
    void logError();

    CArray<CCaptionGlyph> m_glyphs;
    CString m_loggedText; // the last text whose errors were written
    bool m_logged = false;
};

} // namespace kel
