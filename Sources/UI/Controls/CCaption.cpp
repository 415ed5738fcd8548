/*
 * Feeds one text object from view attributes and layout, then has it measured, prepared and
 * painted. Attribute handlers store a new font, title, alignment or colour and invalidate the
 * view; a font or title is measured first, because the compact sizes depend on both. Layout
 * updates carry position, space and scale into the same object, and a changed scale asks the
 * solver for a fresh measurement. All these paths share m_text, whose glyphs prepareDraw has to
 * build before draw can paint them.
 */
#include "UI/Controls/CCaption.h"

#include "Core/Objects/CAttrValue.h"
#include "Core/Objects/CObjectTypeRecord.h"
#include "Other/CFontObject.h"
#include "UI/Colors/CViewColorTable.h"
#include "UI/Views/CPlacementSolver.h"
#include "UI/Views/CViewArea.h"

#include <cmath>

#define KEL_SOURCE "UI/Controls/CCaption"

namespace kel {

namespace {

constexpr const char* kCaptionHandlers = "UI/Controls/CCaption.h";

// An attribute without a text reads as an empty string, so each handler settles what empty means:
// an error for the font, the default code for an alignment.
CString valueText(CAttrValue& value) {
    const CString* text = value.readText();
    return text ? *text : CString();
}

} // namespace

// The cast is unchecked, so these handlers belong only in the record of a CCaption type.
#define KEL_CAPTION_ATTR(name, operation)                                                                    \
    record.setAttrHandler(name, [](CObject* object, CAttrValue& value) -> CError* {                          \
        return handlerResult(static_cast<CCaption*>(object)->operation(value),                               \
                             KEL_LOC(kCaptionHandlers, __LINE__));                                           \
    })

void CCaption::registerTypeEvents(CObjectTypeRecord& record) {
    CView::registerTypeEvents(record);
    KEL_CAPTION_ATTR("font-name", attrFontName);
    KEL_CAPTION_ATTR("text-alignment", attrTextAlignment);
    KEL_CAPTION_ATTR("text-alignment-v", attrTextAlignmentV);
    KEL_CAPTION_ATTR("text-color", attrTextColor);
    KEL_CAPTION_ATTR("title", attrTitle);
}

#undef KEL_CAPTION_ATTR

CError* CCaption::init() {
    KEL_TRY_IN(CView::init(), getFullName());
    m_text.owner = this;
    m_text.rightSideGap = getAttrDouble("right-side-gap");
    // With the scale taken here, a first area update at the same scale asks for no further
    // measurement.
    if (area()) m_text.scale = area()->totalScale();
    return nullptr;
}

CError* CCaption::initChilds() {
    KEL_TRY_IN(CView::initChilds(), getFullName());
    // A fixed width is copied to the compact width here, because updateCompactSize writes that
    // attribute only while "width" is "compact". The height follows the same rule.
    const CString& width = getAttrString("width");
    if (!width.equals("compact")) KEL_TRY_IN(setAttr(CString("compact-width"), width, true), getFullName());
    const CString& height = getAttrString("height");
    if (!height.equals("compact"))
        KEL_TRY_IN(setAttr(CString("compact-height"), height, true), getFullName());
    if (CViewColorTable* table = colorTable()) {
        table->setColorName(0, getAttrString("text-color"));
        m_text.textColorIndex = 0;
        const CString& shadow = getAttrString("shadow-color");
        if (!shadow.isEmpty()) {
            table->setColorName(1, shadow);
            m_text.outlineColorIndex = 1;
        }
    }
    return nullptr;
}

CError* CCaption::handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) {
    KEL_TRY_IN(CView::handleViewAreaUpdate(total, clip), getFullName());
    CViewArea* a = area();
    if (!a) return nullptr;
    m_text.rightInset = a->value(CViewArea::kInnerRight);
    m_text.x = total.x;
    m_text.y = total.y;
    m_text.availableWidth = total.width;
    m_text.availableHeight = total.height;
    const double scale = a->totalScale();
    // The text is measured at the total scale, so sizes taken at the old one no longer hold. The
    // solver is asked to measure later; nothing is measured during the area update itself.
    if (scale != m_text.scale) {
        m_text.scale = scale;
        a->solver().addCompactSizeRequest(a);
    }
    return nullptr;
}

void CCaption::draw(CSectorMap::CTile* tile) {
    if (drawRects().isEmpty()) return;
    CRasterRect clip;
    if (!clipDrawRectToCanvas(drawRects()[0], tile, clip)) return;
    m_text.draw(tile, clip);
}

bool CCaption::prepareDraw() {
    return m_text.prepareGlyphs();
}

CError* CCaption::updateCompactSize() {
    double width = 0, height = 0;
    m_text.measure(width, height, false);
    m_text.textWidth = width;
    m_text.textHeight = height;
    // Measured sizes include the scale and the attributes do not, hence the division. The height
    // is first rounded up: a measured 24.3 at scale 2 becomes 25 and is stored as 12.5, while a
    // width of 24.3 is stored as 12.15.
    const double scale = area() ? area()->totalScale() : 1.0;
    if (getAttrString("width").equals("compact"))
        KEL_TRY_IN(setAttrDouble(CString("compact-width"), width / scale, true), getFullName());
    if (getAttrString("height").equals("compact"))
        KEL_TRY_IN(setAttrDouble(CString("compact-height"), std::ceil(height) / scale, true), getFullName());
    return nullptr;
}

void CCaption::getTextSize(double& width, double& height, bool fineLastAdvance) {
    m_text.measure(width, height, fineLastAdvance);
}

CError* CCaption::attrFontName(CAttrValue& value) {
    const CString name = valueText(value);
    if (name.isEmpty())
        return chainError(
            nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
            CString("@kelstr_CCaption_attrFontName_FontNameEmpty Attribute 'font-name' is empty"));
    // An object of another type under this name also counts as not found, and the earlier font
    // stays in use.
    auto* font = dynamic_cast<CFontObject*>(findObject(name));
    if (!font)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
                          CString("@kelstr_CCaption_attrFontName_NoFont Font '%1' not found."), name);
    if (font != m_text.font) {
        m_text.font = font;
        KEL_TRY_IN(updateCompactSize(), getFullName());
        invalidate();
    }
    return nullptr;
}

CError* CCaption::attrTextAlignment(CAttrValue& value) {
    const CString text = valueText(value);
    // Any text other than "right" and "center", the empty one included, gives -1.
    const int32_t code = text.equals("right") ? 1 : text.equals("center") ? 0 : -1;
    if (code != m_text.alignH) {
        m_text.alignH = code;
        invalidate();
    }
    return nullptr;
}

CError* CCaption::attrTextAlignmentV(CAttrValue& value) {
    const CString text = valueText(value);
    const int32_t code = text.equals("bottom") ? 1 : text.equals("center") ? 0 : -1;
    if (code != m_text.alignV) {
        m_text.alignV = code;
        invalidate();
    }
    return nullptr;
}

CError* CCaption::attrTextColor(CAttrValue& value) {
    if (CViewColorTable* table = colorTable()) table->setColorName(0, valueText(value));
    invalidate();
    return nullptr;
}

CError* CCaption::attrTitle(CAttrValue& value) {
    const CString title = valueText(value);
    // Setting the same title again causes no measurement, no repaint and no "title-changed".
    if (title.equals(m_text.text)) return nullptr;
    m_text.text = title;
    // Measuring comes before the event, so a listener that reads the compact sizes finds those of
    // the new title.
    KEL_TRY_IN(updateCompactSize(), getFullName());
    invalidate();
    KEL_TRY_IN(sendEventNoArgs(CString("title-changed"), false), getFullName());
    return nullptr;
}

} // namespace kel
