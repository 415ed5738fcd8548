// Editing side of CTextWrapper: caret, selection, keys, inserting and deleting across paragraph
// boundaries, the clipboard and the undo snapshots. Main thread only; every operation updates the
// layout before it reads positions.
#include "UI/Text/CTextWrapper.h"

#include "Core/App/CClipboard.h"
#include "Core/Base/NumberForms.h"
#include "Platform/PlatformInput.h"

#include <algorithm>

namespace kel {

namespace {

// Turns key presses, typed text, pointer presses and pastes into changes of the paragraph texts,
// and keeps caret, selection and undo snapshots in step with them. A position holds a line's top
// and a character index, so its paragraph is found again from the layout by paragraphOf. An edit
// builds the new text, stores it, brings the layout up to date and then places the caret by
// paragraph and index, since old line tops may no longer hold. Snapshots must be taken before the
// text changes: insertChar, insertText, paste and deleteRange take none and just drop the redo
// states.
constexpr char32_t kLineFeed = 10;
constexpr char32_t kReturn = 13;

// Whether a pasted character may enter a text at all: what typing enters (a character beyond
// U+FFFF whole; no surrogate half that another program left alone, nothing of the private key
// codes' block), without the control characters other than the line endings, which keep their
// meaning.
bool isPastable(char32_t c) {
    // The line endings lie below 32, so they must pass before the control character test.
    if (c == kLineFeed || c == kReturn) return true;
    return c >= 32 && platform::isTypedCharacter(int32_t(c));
}

} // namespace

// ================================================================================================
// Positions

int32_t CTextWrapper::paragraphOf(const CTextPosition& position) {
    // The two marks, -1 for unset and -1000 for no line, must be caught before the lookup: with a
    // single line findLineAt accepts any y above its bottom and would return that line for them.
    if (position.y == -1 || position.y <= -1000) return -1;
    CTextLine* line = findLineAt(position.y, true);
    return line ? line->paragraph : -1;
}

// preferredX is left out, so two positions at the same place are equal even when they remember
// different columns for vertical moves.
bool CTextWrapper::positionsEqual(const CTextPosition& a, const CTextPosition& b) {
    return a.y == b.y && a.index == b.index && a.x == b.x;
}

// A paragraph boundary counts as one character, which is why each step adds or subtracts the
// length plus 1. With texts of 5 and 3 characters, (1, -1) becomes (0, 5), the end of the first,
// and (0, 6) becomes (1, 0), the start of the second.
void CTextWrapper::normalizePosition(int32_t& p, int32_t& i) const {
    const int32_t count = m_paragraphs.count();
    if (count == 0) {
        p = 0;
        i = 0;
        return;
    }
    // A paragraph before the first means the start of the text and one past the last means its
    // end, whatever index came with it.
    if (p < 0) {
        p = 0;
        i = 0;
    }
    if (p >= count) {
        p = count - 1;
        i = para(p)->text.length();
    }
    while (i < 0 && p > 0) {
        --p;
        i += para(p)->text.length() + 1;
    }
    while (i > para(p)->text.length() && p < count - 1) {
        i -= para(p)->text.length() + 1;
        ++p;
    }
    // What is still out of range here lies before the first paragraph or after the last, where
    // there is no neighbour to carry into.
    if (i < 0) i = 0;
    if (i > para(p)->text.length()) i = para(p)->text.length();
}

void CTextWrapper::orderPositions(int32_t& p1, int32_t& i1, int32_t& p2, int32_t& i2) const {
    normalizePosition(p1, i1);
    normalizePosition(p2, i2);
    // Both places are normalized by now, so comparing paragraph and then index gives their order
    // in the text.
    if (p1 > p2 || (p1 == p2 && i1 > i2)) {
        std::swap(p1, p2);
        std::swap(i1, i2);
    }
}

CTextRect CTextWrapper::caretRect() {
    CTextRect rect;
    if (m_caret.y == -1 || m_caret.y <= -1000) return rect;
    CTextLine* line = findLineAt(m_caret.y, true);
    if (!line) return rect;
    rect.x = m_caret.x;
    rect.y = line->top;
    rect.width = 2;
    rect.height = line->height;
    return rect;
}

// Relies on caretRect giving zero width when the caret has no line, so no redraw is requested
// then.
void CTextWrapper::invalidateCaret() {
    const CTextRect r = caretRect();
    if (r.width > 0) requestRedraw(r.x + m_ownerOffsetX, r.y, r.width, r.height);
}

// Walks the runs from the line's left edge and stops at the boundary nearest to x. With two glyphs
// of advance 10 starting at 0, x = 4 stays before the first, while x = 6 passes its middle and
// gives the second glyph's index and position 10. Without a line only y changes; index, x and the
// caret's paragraph keep their values.
void CTextWrapper::setPositionFromX(double x, CTextLine* line, CTextPosition& position, bool invalidate,
                                    bool setPreferred) {
    const bool isCaret = &position == &m_caret;
    // The redraw is requested here for the old place and again at the end for the new one; the
    // address comparison limits this to the caret, as other positions draw no bar.
    if (invalidate && isCaret) invalidateCaret();
    if (!line) {
        position.y = -1000;
        return;
    }
    position.y = line->top;
    double c = line->x;
    int32_t k = 0;
    const int32_t n = line->runs.count();
    while (k < n) {
        const CTextRun& run = line->runs[k];
        if (x < c + run.advance * 0.5) break;
        c += run.advance;
        ++k;
        // An x in the right half of a run stops here, before the extra width of a justified space
        // is added, so the position sits directly behind the run's own advance.
        if (x < c) break;
        if (run.isSpace) c += line->justifyExtra;
    }
    if (n == 0)
        position.index = line->firstChar;
    else if (k < n)
        position.index = line->runs[k].charIndex;
    else
        position.index = line->runs[n - 1].charIndex + 1;
    position.x = std::max(c, 0.0);
    // The x asked for is kept, not the glyph boundary found, so a move to a far right x makes
    // later vertical moves aim for that x again.
    if (setPreferred) position.preferredX = x;
    if (isCaret) m_caretParagraph = line->paragraph;
    if (invalidate && isCaret) invalidateCaret();
}

void CTextWrapper::setPositionFromIndex(int32_t p, int32_t i, CTextPosition& position, bool invalidate,
                                        bool setPreferred, bool snapBack) {
    // The lines are read below, so queued text changes must be laid out first. This lets callers
    // change a text and place the caret straight away.
    update();
    const bool isCaret = &position == &m_caret;
    if (invalidate && isCaret) invalidateCaret();
    normalizePosition(p, i);
    const CTextParagraph& paragraphRecord = paragraph(p);
    // The line that holds i: the last one starting at or before it.
    CTextLine* line = nullptr;
    // The first line is taken even if it starts after i, so a paragraph with lines always yields
    // one.
    for (CTextLine& l : const_cast<CTextParagraph&>(paragraphRecord).lines) {
        if (l.firstChar > i && line) break;
        line = &l;
    }
    double x = 0;
    if (line) {
        x = line->x;
        const int32_t n = line->runs.count();
        for (int32_t k = 0; k < n; ++k) {
            const CTextRun& run = line->runs[k];
            // Runs have gaps in their indices where markup draws nothing. Moving forward, an index
            // inside a tag goes on to the next run; if no run follows, i stays as it is and x ends
            // behind the last run.
            if (!snapBack && run.charIndex >= i) {
                i = run.charIndex;
                break;
            }
            // Moving back, the run whose span holds i is taken. With an image's bracket at 1 and
            // the next glyph at 9, an index of 8 goes back to 1, so the caret passes the tag in
            // one step.
            if (snapBack && (k == n - 1 || i < line->runs[k + 1].charIndex)) {
                i = run.charIndex;
                break;
            }
            x += run.advance;
            if (run.isSpace) x += line->justifyExtra;
        }
    }
    position.y = line ? line->top : -1000;
    position.index = i;
    position.x = x;
    if (setPreferred) position.preferredX = x;
    if (isCaret) m_caretParagraph = line ? p : -1;
    if (invalidate && isCaret) invalidateCaret();
}

void CTextWrapper::setCaretFromIndex(int32_t p, int32_t i, bool setPreferred, bool snapBack) {
    setPositionFromIndex(p, i, m_caret, true, setPreferred, snapBack);
}

// The line links run through the whole text, so a step may enter another paragraph. Ten lines back
// from the fourth line ends on the first.
CTextLine* CTextWrapper::stepLines(CTextLine* line, int32_t n) const {
    if (!line) return nullptr;
    for (; n > 0 && line->next; --n) line = line->next;
    for (; n < 0 && line->prev; ++n) line = line->prev;
    return line;
}

// Walks one character at a time, normalizing after each, so the search can cross paragraphs while
// count stays relative to the starting index. In "ab cd" a forward search from 0 returns 2,
// stopping before the space, and the next one from 2 returns 3, the end.
int32_t CTextWrapper::findWordStep(const CTextPosition& position, int32_t direction) {
    int32_t p = paragraphOf(position);
    if (p < 0) return 0;
    int32_t i = position.index;
    int32_t count = 0;
    // Bounds the loop by the length of the whole text with its paragraph boundaries, so the walk
    // ends whatever the stop tests find.
    int64_t guard = 2;
    for (const CTextParagraph& record : m_paragraphs) guard += record.text.length() + 1;
    while (guard-- > 0) {
        i += direction;
        count += direction;
        normalizePosition(p, i);
        const CString& text = para(p)->text;
        if (direction < 0 && i == 0) return count - 1;
        if (direction > 0 && i >= text.length() - 1) return count + 1;
        // Normalizing can leave i at the text's length, where there is no character to read, hence
        // the range test first.
        if (i < text.length() && text.charAt(i) == U' ') return count;
    }
    return count;
}

int32_t CTextWrapper::lineNumberOf(const CTextLine* line) const {
    for (int32_t k = 0; k < m_lineIndex.count(); ++k)
        if (m_lineIndex[k] == line) return k;
    return -1;
}

// ================================================================================================
// Selection

void CTextWrapper::invalidateSelection() {
    for (const CTextRect& r : m_selRects)
        if (r.width > 0 && r.height > 0) requestRedraw(r.x + m_ownerOffsetX, r.y, r.width, r.height);
}

// Rectangle 0 covers the first line from the start to the right edge, 2 the last line up to the
// end, and 1 the full width between them; a selection within one line uses 0 alone. Unused ones
// stay zero, which invalidateSelection skips.
void CTextWrapper::updateSelectionRects() {
    for (CTextRect& r : m_selRects) r = CTextRect();
    if (m_readOnly) return;
    CTextLine* anchorLine = m_anchor.y == -1 || m_anchor.y <= -1000 ? nullptr : findLineAt(m_anchor.y, true);
    CTextLine* endLine = m_selEnd.y == -1 || m_selEnd.y <= -1000 ? nullptr : findLineAt(m_selEnd.y, true);
    if (!anchorLine || !endLine || positionsEqual(m_anchor, m_selEnd)) return;
    const CTextPosition* start = &m_anchor;
    const CTextPosition* end = &m_selEnd;
    CTextLine* startLine = anchorLine;
    CTextLine* lastLine = endLine;
    // The end may lie before the anchor when the selection was extended backwards. Index decides
    // only within one paragraph, since indices start anew in the next.
    if (endLine->paragraph < anchorLine->paragraph ||
        (endLine->paragraph == anchorLine->paragraph && m_selEnd.index < m_anchor.index)) {
        std::swap(start, end);
        std::swap(startLine, lastLine);
    }
    if (startLine == lastLine) {
        m_selRects[0] = {start->x, startLine->top, end->x - start->x + 1, startLine->height};
        return;
    }
    m_selRects[0] = {start->x, startLine->top, m_availableWidth - start->x, startLine->height};
    m_selRects[2] = {0, lastLine->top, end->x + 1, lastLine->height};
    const double middleTop = startLine->top + startLine->height;
    // With a first line at 0 of height 20 and a last line at 60, the middle starts at 20 and is 40
    // high. Lines that overlap would give a negative height, and the rectangle then stays empty.
    const double middleHeight = lastLine->top - middleTop;
    if (middleHeight >= 0) m_selRects[1] = {0, middleTop, m_availableWidth, middleHeight};
}

void CTextWrapper::collapseSelection() {
    invalidateSelection();
    m_anchor = m_caret;
    m_selEnd = m_caret;
    updateSelectionRects();
    invalidateSelection();
}

// The anchor is left alone, so repeated calls while shift is held grow or shrink the selection
// from the same starting place.
void CTextWrapper::extendSelection(const CTextPosition& position) {
    invalidateSelection();
    m_selEnd = position;
    updateSelectionRects();
    invalidateSelection();
}

void CTextWrapper::selectAll() {
    update();
    const CTextPosition before = m_caret;
    // The caret goes to the end of the line at the top. y = 0 can lie just above the first line
    // (a line's top sits in the middle of its rounded-up height, a centred text starts lower) or
    // in a gap between lines: the nearest line takes the caret then, or the keys and the copy
    // that follow a select-all would find no caret line and do nothing.
    CTextLine* line = findLineAt(0, true);
    if (!line) line = nearestLineTo(0);
    if (line) {
        // An x far to the right puts the caret behind the last run of the line, and it is kept as
        // the preferred x.
        setPositionFromX(9999, line, m_caret, true, true);
    } else {
        m_caret.y = -1000;
        m_caret.index = 0;
        m_caret.x = 0;
    }
    // The old selection is dropped only when the caret really moved; its highlight is requested
    // again below before the new ends are set.
    if (!positionsEqual(before, m_caret)) collapseSelection();
    invalidateSelection();
    setPositionFromIndex(0, 0, m_anchor, false, false, false);
    const int32_t last = m_paragraphs.count() - 1;
    // Without paragraphs last is -1, which reads the empty record; the position then has no line
    // and the highlight stays empty.
    setPositionFromIndex(last, paragraph(last).text.length(), m_selEnd, false, false, false);
    updateSelectionRects();
    invalidateSelection();
}

// ================================================================================================
// Editing state

void CTextWrapper::beginEditing(bool selectAllNow, bool selectAllMode) {
    m_caretVisible = true;
    m_caretHold = true;
    m_cancelled = false;
    invalidateCaret();
    if (selectAllNow && !m_readOnly) {
        m_selectAllMode = selectAllMode;
        selectAll();
    }
}

// The caret's redraw must be requested before its position is reset, because afterwards caretRect
// has no line to find. Collapsing then carries the unset position to both selection ends.
void CTextWrapper::endEditing() {
    m_caretVisible = true;
    m_caretHold = false;
    invalidateCaret();
    m_caret = CTextPosition{-1, 0, 0, 0};
    m_caretParagraph = -1;
    collapseSelection();
}

void CTextWrapper::blinkCaret() {
    // The first tick after a key or the start of editing just uses up the hold, so a caret moved
    // shortly before a tick does not vanish at once.
    if (m_caretHold) {
        m_caretHold = false;
        return;
    }
    m_caretVisible = !m_caretVisible;
    invalidateCaret();
}

// Works from the stored paragraph because the caret's y may point at another line after the
// relayout. The preferred x is left alone so that a relayout does not disturb a run of vertical
// moves.
void CTextWrapper::refreshCaret() {
    if (m_caretParagraph < 0) return;
    setCaretFromIndex(m_caretParagraph, m_caret.index, false, false);
}

// ================================================================================================
// Pointer

void CTextWrapper::onMousePress(double x, double y, bool doubleClick) {
    CTextLine* line = findLineAt(y, false);
    // An editable text is one field to the pointer: a press in its empty part below the text or
    // on its border goes to the nearest line, as in any text field, rather than being lost.
    if (!line && !m_readOnly) line = nearestLineTo(y);
    if (!line || paragraph(line->paragraph).unavailable) return;
    if (!m_readOnly) {
        if (doubleClick) {
            selectAll();
        } else {
            setPositionFromX(x, line, m_caret, true, true);
            collapseSelection();
        }
    }
    // While the select-all mode lasts, a press that reaches this point selects everything again,
    // overriding the caret placement above.
    if (m_selectAllMode) selectAll();
}

// ================================================================================================
// Keys

bool CTextWrapper::isCharAccepted(char32_t c) const {
    if (!platform::isTypedCharacter(int32_t(c))) return false;
    if (m_acceptChars.isEmpty()) return true;
    // The search needs the order that setAcceptChars establishes.
    return std::binary_search(m_acceptChars.begin(), m_acceptChars.end(), c);
}

char32_t CTextWrapper::acceptedForm(char32_t c) const {
    return enteredForm(c, [this](char32_t k) { return isCharAccepted(k); });
}

void CTextWrapper::typeText(const CString& text) {
    m_caretVisible = true;
    m_caretHold = true;
    // The caret's paragraph is the target; without one the text is dropped, though the caret is
    // already marked visible and held.
    const int32_t p = paragraphOf(m_caret);
    if (m_readOnly || p < 0) return;
    // No more than the length limit can enter, so a commit far longer than the field costs only
    // the reading of what the field keeps.
    const CString typed = enteredText(text, m_maxParagraphLength > 0 ? m_maxParagraphLength : -1,
                                      [this](char32_t c) { return acceptedForm(c); });
    if (typed.isEmpty()) return;
    const bool emptySelection =
        positionsEqual(m_anchor, m_selEnd) || paragraphOf(m_anchor) < 0 || paragraphOf(m_selEnd) < 0;
    if (emptySelection) {
        collapseSelection();
        // A full field with nothing selected takes nothing, as it takes no typed character.
        if (m_maxParagraphLength > 0 && para(p)->text.length() >= m_maxParagraphLength) return;
    }
    // The single snapshot comes before the selection goes, and deleteSelection is told to take
    // none, so one undo restores both. With a limit of 10, a text of 8 with 3 selected and 6
    // characters typed, deleting leaves 5 and insertText then admits 5.
    pushUndoState();
    deleteSelection(false);
    insertText(typed, true);
    collapseSelection();
}

void CTextWrapper::setAcceptChars(const CString& text) {
    m_acceptChars.clear();
    for (int32_t i = 0; i < text.length(); ++i) m_acceptChars.add(text.charAt(i));
    // std::unique removes only neighbouring equals, so sorting must come first; the count is then
    // cut to the kept part.
    std::sort(m_acceptChars.begin(), m_acceptChars.end());
    char32_t* end = std::unique(m_acceptChars.begin(), m_acceptChars.end());
    m_acceptChars.setCount(int32_t(end - m_acceptChars.begin()));
}

// Editing keys share one path: refuse what cannot act, settle the selection, then change the text
// or move the caret. Branches that edit return by themselves; caret moves leave the switch with
// moved set, so the shift rule is applied once at the end.
void CTextWrapper::handleKey(int32_t code, bool ctrl, bool shift, bool& endEditing) {
    m_caretVisible = true;
    m_caretHold = true;
    endEditing = false;
    if (code < 1 || m_readOnly) return;
    // A character beyond U+FFFF is one code, so it is typed, and counted, as one character.
    const bool isCharacter = platform::isTypedCharacter(code);
    if (isCharacter) {
        const char32_t entered = acceptedForm(char32_t(code));
        if (!entered) return;
        // From here on the accepted form replaces the code, so the space test and the insertion
        // below see the character that really enters.
        code = int32_t(entered);
    }
    // Keys need a caret on a line, undo and redo included.
    if (paragraphOf(m_caret) < 0) return;

    if (code == kKeyUndo) {
        undo();
        return;
    }
    if (code == kKeyRedo) {
        redo();
        return;
    }
    const bool emptySelection =
        positionsEqual(m_anchor, m_selEnd) || paragraphOf(m_anchor) < 0 || paragraphOf(m_selEnd) < 0;
    // Puts the anchor on the caret, so that a move with shift starts its selection there.
    if (emptySelection) collapseSelection();

    if (isCharacter) {
        // A snapshot per space makes undo go back by words rather than letters. Typing "ab cd"
        // stores "ab" at the space, and one undo returns to it.
        if (code == ' ') pushUndoState();
        deleteSelection(false);
        insertChar(char32_t(code), true);
        collapseSelection();
        return;
    }

    bool moved = false;
    switch (code) {
    case kKeyEscape:
        m_cancelled = true;
        endEditing = true;
        collapseSelection();
        return;
    case kKeyDelete:
    case kKeyBackspace: {
        pushUndoState();
        const bool hasSelection =
            !positionsEqual(m_anchor, m_selEnd) && paragraphOf(m_anchor) >= 0 && paragraphOf(m_selEnd) >= 0;
        if (hasSelection) {
            deleteSelection(false);
        } else {
            const int32_t direction = code == kKeyDelete ? 1 : -1;
            // A plain press removes one character. At index 0, backspace passes index -1 on, which
            // deleteRange reads as the end of the previous paragraph, and so joins the two.
            const int32_t count = ctrl ? findWordStep(m_caret, direction) : direction;
            deleteChars(m_caret, count);
        }
        collapseSelection();
        return;
    }
    case kKeyTab:
        // One snapshot taken here covers both the removed selection and the four spaces, as
        // insertText takes none; the length limit may cut the spaces.
        deleteSelection(true);
        insertText(CString("    "), true);
        collapseSelection();
        return;
    case kKeyReturn:
        deleteSelection(true);
        // With ctrl the line feed stays inside the paragraph as a line break; otherwise the text
        // becomes two paragraphs.
        if (ctrl)
            insertChar(kLineFeed, true);
        else
            splitParagraph();
        collapseSelection();
        return;
    case kKeyHome:
    case kKeyEnd: {
        CTextLine* line = findLineAt(m_caret.y, true);
        if (ctrl && !m_lineIndex.isEmpty()) line = code == kKeyHome ? m_lineIndex[0] : m_lineIndex.last();
        // End reaches the end of a line wider than the view too, which the view scrolls to.
        const double end = line ? std::max(m_availableWidth, line->x + line->width) : m_availableWidth;
        setPositionFromX(code == kKeyHome ? 0.0 : end, line, m_caret, true, true);
        moved = true;
        break;
    }
    case kKeyPageUp:
    case kKeyPageDown:
    case kKeyUp:
    case kKeyDown: {
        const int32_t n = code == kKeyPageUp ? -10 : code == kKeyPageDown ? 10 : code == kKeyUp ? -1 : 1;
        CTextLine* line = findLineAt(m_caret.y, true);
        // On the first line a move up goes to the line's start, and on the last a move down goes
        // towards its end, so the key still has an effect.
        if (n < 0 && line && !line->prev)
            setPositionFromX(0, line, m_caret, true, true);
        else if (n > 0 && line && !line->next)
            setPositionFromX(m_availableWidth, line, m_caret, true, true);
        else
            setPositionFromX(m_caret.preferredX, stepLines(line, n), m_caret, true, false);
        moved = true;
        break;
    }
    case kKeyLeft:
    case kKeyRight: {
        const int32_t direction = code == kKeyLeft ? -1 : 1;
        const int32_t step = ctrl ? findWordStep(m_caret, direction) : direction;
        const int32_t p = paragraphOf(m_caret);
        // The index may run one past either end of the paragraph; normalizing carries it into the
        // neighbour. Left snaps back onto an image's bracket and right goes forward past its tag.
        setCaretFromIndex(p, m_caret.index + step, true, code == kKeyLeft);
        m_caretVisible = true;
        moved = true;
        break;
    }
    case kKeySelectAll:
        // Returns without setting moved, since collapsing at the end would undo the selection just
        // made.
        selectAll();
        return;
    case kKeyCut:
        // A password's text never leaves the field, not even through cut.
        if (m_password) return;
        // The copy must come first, as the deletion collapses the selection it reads.
        copySelection();
        deleteSelection(true);
        return;
    case kKeyCopy:
        copySelection();
        return;
    case kKeyPaste: {
        // A clipboard that could not be read pastes nothing and leaves the selection alone: a
        // failed read is no empty text to replace it by.
        CString clipboard;
        if (!readClipboardText(clipboard)) return;
        // Takes the snapshot for the whole paste, removed selection included; paste itself stores
        // none.
        deleteSelection(true);
        paste(clipboard);
        requestFullRedraw();
        return;
    }
    default:
        return;
    }
    if (moved) {
        // With shift the anchor keeps its place and only the end follows the caret.
        if (shift)
            extendSelection(m_caret);
        else
            collapseSelection();
    }
}

// ================================================================================================
// Inserting and deleting

void CTextWrapper::dropRedoStates() {
    if (m_redoLimit < 0) return;
    m_undoStates.setCount(m_undoIndex + 1);
    m_redoLimit = -1;
}

void CTextWrapper::insertChar(char32_t c, bool advance) {
    const int32_t p = paragraphOf(m_caret);
    if (p < 0) return;
    const CString& text = para(p)->text;
    // Refusals come before the redo states are dropped, so a character that does not enter leaves
    // redo usable.
    if (m_maxParagraphLength > 0 && text.length() >= m_maxParagraphLength) return;
    dropRedoStates();
    const int32_t i = std::min(std::max(m_caret.index, 0), text.length());
    CString updated = CString::substring(text, 0, i);
    updated.appendChar(c);
    updated.append(CString::substring(text, i));
    // Requested both before and after the layout, because a new character can change the number of
    // lines and with it the paragraph's rectangle.
    invalidateParagraphRect(p);
    setParagraphTextIfChanged(p, updated);
    update();
    invalidateParagraphRect(p);
    setCaretFromIndex(p, advance ? i + 1 : i, true, false);
}

void CTextWrapper::insertText(const CString& insert, bool advance) {
    const int32_t p = paragraphOf(m_caret);
    if (p < 0) return;
    const CString& text = para(p)->text;
    const int32_t limit = m_maxParagraphLength > 0 ? m_maxParagraphLength : 999999999;
    if (text.length() >= limit) return;
    // Takes as much as fits rather than refusing the whole: with a limit of 10 and a text of 8, an
    // insert of 4 enters with its first 2 characters.
    const int32_t n = std::min(insert.length(), limit - text.length());
    if (n <= 0) return;
    dropRedoStates();
    const int32_t i = std::min(std::max(m_caret.index, 0), text.length());
    CString updated = CString::substring(text, 0, i);
    updated.append(CString::substring(insert, 0, n));
    updated.append(CString::substring(text, i));
    invalidateParagraphRect(p);
    setParagraphTextIfChanged(p, updated);
    update();
    invalidateParagraphRect(p);
    setCaretFromIndex(p, advance ? i + n : i, true, false);
}

void CTextWrapper::splitParagraph() {
    const int32_t p = paragraphOf(m_caret);
    if (p < 0) return;
    dropRedoStates();
    // A copy, not a reference, because the paragraph's own text is overwritten before its second
    // half is read.
    const CString text = para(p)->text;
    const int32_t i = std::min(std::max(m_caret.index, 0), text.length());
    // The empty paragraph goes in before the old one, which moves to p + 1. "abcd" split at 2
    // leaves "ab" in the new one and "cd" in the old.
    insertParagraph(p, CString());
    setParagraphText(p, CString::substring(text, 0, i));
    setParagraphText(p + 1, CString::substring(text, i));
    update();
    invalidateParagraphRect(p);
    invalidateParagraphRect(p + 1);
    setCaretFromIndex(p + 1, 0, true, false);
}

// Joins what lies before the first place in its paragraph with what lies after the second in its
// own: from index 2 of "abc" to index 1 of "def" leaves "abef". It neither lays out nor moves the
// caret; callers do both through setCaretFromIndex with the returned place.
void CTextWrapper::deleteRange(int32_t p1, int32_t i1, int32_t p2, int32_t i2, int32_t& p, int32_t& i) {
    orderPositions(p1, i1, p2, i2);
    p = p1;
    i = i1;
    // p and i are already set, so a caller can place the caret even when nothing was removed, as
    // for a backspace at the start of the text.
    if (m_paragraphs.isEmpty() || (p1 == p2 && i1 == i2)) return;
    dropRedoStates();
    CString updated = CString::substring(para(p1)->text, 0, i1);
    updated.append(CString::substring(para(p2)->text, i2));
    invalidateCaret();
    // The rectangles must be requested while the paragraphs still exist.
    for (int32_t k = p1; k <= p2; ++k) invalidateParagraphRect(k);
    // Removing from the last one backwards keeps the remaining indices valid.
    for (int32_t k = p2; k > p1; --k) removeParagraph(k);
    setParagraphTextIfChanged(p1, updated);
}

void CTextWrapper::deleteChars(const CTextPosition& position, int32_t count) {
    const int32_t p = paragraphOf(position);
    if (count == 0 || p < 0) return;
    int32_t rp = 0, ri = 0;
    // Either sign of count works, as deleteRange puts the two places in order and carries them
    // across paragraphs.
    deleteRange(p, position.index, p, position.index + count, rp, ri);
    setCaretFromIndex(rp, ri, true, false);
    collapseSelection();
}

void CTextWrapper::deleteSelection(bool pushUndo) {
    // Runs even without a selection, because callers rely on this snapshot for the insertion that
    // follows.
    if (pushUndo) pushUndoState();
    const int32_t pa = paragraphOf(m_anchor);
    const int32_t pe = paragraphOf(m_selEnd);
    if (pa >= 0 && pe >= 0 && !positionsEqual(m_anchor, m_selEnd)) {
        int32_t rp = 0, ri = 0;
        deleteRange(pa, m_anchor.index, pe, m_selEnd.index, rp, ri);
        setCaretFromIndex(rp, ri, true, false);
    }
    collapseSelection();
}

// ================================================================================================
// Clipboard

void CTextWrapper::copySelection() {
    // A password's text never leaves the field.
    if (m_password) return;
    int32_t p1 = paragraphOf(m_anchor), p2 = paragraphOf(m_selEnd);
    // An empty selection leaves the clipboard as it was.
    if (p1 < 0 || p2 < 0 || positionsEqual(m_anchor, m_selEnd)) return;
    int32_t i1 = m_anchor.index, i2 = m_selEnd.index;
    orderPositions(p1, i1, p2, i2);
    CString result;
    for (int32_t p = p1; p <= p2; ++p) {
        const CString& text = para(p)->text;
        const int32_t from = p == p1 ? i1 : 0;
        const int32_t to = p == p2 ? i2 : text.length();
        if (p > p1) result.append("\r\n");
        CString part = CString::substring(text, from, std::max(to - from, 0));
        // Keeps line breaks inside a paragraph apart from the boundaries between paragraphs; paste
        // turns "[BR]" back into a line feed, so a copied text returns with the same paragraphs.
        part.replaceAll("\n", "[BR]");
        result.append(part);
    }
    setClipboardText(result);
}

void CTextWrapper::paste(const CString& raw) {
    // Keep only what may enter the text: the accepted set when there is one, else every code
    // typing accepts except the control characters (line endings keep their meaning).
    CString text;
    for (int32_t k = 0; k < raw.length(); ++k) {
        const char32_t c = raw.charAt(k);
        // With an accepted set, line endings pass the same test as other characters, so a set
        // without them keeps the paste in one paragraph.
        if (m_acceptChars.isEmpty()) {
            if (isPastable(c)) text.appendChar(c);
        } else if (const char32_t entered = acceptedForm(c)) {
            text.appendChar(entered);
        }
    }
    CStringArray pieces;
    text.split(kLineFeed, pieces, true, true);
    const int32_t p = paragraphOf(m_caret);
    if (pieces.isEmpty() || p < 0) {
        collapseSelection();
        return;
    }
    // The result of inserting each piece at the caret and splitting the paragraph after every
    // piece but the last, worked out at once: the first piece joins the text before the caret,
    // the last the text after it, and each piece is cut to what the length limit leaves in the
    // paragraph it enters. A paste of many lines then costs one layout, not one per line.
    dropRedoStates();
    const CString current = para(p)->text;
    const int32_t i = std::min(std::max(m_caret.index, 0), current.length());
    const CString before = CString::substring(current, 0, i);
    const CString after = CString::substring(current, i);
    const int32_t limit = m_maxParagraphLength > 0 ? m_maxParagraphLength : 999999999;
    // Cleans a piece before measuring it, so a "[BR]" counts as the one character it becomes. With
    // a limit of 10 and texts of 4 before and 3 after the caret, the first piece may bring 3
    // characters and each later one 7.
    auto part = [limit](const CString& piece, int32_t existing) {
        CString t = piece;
        t.replaceAll("\r", "");
        t.replaceAll("[BR]", "\n");
        const int32_t n = existing >= limit ? 0 : std::min(t.length(), limit - existing);
        return CString::substring(t, 0, n);
    };
    const int32_t count = pieces.count();
    if (count == 1) {
        const CString inserted = part(pieces[0], current.length());
        CString updated = before;
        updated.append(inserted);
        updated.append(after);
        setParagraphTextIfChanged(p, updated);
        update();
        // Counts what really entered, which may be less than the piece after the cut.
        setCaretFromIndex(p, i + inserted.length(), true, false);
    } else {
        CStringArray texts;
        CString first = before;
        first.append(part(pieces[0], current.length()));
        texts.add(first);
        // Middle pieces are measured against the text after the caret, since piecewise splitting
        // would carry that text along into each new paragraph.
        for (int32_t k = 1; k + 1 < count; ++k) texts.add(part(pieces[k], after.length()));
        CString last = part(pieces[count - 1], after.length());
        // Read before the rest is appended, so the caret lands between the pasted text and what
        // followed it.
        const int32_t caretIndex = last.length();
        last.append(after);
        texts.add(last);
        replaceParagraph(p, texts);
        update();
        setCaretFromIndex(p + count - 1, caretIndex, true, false);
    }
    requestFullRedraw();
    collapseSelection();
}

void CTextWrapper::replaceParagraph(int32_t index, const CStringArray& texts) {
    const int32_t added = texts.count() - 1;
    // One pass over the list instead of one insertion per paragraph; every paragraph is parsed
    // again at the next update.
    CPtrArray<CTextParagraph> rebuilt;
    rebuilt.setCapacity(m_paragraphs.count() + added);
    // The index holds plain pointers to lines that freeLines is about to release, so it is emptied
    // first.
    m_lineIndex.clear();
    for (int32_t k = 0; k < m_paragraphs.count(); ++k) {
        freeLines(para(k));
        if (k != index) {
            rebuilt.add(*para(k));
            continue;
        }
        for (int32_t t = 0; t < texts.count(); ++t) rebuilt.addNew();
    }
    m_paragraphs = std::move(rebuilt);
    // Comes after the new list is in place, because setParagraphText addresses paragraphs by their
    // index in it.
    for (int32_t t = 0; t < texts.count(); ++t) setParagraphText(index + t, texts[t]);
    // Indices behind the replaced paragraph move by the number added, while one on it stays with
    // the first new text. Two texts for one shift a selection of 5 behind index 2 to 6.
    if (m_hovered > index) m_hovered += added;
    if (m_selected > index) m_selected += added;
    if (m_activeParagraph > index) m_activeParagraph += added;
    // Entries queued earlier may use the old numbering, so the queue is built again from the whole
    // list.
    m_reparseQueue.clear();
    for (int32_t k = 0; k < m_paragraphs.count(); ++k) m_reparseQueue.add(k);
    m_fontsChanged = true;
    m_layoutChanged = true;
}

// ================================================================================================
// Undo

void CTextWrapper::clearUndoStates() {
    m_undoStates.clear();
    m_undoIndex = -1;
    m_redoLimit = -1;
}

void CTextWrapper::pushUndoState() {
    CTextUndoState state;
    state.caret = m_caret;
    CTextLine* line = m_caret.y == -1 || m_caret.y <= -1000 ? nullptr : findLineAt(m_caret.y, true);
    // The line's number is stored because its top may differ once the texts are laid out again.
    state.lineNumber = line ? lineNumberOf(line) : -1;
    for (const CTextParagraph& p : m_paragraphs) state.texts.add(p.text);
    ++m_undoIndex;
    // Cuts off snapshots left above the new one, so the newest is the last in the list.
    m_undoStates.setCount(m_undoIndex + 1);
    m_undoStates[m_undoIndex] = state;
    m_redoLimit = -1;
}

void CTextWrapper::restoreUndoState(const CTextUndoState& state) {
    const CTextUndoState copy = state; // the record may be replaced while restoring
    clearParagraphs();
    for (const CString& text : copy.texts) appendParagraph(text);
    update();
    m_caret = copy.caret;
    // Index and x come from the snapshot, but y is taken from the new layout, where the line must
    // exist; otherwise the caret is marked as having no line.
    m_caret.y = copy.lineNumber >= 0 && copy.lineNumber < m_lineIndex.count()
                    ? m_lineIndex[copy.lineNumber]->top
                    : -1000;
    // Looked up from the y just set, so it has to follow it.
    m_caretParagraph = paragraphOf(m_caret);
    m_anchor = m_caret;
    m_selEnd = m_caret;
    updateSelectionRects();
    invalidateSelection();
    requestFullRedraw();
}

void CTextWrapper::undo() {
    if (m_undoIndex < 0) return;
    // The first undo after a change keeps the present state, so that redo can come back to it.
    if (m_redoLimit < 0) {
        pushUndoState();
        // With one snapshot at 0, the present state goes to 1 and the index returns to 0;
        // restoring 0 then leaves the index at -1 and the redo limit at 1.
        --m_undoIndex;
        m_redoLimit = m_undoIndex + 1;
    }
    restoreUndoState(m_undoStates[m_undoIndex]);
    --m_undoIndex;
}

void CTextWrapper::redo() {
    // After an undo the shown state is snapshot m_undoIndex + 1, so the next newer one is at + 2.
    // Index -1 with limit 1 restores snapshot 1 and moves the index to 0; a second redo would need
    // 2 and does nothing.
    if (m_redoLimit < 0 || m_undoIndex + 2 > m_redoLimit) return;
    restoreUndoState(m_undoStates[m_undoIndex + 2]);
    ++m_undoIndex;
}

} // namespace kel
