// The paragraph text engine inside every text view: an ordered list of paragraphs, each a string
// that may carry inline markup ([B], [I], [C1], [C2], [SUP], [BR], [IMG=set#image:colour]), parsed
// into runs (one per glyph or image), broken into lines at the window scale, aligned, placed
// vertically, hit-tested, and edited with a caret, a selection, undo snapshots and the clipboard.
//
// Everything here runs on the main thread. Parsing is lazy: texts queue their paragraphs and the
// parameter setters mark the fonts or the layout changed; update does the work. Parsing and line
// breaking are linear in the text length (one precomputed bracket table per parse, the last space
// run remembered), so texts typed or pasted by the user cannot make a layout slow.
// The draw side (Part of the owning text view) only reads the lines and runs built here.
#pragma once

#include "Core/Base/CArray.h"
#include "Core/Base/CError.h"
#include "Core/Base/CPtrArray.h"
#include "Core/Base/CString.h"
#include "Core/Base/CStringArray.h"

#include <cstdint>

namespace kel {

class CFont;
class CFontObject;
class CImage;
class CView;

// One glyph or image of a laid-out line.
struct CTextRun {
    uint32_t colorSelector = 0; // 0 text colour, 1 first highlight, 2 second highlight
    CImage* image = nullptr;    // never null in a stored run
    int32_t colorNameIndex = -1;
    double advance = 0;
    uint8_t runColored = 1;
    uint8_t isChar = 1;
    uint8_t isRule = 0;
    uint8_t isSpace = 0;
    int32_t charIndex = 0; // in the parsed text; an image: its opening bracket
    double offsetY = 0;    // relative to the line's top
    uint8_t variant = 3;   // font variant the glyph came from (images: 3)
};

// One piece of a paragraph's markup as the parse reads it, before the lines are broken: a glyph
// or image run, a character or tag that draws nothing, or a line break.
struct CTextItem {
    CTextRun run;     // with hasRun, its advance set; else an advance of 0
    int32_t next = 0; // the character after it in the parsed text
    bool hasRun = false;
    bool isSpace = false;   // the character " ", with or without a glyph
    bool isBreak = false;   // a line feed, "[BR]" or the paragraph's end
    bool isImage = false;   // an image run
    double imageHeight = 0; // with isImage: the image's height, which may raise its line's height
};

// One laid-out line of a paragraph.
struct CTextLine {
    CArray<CTextRun> runs;
    double height = 0;
    double naturalHeight = 0;
    CTextLine* next = nullptr;
    CTextLine* prev = nullptr;
    int32_t firstChar = 0;
    int32_t paragraph = 0;
    double x = 0;
    double top = 0;
    double textShift = 0;
    double width = 0;
    double justifyExtra = 0;
    bool isRuleLine = false;
};

// One paragraph: its texts, availability and lines.
struct CTextParagraph {
    CStringArray colorNames;
    double height = 0;
    uint8_t unavailable = 0;
    CPtrArray<CTextLine> lines; // owned, pooled
    double top = 0;
    CString text;       // display text (no "[N/A]", cut to the length limit)
    CString sourceText; // as last set

    int32_t lineCount() const { return lines.count(); }
    CTextLine* line(int32_t i) const { return const_cast<CTextLine*>(lines.at(i)); }
};

// A caret or selection end: top of its line (-1 unset, -1000 computed without a line), character
// index in its paragraph, x and the x kept for vertical moves.
struct CTextPosition {
    double y = -1;
    int32_t index = 0;
    double x = 0;
    double preferredX = 0;
};

// An undo snapshot: the caret, its line number (-1 without a line) and every display text.
struct CTextUndoState {
    CTextPosition caret;
    int32_t lineNumber = -1;
    CStringArray texts;
};

// A selection highlight rectangle.
struct CTextRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

class CTextWrapper {
public:
    // Horizontal alignment codes: 0 centre, 1 left, 2 right, 3 justify. Vertical: 1 top, else
    // centre.
    enum { kAlignCenter = 0, kAlignLeft = 1, kAlignRight = 2, kAlignJustify = 3 };
    enum { kAlignVCenter = 0, kAlignVTop = 1 };
    static constexpr int32_t kFallbackGlyph = 164;

    // Key codes the window layer sends.
    enum : int32_t {
        kKeyEscape = 0xE001,
        kKeyDelete = 0xE003,
        kKeyBackspace = 0xE004,
        kKeyTab = 0xE005,
        kKeyReturn = 0xE006,
        kKeyHome = 0xE007,
        kKeyEnd = 0xE008,
        kKeyPageUp = 0xE009,
        kKeyPageDown = 0xE00A,
        kKeyLeft = 0xE00B,
        kKeyRight = 0xE00C,
        kKeyUp = 0xE00D,
        kKeyDown = 0xE00E,
        kKeySelectAll = 0xE014,
        kKeyCut = 0xE015,
        kKeyCopy = 0xE016,
        kKeyPaste = 0xE017,
        kKeyUndo = 0xE018,
        kKeyRedo = 0xE019,
    };

    // No paragraphs, no fonts, scale 1 until an owner view gives one. [main thread]
    CTextWrapper();
    // Frees paragraphs, lines and snapshots. [main thread]
    virtual ~CTextWrapper();
    CTextWrapper(const CTextWrapper&) = delete;
    CTextWrapper& operator=(const CTextWrapper&) = delete;

    // The unavailable prefix and the separator item. [any thread]
    static const CString& unavailablePrefix();
    static const CString& separatorText();

    // --- Owner and parameters -------------------------------------------------------------

    // The view that receives redraw requests and gives the window scale (null: none; the scale
    // then comes from setStandaloneScale). [main thread]
    void setOwnerView(CView* view) { m_owner = view; }
    CView* ownerView() const { return m_owner; } // [main thread]
    // How far the owner draws the text right of where it is laid out (negative: left), so that
    // the caret's and the selection's redraw requests cover where the owner shows them (a
    // paragraph's row spans the owner's width and is not shifted). [main thread]
    void setOwnerOffsetX(double x) { m_ownerOffsetX = x; }
    // The scale used without an owner view (tools and tests). [main thread]
    void setStandaloneScale(double scale) { m_standaloneScale = scale; } // [main thread]
    // The window scale now. [main thread]
    double currentScale() const;

    // Takes the five variants (a missing one replaced by the regular); a null object is the
    // error "Font object is empty." and changes nothing. [main thread]
    CError* setFontObject(const CFontObject* fontObject);
    void markFontsChanged() { m_fontsChanged = true; } // [main thread]
    // These store a changed value and force a full re-parse. [main thread]
    void setAvailableWidth(double w);     // [main thread]
    void setTextWrapped(bool on);         // [main thread]
    void setTextAlignment(int32_t n);     // [main thread]
    void setTextAlignmentV(int32_t n);    // [main thread]
    void setLineHeightModifier(double d); // [main thread]
    // Forces a re-parse only when centring vertically. [main thread]
    void setAvailableHeight(double h);
    // A new layout, no re-parse. [main thread]
    void setParagraphSpacing(double d);
    // The area's inner borders; a change forces a full re-parse. [main thread]
    void setInsets(double left, double right, double top, double bottom);
    void setMaxParagraphLength(int32_t n) { m_maxParagraphLength = n; }               // [main thread]
    void setActiveParagraphPrefix(const CString& prefix) { m_activePrefix = prefix; } // [main thread]
    void setPassword(bool on);                                                        // [main thread]
    void setAllowNoParagraphs(bool on) { m_allowNoParagraphs = on; }                  // [main thread]
    void setReadOnly(bool on) { m_readOnly = on; }                                    // [main thread]
    void setParagraphsHoverable(bool on) { m_hoverable = on; }                        // [main thread]
    void setParagraphsSelectable(bool on) { m_selectable = on; }                      // [main thread]

    // --- Paragraphs -----------------------------------------------------------------------

    // Appends a paragraph with the text; returns its index. [main thread]
    int32_t appendParagraph(const CString& text);
    // Inserts before index (clamped to 0..count). [main thread]
    void insertParagraph(int32_t index, const CString& text);
    // Sets the text (index must be valid). In a read-only wrapper a leading "[N/A]" marks the
    // paragraph unavailable; an editable wrapper keeps the text as given. [main thread]
    void setParagraphText(int32_t index, const CString& text);
    // false for an index out of range or a text equal to the display text. [main thread]
    bool setParagraphTextIfChanged(int32_t index, const CString& text);
    void removeParagraph(int32_t index); // [main thread]
    void clearParagraphs();              // [main thread]
    // The paragraph drawn with the active prefix (read-only lists only; -1 none). [main thread]
    void setActiveParagraph(int32_t index);
    int32_t activeParagraph() const { return m_activeParagraph; } // [main thread]

    int32_t paragraphCount() const { return m_paragraphs.count(); } // [main thread]
    // The paragraph, or the empty record for an index out of range. [main thread]
    const CTextParagraph& paragraph(int32_t index) const;
    const CString& paragraphText(int32_t index) const { return paragraph(index).text; } // [main thread]
    bool isParagraphUnavailable(int32_t index) const {
        return paragraph(index).unavailable != 0;
    } // [main thread]
    // Number of paragraph parses since construction (tests observe the laziness). [main thread]
    int64_t parseCount() const { return m_parseCount; }
    // Number of layouts since construction: a change tells an owner that the lines may have
    // moved under positions placed before it. [main thread]
    int64_t layoutCount() const { return m_layoutCount; }

    // --- Layout ---------------------------------------------------------------------------

    // Brings parse and layout up to date: a full parse after a change of scale, fonts or layout
    // parameters, else the queued paragraphs; the vertical layout when something changed.
    // [main thread]
    void update();
    // Update, then the widest line and the total height. [main thread]
    void getTextSize(double& width, double& height);
    // The line under y (with one line: any y above its bottom), or null; the separator item's
    // line only with includeSeparator. Updates first. [main thread]
    CTextLine* findLineAt(double y, bool includeSeparator);
    // The lines of the whole text in order, as the last update laid them out. [main thread]
    CTextLine* firstLine() const { return m_lineIndex.isEmpty() ? nullptr : m_lineIndex[0]; }
    int32_t lineCount() const { return m_lineIndex.count(); }     // [main thread]
    CTextLine* lineAt(int32_t i) const { return m_lineIndex[i]; } // [main thread]
    // Hover of whole paragraphs (unavailable ones and the separator never); with buttonDown a
    // drag that extends the text selection. [main thread]
    void onMouseMove(double x, double y, bool buttonDown);
    // Selects the paragraph under the point; ends the select-all mode. [main thread]
    void onMouseRelease(double x, double y);
    // An unavailable index keeps the current selection when that is available, else -1; true
    // when the selection changed (only for selectable paragraphs). [main thread]
    bool setSelectedParagraph(int32_t index);
    // True without a line under y or on an unavailable paragraph. [main thread]
    bool isUnavailableAt(double y);
    // Asks for a redraw of the paragraph's rectangle. [main thread]
    void invalidateParagraph(int32_t index);
    // The row a paragraph's hover or selection highlight covers, in the last update's pixels: its
    // lines and the spacing gap after them. The gap belongs to the row below the text, so the rows
    // of a list tile at the paragraph pitch and the text (whose font leaves more room above its
    // capitals than below its baseline) sits in the middle of its highlight, in the first row as
    // in every later one. A paragraph's own top lies before the gap that separates it from the
    // one above, which is the previous row's. Zeros for an index out of range. [main thread]
    void paragraphRow(int32_t index, double& top, double& height) const;
    // Appends the layout dump (nothing without a regular variant). [main thread]
    void dumpLayout(CStringArray& lines);

    // Results of the last update and the stored parameters. [main thread]
    int32_t hoveredParagraph() const { return m_hovered; }
    int32_t selectedParagraph() const { return m_selected; }
    double totalHeight() const { return m_totalHeight; }
    double widestLine() const { return m_widestLine; }
    double ascent() const { return m_ascent; }
    double descent() const { return m_descent; }
    double fontHeight() const { return m_fontHeight; }
    double availableWidth() const { return m_availableWidth; }
    double availableHeight() const { return m_availableHeight; }
    const CFont* fontVariant(int32_t i) const { return m_fonts[i]; }

    // --- Editing (nothing of it in a read-only wrapper) -------------------------------------

    // One key press (character codes and the key codes above); endEditing becomes true for
    // Escape. Keys without effect are ignored. [main thread]
    void handleKey(int32_t code, bool ctrl, bool shift, bool& endEditing);
    // An input method's commit of several characters, typed as its characters would be one by
    // one (each refused one dropped, the selection replaced, the length limit kept) but in one
    // insert and one layout, and undone as one step. [main thread]
    void typeText(const CString& text);
    // Caret from a press (an editable text takes a press off its lines on the nearest line),
    // select all on a double click. [main thread]
    void onMousePress(double x, double y, bool doubleClick);
    // Caret shown and held; optionally select all now and keep selecting all until a release.
    // [main thread]
    void beginEditing(bool selectAllNow, bool selectAllMode);
    // Caret removed, selection collapsed. [main thread]
    void endEditing();
    // One cursor-timer tick: the first after a move keeps the caret visible. [main thread]
    void blinkCaret();
    // The caret placed again from its paragraph and index after a relayout. [main thread]
    void refreshCaret();
    // Selection from the start of the text to its end; the caret at the end of the first line.
    // [main thread]
    void selectAll();
    // Anchor and end onto the caret. [main thread]
    void collapseSelection();
    // The selection end onto the position; the caret stays. [main thread]
    void extendSelection(const CTextPosition& position);
    // The three highlight rectangles from anchor and end. [main thread]
    void updateSelectionRects();
    // The selection to the clipboard ("[BR]" for line feeds, CR LF between paragraphs); nothing
    // for a password. [main thread]
    void copySelection();
    // The clipboard's text, as the caller read it, at the caret: filtered, split into paragraphs
    // at line feeds. [main thread]
    void paste(const CString& clipboard);
    // Text inserted at the caret within the length limit; advance moves the caret after it.
    // [main thread]
    void insertChar(char32_t c, bool advance);
    void insertText(const CString& text, bool advance);
    // The caret's paragraph split at the caret; the caret to the new paragraph. [main thread]
    void splitParagraph();
    // count characters from the position (negative: backwards, joining paragraphs). [main thread]
    void deleteChars(const CTextPosition& position, int32_t count);
    // The text between two places removed; (p, i) the place where it was. [main thread]
    void deleteRange(int32_t p1, int32_t i1, int32_t p2, int32_t i2, int32_t& p, int32_t& i);
    // The selection removed (with a snapshot before when asked). [main thread]
    void deleteSelection(bool pushUndo);
    // Undo snapshots: taken before a change; undo keeps the present state at its first use after
    // a change so that redo can come back to it; a change after an undo drops the redo states.
    // [main thread]
    void pushUndoState();
    void restoreUndoState(const CTextUndoState& state);
    void undo();
    void redo();
    // The accepted characters (empty: every character typing enters, platform::isTypedCharacter).
    // [main thread]
    void setAcceptChars(const CString& text);
    bool isCharAccepted(char32_t c) const;
    // What a typed or pasted character enters as: itself when accepted, else its plain form when
    // that is accepted (a number typed with U+2212 or fullwidth forms into a number's field),
    // else 0. [main thread]
    char32_t acceptedForm(char32_t c) const;
    // Places across paragraph boundaries (index -1 is the end of the previous paragraph), and
    // outside the text clamped to its start or end. [main thread]
    void normalizePosition(int32_t& p, int32_t& i) const;
    void orderPositions(int32_t& p1, int32_t& i1, int32_t& p2, int32_t& i2) const;
    // A position from an x on a line (y -1000 without a line). [main thread]
    void setPositionFromX(double x, CTextLine* line, CTextPosition& position, bool invalidate,
                          bool setPreferred);
    // A position from a paragraph and index; snapBack steps onto an image tag's bracket.
    // [main thread]
    void setPositionFromIndex(int32_t p, int32_t i, CTextPosition& position, bool invalidate,
                              bool setPreferred, bool snapBack);
    // n lines forward or back, stopping at the first or last line. [main thread]
    CTextLine* stepLines(CTextLine* line, int32_t n) const;
    // The signed number of characters to the next word boundary in a direction. [main thread]
    int32_t findWordStep(const CTextPosition& position, int32_t direction);
    // Same y, index and x. [any thread]
    static bool positionsEqual(const CTextPosition& a, const CTextPosition& b);
    // The paragraph of a position (-1 without a line). [main thread]
    int32_t paragraphOf(const CTextPosition& position);

    // Editing state. [main thread]
    const CTextPosition& caret() const { return m_caret; }
    const CTextPosition& selectionAnchor() const { return m_anchor; }
    const CTextPosition& selectionEnd() const { return m_selEnd; }
    const CTextRect& selectionRect(int32_t i) const { return m_selRects[i]; }
    bool isCaretVisible() const { return m_caretVisible; }
    bool isCancelled() const { return m_cancelled; }
    bool isReadOnly() const { return m_readOnly; }
    int32_t undoIndex() const { return m_undoIndex; }
    int32_t undoStateCount() const { return m_undoStates.count(); }
    // The caret rectangle: (x, line top, 2, line height); zero without a line. [main thread]
    CTextRect caretRect();

protected:
    // Redraw requests; the base forwards them to the owner view. [main thread]
    virtual void requestRedraw(double x, double y, double width, double height);
    virtual void requestFullRedraw();   // [main thread]
    virtual void requestLayoutUpdate(); // [main thread]

private:
    CTextParagraph* para(int32_t index) const { return const_cast<CTextParagraph*>(m_paragraphs.at(index)); }
    void freeLines(CTextParagraph* p);
    // A paragraph's layout: its markup read into items (parseRuns), then broken into lines
    // (breakLines).
    void parseParagraph(int32_t index);
    void parseRuns(CTextParagraph* p, const CString& text, double scale);
    void breakLines(CTextParagraph* p, int32_t index, bool separator, double scale);
    // Where a line of that width starts under the horizontal alignment; a line wider than the
    // room between the insets starts at the left inset.
    double lineX(double width, double scale) const;
    void layoutVertically(double scale);
    double lineModifierPixels(double scale) const;
    void renumberLines(int32_t from);
    void invalidateParagraphRect(int32_t index);
    void invalidateCaret();
    void invalidateSelection();
    void setCaretFromIndex(int32_t p, int32_t i, bool setPreferred, bool snapBack);
    int32_t lineNumberOf(const CTextLine* line) const;
    void clearUndoStates();
    void dropRedoStates();
    void replaceParagraph(int32_t index, const CStringArray& texts);
    void moveCaretToLine(CTextLine* line, double x, bool setPreferred);
    bool isSeparatorParagraph(int32_t index) const;
    // The line nearest to y (the one under it when there is one), null without lines.
    CTextLine* nearestLineTo(double y) const;

    // Paragraph model.
    CPtrArray<CTextParagraph> m_paragraphs;
    CArray<int32_t> m_reparseQueue;
    int32_t m_maxParagraphLength = 0;
    int32_t m_activeParagraph = -1;
    CString m_activePrefix;
    bool m_password = false;
    bool m_allowNoParagraphs = false;
    CTextParagraph m_emptyParagraph;

    // Layout.
    double m_insets[4] = {0, 0, 0, 0}; // left, right, top, bottom
    CArray<CTextLine*> m_lineIndex;    // every line in order of its top
    CView* m_owner = nullptr;
    double m_ownerOffsetX = 0;
    double m_standaloneScale = 1.0;
    double m_availableHeight = 0;
    double m_availableWidth = 0;
    const CFont* m_fonts[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    bool m_layoutChanged = true;
    bool m_wrapped = false;
    double m_lastScale = 0;
    double m_lineHeightModifier = 0;
    double m_ascent = 0;
    double m_descent = 0;
    double m_fontHeight = 0;
    bool m_fontsChanged = true;
    double m_paragraphSpacing = 0;
    int32_t m_alignH = kAlignCenter;
    int32_t m_alignV = kAlignVTop;
    double m_totalHeight = 0;
    double m_widestLine = 0;
    double m_alignOffsetY = 0;
    int32_t m_hovered = -1;
    int32_t m_selected = -1;
    bool m_hoverable = false;
    bool m_selectable = false;
    int64_t m_parseCount = 0;
    int64_t m_layoutCount = 0;
    CArray<int32_t> m_nextClose; // per parse: first ']' at or after each position
    CArray<CTextItem> m_items;   // per parse: the paragraph's items
    CArray<CTextRun> m_pendingRuns;

    // Editing.
    CTextPosition m_caret{-1, 0, 0, 0};
    int32_t m_caretParagraph = -1; // kept for refreshCaret across a relayout
    bool m_caretVisible = false;
    bool m_caretHold = false;
    CPtrArray<CTextUndoState> m_undoStates;
    int32_t m_undoIndex = -1;
    int32_t m_redoLimit = -1; // newest snapshot redo may reach; -1 when redo has nothing
    bool m_cancelled = false;
    CArray<char32_t> m_acceptChars; // sorted
    bool m_selectAllMode = false;
    bool m_readOnly = true;
    CTextRect m_selRects[3];
    CTextPosition m_anchor;
    CTextPosition m_selEnd;
};

} // namespace kel
