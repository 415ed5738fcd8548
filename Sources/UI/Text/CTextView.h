// "ui:textview": the editor's list, label and text field. It shows paragraphs of inline markup
// through a CTextWrapper of its own and fills them from its "title", a dynamic list or a value
// list named by "text-source", or its manual child texts; it hovers, selects and removes list
// items, opens child popup lists and sends a pick back to the opener ("popup-result"), renames a
// paragraph in an edit box (a "temp-editbox" child made from "editbox-popup-tag"), takes the key
// focus, edits its text and moves along its tab group. Readouts and other lists derive from it.
//
// Main thread only, except draw, which the paint workers run for several tiles at once: it reads
// only the line draw list, colours, rectangles and prepared layers that prepareDraw and the area
// update built on the main thread before the render stage.
#pragma once

#include "Core/Base/CArray.h"
#include "Core/Base/CStringArray.h"
#include "Core/Objects/CTarget.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Views/CTextViewKind.h"
#include "UI/Views/CView.h"

#include <cstdint>

namespace kel {

class CColor;
class CDynList;
class CGlobalSettings;
class CImage;
class CImageLayer;
class CValueList;
struct CPreparedImage;

// One visible run as prepared for the tiles.
struct CTextViewRunDraw {
    double left = 0;
    double right = 0;
    int32_t layerCount = 0;
    int32_t x = 0;
    int32_t y = 0;
    CPreparedImage* layers[8] = {};
    // Window pixels the prepared layers cover across (right edge excluded): glyphs may reach past
    // the run's box, and tiles are chosen by what a run really paints.
    int32_t inkLeft = 0;
    int32_t inkRight = 0;
};

// One visible line as prepared for the tiles.
struct CTextViewLineDraw {
    double top = 0;
    bool isRule = false;
    CArray<CTextViewRunDraw> runs;
    bool hasArrow = false;
    int32_t arrowX = 0;
    int32_t arrowY = 0;
    CPreparedImage* arrow = nullptr;
    // Window pixel rows its runs and arrow cover (bottom excluded); a superscript reaches above
    // the line's top into the line before it.
    int32_t inkTop = 0;
    int32_t inkBottom = 0;
};

class CTextView : public CView, public CTextViewKind {
public:
    CTextView();
    ~CTextView() override;

    // The view's handlers, then the sixteen attributes and eight events of the text view.
    // [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // --- Lifecycle ----------------------------------------------------------------------------

    // View init, the settings read once, the tab group, the draw rectangles, the text model and
    // the remove glyph. [main thread]
    CError* init() override;
    // View initChilds, the text colours, the content (title, dynamic list, value list or manual
    // text), "max-item-count" and "selected-paragraph". [main thread]
    CError* initChilds() override;
    // Leaves the tab group's list, then the view's detachment. [main thread]
    void detachFromParent() override;

    // --- Content ------------------------------------------------------------------------------

    // Rebuilds the paragraphs from the dynamic list or the value-list source; only changed
    // paragraphs are parsed again. An empty source disables the view and shows "no-items-title".
    // [main thread]
    CError* updateFromSource();
    // Brings the selection back into the paragraph range; with notify, "selected-paragraph-changed"
    // after the selection changed. [main thread]
    CError* validateSelectedParagraph(bool notify);
    // Keeps the selected paragraph in view for the next second (the compact-size pass scrolls to
    // it) and queues that pass. [main thread]
    void scrollToSelectedParagraph();
    // Requests an edit box for a paragraph (-1: the selected one); with check and an
    // "editbox-can-rename-event", that event runs on "editbox-can-rename-target" instead.
    // [main thread]
    CError* beginParagraphEdit(int32_t paragraph, bool check);
    // Opens the requested box (the view-area update calls it). [main thread]
    CError* openEditBox();
    // Closes the open box (destroyed on a later turn of the main loop). [main thread]
    void hideEditBox();
    // "change-key-focus" on the view's window. [main thread]
    CError* changeKeyFocus(const CString& fullName, bool isTab);
    // Moves the key focus to the next (or previous) field of the tab group. [main thread]
    CError* focusNextInTabGroup(bool backward);
    // Opens the on-screen keyboard below the view, closing the window's previous one first, and
    // names it in the window's "last-virtual-keyboard" (the view-area update calls it).
    // [main thread]
    CError* openVirtualKeyboard();

    // --- Attribute handlers (in order) --------------------------------------------------------
    virtual CError* attrFontName(CAttrValue& value);                 // [main thread]
    virtual CError* attrIsParagraphHoverable(CAttrValue& value);     // [main thread]
    virtual CError* attrIsParagraphSelectable(CAttrValue& value);    // [main thread]
    virtual CError* attrIsTextWrapped(CAttrValue& value);            // [main thread]
    virtual CError* attrLineHeightModifier(CAttrValue& value);       // [main thread]
    virtual CError* attrMaxTextHeight(CAttrValue& value);            // [main thread]
    virtual CError* attrParagraphHoverColor(CAttrValue& value);      // [main thread]
    virtual CError* attrParagraphSelectColor(CAttrValue& value);     // [main thread]
    virtual CError* attrParagraphSelectTextColor(CAttrValue& value); // [main thread]
    virtual CError* attrParagraphSpacing(CAttrValue& value);         // [main thread]
    virtual CError* attrTextAlignment(CAttrValue& value);            // [main thread]
    virtual CError* attrTextAlignmentV(CAttrValue& value);           // [main thread]
    virtual CError* attrTextColor(CAttrValue& value);                // [main thread]
    virtual CError* attrTextColor1(CAttrValue& value);               // [main thread]
    virtual CError* attrTextColor2(CAttrValue& value);               // [main thread]
    virtual CError* attrTitle(CAttrValue& value);                    // [main thread]

    // --- Events -------------------------------------------------------------------------------
    virtual CError* onAutoClick(CAttrMap& parameters);          // [main thread]
    virtual CError* onCopy();                                   // [main thread]
    virtual CError* onCursorTimer();                            // [main thread]
    virtual CError* onEditBoxTextChanged(CAttrMap& parameters); // [main thread]
    virtual CError* onEditBoxTimer();                           // [main thread]
    virtual CError* onPaste();                                  // [main thread]
    virtual CError* onTextSourceUpdate();                       // [main thread]
    // A key of the on-screen keyboard ("key", "caps-button") as a key press. [main thread]
    virtual CError* onVirtualKeyboardPress(CAttrMap& parameters);
    // "text-changed" to the listeners; readouts write their parameter instead. [main thread]
    virtual CError* onTextChanged();

    // --- Input --------------------------------------------------------------------------------
    CError* onBlur() override;                           // [main thread]
    CError* onFocus(CAttrMap& parameters) override;      // [main thread]
    CError* onKeyPress(CAttrMap& parameters) override;   // [main thread]
    CError* onMouseEnter() override;                     // [main thread]
    CError* onMouseExit() override;                      // [main thread]
    CError* onMouseTopExit() override;                   // [main thread]
    CError* onMouseMove(CAttrMap& parameters) override;  // [main thread]
    CError* onMousePress(CAttrMap& parameters) override; // [main thread]
    // A release that is not over an available paragraph runs nothing, but it always ends a press
    // on the remove glyph. [main thread]
    CError* onMouseRelease(CAttrMap& parameters) override;
    CError* onMouseReleaseR(CAttrMap& parameters) override; // [main thread]
    CError* onMouseWheel(CAttrMap& parameters) override;    // [main thread]

    // The view's dump with the text model's layout description (then any extra lines given)
    // as its extra lines, when this view is the one listed. [main thread]
    CError* dump(CObject* target, int32_t depth, const CStringArray* extraLines) override;

    // --- Drawing and layout -------------------------------------------------------------------

    // The view's update, then the text model's insets and size, the growth up to
    // "max-text-height", the marks and a requested edit box. [main thread]
    CError* handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) override;
    // "compact-width" and "compact-height" from the text, the scroll attributes, the caret and
    // the paragraph kept visible. [main thread]
    CError* updateCompactSize() override;
    // Prepares the visible lines' layers. [main thread]
    bool prepareDraw() override;
    // Blits the prepared lines into the tile. [any thread]
    void draw(CSectorMap::CTile* tile) override;
    // The hover, selection, selection-mark and caret rectangles from the text model, after the
    // caret has been kept in view. [main thread]
    void updateMarkRects();
    // A one-line editable text wider than what the view shows slides sideways so that the caret
    // stays in view: only when the caret would leave it, and never leaving room after the text's
    // end while its start is hidden. Without a caret the text is drawn where it is laid out.
    // [main thread]
    void keepCaretInView();
    // The scroll ratios and offsets and the scroller's step. [main thread]
    CError* updateScrollers();
    // Scrolls the paragraph kept visible to the middle (form 1: only when its top is below 1
    // pixel). [main thread]
    CError* scrollToParagraph(int32_t form);
    // Places the remove glyph at the hovered paragraph, preparing its layer when asked.
    // [main thread]
    void placeRemoveGlyph(bool prepare);

    // --- Fields for owners and tests ----------------------------------------------------------
    CTextWrapper* textModel() const { return m_text; }                          // [main thread]
    int32_t listId() const { return m_listId; }                                 // [main thread]
    bool isNoItems() const { return m_isNoItems; }                              // [main thread]
    bool isFocused() const { return m_isFocused; }                              // [main thread]
    double maxTextHeight() const { return m_maxTextHeight; }                    // [main thread]
    const CString& editBoxName() const { return m_editBoxName; }                // [main thread]
    const CString& tabGroupListPath() const { return m_tabGroupListPath; }      // [main thread]
    const CStringArray& itemTexts() const { return m_itemTexts; }               // [main thread]
    bool isEditBoxOnSingleClick() const { return m_isEditBoxOnSingleClick; }    // [main thread]
    bool isEditBoxOnClick() const { return m_isEditBoxOnClick; }                // [main thread]
    bool isEditBoxOnDblClick() const { return m_isEditBoxOnDblClick; }          // [main thread]
    bool isRemoveGlyphPressed() const { return m_isRemoveGlyphPressed; }        // [main thread]
    bool isRemoveGlyphHovered() const { return m_isRemoveGlyphHovered; }        // [main thread]
    const int32_t* removeGlyphRect() const { return m_removeGlyphRect; }        // [main thread]
    int32_t keepVisibleParagraph() const { return m_keepVisibleParagraph; }     // [main thread]
    const CArray<CTextViewLineDraw*>& lineDraws() const { return m_lineDraws; } // [main thread]
    CObject* clickEditTimer() const { return m_clickEditTimer; }                // [main thread]
    CTarget<CDynList*>& dynamicList() { return m_dynList; }                     // [main thread]
    CTarget<CValueList*>& textSource() { return m_textSource; }                 // [main thread]
    // Pixels the text is drawn right of where it is laid out (negative: left). [main thread]
    double textOffsetX() const { return m_textOffsetX; }

protected:
    // Colour table slots.
    enum {
        kSlotHover = 0,
        kSlotSelect = 1,
        kSlotSelectText = 2,
        kSlotText = 3,
        kSlotText1 = 4,
        kSlotText2 = 5
    };

    void setColorSlot(int32_t slot, CAttrValue& value);
    bool isOnRemoveGlyph(double x, double y);
    void updateRemoveGlyphHover(double x, double y);
    CError* openChildPopup(int32_t paragraph, bool& handled);
    CError* releaseLeft(CAttrMap& parameters);
    CError* removeHoveredItem(double x, double y);
    void stopClickEditTimer();
    void clearHover();
    void resizeLineDrawList(int32_t count);
    void freeLineDraw(CTextViewLineDraw* line);
    double windowScale() const;
    // The horizontal text offset, also told to the text model for its redraw requests.
    void setTextOffsetX(double x);
    double visibleFraction() const;
    bool isSelfOrAncestorDisabled() const;

    // Set-up.
    int32_t m_textClipRect = 1;
    CTextWrapper* m_text = nullptr;
    int32_t m_caretRect = -1;
    double m_disabledOpacity = 0;
    bool m_doSendSameResult = false;
    bool m_doUpdateWhenFocused = false;
    CTarget<CDynList*> m_dynList;
    CImageLayer* m_arrowLayer = nullptr; // borrowed from the image set
    int32_t m_listId = 0;
    int32_t m_parentId = -1;
    int32_t m_parentItem = 0;
    CString m_fontName;
    CTarget<CGlobalSettings*> m_globalSettings;
    int32_t m_hoverRect = -1;
    bool m_isAcceptEnter = false;
    bool m_isEditBoxOnClick = false;
    bool m_isEditBoxOnDblClick = false;
    bool m_isEditBoxOnSingleClick = false;
    bool m_isFocused = false;
    bool m_isNoItems = false;
    bool m_isSelectAllOnFocus = false;
    bool m_isTextWrapped = false;
    bool m_isKeyboardAllowed = false;
    int32_t m_maxParagraphLength = 0;
    double m_maxTextHeight = 0;
    bool m_isEditBoxRequested = false;
    bool m_isKeyboardRequested = false;
    CString m_focusTimeTitle;
    CImage* m_removeGlyph = nullptr; // borrowed from the image set
    int32_t m_keepVisibleParagraph = -1;
    double m_keepVisibleDeadline = 0;
    int32_t m_selectedRect = -1;
    int32_t m_markRects[3] = {-1, -1, -1};
    CString m_separatorChar;
    CString m_tabGroupListPath;
    CTarget<CValueList*> m_textSource;
    CStringArray m_itemTexts;
    CString m_titleText;

    // Input.
    bool m_isButtonDown = false;
    bool m_isRemoveGlyphHovered = false;
    bool m_isRemoveGlyphPressed = false;
    int32_t m_removePressedParagraph = -1;
    bool m_isDoubleClickSeen = false;
    CObject* m_clickEditTimer = nullptr;
    double m_pendingHoverX = 0;
    double m_pendingHoverY = 0;

    // Edit box.
    int32_t m_requestedParagraph = -1;
    CString m_editBoxName;

    // Drawing, prepared on the main thread for the tiles.
    bool m_isMarksPresent = false;
    CColor* m_hoverColor = nullptr;
    CColor* m_selectColor = nullptr;
    CColor* m_selectTextColor = nullptr;
    double m_textOffsetX = 0;
    int64_t m_markedLayoutCount = -1; // the text model's layout the caret was last placed on
    int32_t m_removeGlyphRect[4] = {0, 0, 0, 0};
    CPreparedImage* m_removeGlyphLayer = nullptr;
    CArray<CTextViewLineDraw*> m_lineDraws;
    double m_lastContentHeight = -1;
    bool m_isDrawDisabledParent = false;
    double m_drawScale = 1.0;
};

} // namespace kel
