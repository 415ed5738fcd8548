/*
 * Draws a panel from up to ten image pieces on a grid of columns and rows, or as one plain colour
 * when it has neither borders nor corners. init reads the flags and reserves the draw rectangles;
 * area updates and caption changes merely mark the layout dirty. prepareDraw then runs placePieces
 * and alignPieceImages, looks up the fill and prepares the piece images, and draw paints from the
 * rectangles, positions and layers left there. isPieceDrawn is the shared test that keeps
 * positioning, preparing and drawing in agreement about which pieces count.
 */
#include "UI/Controls/CFrame.h"

#include "Core/Objects/CObjectTypeRecord.h"
#include "Other/CColor.h"
#include "UI/Colors/CViewColorTable.h"
#include "UI/Views/CViewArea.h"

#include <algorithm>

#define KEL_SOURCE "UI/Controls/CFrame"

namespace kel {

namespace {

// The image-set frame of each piece (-1: none), indexed like the pieces.
constexpr int32_t kPieceFrame[CFrame::kPieceCount] = {
    6, 1,  4,  // left column: top-left corner, left border, bottom-left corner
    3, 8,  0,  // middle column: top border, centre texture, bottom border
    7, 2,  5,  // right column: top-right corner, right border, bottom-right corner
    3, -1, -1, // split: the right half of a top border cut by a caption
};

// How each piece's image sits in its rectangle: horizontal alignment by column (right only in
// the right column), vertical by row (bottom only in the bottom row).
int32_t pieceAlignH(int32_t piece) {
    // Piece indices run down each column, so division by 3 gives the column and the remainder the
    // row: piece 7 is column 2, row 1, the right border.
    return piece / 3 == CFrame::kColumnRight ? 1 : -1;
}
int32_t pieceAlignV(int32_t piece) {
    return piece % 3 == CFrame::kRowBottom ? 1 : -1;
}
// The middle column and the split piece repeat across; the middle row repeats down.
bool pieceTiledH(int32_t piece) {
    const int32_t column = piece / 3;
    return column == CFrame::kColumnMiddle || column == CFrame::kColumnSplit;
}
bool pieceTiledV(int32_t piece) {
    return piece % 3 == CFrame::kRowMiddle && piece / 3 != CFrame::kColumnSplit;
}
bool isCorner(int32_t piece) {
    const int32_t column = piece / 3, row = piece % 3;
    return (column == CFrame::kColumnLeft || column == CFrame::kColumnRight) && row != CFrame::kRowMiddle;
}

} // namespace

CFrame::CFrame() {
    // -1 marks a piece without a draw rectangle; alignPieceImages skips such pieces.
    std::fill(m_pieceRect, m_pieceRect + kPieceCount, -1);
    for (auto& position : m_imagePos) position[0] = position[1] = 0;
}

CFrame::~CFrame() {
    m_caption.reset();
}

void CFrame::registerTypeEvents(CObjectTypeRecord& record) {
    CView::registerTypeEvents(record);
    record.setEventHandler("caption-changed", [](CObject* object) {
        return handlerResult(static_cast<CFrame*>(object)->onCaptionChanged(), KEL_LOC(KEL_SOURCE, __LINE__));
    });
}

CError* CFrame::init() {
    KEL_TRY_IN(CView::init(), getFullName());
    m_caption.init(this, CString(), CString(), nullptr, CString("path-caption"));
    m_caption.addEvent(CString("title-changed"), CString("caption-changed"));
    m_hasBorders = getAttrBool("has-borders");
    m_hasCenter = getAttrBool("has-center");
    m_hasCornersOnly = getAttrBool("has-corners-only");
    m_isFixedFrame = getAttrBool("is-fixed-frame");
    m_isIgnoreColorOpacity = getAttrBool("is-ignore-color-opacity");
    m_isTexturedBackground = getAttrBool("is-textured-background");
    m_textureOffsetX = getAttrInt("textured-background-offset-x");
    // A frame that is just a plain fill gets no piece rectangles, and draw takes its early branch
    // instead.
    if (m_hasBorders || m_hasCornersOnly)
        for (int32_t piece = 0; piece < kPieceCount; ++piece) m_pieceRect[piece] = addDrawRect();
    const CString& second = getAttrString("second-layer-color");
    // A table shared with the parent keeps the parent's names: the slot would recolour it too.
    if (!second.isEmpty() && colorTable() && !isColorTableShared()) {
        // The leading slash is put before the attribute's text, so "Accent" is stored in slot 1 as
        // "/Accent".
        CString absolute("/");
        absolute.append(second);
        colorTable()->setSlotName(0, CString());
        colorTable()->setSlotName(1, absolute);
    }
    return nullptr;
}

double CFrame::getOpaqueCoverage() {
    return m_isOpaque ? 1.0 : 0.0;
}

CError* CFrame::handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) {
    KEL_TRY_IN(CView::handleViewAreaUpdate(total, clip), getFullName());
    m_isLayoutDirty = true;
    return nullptr;
}

CError* CFrame::onCaptionChanged() {
    m_isLayoutDirty = true;
    invalidate();
    return nullptr;
}

bool CFrame::isPieceDrawn(int32_t piece) const {
    // Two of the three split pieces have no image; this test comes first because callers use
    // kPieceFrame[piece] as a frame number once it has passed.
    if (kPieceFrame[piece] < 0) return false;
    if (piece == pieceIndex(kColumnMiddle, kRowMiddle) && !m_isTexturedBackground) return false;
    if (m_hasCornersOnly && !isCorner(piece)) return false;
    return true;
}

void CFrame::placePieces() {
    // Stays false on the early return below, which makes prepareDraw and draw skip the pieces.
    m_isGeometryValid = false;
    const CLayoutRect& total = appliedTotalRect();
    // A fixed frame is fitted to the visible clip rectangle, any other to the view's whole
    // rectangle.
    const CLayoutRect& box = m_isFixedFrame ? appliedClipRect() : total;
    const double W = box.width, H = box.height;
    if (W < 0.1 || H < 0.1) {
        for (int32_t piece = 0; piece < kPieceCount; ++piece) clearDrawRect(m_pieceRect[piece]);
        return;
    }

    double sizes[4][2]; // frames 6, 5, 7, 4
    const int32_t corners[4] = {6, 5, 7, 4};
    for (int32_t i = 0; i < 4; ++i) getImageSetFrameSize(corners[i], true, sizes[i][0], sizes[i][1], true);
    // Each column is as wide as the wider of its two corners and each row as high as the higher of
    // its two, so borders line up with both ends.
    double L = std::max(sizes[0][0], sizes[3][0]);
    double R = std::max(sizes[1][0], sizes[2][0]);
    double T = std::max(sizes[0][1], sizes[2][1]);
    double B = std::max(sizes[1][1], sizes[3][1]);
    // Corners too wide for the box give up equal amounts: with L 12, R 8 and W 10 the excess is 5,
    // leaving 7 and 3, and the middle column gets width 0.
    if (L + R > W) {
        const double excess = (L + R - W) / 2.0;
        L -= excess;
        R -= excess;
    }
    if (T + B > H) {
        const double excess = (T + B - H) / 2.0;
        T -= excess;
        B -= excess;
    }

    // Piece rectangles are relative to the total rectangle's origin, so a frame fitted to the clip
    // must be shifted by the distance between the two.
    const double dx = m_isFixedFrame ? box.x - total.x : 0.0;
    const double dy = m_isFixedFrame ? box.y - total.y : 0.0;
    const double widths[3] = {L, W - L - R, R}, xs[3] = {0.0, L, W - R};
    const double heights[3] = {T, H - T - B, B}, ys[3] = {0.0, T, H - B};
    CLayoutRect rects[kPieceCount];
    for (int32_t column = 0; column < 3; ++column)
        for (int32_t row = 0; row < 3; ++row) {
            // A piece of no more than 0.1 in either direction keeps its default rectangle and has
            // its draw rectangle cleared in the last loop.
            if (widths[column] > 0.1 && heights[row] > 0.1)
                rects[pieceIndex(column, row)] =
                    CLayoutRect{xs[column] + dx, ys[row] + dy, widths[column], heights[row]};
        }
    const CLayoutRect& topLeft = rects[pieceIndex(kColumnLeft, kRowTop)];
    if (topLeft.width > 0.1 && topLeft.height > 0.1) m_isGeometryValid = true;

    // A caption with a title cuts a gap in the top border: its width plus a margin on each side,
    // centred on the border; the split piece draws the border's right part.
    CLayoutRect& top = rects[pieceIndex(kColumnMiddle, kRowTop)];
    CLayoutRect& split = rects[pieceIndex(kColumnSplit, kRowTop)];
    CView* caption = m_caption.resolve();
    if (caption && !caption->getAttrString("title").isEmpty() && top.width > 0.1) {
        const double gap = 5.0 * (area() ? area()->totalScale() : 1.0);
        const double C = caption->area() ? caption->area()->totalRect().width : 0.0;
        // For a top border 200 wide, a caption 60 wide and a gap of 5, each part is 100 - 30 - 5 =
        // 65; the split piece starts at 65 + 60 + 10 = 135 and ends at 200.
        const double part = top.width / 2.0 - C / 2.0 - gap;
        if (part > 0.1) {
            split = CLayoutRect{top.x + part + C + 2.0 * gap, top.y, part, top.height};
            top.width = part;
        } else {
            // With no room left beside the caption the whole top border is dropped.
            top = CLayoutRect();
        }
    }

    for (int32_t piece = 0; piece < kPieceCount; ++piece) {
        const CLayoutRect& r = rects[piece];
        if (r.width > 0.1 && r.height > 0.1)
            setDrawRect(m_pieceRect[piece], r.x, r.y, r.width, r.height);
        else
            clearDrawRect(m_pieceRect[piece]);
    }
}

void CFrame::alignPieceImages() {
    const int32_t offset = roundHalfAway(m_textureOffsetX * (area() ? area()->totalScale() : 1.0));
    for (int32_t piece = 0; piece < kPieceCount; ++piece) {
        if (!isPieceDrawn(piece) || m_pieceRect[piece] < 0) continue;
        int32_t x = 0, y = 0;
        getAlignedImageCoords(kPieceFrame[piece], true, pieceAlignH(piece), pieceAlignV(piece),
                              m_pieceRect[piece], x, y);
        // The texture offset shifts just the pieces that repeat across; corners and side borders
        // stay where alignment put them.
        if (pieceTiledH(piece)) x += offset;
        m_imagePos[piece][0] = x;
        m_imagePos[piece][1] = y;
    }
}

bool CFrame::lookUpFillColor() {
    getImageSetFrameColor(5, true, m_fillColor, m_fillLevel);
    return m_fillColor != nullptr;
}

bool CFrame::prepareDraw() {
    // Opacity and fill are found afresh at each call, so a colour that has gone does not linger
    // into draw or getOpaqueCoverage.
    m_isOpaque = false;
    m_fillColor = nullptr;
    if (!m_hasBorders && !m_hasCornersOnly) {
        if (!lookUpFillColor()) return false;
        m_isOpaque = m_fillColor->opacity > 0.99;
        return true;
    }
    if (m_isLayoutDirty) {
        m_isLayoutDirty = false;
        // The order matters: alignment works from the draw rectangles that placePieces has just
        // set.
        placePieces();
        alignPieceImages();
    }
    if (!m_isGeometryValid) return true;
    if (m_hasCenter && !m_isTexturedBackground && lookUpFillColor()) m_isOpaque = m_fillColor->opacity > 0.99;
    for (int32_t piece = 0; piece < kPieceCount; ++piece) {
        if (!isPieceDrawn(piece)) {
            // Emptying the layers drops an image prepared earlier for a piece that is not drawn.
            m_pieces[piece].layers.setCount(0);
            continue;
        }
        prepareImageSetFrame(m_pieces[piece], kPieceFrame[piece], true, m_isIgnoreColorOpacity ? 1 : 0,
                             nullptr, 1.0);
    }
    return true;
}

void CFrame::draw(CSectorMap::CTile* tile) {
    if (!m_hasBorders && !m_hasCornersOnly) {
        if (m_fillColor) fillDrawRect(tile, 1, m_fillColor, m_fillLevel);
        return;
    }
    if (!m_isGeometryValid) return;
    const int32_t centre = pieceIndex(kColumnMiddle, kRowMiddle);
    // The fill goes down first, into the centre rectangle alone, and the pieces are painted after
    // it.
    if (m_fillColor) fillDrawRect(tile, m_pieceRect[centre], m_fillColor, m_fillLevel);
    for (int32_t piece = 0; piece < kPieceCount; ++piece) {
        if (!isPieceDrawn(piece)) continue;
        drawImageLayers(tile, m_pieces[piece], m_imagePos[piece][0], m_imagePos[piece][1], m_pieceRect[piece],
                        pieceTiledH(piece), pieceTiledV(piece));
    }
}

} // namespace kel
