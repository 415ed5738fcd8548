// A view that shows one frame of its image set (the frame of its current image range), aligned
// inside its own rectangle or inside another view's, optionally cropped and tiled; its compact
// size is the image's. Type "ui:picture"; base of the knob labels and of the window's resize
// grip. Laid out and prepared on the main thread; draw runs on the paint's render workers and
// only reads the prepared layers and the position.
#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Views/CView.h"

#include <cstdint>

namespace kel {

class CPicture : public CView {
public:
    // Left and top, no crop, no tiling. [main thread]
    CPicture() = default;
    // Releases the alignment reference; the prepared layers belong to the window's pool.
    // [main thread]
    ~CPicture() override;

    // CView's init, then the alignments ("pic-alignment-h", "pic-alignment-v"), the alignment
    // target ("pic-alignment-target"), the crop borders ("crop" in border syntax at the window
    // scale; "0" exactly: no crop, rectangle 1) and the tiling flags. [main thread]
    CError* init() override;
    // CView's update, the cropped rectangle, then the image position: frame 0 of the current
    // range aligned in the drawing rectangle, or in the alignment target's rectangle when the
    // target resolves. [main thread]
    CError* handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) override;
    // Prepares frame 0 of the current range; always true. [main thread]
    bool prepareDraw() override;
    // Blits the prepared frame at its position into the drawing rectangle, tiled as asked.
    // [any thread]
    void draw(CSectorMap::CTile* tile) override;
    // "compact-width" and "compact-height": the unscaled size of frame 0 of the current range.
    // [main thread]
    CError* updateCompactSize() override;

    // State, for derived views and tests. [main thread]
    int32_t alignH() const { return m_alignH; }
    int32_t alignV() const { return m_alignV; }
    int32_t imageX() const { return m_imageX; }
    int32_t imageY() const { return m_imageY; }
    int32_t drawRectIndex() const { return m_drawRect; }
    bool isCropEnabled() const { return m_isCrop; }
    // Crop borders in window pixels: left, top, right, bottom.
    double cropLeft() const { return m_crop[0]; }
    double cropTop() const { return m_crop[1]; }
    double cropRight() const { return m_crop[2]; }
    double cropBottom() const { return m_crop[3]; }
    bool isTilingX() const { return m_isTilingX; }
    bool isTilingY() const { return m_isTilingY; }

protected:
    // The image position of frame 0 (range applied) with the picture's alignments inside a
    // rectangle of whole window pixels. [main thread]
    void alignIn(const int32_t rect[4], int32_t& x, int32_t& y);

    int32_t m_imageX = 0;
    int32_t m_imageY = 0;
    CTarget<CView*> m_alignmentTarget;
    int32_t m_alignH = -1;
    int32_t m_alignV = -1;
    double m_crop[4] = {0.0, 0.0, 0.0, 0.0};
    CViewImageFrame m_image;
    bool m_isCrop = false;
    bool m_isTilingX = false;
    bool m_isTilingY = false;
    int32_t m_drawRect = 1;
};

} // namespace kel
