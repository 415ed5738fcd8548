// "ui:readout-alt": the self-drawn one-line value readout: the routing window's name fields and
// the static spectra's name fields.
// It shows the display text of one element of a UI parameter glyph by glyph in a bitmap font
// (no markup, no wrapping), with an ellipsis before the visible end of an overflowing text while
// it is not focused, and is edited in place with its own caret, selection, word steps and undo
// history; the typed text reaches the parameter when the key focus leaves (or at once on a
// paste). Tab moves along its tab group; on touch screens it opens an on-screen keyboard.
//
// Everything runs on the main thread except draw, which the paint's render stage may run on a
// worker while the main thread waits: it reads only the glyph list, the draw rects and the flags
// that prepareDraw and the area update left.
#pragma once

#include "Core/Base/CArray.h"
#include "Core/Objects/CTarget.h"
#include "UI/Binding/CUIParamUpdateHandler.h"
#include "UI/Views/CView.h"

#include <cstdint>

namespace kel {

class CFontObject;
class CGlobalSettings;
class CImageLayer;
class CUIParam;
struct CPreparedImage;

class CReadOutAlt : public CView, public CUIParamUpdateHandler {
public:
    // One state of the undo history.
    struct CUndoState {
        int32_t cursor = -1;
        CString text;
    };
    // One glyph as prepared for the tiles.
    struct CGlyphDraw {
        int32_t x = 0;
        int32_t y = 0;
        CPreparedImage* image = nullptr;
    };

    CReadOutAlt();
    ~CReadOutAlt() override;

    // The view's handlers, then the attributes "element", "font-name", "text-alignment",
    // "text-alignment-v", "text-color", "title" and the events "cursor-timer", "copy", "paste"
    // and "virtual-keyboard-press". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // --- Lifecycle ----------------------------------------------------------------------------

    // View init, the draw rects, the settings read once, the UI parameter child and the tab
    // group. [main thread]
    CError* init() override;
    // View initChilds, the element, the declared compact size and the text colour. [main thread]
    CError* initChilds() override;
    // Leaves the tab group, then the view's detachment. [main thread]
    void detachFromParent() override;

    // --- Text, cursor and geometry (CReadOutAlt.cpp) -------------------------------------------

    // Filters, cuts to the maximum length and stores the text (title set, handler deferred).
    // [main thread]
    CError* setText(const CString& text);
    // The characters that may enter: what typing enters (platform::isTypedCharacter), and of the
    // accepted set when it has any (a character it refuses enters as its plain form when the set
    // has that, acceptedForm).
    // [main thread]
    CString filterText(const CString& text) const;
    // What a typed or pasted character enters as: itself when it may enter, else its plain form
    // when that may (U+2212 or a fullwidth digit in a number's field), else 0. [main thread]
    char32_t acceptedForm(char32_t c) const;
    // Writes the edited text into the UI parameter as one undo entry when it differs from the
    // parameter's text ("default-value" for an empty text). [main thread]
    void commitValue();
    // Cursor, anchor and end clamped to -1..n; with keepTextStill an overflowing text keeps the
    // part left of the caret in place. [main thread]
    void setCursor(int32_t cursor, int32_t anchor, int32_t end, bool keepTextStill);
    // Glyph offsets, origin, baseline and text clip from the font, text, alignment and area.
    // [main thread]
    void layoutText();
    // Scroll offset and caret rectangle from the cursor. [main thread]
    void updateCaret(bool forceRefresh);
    // Selection rectangle from anchor and end. [main thread]
    void updateSelectionRect();
    // Shows another element of the UI parameter. [main thread]
    CError* setElement(int32_t element);
    // Disabled while the UI parameter is inactive. [main thread]
    CError* updateActivity();

    // --- CView ---------------------------------------------------------------------------------
    CError* handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) override; // [main thread]
    // "compact-width" and "compact-height" of "compact" sizes from the laid-out text.
    // [main thread]
    CError* updateCompactSize() override;
    bool prepareDraw() override;                 // [main thread]
    void draw(CSectorMap::CTile* tile) override; // [any thread]

    // --- Input (CReadOutAltEdit.cpp) ------------------------------------------------------------
    CError* onFocus(CAttrMap& parameters) override;        // [main thread]
    CError* onBlur() override;                             // [main thread]
    CError* onKeyPress(CAttrMap& parameters) override;     // [main thread]
    CError* onMouseEnter() override;                       // [main thread]
    CError* onMouseExit() override;                        // [main thread]
    CError* onMouseMove(CAttrMap& parameters) override;    // [main thread]
    CError* onMousePress(CAttrMap& parameters) override;   // [main thread]
    CError* onMouseRelease(CAttrMap& parameters) override; // [main thread]

    // --- The UI parameter's news (unnamed mode) -------------------------------------------------
    void onUIParamRegister(CUIParam* uiParam) override; // [main thread]
    void onUIParamActive(CUIParam* uiParam) override;   // [main thread]
    void onUIParamInactive(CUIParam* uiParam) override; // [main thread]
    // Shows the parameter's text; while the readout has the key focus the newest value waits
    // until the focus leaves, so that nothing overwrites what the user is typing. [main thread]
    CError* onUIParamChange(CUIParam* uiParam = nullptr, int32_t elementOffset = 0,
                            int32_t elementCount = 0) override;

    // --- Attribute handlers and events -----------------------------------------------------------
    virtual CError* attrElement(CAttrValue& value);               // [main thread]
    virtual CError* attrFontName(CAttrValue& value);              // [main thread]
    virtual CError* attrTextAlignment(CAttrValue& value);         // [main thread]
    virtual CError* attrTextAlignmentV(CAttrValue& value);        // [main thread]
    virtual CError* attrTextColor(CAttrValue& value);             // [main thread]
    virtual CError* attrTitle(CAttrValue& value);                 // [main thread]
    virtual CError* onCopy();                                     // [main thread]
    virtual CError* onCursorTimer();                              // [main thread]
    virtual CError* onPaste();                                    // [main thread]
    virtual CError* onVirtualKeyboardPress(CAttrMap& parameters); // [main thread]

    // --- Editing helpers (CReadOutAltEdit.cpp) ---------------------------------------------------

    // The boundary of a word step from position: backward to the start of the word before,
    // forward to the first word start after position (the end when there is none). [main thread]
    int32_t findWordBoundary(int32_t position, bool forward) const;
    // Moves the key focus along the tab group (Shift: backwards). [main thread]
    CError* focusNextInTabGroup(bool backward);
    // Gives up the key focus at once (no focus-loss guard). [main thread]
    CError* releaseKeyFocus();
    // The character index of an x in window pixels relative to the area. [main thread]
    int32_t hitPosition(double x) const;

    // --- Read access for owners and tests --------------------------------------------------------
    const CString& text() const { return m_text; }                       // [main thread]
    int32_t cursor() const { return m_cursor; }                          // [main thread]
    int32_t selectionAnchor() const { return m_selAnchor; }              // [main thread]
    int32_t selectionEnd() const { return m_selEnd; }                    // [main thread]
    const CArray<double>& glyphOffsets() const { return m_offsets; }     // [main thread]
    double textWidth() const { return m_textWidth; }                     // [main thread]
    double textOrigin() const { return m_originX; }                      // [main thread]
    double scrollOffset() const { return m_scroll; }                     // [main thread]
    double leftClip() const { return m_leftClip; }                       // [main thread]
    bool isFocused() const { return m_isFocused; }                       // [main thread]
    bool isCaretVisible() const { return m_isCaretVisible; }             // [main thread]
    int32_t element() const { return m_element; }                        // [main thread]
    CUIParam* uiParam() const { return m_uiParam; }                      // [main thread]
    const CArray<CGlyphDraw>& glyphDraws() const { return m_glyphs; }    // [main thread]
    const CArray<double>& glyphOpacities() const { return m_opacities; } // [main thread]
    const double* caretRect() const { return m_caret; }                  // [main thread]
    const double* selectionRect() const { return m_selection; }          // [main thread]
    int32_t undoIndex() const { return m_undoIndex; }                    // [main thread]
    int32_t undoCount() const { return m_undo.count(); }                 // [main thread]
    const CString& tabGroupListPath() const { return m_tabGroupPath; }   // [main thread]

private:
    // The glyph layer drawn for a character (the '?' substitute sets isSubstitute), or null.
    const CImageLayer* glyphFor(char32_t code, bool& isSubstitute) const;
    double scale() const;
    bool hasSelection() const { return m_selAnchor >= 0 && m_selEnd >= 0 && m_selAnchor != m_selEnd; }
    void storeRect(double* stored, int32_t drawRect, const double* rect, bool forceRefresh);
    CString valueTextOf(CUIParam* uiParam) const;
    bool isKeyboardEnabled();
    // Edits: Insert (a selection is replaced; without caret at the end), deletions, undo.
    CError* insert(const CString& inserted);
    CError* removeRange(int32_t from, int32_t to);
    void pushUndoState();
    CError* stepUndo(int32_t step);
    void restoreSavedUndoHistory();
    CError* openVirtualKeyboard();
    CError* moveCursor(int32_t code, bool ctrl, bool shift);

    // Layout.
    CArray<double> m_offsets;
    double m_caret[4] = {0, 0, 0, 0};
    int32_t m_caretRect = -1;
    bool m_isCaretVisible = true;
    bool m_isCaretHold = false;
    int32_t m_cursor = -1;
    double m_textTop = 0;
    bool m_isFocusSelectHold = false;
    int32_t m_element = -1;
    CArray<CUndoState*> m_savedUndo;
    int32_t m_savedUndoIndex = -1;
    CString m_focusText;
    CFontObject* m_font = nullptr; // not owned
    CTarget<CGlobalSettings*> m_globalSettings;
    CArray<CUndoState*> m_undo;
    int32_t m_undoIndex = -1;
    CArray<char32_t> m_accepted; // sorted; empty = every character typing enters
    bool m_isFocused = false;
    bool m_isHovered = false;
    bool m_isButtonDown = false;
    bool m_isSelectAllOnFocus = false;
    bool m_isKeyboardAllowed = false;
    double m_lastScale = 0;
    int32_t m_maxLength = -1;
    bool m_isUndoSnapshotPending = false;
    bool m_isFirstKeyPending = false;
    bool m_isKeyboardPending = false;
    bool m_isUpdateHeld = false; // a parameter change arrived while focused
    double m_selection[4] = {0, 0, 0, 0};
    int32_t m_selectionRect = -1;
    int32_t m_selAnchor = -1;
    int32_t m_selEnd = -1;
    CString m_tabGroupPath;
    CString m_text;
    int32_t m_alignH = -1;
    int32_t m_alignV = -1;
    int32_t m_textClipRect = -1;
    double m_leftClip = 0;
    double m_originX = 0;
    double m_baseline = 0;
    double m_scroll = 0;
    double m_textWidth = 0;
    double m_textHeight = 0;
    CUIParam* m_uiParam = nullptr; // child "ui-param", not owned
    CString m_wordBreaks;
    CArray<CGlyphDraw> m_glyphs;
    CArray<double> m_opacities; // per glyph draw entry, for tests and the golden pictures
};

} // namespace kel
