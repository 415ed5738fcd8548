/*
 * Keeps the paragraphs of a text and the settings its layout depends on, and records what has to
 * be worked out again. Setters compare before storing and only raise m_fontsChanged or
 * m_layoutChanged, so several changes in a row cost one pass. Changed texts are queued by index in
 * m_reparseQueue. Inserting or removing a paragraph must therefore also shift the queue, the
 * hovered and selected indexes and the number held by each line. Redraw and layout requests go to
 * the owning view, and without an owner they do nothing.
 */
#include "UI/Text/CTextWrapper.h"

#include "Core/Base/KelAssert.h"

#include "Core/Base/KelMath.h"
#include "Other/CFont.h"
#include "Other/CFontObject.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewArea.h"

#include <cmath>

#define KEL_SOURCE "UI/CTextWrapper"

namespace kel {

const CString& CTextWrapper::unavailablePrefix() {
    static const CString text("[N/A]");
    return text;
}

// A paragraph is a separator only when its text equals this exactly, as isSeparatorParagraph
// tests.
const CString& CTextWrapper::separatorText() {
    static const CString text("[IMG=is.button#HR:Action]");
    return text;
}

CTextWrapper::CTextWrapper() = default;

CTextWrapper::~CTextWrapper() = default;

// The owner's scale counts once it has an area. Until then, or with no owner at all, the
// standalone scale is used.
double CTextWrapper::currentScale() const {
    if (m_owner && m_owner->area()) return m_owner->area()->totalScale();
    return m_standaloneScale;
}

// ================================================================================================
// Parameters

CError* CTextWrapper::setFontObject(const CFontObject* fontObject) {
    if (!fontObject)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString(),
                          CString("@kelstr_CTextWrapper_setFontObject_NoFontObject Font object is empty."));
    for (int32_t i = 0; i < CFontObject::kVariantCount; ++i) {
        const CFont* f = fontObject->variantAt(i);
        if (!f) f = fontObject->variantAt(CFontObject::kRegular);
        if (f != m_fonts[i]) {
            m_fonts[i] = f;
            m_fontsChanged = true;
        }
    }
    return nullptr;
}

void CTextWrapper::setAvailableWidth(double w) {
    if (!doublesDiffer(w, m_availableWidth)) return;
    m_availableWidth = w;
    m_fontsChanged = true;
}

void CTextWrapper::setTextWrapped(bool on) {
    if (on == m_wrapped) return;
    m_wrapped = on;
    m_fontsChanged = true;
}

void CTextWrapper::setTextAlignment(int32_t n) {
    if (n == m_alignH) return;
    m_alignH = n;
    m_fontsChanged = true;
}

void CTextWrapper::setTextAlignmentV(int32_t n) {
    if (n == m_alignV) return;
    m_alignV = n;
    m_fontsChanged = true;
}

void CTextWrapper::setLineHeightModifier(double d) {
    if (!doublesDiffer(d, m_lineHeightModifier)) return;
    m_lineHeightModifier = d;
    m_fontsChanged = true;
}

// The height is always stored but matters only to vertically centred text. Switching to centring
// later raises the flag in setTextAlignmentV, which then finds the current height.
void CTextWrapper::setAvailableHeight(double h) {
    if (!doublesDiffer(h, m_availableHeight)) return;
    m_availableHeight = h;
    if (m_alignV == kAlignVCenter) m_fontsChanged = true;
}

// Spacing only moves paragraphs apart, so it raises the layout flag and leaves the lines
// themselves alone.
void CTextWrapper::setParagraphSpacing(double d) {
    if (!doublesDiffer(d, m_paragraphSpacing)) return;
    m_paragraphSpacing = d;
    m_layoutChanged = true;
}

void CTextWrapper::setInsets(double left, double right, double top, double bottom) {
    const double values[4] = {left, right, top, bottom};
    for (int32_t i = 0; i < 4; ++i)
        if (doublesDiffer(values[i], m_insets[i])) {
            m_insets[i] = values[i];
            m_fontsChanged = true;
        }
}

void CTextWrapper::setPassword(bool on) {
    if (on == m_password) return;
    m_password = on;
    m_fontsChanged = true;
}

// ================================================================================================
// Paragraphs

const CTextParagraph& CTextWrapper::paragraph(int32_t index) const {
    if (index < 0 || index >= m_paragraphs.count()) return m_emptyParagraph;
    return *m_paragraphs.at(index);
}

int32_t CTextWrapper::appendParagraph(const CString& text) {
    m_paragraphs.addNew();
    const int32_t index = m_paragraphs.count() - 1;
    setParagraphText(index, text);
    return index;
}

// An index outside the range is moved to the nearest end. With 1 and 3 queued, inserting at 2
// turns the queue into 1 and 4, and then 2 is added for the new paragraph. The shift must come
// before setParagraphText, or the new entry would be moved as well.
void CTextWrapper::insertParagraph(int32_t index, const CString& text) {
    if (index < 0) index = 0;
    if (index > m_paragraphs.count()) index = m_paragraphs.count();
    // Queued and marked indexes at or after the gap now name the next paragraph.
    for (int32_t& q : m_reparseQueue)
        if (q >= index) ++q;
    if (m_hovered >= index) ++m_hovered;
    if (m_selected >= index) ++m_selected;
    m_paragraphs.insertAt(index, CTextParagraph());
    setParagraphText(index, text);
    renumberLines(index + 1);
    m_layoutChanged = true;
}

// Keeps two texts: sourceText as given and text as shown. In a read-only view "[N/A]Save" is
// marked unavailable and shown as "Save". The length limit is applied after the prefix is cut, so
// a limit of 3 shows "Sav" while sourceText stays whole.
void CTextWrapper::setParagraphText(int32_t index, const CString& text) {
    KEL_ASSERT(index >= 0 && index < m_paragraphs.count());
    CTextParagraph* p = para(index);
    p->unavailable = 0;
    p->text = text;
    p->sourceText = text;
    // Only lists built from definitions and value lists mark items unavailable; what a user types
    // or pastes into an editable text stays exactly as written.
    const CString& prefix = unavailablePrefix();
    if (m_readOnly && text.length() >= prefix.length()) {
        bool starts = true;
        for (int32_t i = 0; i < prefix.length() && starts; ++i) starts = text.charAt(i) == prefix.charAt(i);
        if (starts) {
            p->unavailable = 1;
            p->text = CString::substring(text, prefix.length());
        }
    }
    if (m_maxParagraphLength > 0 && p->text.length() > m_maxParagraphLength)
        p->text = CString::substring(p->text, 0, m_maxParagraphLength);
    m_reparseQueue.add(index);
}

// Compares with the shown text, and returns false both for an equal text and for an index out of
// range.
bool CTextWrapper::setParagraphTextIfChanged(int32_t index, const CString& text) {
    if (index < 0 || index >= m_paragraphs.count()) return false;
    if (para(index)->text.equals(text)) return false;
    setParagraphText(index, text);
    return true;
}

// Takes the paragraph out and closes the gap in everything that counts by index. Removing 2 from a
// queue of 1, 2 and 4 leaves 1 and 3, and a hover or selection on the removed paragraph becomes
// -1.
void CTextWrapper::removeParagraph(int32_t index) {
    if (index < 0 || index >= m_paragraphs.count()) return;
    freeLines(para(index));
    m_paragraphs.removeAt(index);
    renumberLines(index);
    int32_t kept = 0;
    for (int32_t i = 0; i < m_reparseQueue.count(); ++i) {
        int32_t q = m_reparseQueue[i];
        if (q == index) continue;
        if (q > index) --q;
        // The queue is compacted in place: kept never runs ahead of i, so no entry is overwritten
        // before it has been read.
        m_reparseQueue[kept++] = q;
    }
    m_reparseQueue.setCount(kept);
    if (m_hovered == index)
        m_hovered = -1;
    else if (m_hovered > index)
        --m_hovered;
    if (m_selected == index)
        m_selected = -1;
    else if (m_selected > index)
        --m_selected;
    m_layoutChanged = true;
}

void CTextWrapper::clearParagraphs() {
    m_lineIndex.clear();
    m_paragraphs.clear();
    m_reparseQueue.clear();
    m_layoutChanged = true;
    m_fontsChanged = true;
}

// Both the paragraph that stops being active and the new one are queued, since both may look
// different afterwards. Each is added only if it is not waiting already.
void CTextWrapper::setActiveParagraph(int32_t index) {
    if (index == m_activeParagraph) return;
    if (m_reparseQueue.indexOf(m_activeParagraph) < 0) m_reparseQueue.add(m_activeParagraph);
    m_activeParagraph = index;
    if (m_reparseQueue.indexOf(index) < 0) m_reparseQueue.add(index);
    requestLayoutUpdate();
}

void CTextWrapper::freeLines(CTextParagraph* p) {
    p->lines.clear();
}

// Each line carries its paragraph's index, which goes stale for the paragraphs behind an insertion
// or removal.
void CTextWrapper::renumberLines(int32_t from) {
    for (int32_t i = from; i < m_paragraphs.count(); ++i)
        for (CTextLine& line : para(i)->lines) line.paragraph = i;
}

bool CTextWrapper::isSeparatorParagraph(int32_t index) const {
    return paragraph(index).text.equals(separatorText());
}

// ================================================================================================
// Redraw requests

void CTextWrapper::requestRedraw(double x, double y, double width, double height) {
    if (m_owner) m_owner->invalidateRect(x, y, width, height);
}

void CTextWrapper::requestFullRedraw() {
    if (m_owner) m_owner->invalidate();
}

void CTextWrapper::requestLayoutUpdate() {
    // The update is handed to the solver for the owner's area instead of being carried out here,
    // so callers must not expect a new layout on return.
    if (m_owner && m_owner->area()) m_owner->area()->solver().addAreaUpdate(m_owner->area());
}

// Gives the highlight row of a paragraph. With a spacing of 4 at scale 1.5 the gap is 6, so a
// later paragraph with top 30 and height 20 has a row from 36 to 62. The first paragraph has no
// gap above it, and its row starts at its top. An index out of range gives zeros.
void CTextWrapper::paragraphRow(int32_t index, double& top, double& height) const {
    top = height = 0;
    if (index < 0 || index >= m_paragraphs.count()) return;
    const CTextParagraph& p = paragraph(index);
    const double gap = m_paragraphSpacing * m_lastScale;
    top = index > 0 ? p.top + gap : p.top;
    height = p.height + gap;
}

void CTextWrapper::invalidateParagraphRect(int32_t index) {
    if (index < 0 || index >= m_paragraphs.count()) return;
    // From the paragraph's top (before its gap) to the bottom of its highlight row.
    const CTextParagraph* p = para(index);
    double rowTop = 0, rowHeight = 0;
    paragraphRow(index, rowTop, rowHeight);
    // Reaches 4 beyond the text on both sides and 1 below the row. For a top of 30 and a row from
    // 36 to 62 the height is 33, which also covers the gap above.
    requestRedraw(-4, p->top, m_availableWidth + 8, rowTop + rowHeight - p->top + 1);
}

void CTextWrapper::invalidateParagraph(int32_t index) {
    invalidateParagraphRect(index);
}

} // namespace kel
