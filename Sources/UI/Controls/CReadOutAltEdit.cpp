// The alternative readout's editing: focus and blur, the caret blink, mouse placement and drag
// selection, the keys, the undo history, the clipboard events, the tab group and the on-screen
// keyboard. Every text change goes through setText, every cursor change through setCursor's
// rules; the typed text reaches the UI parameter only through commitValue.
#include "UI/Controls/CReadOutAlt.h"

#include "Core/App/CClipboard.h"
#include "Core/Base/CError.h"
#include "Core/Base/NumberForms.h"
#include "Core/Objects/CAttrValue.h"
#include "Platform/PlatformInput.h"
#include "UI/Binding/CValueList.h"
#include "UI/Text/TabGroup.h"
#include "UI/Text/VirtualKeyboard.h"
#include "UI/Views/CGlobalSettings.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowRenderer.h"
#include "UI/Views/WindowInput.h"

#include <algorithm>

// Turns focus, mouse and key input into changes of one text, one caret and one selection. Focus
// notes the current text and empties the undo history; key presses then edit the text through
// insert, removeRange and stepUndo, and losing the focus compares the result with the noted text
// and commits it when it differs. Return, Escape and Tab write nothing themselves: they only move
// or drop the focus, and Escape first puts the earlier text back so that the comparison finds
// nothing to commit. A cursor of -1 means no caret, and the editing keys then act at the end of
// the text.
#define KEL_SOURCE "Sources/UI/Controls/CReadOutAltEdit"

namespace kel {

namespace {
using windowinput::readDouble;
using windowinput::readFlag;
using windowinput::readInt;
using windowinput::readText;

// Key codes of the window's key translation.
enum : int32_t {
    // These codes lie in Unicode's private use area. onKeyPress asks platform::isTypedCharacter
    // before its switch, so a code reaches its case only when that function refuses it.
    kEscape = 0xE001,
    kDelete = 0xE003,
    kBackspace = 0xE004,
    kTab = 0xE005,
    kReturn = 0xE006,
    kHome = 0xE007,
    kEnd = 0xE008,
    kPageUp = 0xE009,
    kPageDown = 0xE00A,
    kLeft = 0xE00B,
    kRight = 0xE00C,
    kUp = 0xE00D,
    kDown = 0xE00E,
    kSelectAll = 0xE014,
    kCut = 0xE015,
    kCopy = 0xE016,
    kPaste = 0xE017,
    kUndo = 0xE018,
    kRedo = 0xE019,
};

bool sameText(const CString& a, const CString& b) {
    return a.length() == b.length() && a.equals(b);
}

// Joins the part before from with the part starting at to, so the character at to survives:
// cutting 1 to 3 out of "abcd" gives "ad". The range is used as given; removeRange clamps it
// first.
CString cutText(const CString& text, int32_t from, int32_t to) {
    CString out = CString::substring(text, 0, from);
    out.append(CString::substring(text, to));
    return out;
}
} // namespace

// The setting is looked up at each call, so a change applies from the next focus or blur on.
// Without a settings object the keyboard counts as disabled.
bool CReadOutAlt::isKeyboardEnabled() {
    CGlobalSettings* settings = m_globalSettings.resolve();
    return m_isKeyboardAllowed && settings && settings->getAttrBool("show-virtual-keyboard");
}

// --- Focus ------------------------------------------------------------------------------------

CError* CReadOutAlt::onFocus(CAttrMap& parameters) {
    // onBlur compares the text with this copy to decide whether there is anything to commit.
    m_focusText = m_text;
    m_isFocused = true;
    const bool isTab = readFlag(parameters, "is-tab");
    if (isTab || m_isSelectAllOnFocus) {
        const int32_t n = m_text.length();
        setCursor(n, 0, n, false);
        // The mouse press that brought the focus would otherwise replace the full selection with a
        // caret. Press and drag leave the selection alone until onMouseRelease clears this flag.
        if (!isTab) m_isFocusSelectHold = true;
    }
    // The history owns its states, so they are deleted before the list is emptied. Undo therefore
    // does not reach back past the moment the focus arrived.
    for (CUndoState* s : m_undo) delete s;
    m_undo.setCount(0);
    m_undoIndex = -1;
    // The first undo entry is taken at the first key press rather than here, so a visit without
    // keys records nothing.
    m_isFirstKeyPending = true;
    invalidate();
    if (rootView()) {
        const CString timer = rootView()->resolveFullName(CString(".window-renderer.cursor-timer"));
        if (!timer.isEmpty()) listenObject(timer, CString("tick"), CString("cursor-timer"));
    }
    if (isKeyboardEnabled()) {
        // Only a request is noted here: the flag is set and an owner update is asked for, and the
        // keyboard is not opened within this call.
        m_isKeyboardPending = true;
        // The keyboard's window opening must not take the focus away again.
        if (CWindowRenderer* window = getWindow()) window->setFocusLostGuard(getTime() + 0.2);
        if (area()) area()->requestOwnerUpdate();
    }
    // The command runs last, when selection, history and timer are already set up for whatever it
    // triggers.
    KEL_TRY_IN(runCommand(CString("focus"), &parameters), getFullName());
    return nullptr;
}

CError* CReadOutAlt::onBlur() {
    if (isKeyboardEnabled()) KEL_TRY_IN(runEventNoArgs(CString("popup-toggle")), getFullName());
    // This must come before the parameter is asked again below: onUIParamChange holds a new value
    // back while the readout is focused, so the held value would stay hidden.
    m_isFocused = false;
    invalidate();
    if (rootView()) {
        const CString timer = rootView()->resolveFullName(CString(".window-renderer.cursor-timer"));
        // Ends the subscription made in onFocus, found by the same name, so an unfocused readout
        // gets no blink ticks.
        if (!timer.isEmpty()) unlistenObject(timer, CString("tick"));
    }
    KEL_TRY_IN(runCommand(CString("blur"), nullptr), getFullName());
    setCursor(-1, -1, -1, false);
    KEL_TRY_IN(setAttr(CString("title"), m_text, false), getFullName());
    if (!sameText(m_text, m_focusText)) {
        // Updated before the commit and the event, so that a second blur arriving during either of
        // them finds no difference and does not commit again.
        m_focusText = m_text;
        commitValue();
        CAttrMap p;
        p.findOrInsertCStr("text")->value.setText(m_text);
        p.findOrInsertCStr("paragraph-index")->value.setInt(0);
        p.findOrInsertCStr("is-cancelled")->value.setInt(0);
        KEL_TRY_IN(sendEvent(CString("editbox-text-changed"), p, false), getFullName());
    }
    // A value that changed while the user typed shows now (the commit above, when there was one,
    // has brought the parameter's own text already).
    if (m_isUpdateHeld) KEL_TRY_IN(onUIParamChange(), getFullName());
    return nullptr;
}

CError* CReadOutAlt::onCursorTimer() {
    // A set hold uses up one tick without toggling the caret, so the blink goes on only with the
    // tick after it.
    if (m_isCaretHold) {
        m_isCaretHold = false;
        return nullptr;
    }
    m_isCaretVisible = !m_isCaretVisible;
    updateCaret(true);
    return nullptr;
}

CError* CReadOutAlt::releaseKeyFocus() {
    // onFocus may have set a guard reaching 0.2 seconds ahead, which would keep the focus here; it
    // is cleared before the focus is dropped.
    if (CWindowRenderer* window = getWindow()) window->setFocusLostGuard(0);
    KEL_TRY_IN(dropKeyFocus(), getFullName());
    return nullptr;
}

// --- Mouse ------------------------------------------------------------------------------------

int32_t CReadOutAlt::hitPosition(double x) const {
    // Offsets are relative to the text's origin, so the scroll is added to compare them with x.
    // There is one offset more than there are glyphs, the last being the end of the text, hence
    // the count minus one below.
    const double b = m_originX + m_scroll;
    const int32_t n = m_offsets.count() - 1;
    if (x < b) return 0;
    // The caret goes before a glyph until x has passed 60 percent of its width. With b = 100 and
    // offsets 0, 10, 20, an x of 105 is below 106 and gives 0, 107 gives 1, and 117 is past 116
    // and gives 2, the end.
    for (int32_t i = 0; i < n; ++i)
        if (x < b + m_offsets[i] + 0.6 * (m_offsets[i + 1] - m_offsets[i])) return i;
    return n;
}

CError* CReadOutAlt::onMouseEnter() {
    KEL_TRY_IN(CView::onMouseEnter(), getFullName());
    m_isHovered = true;
    invalidate();
    return nullptr;
}

CError* CReadOutAlt::onMouseExit() {
    KEL_TRY_IN(CView::onMouseExit(), getFullName());
    m_isHovered = false;
    invalidate();
    return nullptr;
}

CError* CReadOutAlt::onMousePress(CAttrMap& parameters) {
    m_isButtonDown = true;
    // While the hold from onFocus lasts, this press is the one that selected everything, and it
    // must not place a caret.
    if (!m_isFocusSelectHold) {
        const int32_t n = m_text.length();
        if (readFlag(parameters, "is-double-click")) {
            setCursor(n, 0, n, false);
        } else {
            const int32_t at = hitPosition(readDouble(parameters, "x"));
            // Anchor and end start at the same index, which hasSelection counts as no selection; a
            // following drag moves the end away from the anchor.
            setCursor(at, at, at, false);
        }
    }
    // The caret may now be elsewhere, so the next typed word character starts a new undo step
    // instead of extending the last one.
    m_isUndoSnapshotPending = true;
    return nullptr;
}

CError* CReadOutAlt::onMouseMove(CAttrMap& parameters) {
    if (!m_isFocused || !m_isButtonDown || m_isFocusSelectHold) return nullptr;
    const int32_t at = hitPosition(readDouble(parameters, "x"));
    // The anchor set by the press stays, while the caret and the end of the selection follow the
    // pointer; dragging to the left makes the end smaller than the anchor, so users of the range
    // sort the two first.
    setCursor(at, m_selAnchor, at, false);
    return nullptr;
}

CError* CReadOutAlt::onMouseRelease(CAttrMap&) {
    m_isButtonDown = false;
    m_isFocusSelectHold = false;
    return nullptr;
}

// --- Keys -------------------------------------------------------------------------------------

int32_t CReadOutAlt::findWordBoundary(int32_t position, bool forward) const {
    const int32_t n = m_text.length();
    // A break is a character contained in m_wordBreaks. A word start is a non-break at the
    // beginning of the text or right after a break, so a run of several breaks holds no start.
    auto isBreak = [&](int32_t i) { return m_wordBreaks.find(CString::substring(m_text, i, 1)) >= 0; };
    auto isStart = [&](int32_t i) { return i < n && !isBreak(i) && (i == 0 || isBreak(i - 1)); };
    if (forward) {
        // A forward step never moves backwards: the first word start after the position, or
        // the end of the text.
        for (int32_t i = std::max(position + 1, 0); i < n; ++i)
            if (isStart(i)) return i;
        return n;
    }
    // Finds the last word start at or before position. With "ab cd" and the space as a break the
    // starts are 0 and 3: from 5 the result is 3, while from 3 itself the search goes on to the
    // start before, 0. Text with only breaks up to position gives 0.
    int32_t k = -1;
    for (int32_t i = 0; i <= std::min(position, n - 1); ++i)
        if (isStart(i)) k = i;
    if (k < 0) return 0;
    if (k < position) return k;
    for (int32_t i = k - 1; i >= 0; --i)
        if (isStart(i)) return i;
    return 0;
}

// Records the text and caret as they are now, so it must be called before the change it is meant
// to undo. Entries after the current index are dropped first: with five entries and index 2,
// entries 3 and 4 go and the new one becomes entry 3, which ends any redo.
void CReadOutAlt::pushUndoState() {
    ++m_undoIndex;
    while (m_undo.count() > m_undoIndex) {
        delete m_undo.last();
        m_undo.setCount(m_undo.count() - 1);
    }
    auto* state = new CUndoState();
    state->cursor = m_cursor;
    state->text = m_text;
    m_undo.add(state);
}

CError* CReadOutAlt::stepUndo(int32_t step) {
    // The newest text is not in the history yet when the first undo leaves its end, so it is added
    // for redo to come back to. With the single entry "" and the text "a", "a" becomes entry 1,
    // the undo shows entry 0, and a redo finds "a" again.
    if (step < 0 && m_undoIndex == m_undo.count() - 1) pushUndoState();
    // Entries equal to the shown text are passed over, since stepping onto one would look like a
    // key press without effect. Snapshots taken twice of the same text are therefore harmless.
    int32_t i = m_undoIndex + step;
    while (i >= 0 && i < m_undo.count() && sameText(m_undo[i]->text, m_text)) i += step;
    if (i < 0 || i >= m_undo.count()) return nullptr;
    KEL_TRY_IN(setText(m_undo[i]->text), getFullName());
    setCursor(m_undo[i]->cursor, -1, -1, false);
    m_undoIndex = i;
    return nullptr;
}

// Goes back to the history as it was at the first key press after the focus. The states are
// copied, not moved, because both lists delete their own entries.
void CReadOutAlt::restoreSavedUndoHistory() {
    for (CUndoState* s : m_undo) delete s;
    m_undo.setCount(0);
    for (CUndoState* s : m_savedUndo) m_undo.add(new CUndoState(*s));
    m_undoIndex = m_savedUndoIndex;
}

CError* CReadOutAlt::insert(const CString& inserted) {
    const int32_t n = m_text.length();
    if (hasSelection()) {
        // The anchor may lie after the end when the selection was made backwards. Replacing 1 to 3
        // of "12345" with "9" gives "1945" and the caret at 2; an empty insert just deletes the
        // selection, which is how cut works.
        const int32_t lo = std::min(m_selAnchor, m_selEnd), hi = std::max(m_selAnchor, m_selEnd);
        CString text = CString::substring(m_text, 0, lo);
        text.append(inserted);
        text.append(CString::substring(m_text, hi));
        KEL_TRY_IN(setText(text), getFullName());
        // The cursor is set after the text because setCursor clamps to the current length; setText
        // may have shortened the result to the maximum length.
        setCursor(lo + inserted.length(), -1, -1, false);
        return nullptr;
    }
    // Focused without a caret: the text is added at its end.
    const int32_t at = m_cursor < 0 ? n : std::min(m_cursor, n);
    CString text = CString::substring(m_text, 0, at);
    text.append(inserted);
    text.append(CString::substring(m_text, at));
    KEL_TRY_IN(setText(text), getFullName());
    setCursor(at + inserted.length(), -1, -1, true);
    return nullptr;
}

// Out-of-range ends are clamped, so Delete at the end of the text asks for n to n + 1 and changes
// nothing. The caret is left to the caller.
CError* CReadOutAlt::removeRange(int32_t from, int32_t to) {
    const int32_t n = m_text.length();
    from = std::max(0, std::min(from, n));
    to = std::max(from, std::min(to, n));
    if (to > from) KEL_TRY_IN(setText(cutText(m_text, from, to)), getFullName());
    return nullptr;
}

CError* CReadOutAlt::moveCursor(int32_t code, bool ctrl, bool shift) {
    const int32_t n = m_text.length();
    // Without a caret the movement starts from the end of the text, where typing would also
    // insert.
    const int32_t here = m_cursor < 0 ? n : m_cursor;
    int32_t w = here;
    if (code == kHome || code == kPageUp || code == kUp) {
        w = 0;
    } else if (code == kEnd || code == kPageDown || code == kDown) {
        w = n;
    } else if (hasSelection() && !shift) {
        const int32_t lo = std::min(m_selAnchor, m_selEnd), hi = std::max(m_selAnchor, m_selEnd);
        // Left and Right without Shift only collapse the selection to its left or right edge; the
        // caret does not move a further character, and Ctrl makes no difference here.
        setCursor(code == kLeft ? lo : hi, -1, -1, false);
        return nullptr;
    } else {
        const bool forward = code == kRight;
        w = ctrl ? findWordBoundary(here, forward) : here + (forward ? 1 : -1);
        w = std::max(0, std::min(w, n));
    }
    // Shift extends from the existing anchor, or from the old caret position when nothing is
    // selected. From caret 4, Shift+Left twice gives anchor 4 with end 3 and then end 2.
    if (shift)
        setCursor(w, hasSelection() ? m_selAnchor : here, w, false);
    else
        setCursor(w, -1, -1, false);
    return nullptr;
}

CError* CReadOutAlt::onKeyPress(CAttrMap& parameters) {
    const int32_t code = readInt(parameters, "keycode");
    const bool ctrl = readFlag(parameters, "is-ctrl"), shift = readFlag(parameters, "is-shift");
    if (code < 1) return nullptr;
    // The first key of a focus period, whatever it is, records the untouched text before acting.
    // The copy in m_savedUndo is what Escape returns to, even after later edits have rewritten
    // m_undo.
    if (m_isFirstKeyPending) {
        m_isFirstKeyPending = false;
        pushUndoState();
        for (CUndoState* s : m_savedUndo) delete s;
        m_savedUndo.setCount(0);
        for (CUndoState* s : m_undo) m_savedUndo.add(new CUndoState(*s));
        m_savedUndoIndex = m_undoIndex;
    }
    const int32_t n = m_text.length();
    // The length limit counts the text as it would be after the typed characters replaced the
    // selection, as typing over a selection in a full field must work.
    const int32_t selected = hasSelection() ? std::abs(m_selAnchor - m_selEnd) : 0;
    if (const CString text = readText(parameters, "text"); !text.isEmpty()) {
        // An input method's commit: what the field keeps of it enters in one insert, and is
        // undone as one step, as a paste is. Reading stops where the length limit is reached.
        const int32_t room = m_maxLength > 0 ? std::max(m_maxLength - (n - selected), 0) : -1;
        const CString typed = enteredText(text, room, [this](char32_t c) { return acceptedForm(c); });
        // Returning before the snapshot keeps text, selection and redo entries when nothing of the
        // commit may enter.
        if (typed.isEmpty()) return nullptr;
        m_isUndoSnapshotPending = false;
        pushUndoState();
        KEL_TRY_IN(insert(typed), getFullName());
        return nullptr;
    }
    if (platform::isTypedCharacter(code)) {
        if (m_maxLength > 0 && n - selected >= m_maxLength) return nullptr;
        const char32_t entered = acceptedForm(char32_t(code));
        if (!entered) return nullptr;
        CString one;
        one.appendChar(entered);
        // Typing is undone word by word: a break character only marks that a snapshot is due, and
        // the next other character takes it. After typing "ab cd" with the space as a break, the
        // snapshot before "c" holds "ab ", so one undo removes "cd".
        if (m_wordBreaks.find(one) >= 0) {
            m_isUndoSnapshotPending = true;
        } else if (m_isUndoSnapshotPending) {
            m_isUndoSnapshotPending = false;
            pushUndoState();
        }
        KEL_TRY_IN(insert(one), getFullName());
        return nullptr;
    }
    switch (code) {
    case kEscape:
        // The restored history ends with the text from before the first key, and stepUndo returns
        // to it. Only then is the focus released, so that onBlur compares that text rather than
        // the abandoned one.
        restoreSavedUndoHistory();
        KEL_TRY_IN(stepUndo(-1), getFullName());
        KEL_TRY_IN(releaseKeyFocus(), getFullName());
        return nullptr;
    case kReturn:
        KEL_TRY_IN(releaseKeyFocus(), getFullName());
        return nullptr;
    case kTab:
        KEL_TRY_IN(focusNextInTabGroup(shift), getFullName());
        return nullptr;
    case kBackspace:
    case kDelete: {
        if (hasSelection()) {
            const int32_t lo = std::min(m_selAnchor, m_selEnd), hi = std::max(m_selAnchor, m_selEnd);
            // The snapshot is taken while the selected text is still there. The pending flag then
            // makes the next typed word character start a step of its own, so undo separates the
            // deletion from the typing after it.
            pushUndoState();
            m_isUndoSnapshotPending = true;
            KEL_TRY_IN(removeRange(lo, hi), getFullName());
            setCursor(lo, -1, -1, false);
            return nullptr;
        }
        // Focused without a caret: the deletion acts at the end of the text.
        const int32_t at = m_cursor < 0 ? n : m_cursor;
        if (code == kBackspace) {
            if (at < 1) return nullptr;
            int32_t e = at - 1;
            if (ctrl) {
                // Only the Ctrl form records a state here. Deleting single characters takes no
                // snapshot of its own, so holding the key does not fill the history with one entry
                // per character.
                pushUndoState();
                m_isUndoSnapshotPending = true;
                e = findWordBoundary(e, false);
            }
            KEL_TRY_IN(removeRange(e, at), getFullName());
            setCursor(e, -1, -1, false);
        } else {
            int32_t e = at + 1;
            if (ctrl) {
                pushUndoState();
                m_isUndoSnapshotPending = true;
                e = findWordBoundary(e, true);
            }
            KEL_TRY_IN(removeRange(at, e), getFullName());
            setCursor(at, -1, -1, false);
        }
        return nullptr;
    }
    case kHome:
    case kEnd:
    case kPageUp:
    case kPageDown:
    case kUp:
    case kDown:
    case kLeft:
    case kRight:
        KEL_TRY_IN(moveCursor(code, ctrl, shift), getFullName());
        return nullptr;
    case kSelectAll:
        setCursor(n, 0, n, false);
        return nullptr;
    case kCopy:
    case kCut: {
        // Without a selection the clipboard keeps its content; the "copy" event in onCopy differs
        // and takes the whole text.
        if (!hasSelection()) return nullptr;
        const int32_t lo = std::min(m_selAnchor, m_selEnd), hi = std::max(m_selAnchor, m_selEnd);
        setClipboardText(CString::substring(m_text, lo, hi - lo));
        if (code == kCut) {
            m_isUndoSnapshotPending = false;
            pushUndoState();
            KEL_TRY_IN(insert(CString()), getFullName());
        }
        return nullptr;
    }
    case kPaste: {
        CString clipboard;
        getClipboardText(clipboard);
        // Filtering comes first, so a clipboard without any acceptable character leaves the
        // selection and the history untouched.
        const CString pasted = filterText(clipboard);
        if (pasted.isEmpty()) return nullptr;
        m_isUndoSnapshotPending = false;
        pushUndoState();
        KEL_TRY_IN(insert(pasted), getFullName());
        return nullptr;
    }
    case kUndo:
        KEL_TRY_IN(stepUndo(-1), getFullName());
        return nullptr;
    case kRedo:
        KEL_TRY_IN(stepUndo(1), getFullName());
        return nullptr;
    default:
        return nullptr;
    }
}

// --- Clipboard events -------------------------------------------------------------------------

CError* CReadOutAlt::onCopy() {
    setClipboardText(m_text);
    return nullptr;
}

// Unlike the paste key, this event replaces the whole text, whatever is selected, and commits at
// once, so it also works without the key focus. It adds no entry to the undo history.
CError* CReadOutAlt::onPaste() {
    // A clipboard that could not be read replaces nothing.
    CString clipboard;
    if (!readClipboardText(clipboard)) return nullptr;
    KEL_TRY_IN(setText(clipboard), getFullName());
    setCursor(-1, -1, -1, false);
    commitValue();
    return nullptr;
}

// --- Tab group --------------------------------------------------------------------------------

CError* CReadOutAlt::focusNextInTabGroup(bool backward) {
    CView* target = tabgroup::neighbour(*this, m_tabGroupPath, backward, this);
    CWindowRenderer* window = getWindow();
    // Without a neighbour or a window the focus stays where it is and nothing is committed.
    if (!target || !window) return nullptr;
    CAttrMap p;
    p.findOrInsertCStr("key-focus-view")->value.setText(target->getFullName());
    // The target's onFocus reads this flag and selects its whole text, so typing replaces the
    // value right after a Tab.
    p.findOrInsertCStr("is-tab")->value.setInt(1);
    KEL_TRY_IN(window->runEvent(CString("change-key-focus"), p), getFullName());
    return nullptr;
}

// --- On-screen keyboard -----------------------------------------------------------------------

CError* CReadOutAlt::openVirtualKeyboard() {
    KEL_TRY_IN(virtualkeyboard::open(*this), getFullName());
    return nullptr;
}

CError* CReadOutAlt::onVirtualKeyboardPress(CAttrMap& parameters) {
    KEL_TRY_IN(virtualkeyboard::press(*this, parameters), getFullName());
    return nullptr;
}

} // namespace kel
