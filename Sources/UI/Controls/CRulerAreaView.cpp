/*
 * Keeps a ruler's captions as separately allocated objects, so a pointer from addCaption() or
 * caption() stays good while others are added or removed. The main thread edits the list and
 * prepares the glyphs, then draw() walks the same list.
 */
#include "UI/Controls/CRulerArea.h"

#include "UI/Colors/CViewColorTable.h"

#define KEL_SOURCE "UI/Controls/CRulerArea"

namespace kel {

CRulerArea::~CRulerArea() = default;

CError* CRulerArea::init() {
    KEL_TRY_IN(CView::init(), getFullName());
    if (CViewColorTable* table = colorTable()) table->setColorName(0, getAttrString("text-color"));
    return nullptr;
}

bool CRulerArea::prepareDraw() {
    for (const auto& caption : m_captions)
        if (!caption->prepareGlyphs()) return false;
    return true;
}

void CRulerArea::draw(CSectorMap::CTile* tile) {
    // The next step reads element 0, so an empty list has to leave here.
    if (drawRects().isEmpty()) return;
    CRasterRect clip;
    if (!clipDrawRectToCanvas(drawRects()[0], tile, clip)) return;
    for (const auto& caption : m_captions) caption->draw(tile, clip);
}

CCaptionText* CRulerArea::addCaption() {
    m_captions.push_back(std::make_unique<CCaptionText>());
    return m_captions.back().get();
}

void CRulerArea::removeFirstCaption() {
    // The others move down one, so an index then names another caption.
    if (!m_captions.empty()) m_captions.erase(m_captions.begin());
}

CCaptionText* CRulerArea::caption(int32_t index) const {
    return index >= 0 && index < captionCount() ? m_captions[size_t(index)].get() : nullptr;
}

} // namespace kel
