// The text view's keyboard side and its edit box: keys with Return and Tab, the tab group, focus
// and blur of an editable view, copy and paste, and renaming a paragraph in a "temp-editbox"
// child whose editable "readout" reports back with "editbox-text-changed".
#include "UI/Text/CTextView.h"

#include "Core/App/CClipboard.h"
#include "Core/Base/CError.h"
#include "Core/Base/ErrorSink.h"
#include "Core/Objects/CAttrValue.h"
#include "UI/Binding/CValueList.h"
#include "UI/Text/TabGroup.h"
#include "UI/Views/CGlobalSettings.h"
#include "UI/Views/CPlacementSolver.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowRenderer.h"
#include "UI/Views/WindowInput.h"

#include <cmath>

#define KEL_SOURCE "UI/CTextViewKeys"

namespace kel {

namespace {
using windowinput::readFlag;
using windowinput::readInt;
using windowinput::readText;

// Four decimals: the value times 10000 rounded half away from zero.
CString fourDecimals(double v) {
    // Adding a half before floor rounds up, so a negative value is rounded by its size and the
    // sign put back. For -1.23456 the scaled value is -12345.6, its size rounds to 12346, and n is
    // -12346.
    const double scaled = v * 10000.0;
    const int64_t n = int64_t(scaled < 0 ? -std::floor(-scaled + 0.5) : std::floor(scaled + 0.5));
    return CString::fromFixedPoint(n, 4);
}
} // namespace

// --- Keys -----------------------------------------------------------------------------------

CError* CTextView::onKeyPress(CAttrMap& parameters) {
    const int32_t code = readInt(parameters, "keycode");
    const bool ctrl = readFlag(parameters, "is-ctrl"), shift = readFlag(parameters, "is-shift");
    // An input method's commit: its characters enter in one insert, and the view is sized and
    // its marks placed once for all of them.
    if (const CString text = readText(parameters, "text"); !text.isEmpty()) {
        m_text->typeText(text);
        KEL_TRY_IN(updateCompactSize(), getFullName());
        updateMarkRects();
        return nullptr;
    }
    // An empty view name asks the window to give the focus to no view. That ends the editing
    // through onBlur, which reports the text. Without m_isAcceptEnter, Return goes on to the text
    // model like other keys.
    if (m_isAcceptEnter && code == CTextWrapper::kKeyReturn) {
        KEL_TRY_IN(changeKeyFocus(CString(), false), getFullName());
        return nullptr;
    }
    // Tab with Ctrl held is not used for moving between views and is passed to the text model
    // instead.
    if (code == CTextWrapper::kKeyTab && !ctrl) {
        KEL_TRY_IN(focusNextInTabGroup(shift), getFullName());
        return nullptr;
    }
    // The text model sets this when the key is to end the editing, and the focus is dropped only
    // after the size and marks have been brought up to date.
    bool ends = false;
    m_text->handleKey(code, ctrl, shift, ends);
    KEL_TRY_IN(updateCompactSize(), getFullName());
    updateMarkRects();
    if (ends) {
        if (CWindowRenderer* window = getWindow()) window->setFocusLostGuard(0);
        KEL_TRY_IN(dropKeyFocus(), getFullName());
    }
    return nullptr;
}

// Moves the focus to the neighbouring view of the tab group. A text view inside an edit box is not
// a member itself, so the group is taken from the view named by "temp-editbox-owner", which
// openEditBox fills in. Without a neighbour the focus stays where it is.
CError* CTextView::focusNextInTabGroup(bool backward) {
    CTextView* owner = this;
    const CString& ownerPath = getAttrString("temp-editbox-owner");
    if (!ownerPath.isEmpty())
        if (auto* found = dynamic_cast<CTextView*>(findObject(ownerPath))) owner = found;
    CView* target = tabgroup::neighbour(*owner, owner->m_tabGroupListPath, backward, this);
    if (!target) return nullptr;
    auto* textTarget = dynamic_cast<CTextView*>(target);
    // A view that is edited through a box cannot take the typing itself, so its box is requested
    // instead of giving it the focus.
    if (textTarget && (textTarget->m_isEditBoxOnDblClick || textTarget->m_isEditBoxOnSingleClick)) {
        KEL_TRY_IN(textTarget->beginParagraphEdit(0, true), getFullName());
        return nullptr;
    }
    KEL_TRY_IN(changeKeyFocus(target->getFullName(), true), getFullName());
    return nullptr;
}

// Asks the window to move the focus, because the window knows which view has to lose it. An empty
// name means no view, and isTab travels on to let the receiver select its whole text. Without a
// window nothing happens.
CError* CTextView::changeKeyFocus(const CString& fullName, bool isTab) {
    CWindowRenderer* window = getWindow();
    if (!window) return nullptr;
    CAttrMap p;
    p.findOrInsertCStr("key-focus-view")->value.setText(fullName);
    p.findOrInsertCStr("is-tab")->value.setInt(isTab ? 1 : 0);
    KEL_TRY_IN(window->runEvent(CString("change-key-focus"), p), getFullName());
    return nullptr;
}

// --- Focus ------------------------------------------------------------------------------------

CError* CTextView::onFocus(CAttrMap& parameters) {
    m_isFocused = true;
    // Kept so that onBlur can put the old text back after a cancelled edit. With no paragraphs,
    // paragraph(0) gives the empty one and the kept text is empty.
    m_focusTimeTitle = m_text->paragraph(0).sourceText;
    if (rootView()) {
        const CString timer = rootView()->resolveFullName(CString(".window-renderer.cursor-timer"));
        if (!timer.isEmpty()) listenObject(timer, CString("tick"), CString("cursor-timer"));
    }
    KEL_TRY_IN(updateLayout(), getFullName());
    // Arriving by Tab selects the whole text, as does m_isSelectAllOnFocus, but neither does so in
    // a read-only view.
    const bool selectAll = !m_text->isReadOnly() && (m_isSelectAllOnFocus || readFlag(parameters, "is-tab"));
    m_text->beginEditing(selectAll, m_isSelectAllOnFocus);
    updateMarkRects();
    CGlobalSettings* settings = m_globalSettings.resolve();
    if (m_isKeyboardAllowed && settings && settings->getAttrBool("show-virtual-keyboard")) {
        m_isKeyboardRequested = true;
        // The keyboard's window opening must not take the focus away again.
        if (CWindowRenderer* window = getWindow()) window->setFocusLostGuard(getTime() + 0.2);
        if (area()) area()->requestOwnerUpdate();
    }
    KEL_TRY_IN(runCommand(CString("focus"), &parameters), getFullName());
    return nullptr;
}

// Ends the editing and reports the outcome. A cancelled edit restores the text kept by onFocus,
// while any other sends "text-changed", even when nothing was typed. In both cases
// "editbox-text-changed" follows, which is how the view that opened an edit box learns the result.
CError* CTextView::onBlur() {
    CGlobalSettings* settings = m_globalSettings.resolve();
    if (m_isKeyboardAllowed && settings && settings->getAttrBool("show-virtual-keyboard"))
        KEL_TRY_IN(runEventNoArgs(CString("popup-toggle")), getFullName());
    m_isFocused = false;
    m_text->endEditing();
    updateMarkRects();
    if (rootView()) {
        const CString timer = rootView()->resolveFullName(CString(".window-renderer.cursor-timer"));
        if (!timer.isEmpty()) unlistenObject(timer, CString("tick"));
    }
    // Read once before the "blur" command runs, so the restored title and the flag in the event
    // agree whatever that command does.
    const bool cancelled = m_text->isCancelled();
    KEL_TRY_IN(runCommand(CString("blur"), nullptr), getFullName());
    if (cancelled) {
        KEL_TRY_IN(setAttr(CString("title"), m_focusTimeTitle, true), getFullName());
    } else {
        KEL_TRY_IN(onTextChanged(), getFullName());
    }
    CAttrMap p;
    p.findOrInsertCStr("text")->value.setText(m_text->paragraph(0).sourceText);
    // Hands back the index that openEditBox put into the box's parameters, so the receiver knows
    // which paragraph was edited.
    p.findOrInsertCStr("paragraph-index")->value.setInt(getAttrInt("paragraph-index"));
    p.findOrInsertCStr("is-cancelled")->value.setInt(cancelled ? 1 : 0);
    KEL_TRY_IN(sendEvent(CString("editbox-text-changed"), p, false), getFullName());
    return nullptr;
}

CError* CTextView::onCursorTimer() {
    m_text->blinkCaret();
    updateMarkRects();
    return nullptr;
}

// --- Clipboard ------------------------------------------------------------------------------

CError* CTextView::onCopy() {
    // A password is never copied, not even through the command lists.
    if (getAttrBool("is-password")) return nullptr;
    // Copies the whole text whatever was selected, by selecting everything for a moment. An
    // earlier selection is therefore not kept.
    m_text->selectAll();
    m_text->copySelection();
    m_text->collapseSelection();
    updateMarkRects();
    return nullptr;
}

// Replaces the entire text with the clipboard's. The editing state is opened with everything
// selected, so that deleting the selection empties the text before the paste goes in.
CError* CTextView::onPaste() {
    // A list or label never takes the clipboard's text.
    if (m_text->isReadOnly()) return nullptr;
    // A clipboard that could not be read replaces nothing.
    CString clipboard;
    if (!readClipboardText(clipboard)) return nullptr;
    m_text->beginEditing(true, false);
    m_text->deleteSelection(true);
    m_text->paste(clipboard);
    m_text->endEditing();
    KEL_TRY_IN(updateCompactSize(), getFullName());
    invalidate();
    KEL_TRY_IN(onTextChanged(), getFullName());
    return nullptr;
}

CError* CTextView::onTextChanged() {
    KEL_TRY_IN(sendEventNoArgs(CString("text-changed"), false), getFullName());
    return nullptr;
}

// --- The edit box ---------------------------------------------------------------------------

CError* CTextView::beginParagraphEdit(int32_t paragraph, bool check) {
    const CString& event = getAttrString("editbox-can-rename-event");
    if (check && !event.isEmpty()) {
        CObject* target = findObject(getAttrString("editbox-can-rename-target"));
        if (target) KEL_TRY_IN(target->runEventNoArgs(event), getFullName());
        return nullptr;
    }
    // openEditBox reads this later, and -1 stands for the paragraph that is selected at that time.
    m_requestedParagraph = paragraph;
    m_isEditBoxRequested = true;
    if (area()) area()->requestOwnerUpdate();
    return nullptr;
}

// Builds the parameters for the "temp-editbox" child, creates it over the paragraph and gives its
// readout the focus. The answer comes back through onEditBoxTextChanged.
CError* CTextView::openEditBox() {
    // Any earlier box goes first, so that a view has at most one and m_editBoxName always refers
    // to the newest.
    hideEditBox();
    const int32_t paragraph = m_requestedParagraph >= 0 ? m_requestedParagraph : m_text->selectedParagraph();
    m_keepVisibleParagraph = paragraph;
    KEL_TRY_IN(scrollToParagraph(0), getFullName());
    CAttrMap p;
    auto text = [&p](const char* name, const CString& value) {
        p.findOrInsertCStr(name)->value.setText(value);
    };
    text("accept-chars", getAttrString("accept-chars"));
    const CString& keyboard = getAttrString("virtual-keyboard-tag");
    text("virtual-keyboard-tag", keyboard.isEmpty() ? CString("ui:virtual-keyboard") : keyboard);
    p.findOrInsertCStr("max-paragraph-length")->value.setInt(m_maxParagraphLength);
    p.findOrInsertCStr("paragraph-index")->value.setInt(paragraph);
    text("placement", getAttrString("editbox-placement"));
    text("placement-match", getFullName());
    // An empty value is not a placement: the box's template then places its readout itself.
    if (const CString& readoutPlacement = getAttrString("editbox-readout-placement");
        !readoutPlacement.isEmpty())
        text("readout-placement", readoutPlacement);
    text("readout-placement-match", getFullName());
    text("tab-group", getAttrString("tab-group"));
    const CString& alignH = getAttrString("editbox-text-alignment");
    // The word "inherit" stands for this view's own alignment, and any other value is passed on as
    // it is. The vertical alignment below follows the same rule.
    text("text-alignment", alignH.equals("inherit") ? getAttrString("text-alignment") : alignH);
    const CString& alignV = getAttrString("editbox-text-alignment-v");
    text("text-alignment-v", alignV.equals("inherit") ? getAttrString("text-alignment-v") : alignV);
    text("temp-editbox-owner", getFullName());
    // The box gets the source text, which still has an unavailable mark that the shown text lacks.
    // An index outside the text opens an empty box.
    text("title", paragraph >= 0 && paragraph < m_text->paragraphCount()
                      ? m_text->paragraph(paragraph).sourceText
                      : CString());
    // Lifts the box far above this view and the siblings near its level.
    p.findOrInsertCStr("z-index")->value.setInt(zIndex() + 10000);
    if (getAttrBool("is-editbox-full")) {
        text("width", CString("100%"));
        text("height", CString("100%"));
    } else {
        text("width", CString("compact"));
        text("height", CString("compact"));
        // The border places the box over the paragraph and is given unscaled. With an inner left
        // of 12 and a paragraph top of 60 at scale 1.5, L gets 8 and T gets 40.
        const double left = area() ? area()->value(CViewArea::kInnerLeft) / windowScale() : 0.0;
        CString border("L");
        border.append(fourDecimals(left));
        border.append(" T");
        border.append(fourDecimals(m_text->paragraph(paragraph).top / windowScale()));
        text("outer-border", border);
    }
    CObject* box = nullptr;
    KEL_TRY_IN(createChild(box, getAttrString("editbox-popup-tag"), CString("temp-editbox"), true, &p),
               getFullName());
    // The name is kept instead of the pointer, so a box that has gone in the meantime is simply
    // not found by hideEditBox.
    m_editBoxName = box->getFullName();
    CString readout = m_editBoxName;
    readout.append(".readout");
    // Listening begins before the focus moves, so that no report from the readout can be missed.
    listenObject(readout, CString("editbox-text-changed"), CString("editbox-text-changed"));
    KEL_TRY_IN(changeKeyFocus(readout, true), getFullName());
    clearHover();
    updateMarkRects();
    invalidate();
    KEL_TRY_IN(sendEventNoArgs(CString("editbox-shown"), false), getFullName());
    return nullptr;
}

// Does nothing when no box is open, so "editbox-hidden" is sent once for each box. Errors are
// logged rather than returned, since callers cannot receive them.
void CTextView::hideEditBox() {
    if (m_editBoxName.isEmpty()) return;
    if (CObject* box = findObject(m_editBoxName)) {
        CString readout = m_editBoxName;
        readout.append(".readout");
        // The listener goes before the box is hidden, so a readout that loses the focus by being
        // hidden does not report a second time.
        unlistenObject(readout, CString("editbox-text-changed"));
        // Hidden at once, destroyed by its parent on a later turn of the main loop.
        logAndDrop(box->setAttrInt(CString("is-hidden"), 1, true));
        box->releaseBridged();
    }
    // Cleared before the event is sent, so a receiver that leads back here finds no box and the
    // call ends at once.
    m_editBoxName = CString();
    invalidate();
    logAndDrop(sendEventNoArgs(CString("editbox-hidden"), false));
}

// Takes over the text from the edit box. The box is closed in every case, but a cancelled or
// unchanged text ends there without events. Otherwise the general "text-changed" is sent first and
// "paragraph-text-changed", with the index, last.
CError* CTextView::onEditBoxTextChanged(CAttrMap& parameters) {
    // The click that closed the box may also be released on this view, and this flag keeps that
    // release from starting the edit timer again.
    m_isDoubleClickSeen = true;
    hideEditBox();
    if (readFlag(parameters, "is-cancelled")) return nullptr;
    CString text = readText(parameters, "text");
    if (text.isEmpty()) text = getAttrString("editbox-empty-value");
    // Views that edit on a single or double click always edit paragraph 0, so the index in the
    // report is ignored for them.
    const int32_t index =
        m_isEditBoxOnDblClick || m_isEditBoxOnSingleClick ? 0 : readInt(parameters, "paragraph-index");
    // An index beyond the last paragraph can be used here because paragraph() then returns an
    // empty one. The range check follows before anything is written.
    if (m_text->paragraph(index).sourceText.equals(text)) return nullptr;
    if (index >= m_text->paragraphCount()) return nullptr;
    m_text->setParagraphTextIfChanged(index, text);
    KEL_TRY_IN(updateCompactSize(), getFullName());
    KEL_TRY_IN(onTextChanged(), getFullName());
    invalidate();
    KEL_TRY_IN(runUpdateScroller(), getFullName());
    CAttrMap p;
    p.findOrInsertCStr("paragraph-index")->value.setInt(index);
    KEL_TRY_IN(sendEvent(CString("paragraph-text-changed"), p, false), getFullName());
    return nullptr;
}

// Stopping the timer on its first tick makes it fire once. The paragraph is given as -1, so the
// box opens on the one selected when it appears.
CError* CTextView::onEditBoxTimer() {
    stopClickEditTimer();
    KEL_TRY_IN(beginParagraphEdit(-1, true), getFullName());
    return nullptr;
}

} // namespace kel
