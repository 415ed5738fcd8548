// The framed panel: four corners, four borders and a centre cut from nine frames of the view's
// image set, with an optional plain fill or tiled texture in the centre and a gap in the top
// border for a caption. Panels, title bars, status bars, edit-box backgrounds and the shadows laid
// over buttons are frames ("ui:frame-base", "ui:shadow"), and buttons and other panels derive
// from it. The pieces are laid out lazily on the main thread (prepareDraw, after an area update
// or a caption change); draw runs on the paint's render workers and only reads what that left.
#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Views/CView.h"

#include <cstdint>

namespace kel {

class CColor;

class CFrame : public CView {
public:
    // The grid of pieces: four columns (the split column is the right half of a top border cut
    // by a caption) by three rows; piece index = column x 3 + row.
    enum EColumn : int32_t { kColumnLeft = 0, kColumnMiddle = 1, kColumnRight = 2, kColumnSplit = 3 };
    enum ERow : int32_t { kRowTop = 0, kRowMiddle = 1, kRowBottom = 2 };
    static constexpr int32_t kPieceCount = 12;

    // Layout dirty, geometry invalid, not opaque, no fill. [main thread]
    CFrame();
    // Releases the caption reference; the prepared layers belong to the window's pool.
    // [main thread]
    ~CFrame() override;

    // CView's attributes and events, then "caption-changed". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // CView's init, the caption reference ("path-caption", listened for "title-changed"), the
    // flags, twelve draw rectangles when the frame has borders or corners, and the second colour
    // slot of "second-layer-color". [main thread]
    CError* init() override;
    // 1 when the last prepareDraw found an opaque fill (opacity above 0.99), else 0. [main thread]
    double getOpaqueCoverage() override;
    // CView's update; on success the pieces are laid out again before the next paint.
    // [main thread]
    CError* handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) override;
    // Lays the pieces out when dirty, looks up the fill colour and prepares the piece images;
    // false only without borders and without a fill colour. [main thread]
    bool prepareDraw() override;
    // The fill, then the pieces, column by column, top to bottom. [any thread]
    void draw(CSectorMap::CTile* tile) override;

    // --- Own virtual operations -------------------------------------------------------------

    // Event "caption-changed": lays the pieces out again and invalidates. [main thread]
    virtual CError* onCaptionChanged();
    // The twelve piece rectangles, from the corner sizes and the caption. [main thread]
    virtual void placePieces();
    // The image position of every piece that is drawn. [main thread]
    virtual void alignPieceImages();

    // --- State, for derived views and tests -------------------------------------------------

    static int32_t pieceIndex(int32_t column, int32_t row) { return column * 3 + row; } // [any thread]
    // The draw-rectangle index of a piece (-1 without borders or corners). [main thread]
    int32_t pieceRectIndex(int32_t piece) const { return m_pieceRect[piece]; }
    // The window-pixel position of a piece's image (valid for drawn pieces). [main thread]
    int32_t pieceImageX(int32_t piece) const { return m_imagePos[piece][0]; }
    int32_t pieceImageY(int32_t piece) const { return m_imagePos[piece][1]; }
    // The prepared image of a piece. [main thread]
    const CViewImageFrame& pieceImage(int32_t piece) const { return m_pieces[piece]; }
    // Whether the piece is positioned, prepared and drawn under the frame's flags. [main thread]
    bool isPieceDrawn(int32_t piece) const;
    bool isLayoutDirty() const { return m_isLayoutDirty; }     // [main thread]
    bool isGeometryValid() const { return m_isGeometryValid; } // [main thread]
    bool isOpaque() const { return m_isOpaque; }               // [main thread]
    bool hasBorders() const { return m_hasBorders; }           // [main thread]
    bool hasCornersOnly() const { return m_hasCornersOnly; }   // [main thread]
    const CColor* fillColor() const { return m_fillColor; }    // [main thread]

protected:
    // The fill colour of frame 5's first layer (range applied) into m_fillColor and m_fillLevel;
    // true when there is one. [main thread]
    bool lookUpFillColor();

    CTarget<CView*> m_caption;
    CColor* m_fillColor = nullptr; // not owned: the colour table's
    int32_t m_fillLevel = 0;
    CViewImageFrame m_pieces[kPieceCount];
    int32_t m_pieceRect[kPieceCount];
    int32_t m_imagePos[kPieceCount][2];
    bool m_hasBorders = false;
    bool m_hasCenter = false;
    bool m_hasCornersOnly = false;
    bool m_isFixedFrame = false;
    bool m_isIgnoreColorOpacity = false;
    bool m_isTexturedBackground = false;
    bool m_isLayoutDirty = true;
    bool m_isGeometryValid = false;
    bool m_isOpaque = false;
    int32_t m_textureOffsetX = 0;
};

} // namespace kel
