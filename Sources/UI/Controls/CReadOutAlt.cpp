// The alternative readout's set-up, binding, text model, layout, caret and selection geometry
// and drawing. Focus, keys, mouse, undo, clipboard, tab group and keyboard are in
// CReadOutAltEdit.cpp.
#include "UI/Controls/CReadOutAlt.h"

#include "Core/Base/CError.h"
#include "Core/Base/ErrorSink.h"
#include "Core/Base/KelMath.h"
#include "Core/Base/NumberForms.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Objects/CObjectTypeRecord.h"
#include "Other/CFont.h"
#include "Other/CFontObject.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Platform/PlatformInput.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Binding/CValueList.h"
#include "UI/Colors/CViewColorTable.h"
#include "UI/Text/TabGroup.h"
#include "UI/Views/CGlobalSettings.h"
#include "UI/Views/CPlacementSolver.h"
#include "UI/Views/CViewArea.h"

#include <algorithm>
#include <cmath>

// Turns a UI parameter element's value into filtered text, measures and places it, and draws it
// with bitmap glyphs, a caret and a selection. A value change runs through onUIParamChange and the
// "title" attribute into setText, then updateCompactSize and layoutText; commitValue takes the
// text back to the parameter. Layout leaves the character offsets, origin, left clip and scroll as
// shared state, which updateCaret has to work out before updateSelectionRect reads the scroll.
// prepareDraw builds the glyph list from that state and draw only paints it, tile by tile. init
// has to run before initChilds, because no element is taken up until a UI parameter is bound.
#define KEL_SOURCE "Sources/UI/Controls/CReadOutAlt"

namespace kel {

namespace {
constexpr const char* kReadOutAltHandlers = "Sources/UI/Controls/CReadOutAlt.h";

// Rounded to 1/128 pixel first, then to a whole pixel.
int32_t wholePixel(double v) {
    // The first step lifts values that lie just under a half: 2.499 * 128 = 319.87 becomes 320, so
    // 2.5 goes into the second rounding instead of 2.499. Glyph positions with tiny calculation
    // errors then don't jump between two pixels.
    return int32_t(roundAway(roundAway(v * 128.0) / 128.0));
}

// The tolerance grows with the operands, so it only absorbs the last bits of a double. Two zeros
// count as the same, but zero and any ordinary nonzero value differ, however small that value is.
bool same(double a, double b) {
    return std::fabs(a - b) <= 2.2204461e-16 * (std::fabs(a) + std::fabs(b));
}

// A value without readable text gives an empty string, so the handlers can't tell a missing text
// from an empty one.
CString valueText(CAttrValue& value) {
    const CString* text = value.readText();
    return text ? *text : CString();
}

// Keeps -1 as "no position" and allows n itself, the place after the last character. With n = 3, 7
// becomes 3 and -5 becomes -1.
int32_t clampIndex(int32_t v, int32_t n) {
    return v < -1 ? -1 : (v > n ? n : v);
}
} // namespace

// The lambdas capture nothing and cast without a check, so these handlers may only be registered
// on the record of a type whose objects are CReadOutAlt.
#define KEL_READOUTALT_ATTR(name, operation)                                                                 \
    record.setAttrHandler(name, [](CObject* object, CAttrValue& value) -> CError* {                          \
        return handlerResult(static_cast<CReadOutAlt*>(object)->operation(value),                            \
                             KEL_LOC(kReadOutAltHandlers, __LINE__));                                        \
    })
#define KEL_READOUTALT_EVENT(name, operation)                                                                \
    record.setEventHandler(name, [](CObject* object) -> CError* {                                            \
        return handlerResult(static_cast<CReadOutAlt*>(object)->operation(),                                 \
                             KEL_LOC(kReadOutAltHandlers, __LINE__));                                        \
    })

void CReadOutAlt::registerTypeEvents(CObjectTypeRecord& record) {
    CView::registerTypeEvents(record);
    KEL_READOUTALT_ATTR("element", attrElement);
    KEL_READOUTALT_ATTR("font-name", attrFontName);
    KEL_READOUTALT_ATTR("text-alignment", attrTextAlignment);
    KEL_READOUTALT_ATTR("text-alignment-v", attrTextAlignmentV);
    KEL_READOUTALT_ATTR("text-color", attrTextColor);
    KEL_READOUTALT_ATTR("title", attrTitle);
    KEL_READOUTALT_EVENT("cursor-timer", onCursorTimer);
    KEL_READOUTALT_EVENT("copy", onCopy);
    KEL_READOUTALT_EVENT("paste", onPaste);
    record.setEventParamHandler(
        "virtual-keyboard-press", [](CObject* object, CAttrMap& parameters) -> CError* {
            return handlerResult(static_cast<CReadOutAlt*>(object)->onVirtualKeyboardPress(parameters),
                                 KEL_LOC(kReadOutAltHandlers, __LINE__));
        });
}

#undef KEL_READOUTALT_ATTR
#undef KEL_READOUTALT_EVENT

CReadOutAlt::CReadOutAlt() {
    // m_offsets holds at least one entry from here on, since the geometry code takes count() - 1
    // as the last valid caret index. An empty list would make that -1.
    m_offsets.add(0.0);
}

CReadOutAlt::~CReadOutAlt() {
    // Both lists own their states, so one state must not be in both when the readout is destroyed;
    // it would be deleted twice.
    for (CUndoState* s : m_undo) delete s;
    for (CUndoState* s : m_savedUndo) delete s;
}

double CReadOutAlt::scale() const {
    // Without an area the factor is 1, so the divisions by the scale in updateCompactSize still
    // work.
    return area() ? area()->totalScale() : 1.0;
}

// --- Creation -------------------------------------------------------------------------------

CError* CReadOutAlt::init() {
    KEL_TRY_IN(CView::init(), getFullName());
    m_element = -1;
    m_globalSettings.init(this, CString("ui.global-settings"), CString(), nullptr, CString());
    // The returned indexes are kept because storeRect, layoutText and draw address the rectangles
    // by them.
    m_caretRect = addDrawRect();
    m_selectionRect = addDrawRect();
    m_textClipRect = addDrawRect();
    m_accepted.setCount(0);
    const CString& accept = getAttrString("accept-chars");
    for (int32_t i = 0; i < accept.length(); ++i) {
        const char32_t c = accept.charAt(i);
        if (platform::isTypedCharacter(int32_t(c))) m_accepted.add(c);
    }
    // acceptedForm looks characters up with a binary search, which needs this order. Duplicates go
    // as well: "2012" is kept as 0, 1, 2. An empty list puts no limit on the typed characters.
    std::sort(m_accepted.begin(), m_accepted.end());
    m_accepted.setCount(int32_t(std::unique(m_accepted.begin(), m_accepted.end()) - m_accepted.begin()));
    m_isSelectAllOnFocus = getAttrBool("is-select-all-on-focus");
    m_isKeyboardAllowed = getAttrBool("is-virtual-keyboard-allowed");
    // Zero or a negative number means no limit; setText only cuts for a positive one.
    m_maxLength = getAttrInt("max-paragraph-length");
    m_wordBreaks = getAttrString("word-break-chars");

    const CString bridge = getAttrString("bridge");
    const CString shared = getAttrString("shared-attribute");
    // With neither attribute given no binding child is made here. While m_uiParam stays null,
    // setElement and commitValue return at once and the readout stays enabled.
    if (!bridge.isEmpty() || !shared.isEmpty()) {
        CAttrMap list;
        list.findOrInsertCStr("bridge")->value.setText(bridge);
        list.findOrInsertCStr("group-selector")->value.setText(getAttrString("group-selector"));
        list.findOrInsertCStr("shared-attribute")->value.setText(shared);
        const CString sharedName = getAttrString("shared-attribute-name");
        if (!sharedName.isEmpty()) {
            CString reference("{*/");
            reference.append(shared);
            reference.append(" ");
            reference.append(sharedName);
            reference.append("}");
            list.findOrInsertCStr("shared-attribute-value")->value.setText(reference);
        }
        CObject* made = nullptr;
        KEL_TRY_IN(createChild(made, getAttrString("ui-param-tag"), CString("ui-param"), true, &list),
                   getFullName());
    }

    // The path written here is what detachFromParent later uses to leave the same group.
    KEL_TRY_IN(tabgroup::join(*this, getAttrString("tab-group"), m_tabGroupPath), getFullName());
    return nullptr;
}

CError* CReadOutAlt::initChilds() {
    KEL_TRY_IN(CView::initChilds(), getFullName());
    // init set the element to -1, so any other value counts as a change here and brings in the
    // first activity state and value text.
    KEL_TRY_IN(setElement(getAttrInt("element")), getFullName());
    // The solver always finds a compact size: the declared one, or the measured text.
    const CString width = getAttrString("width");
    // updateCompactSize writes the measured size only where the attribute is "compact", and this
    // branch covers the other case, so the two don't overwrite each other.
    if (!width.equals("compact")) KEL_TRY_IN(setAttr(CString("compact-width"), width, true), getFullName());
    const CString height = getAttrString("height");
    if (!height.equals("compact"))
        KEL_TRY_IN(setAttr(CString("compact-height"), height, true), getFullName());
    // Entry 0 of the colour table is the one prepareDraw takes for the letters.
    if (CViewColorTable* table = colorTable()) table->setColorName(0, getAttrString("text-color"));
    return nullptr;
}

// The tab group is left before the base class detaches the view, so leave still gets the readout
// in its attached state.
void CReadOutAlt::detachFromParent() {
    tabgroup::leave(*this, m_tabGroupPath);
    CView::detachFromParent();
}

// --- The UI parameter -----------------------------------------------------------------------

void CReadOutAlt::onUIParamRegister(CUIParam* uiParam) {
    m_uiParam = uiParam;
}

// News of a parameter other than the bound one is dropped. The new state isn't passed on, since
// updateActivity asks the parameter itself; that is why onUIParamInactive can share this path.
void CReadOutAlt::onUIParamActive(CUIParam* uiParam) {
    if (uiParam != m_uiParam) return;
    logAndDrop(updateActivity());
}

void CReadOutAlt::onUIParamInactive(CUIParam* uiParam) {
    onUIParamActive(uiParam);
}

CError* CReadOutAlt::updateActivity() {
    const bool inactive = m_uiParam ? !m_uiParam->isActive() : false;
    KEL_TRY_IN(setDisabled(inactive), getFullName());
    return nullptr;
}

// An empty result stands for no parameter or no element as well as for a value without text;
// onUIParamChange answers all of these with "default-value".
CString CReadOutAlt::valueTextOf(CUIParam* uiParam) const {
    CString text;
    if (uiParam && m_element != -1) uiParam->getValueText(m_element, text, -1, -1, 0);
    return text;
}

CError* CReadOutAlt::onUIParamChange(CUIParam*, int32_t, int32_t) {
    // Automation or another editor must not wipe what the user is typing: the newest value is
    // shown when the key focus leaves.
    if (m_isFocused) {
        // Records that a value is still to be shown; the text, caret and selection stay as they
        // are. The next call without the key focus clears it.
        m_isUpdateHeld = true;
        return nullptr;
    }
    m_isUpdateHeld = false;
    CString title = valueTextOf(m_uiParam);
    if (title.isEmpty()) title = getAttrString("default-value");
    // Setting the attribute with its handler leads through attrTitle into setText, so a value text
    // is filtered and cut to the maximum length just as any other title is.
    KEL_TRY_IN(setAttr(CString("title"), title, true), getFullName());
    return nullptr;
}

// The element is stored before the two updates because valueTextOf reads it. Without a UI
// parameter the call is dropped and the element isn't remembered.
CError* CReadOutAlt::setElement(int32_t element) {
    if (!m_uiParam || element == m_element) return nullptr;
    m_element = element;
    KEL_TRY_IN(updateActivity(), getFullName());
    KEL_TRY_IN(onUIParamChange(), getFullName());
    return nullptr;
}

void CReadOutAlt::commitValue() {
    if (!m_uiParam) return;
    const CString current = valueTextOf(m_uiParam);
    // Clearing the field commits the "default-value" text rather than an empty one.
    const CString entered = m_text.isEmpty() ? getAttrString("default-value") : m_text;
    // Leaving early keeps an unchanged text from opening an edit on the parameter. If "440" is
    // shown and "440" is entered, nothing is written.
    if (current.length() == entered.length() && current.equals(entered)) return;
    m_uiParam->beginEdit(false, -1, nullptr, false);
    m_uiParam->setValueText(m_element, entered, 0);
    m_uiParam->endEdit(false);
}

// --- Attributes -----------------------------------------------------------------------------

CError* CReadOutAlt::attrElement(CAttrValue& value) {
    int32_t element = 0;
    if (!value.readInt(element)) element = 0;
    KEL_TRY_IN(setElement(element), getFullName());
    return nullptr;
}

CError* CReadOutAlt::attrFontName(CAttrValue& value) {
    const CString name = valueText(value);
    if (name.isEmpty())
        return chainError(
            nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
            CString("@kelstr_CReadOutAlt_attrFontName_FontNameEmpty Attribute 'font-name' is empty"));
    // The cast gives null both for an unknown name and for an object that isn't a font, so both
    // end in the same error and the current font stays.
    auto* font = dynamic_cast<CFontObject*>(findObject(name));
    if (!font)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
                          CString("@kelstr_CReadOutAlt_attrFontName_NoFont Font '%1' not found."), name);
    if (font == m_font) return nullptr;
    m_font = font;
    // Another font changes the measured size, so the compact size has to follow; the call also
    // redoes the layout.
    KEL_TRY_IN(updateCompactSize(), getFullName());
    invalidate();
    return nullptr;
}

CError* CReadOutAlt::attrTextAlignment(CAttrValue& value) {
    const CString text = valueText(value);
    // -1 is left, 0 centre and 1 right; any unknown word counts as left.
    const int32_t align = text.equals("right") ? 1 : (text.equals("center") ? 0 : -1);
    if (align == m_alignH) return nullptr;
    m_alignH = align;
    // Alignment moves the text without changing its size, so a new layout is enough and the
    // compact size stays.
    layoutText();
    invalidate();
    return nullptr;
}

CError* CReadOutAlt::attrTextAlignmentV(CAttrValue& value) {
    const CString text = valueText(value);
    // The same scheme as for the horizontal alignment: -1 is top, also for unknown words, 0 centre
    // and 1 bottom.
    const int32_t align = text.equals("bottom") ? 1 : (text.equals("center") ? 0 : -1);
    if (align == m_alignV) return nullptr;
    m_alignV = align;
    layoutText();
    invalidate();
    return nullptr;
}

CError* CReadOutAlt::attrTextColor(CAttrValue& value) {
    if (CViewColorTable* table = colorTable()) table->setColorName(0, valueText(value));
    invalidate();
    return nullptr;
}

CError* CReadOutAlt::attrTitle(CAttrValue& value) {
    KEL_TRY_IN(setText(valueText(value)), getFullName());
    return nullptr;
}

// --- Text -----------------------------------------------------------------------------------

char32_t CReadOutAlt::acceptedForm(char32_t c) const {
    return enteredForm(c, [this](char32_t k) {
        return platform::isTypedCharacter(int32_t(k)) &&
               (m_accepted.isEmpty() || std::binary_search(m_accepted.begin(), m_accepted.end(), k));
    });
}

// The result can be shorter than the input, so an index into the given text need not fit the
// filtered one.
CString CReadOutAlt::filterText(const CString& text) const {
    CString out;
    for (int32_t i = 0; i < text.length(); ++i)
        if (const char32_t c = acceptedForm(text.charAt(i))) out.appendChar(c);
    return out;
}

// Filtering comes before cutting, so refused characters don't use up the length. With a limit of 3
// and only digits accepted, "1x234" becomes "1234" and then "123". The stored text is replaced
// before updateCompactSize runs, because the layout measures m_text.
CError* CReadOutAlt::setText(const CString& text) {
    CString filtered = filterText(text);
    if (m_maxLength > 0 && filtered.length() > m_maxLength)
        filtered = CString::substring(filtered, 0, m_maxLength);
    if (filtered.length() == m_text.length() && filtered.equals(m_text)) return nullptr;
    m_text = filtered;
    // Stored without running the handler again.
    KEL_TRY_IN(setAttr(CString("title"), m_text, false), getFullName());
    KEL_TRY_IN(updateCompactSize(), getFullName());
    invalidate();
    return nullptr;
}

// Character codes index the font's images directly. A code without a drawable image falls back to
// image 63, and isSubstitute lets prepareDraw show that one fainter. Null means there is no font
// or no usable image; callers then skip the character.
const CImageLayer* CReadOutAlt::glyphFor(char32_t code, bool& isSubstitute) const {
    isSubstitute = false;
    const CFont* font = m_font ? m_font->variant(false, false, false) : nullptr;
    if (!font) return nullptr;
    const int32_t count = font->imageCount();
    if (int32_t(code) < count) {
        const CImage* image = font->image(int32_t(code));
        if (image && image->layerCount() > 0) return image->layer(0);
    }
    if (count >= 64) {
        const CImage* image = font->image(63);
        if (image && image->layerCount() > 0) {
            isSubstitute = true;
            return image->layer(0);
        }
    }
    return nullptr;
}

// --- Layout ---------------------------------------------------------------------------------

void CReadOutAlt::layoutText() {
    const CFont* font = m_font ? m_font->variant(false, false, false) : nullptr;
    const int32_t n = m_text.length();
    if (!font) {
        // Without a font there is a single offset of 0, whatever the text length. Code that uses
        // offsets therefore has to limit its index to the offset count, not to the text length.
        m_offsets.setCount(1);
        m_offsets[0] = 0;
        m_textTop = m_originX = m_baseline = m_textWidth = m_textHeight = 0;
        if (m_textClipRect >= 2) setDrawRect(m_textClipRect, 0, 0, 0, 0);
    } else {
        const double s = scale();
        m_textHeight = (font->ascent + font->descent) * s;
        const double ascent = font->ascent * s;
        // One entry more than there are characters: entry i is the left edge of character i, and
        // the last one is the width of the whole text.
        m_offsets.setCount(n + 1);
        double pen = 0;
        for (int32_t i = 0; i < n; ++i) {
            m_offsets[i] = pen;
            bool substitute = false;
            const CImageLayer* layer = glyphFor(m_text.charAt(i), substitute);
            // The offset is already stored, so a character without a glyph still has a caret
            // position but takes no width.
            if (!layer) continue;
            const double a = layer->advance * s * layer->invScale;
            // Advances are cut to whole pixels, and only the last is rounded, so that its glyph
            // isn't cut short. Three advances of 7.6 give the offsets 0, 7, 14 and a width of 14 +
            // 8 = 22.
            pen += i + 1 == n ? roundAway(a) : std::floor(a);
        }
        m_offsets[n] = pen;
        m_textWidth = pen;
        CViewArea* a = area();
        const double l = a ? a->value(CViewArea::kInnerLeft) : 0.0;
        const double t = a ? a->value(CViewArea::kInnerTop) : 0.0;
        const double w = a ? a->totalRect().width - l - a->value(CViewArea::kInnerRight) : 0.0;
        const double h = a ? a->totalRect().height - t - a->value(CViewArea::kInnerBottom) : 0.0;
        int32_t align = m_alignH;
        // A nonzero m_leftClip also serves as the sign of an overflowing text: updateCaret scrolls
        // and prepareDraw adds the dots only then.
        if (m_textWidth > w) {
            // An overflowing text shows its end; the start is clipped at the left border.
            m_leftClip = l;
            align = 1;
        } else {
            m_leftClip = 0;
        }
        // Right alignment keeps 2 * s free, the width of the caret, so a caret at the end still
        // fits. With l = 4, w = 100, s = 1 and a text 60 wide the origin is 4, 24 or 42 for left,
        // centre and right. A text 130 wide starts at -28.
        m_originX = align < 0 ? l : (align == 0 ? l + (w - m_textWidth) * 0.5 : l + w - m_textWidth - 2 * s);
        m_textTop = m_alignV < 0 ? t : (m_alignV == 0 ? t + (h - m_textHeight) * 0.5 : t + h - m_textHeight);
        m_baseline = m_textTop + ascent;
        if (m_textClipRect >= 2) setDrawRect(m_textClipRect, l, t, w, h);
    }
    // Both rectangles are derived from the offsets, origin and top set above. The caret comes
    // first because it can change the scroll that the selection uses.
    updateCaret(false);
    updateSelectionRect();
}

// Text sizes are in scaled pixels while the compact attributes are unscaled, hence the division.
// The height is raised to a whole pixel first: 17.2 at scale 2 gives 18 / 2 = 9.
CError* CReadOutAlt::updateCompactSize() {
    layoutText();
    const double s = scale();
    if (getAttrString("width").equals("compact"))
        KEL_TRY_IN(setAttrDouble(CString("compact-width"), m_textWidth / s, true), getFullName());
    if (getAttrString("height").equals("compact"))
        KEL_TRY_IN(setAttrDouble(CString("compact-height"), std::ceil(m_textHeight) / s, true),
                   getFullName());
    return nullptr;
}

CError* CReadOutAlt::handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) {
    KEL_TRY_IN(CView::handleViewAreaUpdate(total, clip), getFullName());
    const double s = scale();
    // The request goes out only when the scale has really changed; otherwise each area update
    // would ask the solver for another one.
    if (!same(s, m_lastScale)) {
        m_lastScale = s;
        if (area()) area()->solver().addCompactSizeRequest(area());
    }
    layoutText();
    // The scroll position is worked out anew from a caret-less start.
    const int32_t cursor = m_cursor, anchor = m_selAnchor, end = m_selEnd;
    // With no cursor updateCaret puts the scroll back to 0. Restoring the indexes afterwards then
    // scrolls only as far as the new area needs, instead of starting from the old area's scroll.
    m_cursor = m_selAnchor = m_selEnd = -1;
    updateCaret(false);
    updateSelectionRect();
    const int32_t n = m_text.length();
    m_cursor = clampIndex(cursor, n);
    m_selAnchor = clampIndex(anchor, n);
    m_selEnd = clampIndex(end, n);
    if (m_cursor != -1) m_isCaretVisible = m_isCaretHold = true;
    updateCaret(false);
    updateSelectionRect();
    if (m_isKeyboardPending) {
        // Cleared before the call, so an area update caused by opening the keyboard can't open it
        // a second time.
        m_isKeyboardPending = false;
        KEL_TRY_IN(openVirtualKeyboard(), getFullName());
    }
    return nullptr;
}

// Indexes are limited to the current text, and -1 means none. For keepTextStill, m_offsets must
// already belong to the changed text: an overflowing text is right aligned, so inserting a
// character 7 wide moves its origin 7 to the left, and adding the caret's 7 to the scroll keeps
// the text before it in place. updateCaret then brings the scroll back into its limits.
void CReadOutAlt::setCursor(int32_t cursor, int32_t anchor, int32_t end, bool keepTextStill) {
    const int32_t n = m_text.length();
    if (cursor != m_cursor) m_isCaretVisible = m_isCaretHold = true;
    const int32_t old = m_cursor;
    m_cursor = clampIndex(cursor, n);
    m_selAnchor = clampIndex(anchor, n);
    m_selEnd = clampIndex(end, n);
    if (keepTextStill && m_scroll != 0) {
        auto at = [&](int32_t i) { return m_offsets[std::min(std::max(i, 0), m_offsets.count() - 1)]; };
        m_scroll += at(m_cursor) - at(old);
        invalidate();
    }
    updateCaret(false);
    updateSelectionRect();
}

// The old place is invalidated before the stored values are overwritten, so a moved caret or
// selection leaves no trace. forceRefresh repaints an unmoved rectangle whose look has changed.
// Draw rectangles with an index below 2 are left alone.
void CReadOutAlt::storeRect(double* stored, int32_t drawRect, const double* rect, bool forceRefresh) {
    bool differs = false;
    for (int32_t i = 0; i < 4; ++i) differs = differs || !same(stored[i], rect[i]);
    if (differs) {
        invalidateRect(stored[0], stored[1], stored[2], stored[3]);
        for (int32_t i = 0; i < 4; ++i) stored[i] = rect[i];
        if (drawRect >= 2) setDrawRect(drawRect, rect[0], rect[1], rect[2], rect[3]);
        invalidateRect(rect[0], rect[1], rect[2], rect[3]);
    } else if (forceRefresh) {
        invalidateRect(rect[0], rect[1], rect[2], rect[3]);
    }
}

void CReadOutAlt::updateCaret(bool forceRefresh) {
    const double s = scale();
    const double o = m_originX, l = m_leftClip;
    double next = 0;
    double rect[4] = {0, 0, 0, 0};
    const int32_t n = m_offsets.count() - 1;
    if (m_cursor >= 0) {
        // The cursor can lie beyond a text that has just become shorter; it is limited for this
        // calculation only, and m_cursor keeps its value.
        const int32_t c = std::min(m_cursor, n);
        const double cx = o + m_offsets[c];
        next = l != 0 ? m_scroll : 0.0;
        // The scroll is moved only as far as needed. With l = 4, s = 1 and a text 130 wide
        // starting at -28, a cursor at 0 gives 4 + 28 = 32, which puts the text's start on the
        // left border. The next check stops the start from moving further right than that.
        if (cx + next < l) next = l - cx;
        if (l != 0 && o + next > l) next = l - o;
        const double end = o + m_textWidth;
        // The character after the caret has to stay visible too. In the same example the right
        // limit is -28 + 130 + 2 = 104. If that character ends at offset 127, its edge is 99 + 32
        // = 131 at scroll 32, so the scroll drops to 104 - 99 = 5.
        const double nx = c == n ? end : o + m_offsets[c + 1];
        if (nx + next > end + 2 * s) next = end + 2 * s - nx;
        const double caretX = cx + next - 1;
        if (caretX >= l - 2 * s) {
            rect[0] = caretX;
            rect[1] = m_textTop;
            rect[2] = 2 * s;
            rect[3] = m_textHeight;
        }
    }
    // A new scroll moves all the glyphs, so the whole view is repainted and not just the caret's
    // place.
    if (!same(next, m_scroll)) {
        m_scroll = next;
        invalidate();
    }
    storeRect(m_caret, m_caretRect, rect, forceRefresh);
}

void CReadOutAlt::updateSelectionRect() {
    double rect[4] = {0, 0, 0, 0};
    const int32_t n = m_offsets.count() - 1;
    if (hasSelection()) {
        // The anchor can lie after the end when the selection was made backwards: 5 and 2 cover
        // the characters from 2 up to 5.
        const int32_t lo = std::min(std::min(m_selAnchor, m_selEnd), n);
        const int32_t hi = std::min(std::max(m_selAnchor, m_selEnd), n);
        const double xa = m_originX + m_scroll + m_offsets[lo], xb = m_originX + m_scroll + m_offsets[hi];
        double x = std::max(m_leftClip, xa), width = xb - x, y = m_textTop, height = m_textHeight;
        // The width is negative when the selection lies wholly left of the clip. The rectangle
        // then stays all zero, and storeRect clears what was shown before.
        if (width >= 1e-5 && height >= 1e-5 && area()) {
            const CViewArea* a = area();
            const double left = roundAway(a->value(CViewArea::kInnerLeft));
            const double right = a->totalRect().width - roundAway(a->value(CViewArea::kInnerRight));
            const double top = roundAway(a->value(CViewArea::kInnerTop));
            const double bottom = a->totalRect().height - roundAway(a->value(CViewArea::kInnerBottom));
            const double x0 = std::max(x, left), x1 = std::min(x + width, right);
            const double y0 = std::max(y, top), y1 = std::min(y + height, bottom);
            if (x1 - x0 > 0 && y1 - y0 > 0) {
                rect[0] = x0;
                rect[1] = y0;
                rect[2] = x1 - x0;
                rect[3] = y1 - y0;
            }
        }
    }
    storeRect(m_selection, m_selectionRect, rect, false);
}

// --- Drawing --------------------------------------------------------------------------------

bool CReadOutAlt::prepareDraw() {
    CViewColorTable* table = colorTable();
    if (table) {
        // The colour state has to be selected and updated before the letter colour is fetched
        // below. Key focus and hovering share one state.
        table->selectColorState(m_isFocused || m_isHovered ? CString("Hover") : CString());
        table->update();
    }
    const CFont* font = m_font ? m_font->variant(false, false, false) : nullptr;
    if (!font || !area()) return true;
    const CColor* color = table && table->colorNames().count() > 0 ? table->getColor(0) : nullptr;
    m_glyphs.setCount(0);
    m_opacities.setCount(0);
    const double s = scale();
    const double ax = area()->totalRect().x, ay = area()->totalRect().y;
    const CImage* dotImage = font->imageCount() > 46 ? font->image(46) : nullptr;
    const CImageLayer* dot = dotImage && dotImage->layerCount() > 0 ? dotImage->layer(0) : nullptr;
    // The dots replace the hidden start only while the readout isn't being edited; with the key
    // focus the real characters are drawn up to the clip.
    const bool ellipsis = !m_isFocused && m_leftClip != 0 && dot;
    const double d = dot ? std::floor(s * dot->advance * dot->invScale) : 0.0;
    // Leaves room for three dots. With a left clip of 4 and dots 3 wide, characters starting
    // before 13 are skipped; if the first one kept is at 15, the dots go to 12, 9 and 6.
    const double skipLimit = ellipsis ? m_leftClip + 3 * d : m_leftClip;
    auto addGlyph = [&](const CImageLayer* layer, double x, double opacity) {
        CGlyphDraw g;
        // Positions are rounded as window pixels, with the area's origin included; draw only takes
        // off the tile's origin, so a glyph that crosses tiles meets at the same pixel in each.
        g.x = wholePixel(ax + x);
        g.y = wholePixel(ay + m_baseline);
        prepareImageLayer(g.image, layer, color, true, 0, opacity); // letters: disabled text colour
        m_glyphs.add(g);
        m_opacities.add(opacity);
    };
    double firstX = 0;
    bool hasFirst = false;
    for (int32_t j = 0; j < m_text.length(); ++j) {
        const double x = m_originX + m_scroll + m_offsets[j];
        if (!m_isFocused && x < skipLimit) continue;
        bool substitute = false;
        const CImageLayer* layer = glyphFor(m_text.charAt(j), substitute);
        if (!layer) continue;
        addGlyph(layer, x, substitute ? 0.5 : 1.0);
        // Leading blanks don't count as the first character, so the dots stand directly before
        // visible text.
        if (!hasFirst && m_text.charAt(j) != U' ') {
            hasFirst = true;
            firstX = x;
        }
    }
    if (ellipsis)
        for (int32_t k = 1; k <= 3; ++k) addGlyph(dot, firstX - k * d, 1.0);
    return true;
}

void CReadOutAlt::draw(CSectorMap::CTile* tile) {
    // Without a valid clip rectangle nothing is drawn, the caret and the selection included.
    if (m_textClipRect < 0 || m_textClipRect >= drawRects().count()) return;
    CRasterRect clip;
    if (clipDrawRectToCanvas(drawRects()[m_textClipRect], tile, clip)) {
        const int32_t tx = tile->windowRect.x, ty = tile->windowRect.y;
        for (const CGlyphDraw& g : m_glyphs)
            if (g.image) tile->target->drawPreparedImage(*g.image, g.x - tx, g.y - ty, clip);
    }
    // Caret and selection are inverted after the glyphs, because inverting works on the pixels
    // already in the tile. A selection takes the place of the caret, so the two are not shown
    // together.
    if (!m_isFocused) return;
    if (hasSelection())
        invertDrawRect(tile, m_selectionRect);
    else if (m_cursor >= 0 && m_isCaretVisible)
        invertDrawRect(tile, m_caretRect);
}

} // namespace kel
