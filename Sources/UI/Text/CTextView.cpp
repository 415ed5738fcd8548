// The text view's set-up and content: registration, creation steps, the attribute handlers, the
// content sources and the tab group. Pointer input is in CTextViewInput.cpp, keys, focus and the
// edit box in CTextViewKeys.cpp, drawing and layout in CTextViewDraw.cpp.
#include "UI/Text/CTextView.h"

#include "Core/Base/CError.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Objects/CObjectTypeRecord.h"
#include "Other/CFontObject.h"
#include "Other/CImage.h"
#include "Other/CImageSet.h"
#include "Other/CImageSetObject.h"
#include "UI/Binding/CDynListObject.h"
#include "UI/Binding/CValueList.h"
#include "UI/Binding/ItemTextAvailability.h"
#include "UI/Colors/CViewColorTable.h"
#include "UI/Text/TabGroup.h"
#include "UI/Text/VirtualKeyboard.h"
#include "UI/Views/CGlobalSettings.h"
#include "UI/Views/CPlacementSolver.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowRenderer.h"

#define KEL_SOURCE "UI/CTextView"

namespace kel {

namespace {
constexpr const char* kTextViewHandlers = "UI/Text/CTextView.h";

// A value that cannot be read as text counts as empty. valueBool and valueDouble fall back in the
// same way, to false and 0, so the attribute handlers need no error path for a wrong type.
CString valueText(CAttrValue& value) {
    const CString* text = value.readText();
    return text ? *text : CString();
}

bool valueBool(CAttrValue& value) {
    bool out = false;
    return value.readBool(out) && out;
}

double valueDouble(CAttrValue& value) {
    double out = 0;
    return value.readDouble(out) ? out : 0.0;
}

// The text before the last separator, or the whole text.
CString cutAtSeparator(const CString& text, const CString& separator) {
    // With the separator "|", "Hall|12" becomes "Hall" and "a|b|c" becomes "a|b". An empty
    // separator switches the cutting off.
    if (separator.isEmpty()) return text;
    const int32_t at = text.findLast(separator);
    return at >= 0 ? CString::substring(text, 0, at) : text;
}

// The same characters (length first, then the characters).
bool sameText(const CString& a, const CString& b) {
    return a.length() == b.length() && a.equals(b);
}
} // namespace

// The three macros differ only in what the handler receives: an attribute value, nothing, or a
// parameter map. The cast is unchecked, so these handlers may only be registered on records whose
// objects are CTextView or derived from it.
#define KEL_TEXTVIEW_ATTR(name, operation)                                                                   \
    record.setAttrHandler(name, [](CObject* object, CAttrValue& value) -> CError* {                          \
        return handlerResult(static_cast<CTextView*>(object)->operation(value),                              \
                             KEL_LOC(kTextViewHandlers, __LINE__));                                          \
    })
#define KEL_TEXTVIEW_EVENT(name, operation)                                                                  \
    record.setEventHandler(name, [](CObject* object) -> CError* {                                            \
        return handlerResult(static_cast<CTextView*>(object)->operation(),                                   \
                             KEL_LOC(kTextViewHandlers, __LINE__));                                          \
    })
#define KEL_TEXTVIEW_PARAM_EVENT(name, operation)                                                            \
    record.setEventParamHandler(name, [](CObject* object, CAttrMap& parameters) -> CError* {                 \
        return handlerResult(static_cast<CTextView*>(object)->operation(parameters),                         \
                             KEL_LOC(kTextViewHandlers, __LINE__));                                          \
    })

// The names are the interface to layouts and timers: initChilds redirects source changes to
// "text-source-update" by name, so renaming an event here silently cuts such a link.
void CTextView::registerTypeEvents(CObjectTypeRecord& record) {
    CView::registerTypeEvents(record);
    KEL_TEXTVIEW_ATTR("font-name", attrFontName);
    KEL_TEXTVIEW_ATTR("is-paragraph-hoverable", attrIsParagraphHoverable);
    KEL_TEXTVIEW_ATTR("is-paragraph-selectable", attrIsParagraphSelectable);
    KEL_TEXTVIEW_ATTR("is-text-wrapped", attrIsTextWrapped);
    KEL_TEXTVIEW_ATTR("line-height-modifier", attrLineHeightModifier);
    KEL_TEXTVIEW_ATTR("max-text-height", attrMaxTextHeight);
    KEL_TEXTVIEW_ATTR("paragraph-hover-color", attrParagraphHoverColor);
    KEL_TEXTVIEW_ATTR("paragraph-select-color", attrParagraphSelectColor);
    KEL_TEXTVIEW_ATTR("paragraph-select-text-color", attrParagraphSelectTextColor);
    KEL_TEXTVIEW_ATTR("paragraph-spacing", attrParagraphSpacing);
    KEL_TEXTVIEW_ATTR("text-alignment", attrTextAlignment);
    KEL_TEXTVIEW_ATTR("text-alignment-v", attrTextAlignmentV);
    KEL_TEXTVIEW_ATTR("text-color", attrTextColor);
    KEL_TEXTVIEW_ATTR("text-color1", attrTextColor1);
    KEL_TEXTVIEW_ATTR("text-color2", attrTextColor2);
    KEL_TEXTVIEW_ATTR("title", attrTitle);
    KEL_TEXTVIEW_PARAM_EVENT("auto-click", onAutoClick);
    KEL_TEXTVIEW_EVENT("copy", onCopy);
    KEL_TEXTVIEW_EVENT("cursor-timer", onCursorTimer);
    KEL_TEXTVIEW_PARAM_EVENT("editbox-text-changed", onEditBoxTextChanged);
    KEL_TEXTVIEW_EVENT("editbox-timer", onEditBoxTimer);
    KEL_TEXTVIEW_EVENT("paste", onPaste);
    KEL_TEXTVIEW_EVENT("text-source-update", onTextSourceUpdate);
    KEL_TEXTVIEW_PARAM_EVENT("virtual-keyboard-press", onVirtualKeyboardPress);
}

#undef KEL_TEXTVIEW_ATTR
#undef KEL_TEXTVIEW_EVENT
#undef KEL_TEXTVIEW_PARAM_EVENT

CTextView::CTextView() = default;

// The view owns the text model that init creates.
CTextView::~CTextView() {
    resizeLineDrawList(0);
    delete m_text;
    m_text = nullptr;
}

// Without an area the scale is 1, so initChilds can divide by it.
double CTextView::windowScale() const {
    return area() ? area()->totalScale() : 1.0;
}

// The part of the content that is in view, taken from the area's vertical ratio. A view that
// cannot scroll counts as wholly visible.
double CTextView::visibleFraction() const {
    CViewArea* a = area();
    if (!a || !a->isScrollable()) return 1.0;
    return a->value(CViewArea::kRatioY);
}

// A view inside a disabled parent counts as disabled even when its own flag is clear, so the whole
// placement chain is walked.
bool CTextView::isSelfOrAncestorDisabled() const {
    for (const CViewBasePlacement* v = this; v; v = v->placementParent())
        if (v->isDisabled()) return true;
    return false;
}

// --- Creation -------------------------------------------------------------------------------

CError* CTextView::init() {
    KEL_TRY_IN(CView::init(), getFullName());
    m_disabledOpacity = getAttrDouble("disabled-paragraph-opacity");
    m_separatorChar = getAttrString("separator-char");
    m_textClipRect = 1;
    m_isAcceptEnter = getAttrBool("is-accept-enter");
    m_isEditBoxOnDblClick = getAttrBool("is-editbox-on-dblclick");
    // Editing on a double click takes precedence: when it is set, both single-click variants are
    // forced off, whatever their attributes say.
    m_isEditBoxOnSingleClick = !m_isEditBoxOnDblClick && getAttrBool("is-editbox-on-singleclick");
    m_isEditBoxOnClick = !m_isEditBoxOnDblClick && getAttrBool("is-editbox-on-click");
    m_isSelectAllOnFocus = getAttrBool("is-select-all-on-focus");
    m_isKeyboardAllowed = getAttrBool("is-virtual-keyboard-allowed");
    m_doSendSameResult = getAttrBool("do-send-same-result");
    m_doUpdateWhenFocused = getAttrBool("do-update-when-focused");
    m_maxParagraphLength = getAttrInt("max-paragraph-length");

    // The list path filled in here is needed again by detachFromParent to leave the same group.
    KEL_TRY_IN(tabgroup::join(*this, getAttrString("tab-group"), m_tabGroupListPath), getFullName());

    m_caretRect = addDrawRect();
    m_hoverRect = addDrawRect();
    m_selectedRect = addDrawRect();
    for (int32_t& r : m_markRects) r = addDrawRect();

    // Deleting first lets init run again without leaking the earlier model.
    delete m_text;
    m_text = new CTextWrapper();
    m_text->setOwnerView(this);
    m_text->setPassword(getAttrBool("is-password"));
    m_text->setReadOnly(getAttrBool("is-read-only"));
    m_text->setAcceptChars(getAttrString("accept-chars"));
    m_text->setActiveParagraphPrefix(getAttrString("active-paragraph-prefix"));
    m_text->setAllowNoParagraphs(getAttrBool("allow-no-paragraphs"));
    // The wrap state is read here directly, because attrIsTextWrapped remembers nothing while
    // there is no model.
    m_isTextWrapped = getAttrBool("is-text-wrapped");
    m_text->setTextWrapped(m_isTextWrapped);
    m_text->setMaxParagraphLength(m_maxParagraphLength);

    m_globalSettings.init(this, CString("ui.global-settings"), CString(), nullptr, CString());
    m_globalSettings.reportMissing = true;

    // Everything below concerns the remove glyph only. Set-up that each text view needs must stand
    // above this line, or views without removable paragraphs would miss it.
    if (!getAttrBool("is-paragraph-removable")) return nullptr;
    CImageSetObject* set = nullptr;
    KEL_TRY_IN(findObjectByAttr(set, CString("remove-paragraph-image-set"), false), getFullName());
    if (!set || !set->imageSet())
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
                          CString("@kelstr_CTextView_init_BadRemoveParagraphImageSet Image set not found"));
    const int32_t index = set->imageSet()->findRange(getAttrString("remove-paragraph-glyph"));
    m_removeGlyph = set->imageSet()->image(index);
    // A glyph without layers has nothing to draw and counts as missing. The pointer is cleared
    // before the error is returned, so no half-valid image stays behind.
    if (!m_removeGlyph || m_removeGlyph->layerCount() == 0) {
        m_removeGlyph = nullptr;
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
                          CString("@kelstr_CTextView_init_BadRemoveGlyph Glyph not found"));
    }
    return nullptr;
}

CError* CTextView::dump(CObject* target, int32_t depth, const CStringArray* extraLines) {
    // The paragraph layout is added only when this view itself is dumped, or when no target is
    // named. A search for another object passes straight through to the base class.
    if ((target && target != this) || !m_text) return CView::dump(target, depth, extraLines);
    CStringArray lines;
    m_text->dumpLayout(lines);
    // The layout lines come first and the caller's lines after them, all in one list for the base
    // class.
    if (extraLines)
        for (int32_t i = 0; i < extraLines->count(); ++i) lines.add((*extraLines)[i]);
    KEL_TRY_IN(CView::dump(target, depth, &lines), getFullName());
    return nullptr;
}

CError* CTextView::initChilds() {
    KEL_TRY_IN(CView::initChilds(), getFullName());
    // setColorSlot drops a colour while the view has no colour table, so the three text colours
    // are applied here from their attributes.
    if (CViewColorTable* table = colorTable()) {
        table->setColorName(kSlotText, getAttrString("text-color"));
        table->setColorName(kSlotText1, getAttrString("text-color1"));
        table->setColorName(kSlotText2, getAttrString("text-color2"));
    }
    // A title excludes every other content. Without one the sources are tried in turn: a dynamic
    // list, a value list under the same "text-source" attribute, and last the items written by
    // hand in the layout.
    if (getAttrString("title").isEmpty()) {
        m_text->clearParagraphs();
        m_dynList.init(this, CString(), CString(), nullptr, CString("text-source"));
        if (CDynList* list = m_dynList.resolve()) {
            (void)list;
            // Without the attribute the view shows the provider's top list, as with -1: read as 0
            // it would show the child list of the top list's first item instead.
            m_parentId = attributes().find(CString("dynamic-list-parent-id"))
                             ? getAttrInt("dynamic-list-parent-id")
                             : -1;
            m_parentItem = getAttrInt("dynamic-list-parent-item");
            // Later changes of the list arrive through onTextSourceUpdate, which runs the same
            // update as the first fill below.
            m_dynList.addEvent(CString("dynamic-list-updated"), CString("text-source-update"));
            CImage* arrow = CImageSetObject::findImage(CString("is.button"), CString("DynListArrow"), false);
            m_arrowLayer = arrow && arrow->layerCount() > 0 ? arrow->layer(0) : nullptr;
            KEL_TRY_IN(updateFromSource(), getFullName());
        } else {
            // The reference is dropped before the same attribute is tried as a value list, because
            // updateFromSource asks the dynamic list first.
            m_dynList.reset();
            m_textSource.init(this, CString(), CString(), nullptr, CString("text-source"));
            m_textSource.reportMissing = getAttrBool("is-text-source-forced");
            m_textSource.addEvent(CString("values-changed"), CString("text-source-update"));
            if (m_textSource.resolve()) {
                KEL_TRY_IN(updateFromSource(), getFullName());
            } else {
                m_textSource.reset();
                CStringArray texts;
                // Hand-written items have no source that could change, so they are appended once
                // and no update event is connected.
                KEL_TRY_IN(CValueList::collectManualItems(this, texts), getFullName());
                for (int32_t i = 0; i < texts.count(); ++i) m_text->appendParagraph(texts[i]);
                KEL_TRY_IN(updateCompactSize(), getFullName());
            }
        }
    }
    const int32_t maxItems = getAttrInt("max-item-count");
    if (maxItems > 0) {
        // The model is brought up to date before its ascent and descent are read.
        m_text->update();
        // Room for one line more than the item count, converted from pixels to unscaled units.
        // Five items with ascent 12, descent 4 and spacing 2 at scale 2 give (6 x 16 + 5 x 2) / 2
        // = 53. The result replaces a "max-text-height" given in the layout.
        const double h = ((maxItems + 1) * (m_text->ascent() + m_text->descent()) +
                          maxItems * getAttrDouble("paragraph-spacing")) /
                         windowScale();
        KEL_TRY_IN(setAttrDouble(CString("max-text-height"), h, true), getFullName());
    }
    // Set after the content, since the index refers to paragraphs that must exist by then.
    m_text->setSelectedParagraph(getAttrInt("selected-paragraph"));
    m_keepVisibleParagraph = m_text->selectedParagraph();
    m_keepVisibleDeadline = getTime() + 1.0;
    if (area()) area()->solver().addCompactSizeRequest(area());
    return nullptr;
}

// Nothing scrolls in here: the paragraph and a deadline 1.0 ahead on the getTime clock are noted,
// and a new compact size is requested. Without a model the noted paragraph is -1.
void CTextView::scrollToSelectedParagraph() {
    m_keepVisibleParagraph = m_text ? m_text->selectedParagraph() : -1;
    m_keepVisibleDeadline = getTime() + 1.0;
    if (area()) area()->solver().addCompactSizeRequest(area());
}

void CTextView::detachFromParent() {
    // The group is left while the view is still attached to its parent. The base class cuts that
    // tie last.
    tabgroup::leave(*this, m_tabGroupListPath);
    // The click-to-edit timer is a child: it goes with the view.
    m_clickEditTimer = nullptr;
    CView::detachFromParent();
}

// --- Content --------------------------------------------------------------------------------

CError* CTextView::updateFromSource() {
    // Fits the model to the source instead of rebuilding it: texts are collected, surplus
    // paragraphs removed, changed ones replaced and missing ones appended, so paragraphs whose
    // text stayed the same are left alone. It needs the model from init, and it can be entered
    // again while a provider is being asked for its items.
    m_isNoItems = false;
    CStringArray texts;
    int32_t active = -1;
    if (CDynList* list = m_dynList.resolve()) {
        // The child list is looked up at every update, so the id used below belongs to the list as
        // it is now.
        m_listId = list->getChildList(m_parentId, m_parentItem);
        list->resetItemStates(m_listId);
        list->isCompactItems = false;
        // Fetched aside: a provider that binds its own source while it is asked (a wrapped value
        // list does) reports the change at once, and the update that report runs fills the item
        // texts too; fetching straight into them would append this fetch to that one.
        CStringArray items;
        list->getItems(m_listId, items);
        m_itemTexts = items;
        for (int32_t i = 0; i < m_itemTexts.count(); ++i) {
            // m_itemTexts keeps the full item with the part behind the separator, and only the
            // shown text is cut. The availability mark is added after the cut, so cutting cannot
            // remove it.
            CString text = cutAtSeparator(m_itemTexts[i], m_separatorChar);
            if (list->isItemUnavailable(m_listId, i)) text = markTextAvailability(text, false);
            texts.add(text);
        }
        // A value list leaves active at -1, and the active paragraph is then not touched further
        // down.
        active = list->getActiveItem(m_listId);
    } else if (CValueList* values = m_textSource.resolve()) {
        m_itemTexts = values->titles();
        // A negative value shows all titles, any other only the title at that index. An index past
        // the end gives one empty paragraph, not none, so the view stays enabled.
        const int32_t single = getAttrInt("text-source-single-value");
        if (single < 0) {
            for (int32_t i = 0; i < m_itemTexts.count(); ++i)
                texts.add(cutAtSeparator(m_itemTexts[i], m_separatorChar));
        } else {
            texts.add(single < m_itemTexts.count() ? cutAtSeparator(m_itemTexts[single], m_separatorChar)
                                                   : CString());
        }
    }
    // Whether there are texts decides "is-disabled" at every update: a source that fills up
    // enables the view again, and a state set from elsewhere is overwritten here.
    if (!texts.isEmpty()) {
        KEL_TRY_IN(setAttrInt(CString("is-disabled"), 0, true), getFullName());
    } else {
        KEL_TRY_IN(setAttrInt(CString("is-disabled"), 1, true), getFullName());
        m_text->clearParagraphs();
        m_isNoItems = true;
    }
    // A model that may not be empty keeps one paragraph whatever is removed: stop once the count
    // no longer drops, or an empty source would never end this loop.
    m_text->update();
    while (m_text->paragraphCount() > texts.count()) {
        const int32_t before = m_text->paragraphCount();
        // Removal runs from the end, so the indexes of the remaining paragraphs do not shift. From
        // 5 paragraphs to 3 texts, index 4 goes first and then 3.
        m_text->removeParagraph(before - 1);
        m_text->update();
        if (m_text->paragraphCount() >= before) break;
    }
    // The count is taken before anything is appended. With 3 paragraphs kept and 5 texts, 0 to 2
    // are compared in place and 3 and 4 are added.
    const int32_t kept = m_text->paragraphCount();
    for (int32_t j = 0; j < texts.count(); ++j) {
        if (j < kept) {
            if (!sameText(texts[j], m_text->paragraph(j).sourceText))
                m_text->setParagraphTextIfChanged(j, texts[j]);
        } else {
            m_text->appendParagraph(texts[j]);
        }
    }
    if (m_isNoItems) {
        // The empty paragraph that a model without "allow-no-paragraphs" keeps gives way to the
        // no-items line, so that the line shows once and in the first place.
        const CString& title = getAttrString("no-items-title");
        if (m_text->paragraphCount() == 1 && m_text->paragraph(0).sourceText.isEmpty())
            m_text->setParagraphTextIfChanged(0, title);
        else
            m_text->appendParagraph(title);
    }
    // Only now does the index from the list match the model's paragraphs.
    if (active >= 0) m_text->setActiveParagraph(active);
    KEL_TRY_IN(updateCompactSize(), getFullName());
    updateMarkRects();
    invalidate();
    // Sent last, so that listeners find the new texts, size and marks in place.
    KEL_TRY_IN(sendEventNoArgs(CString("text-source-updated"), false), getFullName());
    return nullptr;
}

// Pulls the selection back into the range of existing paragraphs, for instance after the list has
// become shorter. With notify false the correction is made without an event.
CError* CTextView::validateSelectedParagraph(bool notify) {
    m_text->update();
    const int32_t s = m_text->selectedParagraph();
    const int32_t n = m_text->paragraphCount();
    // With 5 paragraphs a selection of -1 becomes 0, 2 stays 2 and 9 becomes 4. Without paragraphs
    // the result is -1.
    const int32_t c = n == 0 ? -1 : (s < 0 ? 0 : (s < n - 1 ? s : n - 1));
    // An index that is in range but belongs to an unavailable paragraph does not end here: it is
    // set and announced again.
    if (c == s && !m_text->isParagraphUnavailable(c)) return nullptr;
    // Select first, so that listeners read the new index.
    m_text->setSelectedParagraph(c);
    updateMarkRects();
    invalidate();
    if (notify) KEL_TRY_IN(sendEventNoArgs(CString("selected-paragraph-changed"), false), getFullName());
    return nullptr;
}

// --- Attribute handlers ---------------------------------------------------------------------

CError* CTextView::attrFontName(CAttrValue& value) {
    const CString name = valueText(value);
    if (name.isEmpty())
        return chainError(
            nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
            CString("@kelstr_CTextView_attrFontName_FontNameEmpty Attribute 'font-name' is empty"));
    // Setting the current font again costs no new layout.
    if (name.equals(m_fontName)) return nullptr;
    // An object of another type under this name gives null and is reported like a missing font.
    auto* font = dynamic_cast<CFontObject*>(findObject(name));
    // The name is kept only once its font was found, so a wrong name is reported every time.
    if (!font)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
                          CString("@kelstr_CTextView_attrFontName_NoFont Font '%1' not found."), name);
    // Without a model the name is not remembered, so the same name set again later is not mistaken
    // for one already applied.
    if (!m_text) return nullptr;
    m_fontName = name;
    // The size is computed after the font is in the model, because the line heights depend on it.
    KEL_TRY_IN(m_text->setFontObject(font), getFullName());
    KEL_TRY_IN(updateCompactSize(), getFullName());
    return nullptr;
}

CError* CTextView::attrIsParagraphHoverable(CAttrValue& value) {
    if (m_text) m_text->setParagraphsHoverable(valueBool(value));
    return nullptr;
}

CError* CTextView::attrIsParagraphSelectable(CAttrValue& value) {
    if (m_text) m_text->setParagraphsSelectable(valueBool(value));
    return nullptr;
}

CError* CTextView::attrIsTextWrapped(CAttrValue& value) {
    const bool on = valueBool(value);
    // Only a real change reaches the model. Without one the new state is not noted either, and
    // init reads the attribute itself.
    if (on != m_isTextWrapped && m_text) {
        m_isTextWrapped = on;
        m_text->setTextWrapped(on);
    }
    return nullptr;
}

CError* CTextView::attrLineHeightModifier(CAttrValue& value) {
    if (m_text) m_text->setLineHeightModifier(valueDouble(value));
    return nullptr;
}

CError* CTextView::attrMaxTextHeight(CAttrValue& value) {
    m_maxTextHeight = valueDouble(value);
    // No real content has a height of -1, so the remembered height cannot pass for a current one
    // under the new limit.
    m_lastContentHeight = -1;
    if (area()) area()->requestOwnerUpdate();
    return nullptr;
}

// Shared by the six colour handlers, which differ only in the slot. A value that is not text sets
// an empty colour name.
void CTextView::setColorSlot(int32_t slot, CAttrValue& value) {
    if (CViewColorTable* table = colorTable()) table->setColorName(slot, valueText(value));
    invalidate();
}

CError* CTextView::attrParagraphHoverColor(CAttrValue& value) {
    setColorSlot(kSlotHover, value);
    return nullptr;
}

CError* CTextView::attrParagraphSelectColor(CAttrValue& value) {
    setColorSlot(kSlotSelect, value);
    return nullptr;
}

CError* CTextView::attrParagraphSelectTextColor(CAttrValue& value) {
    setColorSlot(kSlotSelectText, value);
    return nullptr;
}

CError* CTextView::attrParagraphSpacing(CAttrValue& value) {
    if (m_text) m_text->setParagraphSpacing(valueDouble(value));
    return nullptr;
}

CError* CTextView::attrTextAlignment(CAttrValue& value) {
    const CString text = valueText(value);
    // Any other word, and an empty value too, means centred.
    const int32_t code = text.equals("left")      ? CTextWrapper::kAlignLeft
                         : text.equals("right")   ? CTextWrapper::kAlignRight
                         : text.equals("justify") ? CTextWrapper::kAlignJustify
                                                  : CTextWrapper::kAlignCenter;
    if (m_text) {
        m_text->setTextAlignment(code);
        invalidate();
    }
    return nullptr;
}

// Only "top" is told apart here. Every other value, "bottom" included, centres the text.
CError* CTextView::attrTextAlignmentV(CAttrValue& value) {
    const int32_t code =
        valueText(value).equals("top") ? CTextWrapper::kAlignVTop : CTextWrapper::kAlignVCenter;
    if (m_text) {
        m_text->setTextAlignmentV(code);
        invalidate();
    }
    return nullptr;
}

CError* CTextView::attrTextColor(CAttrValue& value) {
    setColorSlot(kSlotText, value);
    return nullptr;
}

CError* CTextView::attrTextColor1(CAttrValue& value) {
    setColorSlot(kSlotText1, value);
    return nullptr;
}

CError* CTextView::attrTextColor2(CAttrValue& value) {
    setColorSlot(kSlotText2, value);
    return nullptr;
}

CError* CTextView::attrTitle(CAttrValue& value) {
    if (!m_text) return nullptr;
    // Text the user is editing is not replaced from outside unless "do-update-when-focused" allows
    // it. The refused title is not kept for later.
    if (m_isFocused && !m_doUpdateWhenFocused) return nullptr;
    const CString title = valueText(value);
    // The title has to be the only paragraph, so a model with several counts as changed even when
    // its first one matches. An unchanged title ends here without an event, so a listener that
    // sets the same title again starts no loop.
    const bool changed = !title.equals(m_text->paragraph(0).text) || m_text->paragraphCount() > 1;
    if (!changed) return nullptr;
    m_titleText = title;
    m_text->clearParagraphs();
    m_text->appendParagraph(m_titleText);
    KEL_TRY_IN(updateCompactSize(), getFullName());
    invalidate();
    // The old selection belonged to the replaced text, so a focused view selects the whole new
    // title.
    if (m_isFocused) m_text->selectAll();
    KEL_TRY_IN(sendEventNoArgs(CString("title-changed"), false), getFullName());
    return nullptr;
}

// Both kinds of source report here, also while updateFromSource is still fetching from a provider,
// so that function must tolerate a nested run.
CError* CTextView::onTextSourceUpdate() {
    KEL_TRY_IN(updateFromSource(), getFullName());
    return nullptr;
}

// The key handling is in the virtualkeyboard functions, which work on this view. This handler only
// adds the view's name to an error, as openVirtualKeyboard does.
CError* CTextView::onVirtualKeyboardPress(CAttrMap& parameters) {
    KEL_TRY_IN(virtualkeyboard::press(*this, parameters), getFullName());
    return nullptr;
}

CError* CTextView::openVirtualKeyboard() {
    KEL_TRY_IN(virtualkeyboard::open(*this), getFullName());
    return nullptr;
}

} // namespace kel
