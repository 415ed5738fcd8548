/*
 * Places one image frame inside a view and draws it. init turns the attributes into alignment
 * codes, crop borders and a drawing-rectangle index; each layout update uses them to work out the
 * rectangle and the image position. prepareDraw then fills the layers that draw blits at that
 * position, so draw computes no layout of its own.
 */
#include "UI/Controls/CPicture.h"

#include "Other/CColor.h"
#include "UI/Views/CViewArea.h"

#define KEL_SOURCE "UI/Controls/CPicture"

namespace kel {

CPicture::~CPicture() {
    m_alignmentTarget.reset();
}

CError* CPicture::init() {
    KEL_TRY_IN(CView::init(), getFullName());
    const CString& h = getAttrString("pic-alignment-h");
    // Codes for both axes: -1 is left or top, 0 is centre, 1 is right or bottom. Any other text
    // falls back to -1.
    m_alignH = h.equals("center") ? 0 : h.equals("right") ? 1 : -1;
    const CString& v = getAttrString("pic-alignment-v");
    m_alignV = v.equals("center") ? 0 : v.equals("bottom") ? 1 : -1;
    m_alignmentTarget.init(this, CString(), CString(), nullptr, CString("pic-alignment-target"));
    const CString crop = getAttrString("crop");
    m_isCrop = !crop.equals("0");
    m_isTilingX = getAttrBool("is-tiling-x");
    m_isTilingY = getAttrBool("is-tiling-y");
    m_crop[0] = m_crop[1] = m_crop[2] = m_crop[3] = 0.0;
    // Cropping needs a rectangle of its own, resized at each layout update; without it the view's
    // entry 1 serves.
    if (m_isCrop) {
        parseBorder(this, crop, m_crop[0], m_crop[1], m_crop[2], m_crop[3], false, true);
        m_drawRect = addDrawRect();
    } else {
        m_drawRect = 1;
    }
    return nullptr;
}

// The rectangle is x, y, width, height. The frame size is cut to whole pixels before aligning:
// with x 10, width 101 and a frame 40.7 wide, centring adds (101 - 40) * 0.5 = 30.5, rounded to
// 31, so x becomes 41. A frame wider than the rectangle gets a negative offset and overhangs on
// both sides.
void CPicture::alignIn(const int32_t rect[4], int32_t& x, int32_t& y) {
    double w = 0.0, h = 0.0;
    getImageSetFrameSize(0, true, w, h, true);
    const int32_t ex = int32_t(w), ey = int32_t(h);
    x = rect[0];
    if (m_alignH == 1)
        x += rect[2] - ex;
    else if (m_alignH == 0)
        x += roundHalfAway((rect[2] - ex) * 0.5);
    y = rect[1];
    if (m_alignV == 1)
        y += rect[3] - ey;
    else if (m_alignV == 0)
        y += roundHalfAway((rect[3] - ey) * 0.5);
}

CError* CPicture::handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) {
    KEL_TRY_IN(CView::handleViewAreaUpdate(total, clip), getFullName());
    // With borders of 4 left and 6 right, a width of 200 leaves a rectangle 190 wide starting at
    // 4.
    if (m_isCrop)
        setDrawRect(m_drawRect, m_crop[0], m_crop[1], total.width - m_crop[0] - m_crop[2],
                    total.height - m_crop[1] - m_crop[3]);
    if (!imageSet()) return nullptr;
    // The target's own rectangle (entry 1): the picture's drawing-rectangle index means nothing
    // in another view, whose entries from 2 on are its own pieces, or missing.
    CView* target = m_alignmentTarget.resolve();
    if (target && target != this && target->drawRects().count() >= 2) {
        alignIn(target->drawRects()[1]->own, m_imageX, m_imageY);
    } else if (m_drawRect < drawRects().count()) {
        alignIn(drawRects()[m_drawRect]->own, m_imageX, m_imageY);
    }
    return nullptr;
}

bool CPicture::prepareDraw() {
    prepareImageSetFrame(m_image, 0, true, 0, nullptr, 1.0);
    return true;
}

void CPicture::draw(CSectorMap::CTile* tile) {
    drawImageLayers(tile, m_image, m_imageX, m_imageY, m_drawRect, m_isTilingX, m_isTilingY);
}

CError* CPicture::updateCompactSize() {
    double w = 0.0, h = 0.0;
    getImageSetFrameSize(0, true, w, h, false);
    KEL_TRY_IN(setAttrDouble(CString("compact-width"), w, true), getFullName());
    KEL_TRY_IN(setAttrDouble(CString("compact-height"), h, true), getFullName());
    return nullptr;
}

} // namespace kel
