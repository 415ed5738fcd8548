// The text view's pointer input: hovering and selecting paragraphs, what a selection sends out
// (events, the result target, "popup-result" to a popup's opener, child popup lists, closing the
// popup), the remove glyph, double clicks and click-to-edit, the automatic click, the right
// button and the wheel.
#include "UI/Text/CTextView.h"

#include "Core/Base/CError.h"
#include "Core/Objects/CAttrValue.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "UI/Binding/CDynListObject.h"
#include "UI/Binding/CValueList.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowRenderer.h"
#include "UI/Views/WindowInput.h"

#include <cmath>

#define KEL_SOURCE "UI/CTextViewInput"

namespace kel {

namespace {
using windowinput::readDouble;
using windowinput::readFlag;

} // namespace

// Feeds the text model the point (-1, -1) with no button held, so a leaving pointer goes through
// the same code as a moving one. openEditBox calls this too, because the box then covers the row
// that was hovered.
void CTextView::clearHover() {
    if (!m_text) return;
    const int32_t before = m_text->hoveredParagraph();
    m_text->onMouseMove(-1, -1, false);
    // The row's fill goes with the hover, or it would stay on screen after the pointer left.
    if (m_text->hoveredParagraph() != before) updateMarkRects();
}

// The "hover" state is set before the command runs, so whatever "mouse-enter" starts already finds
// the view in that state.
CError* CTextView::onMouseEnter() {
    KEL_TRY_IN(setState(CString("hover"), false), getFullName());
    KEL_TRY_IN(runCommand(CString("mouse-enter"), nullptr), getFullName());
    return nullptr;
}

CError* CTextView::onMouseExit() {
    // A press on the remove glyph ends with the pointer leaving the view.
    m_isRemoveGlyphPressed = false;
    m_removePressedParagraph = -1;
    // The error is held back instead of returned at once, so clearHover still runs when the state
    // change or the command fails. A failed state change also skips the command.
    CError* error = unsetState(CString("hover"), false);
    if (!error) error = runCommand(CString("mouse-exit"), nullptr);
    clearHover();
    if (error) return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), getFullName());
    return nullptr;
}

CError* CTextView::onMouseTopExit() {
    clearHover();
    return nullptr;
}

// Tests a point given relative to the view against the glyph's rectangle, which includes the
// area's origin, hence the addition. The rectangle is {left, top, width, height} and a width of 0
// means no glyph to hit. A margin of 4 units, scaled, is added on each side: at scale 1.5 it is 6,
// so a glyph at left 100 and 16 wide is hit from 94 up to but not including 122.
bool CTextView::isOnRemoveGlyph(double x, double y) {
    placeRemoveGlyph(false);
    if (m_removeGlyphRect[2] <= 0 || !area()) return false;
    const int32_t px = int32_t(std::floor(x + area()->totalRect().x));
    const int32_t py = int32_t(std::floor(y + area()->totalRect().y));
    const int32_t g = int32_t(std::floor(4 * windowScale()));
    const int32_t* r = m_removeGlyphRect;
    return px >= r[0] - g && py >= r[1] - g && px < r[0] + g + r[2] && py < r[1] + g + r[3];
}

// Asks for a redraw only when the pointer crosses the glyph's edge, not on each move. A view
// without a glyph also forgets a pending press, so a later release cannot act on it.
void CTextView::updateRemoveGlyphHover(double x, double y) {
    if (!m_removeGlyph) {
        m_isRemoveGlyphHovered = false;
        m_isRemoveGlyphPressed = false;
        return;
    }
    const bool on = isOnRemoveGlyph(x, y);
    if (on != m_isRemoveGlyphHovered) {
        m_isRemoveGlyphHovered = on;
        m_text->invalidateParagraph(m_text->hoveredParagraph());
    }
}

// Runs in a fixed order: bring the text model up to date, move its hover, then test the glyph,
// since the glyph's redraw goes to the paragraph that is hovered by then. The "mouse-move" command
// comes last and sees the finished state.
CError* CTextView::onMouseMove(CAttrMap& parameters) {
    // A real move replaces the pointer position that removeHoveredItem stored after a deletion.
    m_pendingHoverX = m_pendingHoverY = 0;
    const double x = readDouble(parameters, "x"), y = readDouble(parameters, "y");
    m_text->update();
    int32_t before = m_text->hoveredParagraph();
    // The update may have left fewer paragraphs than the old hover index, and such an index counts
    // as no hover.
    if (before >= m_text->paragraphCount()) before = -1;
    // The remove glyph is centred on its paragraph's row, which begins before the spacing gap
    // above the paragraph's text, so with a spacing most of the glyph lies where no line is. A
    // point on the shown glyph that finds no line keeps the paragraph hovered: otherwise the
    // glyph would vanish as the pointer reaches it.
    const bool onGlyphInGap =
        before >= 0 && m_removeGlyph && !m_text->findLineAt(y, false) && isOnRemoveGlyph(x, y);
    // The text model's points are where the text is laid out, m_textOffsetX left of where it shows.
    if (!onGlyphInGap)
        m_text->onMouseMove(x - m_textOffsetX, y, m_isButtonDown && readFlag(parameters, "is-button-l"));
    // The marks and the window's automatic click depend on the paragraph, not on the exact point.
    // Moving within one row therefore neither rebuilds the marks nor restarts the automatic click.
    if (m_text->hoveredParagraph() != before) {
        updateMarkRects();
        if (CWindowRenderer* window = getWindow())
            KEL_TRY_IN(window->runEventNoArgs(CString("reset-auto-click")), getFullName());
    }
    updateRemoveGlyphHover(x, y);
    KEL_TRY_IN(runCommand(CString("mouse-move"), &parameters), getFullName());
    return nullptr;
}

// Handles the glyph first, then the edit and double click rules of a read-only view, then the
// ordinary press. Nothing is deleted or sent as a selection here: releaseLeft decides that from
// the fields set in this method.
CError* CTextView::onMousePress(CAttrMap& parameters) {
    bool isDouble = readFlag(parameters, "is-double-click");
    const double x = readDouble(parameters, "x"), y = readDouble(parameters, "y");
    updateRemoveGlyphHover(x, y);
    // A double click on the glyph or on an unavailable row is treated as a single one. The flag is
    // rewritten in the parameters as well, so that the "mouse-press" command is told the same as
    // this method.
    if (isDouble && (m_isRemoveGlyphHovered || m_text->isUnavailableAt(y))) {
        parameters.findOrInsertCStr("is-double-click")->value.setInt(0);
        isDouble = false;
    }
    m_isButtonDown = true;
    // A press on the glyph only remembers its paragraph and ends here, so it neither selects nor
    // starts an edit nor runs the "mouse-press" command.
    if (m_isRemoveGlyphHovered) {
        m_isRemoveGlyphPressed = true;
        m_removePressedParagraph = m_text->hoveredParagraph();
        m_text->invalidateParagraph(m_removePressedParagraph);
        return nullptr;
    }
    if (m_text->isReadOnly()) {
        // With editing on a single click, the plain press asks for the edit and a double click
        // falls through to the branch below. Both ways of starting an edit here name paragraph 0.
        if (m_isEditBoxOnSingleClick && !isDouble) {
            KEL_TRY_IN(beginParagraphEdit(0, true), getFullName());
        } else if (isDouble && !m_text->isUnavailableAt(y)) {
            if (m_isEditBoxOnDblClick) {
                KEL_TRY_IN(beginParagraphEdit(0, true), getFullName());
            } else {
                // Tells the coming release that it belongs to a double click, so that it does not
                // start the click-to-edit timer.
                m_isDoubleClickSeen = true;
                if (m_text->selectedParagraph() >= 0)
                    KEL_TRY_IN(sendEventNoArgs(CString("paragraph-dbl-clicked"), false), getFullName());
            }
        }
    }
    m_text->onMousePress(x - m_textOffsetX, y, isDouble);
    updateMarkRects();
    KEL_TRY_IN(runCommand(CString("mouse-press"), &parameters), getFullName());
    return nullptr;
}

// Deletes the hovered paragraph and its list entry while keeping the scroll position steady in
// pixels. The offset attribute is a fraction of the text's height, so it must be worked out again
// when that height shrinks: 0.5 of 1000 is 500 pixels, and after a row of 20 goes, 500 / 980 gives
// about 0.51.
CError* CTextView::removeHoveredItem(double x, double y) {
    CValueList* list = m_textSource.resolve();
    const int32_t k = m_text->hoveredParagraph();
    // Without a value list or a hovered paragraph there is nothing to delete, and this is not an
    // error.
    if (!list || k < 0) return nullptr;
    CViewArea* a = area();
    double h0 = 0, w0 = 0;
    m_text->getTextSize(w0, h0);
    const double f0 = a && a->isScrollable() ? a->value(CViewArea::kOffsetY) : 0.0;
    const double pixelOffset = f0 * h0;
    // The paragraph shows one item of the list: with a single value shown, that item.
    const int32_t single = getAttrInt("text-source-single-value");
    // A "text-source-single-value" of 0 or more names the list entry directly, because the
    // paragraph's own index then says nothing about its place in the list.
    const int32_t item = single >= 0 ? single : k;
    CStringArray items = list->items();
    // An index beyond the list's end leaves the list alone, but the paragraph is still removed
    // from the view.
    const bool inList = item < items.count();
    if (inList) items.removeAt(item);
    m_text->removeParagraph(k);
    m_isRemoveGlyphHovered = false;
    if (inList) KEL_TRY_IN(list->setItems(items), getFullName());
    double w1 = 0, h1 = 0;
    m_text->getTextSize(w1, h1);
    double offset = h1 > 0 ? pixelOffset / h1 : 0.0;
    // The largest offset is the one that shows the end of the text: with 0.2 of it visible the
    // limit is 0.8. When the whole text fits, the limit is not positive and the offset becomes 0.
    const double limit = 1.0 - visibleFraction();
    offset = offset < 0 ? 0 : (offset > limit ? (limit > 0 ? limit : 0) : offset);
    KEL_TRY_IN(setAttrDouble(CString("offset-y"), offset, true), getFullName());
    KEL_TRY_IN(runUpdateScroller(), getFullName());
    // Another row now lies under a pointer that has not moved, so its position is kept for a later
    // hover. It is stored with the area's origin added, unlike x and y, and the next real move
    // clears it.
    if (a) {
        m_pendingHoverX = x + a->totalRect().x;
        m_pendingHoverY = y + a->totalRect().y;
    }
    updateMarkRects();
    invalidate();
    return nullptr;
}

// Opens the list below the given paragraph's item, if the provider has one. The result goes back
// in handled: true means the selection led to a child list and releaseLeft must not send it to the
// result target. It stays false without a provider or without a child list.
CError* CTextView::openChildPopup(int32_t paragraph, bool& handled) {
    handled = false;
    CDynList* list = m_dynList.resolve();
    if (!list) return nullptr;
    // This toggle carries no parameters and runs for each selection in a view with a provider,
    // before the child list is looked up. The second toggle, with parameters, follows only when
    // there is a child list to show.
    KEL_TRY_IN(runEventNoArgs(CString("popup-toggle")), getFullName());
    const int32_t child = list->getChildList(m_listId, paragraph);
    if (child == -1) return nullptr;
    handled = true;
    CAttrMap p;
    auto text = [&p](const char* name, const char* value) {
        p.findOrInsertCStr(name)->value.setTextCStr(value);
    };
    text("popup-tag", "ui:window-app-popup-list");
    p.findOrInsertCStr("is-local-popup")->value.setInt(1);
    p.findOrInsertCStr("is-popup-window")->value.setInt(0);
    p.findOrInsertCStr("is-same-width")->value.setInt(0);
    text("original-opener", "{original-opener}");
    // The list id and the item index together tell the child popup which branch of the provider it
    // belongs to.
    p.findOrInsertCStr("popup-dynamic-list-parent-id")->value.setInt(m_listId);
    p.findOrInsertCStr("popup-dynamic-list-parent-item")->value.setInt(paragraph);
    text("popup-inner-border", "LR6");
    text("popup-result-target-redirect-attr", "original-opener");
    text("popup-text-alignment", "left");
    // The child popup's list shows the same provider one level down: without its name the
    // template's list would have no source and open empty.
    if (auto* provider = dynamic_cast<CObject*>(list))
        p.findOrInsertCStr("popup-text-source")->value.setText(provider->getFullName());
    p.findOrInsertCStr("shift-x")->value.setInt(-5);
    // The paragraph's top is in scaled pixels while the shift is given unscaled, so a top of 60 at
    // scale 1.5 becomes 40 and the popup lines up with its item.
    p.findOrInsertCStr("shift-y")->value.setDouble(m_text->paragraph(paragraph).top / windowScale());
    text("window-alignment", "right");
    KEL_TRY_IN(runEvent(CString("popup-toggle"), p), getFullName());
    return nullptr;
}

// Turns a release into a selection and sends out what follows from it. The order is: a glyph
// press, the text model's selection, the change event, a child popup or else the result target,
// closing the window, the edit timer and last the command. onMouseReleaseR uses it too when a
// right click selects.
CError* CTextView::releaseLeft(CAttrMap& parameters) {
    m_isButtonDown = false;
    const bool wasRemovePress = m_isRemoveGlyphPressed;
    const int32_t pressedParagraph = m_removePressedParagraph;
    // Every release ends a press on the remove glyph, whether it deletes or not.
    m_isRemoveGlyphPressed = false;
    m_removePressedParagraph = -1;
    const double x = readDouble(parameters, "x"), y = readDouble(parameters, "y");
    // A press on the glyph is judged by the glyph alone: the glyph may lie in the spacing gap,
    // where no line is.
    if (wasRemovePress) {
        updateRemoveGlyphHover(x, y);
        // The deletion needs the pointer back on the glyph of the very paragraph that was pressed.
        // Pressing on paragraph 3 and letting go over the glyph of paragraph 4 deletes nothing.
        if (m_isRemoveGlyphHovered && pressedParagraph >= 0 && m_text->hoveredParagraph() == pressedParagraph)
            KEL_TRY_IN(removeHoveredItem(x, y), getFullName());
        return nullptr;
    }
    // A release on an unavailable row ends here: the selection stays, and neither events nor the
    // "mouse-release" command go out.
    if (m_text->isUnavailableAt(y)) return nullptr;
    const int32_t before = m_text->selectedParagraph();
    m_text->onMouseRelease(x, y);
    const int32_t selected = m_text->selectedParagraph();
    updateMarkRects();
    // True for a click on the paragraph that was already selected. Closing the window and
    // click-to-edit both build on it.
    const bool repeats =
        before == selected && selected >= 0 && !m_text->isParagraphUnavailable(m_text->hoveredParagraph());
    // With m_doSendSameResult the result goes out again although the selection is unchanged, so
    // receivers may get the same index twice, or -1 when nothing is selected.
    if (before != selected || m_doSendSameResult) {
        KEL_TRY_IN(sendEventNoArgs(CString("selected-paragraph-changed"), false), getFullName());
        hideEditBox();
        CObject* target = nullptr;
        const CString& targetPath = getAttrString("result-target");
        if (!targetPath.isEmpty()) target = findObject(targetPath);
        bool handled = false;
        KEL_TRY_IN(openChildPopup(selected, handled), getFullName());
        if (!handled && target) {
            const CString& indexAttr = getAttrString("result-target-index-attr");
            if (!indexAttr.isEmpty())
                KEL_TRY_IN(target->setAttrInt(indexAttr, selected, true), getFullName());
            const CString& redirectAttr = getAttrString("result-target-redirect-attr");
            // The target is not itself the receiver of "popup-result": one of its attributes,
            // named by "result-target-redirect-attr", holds the path of the object that is. An
            // empty name or path, or a path that finds nothing, sends no result.
            CObject* opener = nullptr;
            if (!redirectAttr.isEmpty()) {
                const CString path = target->getAttrString(redirectAttr);
                if (!path.isEmpty()) opener = findObject(path);
            }
            if (opener) {
                CAttrMap result;
                CDynList* list = m_dynList.resolve();
                if (list) {
                    CMap<CString, CString> attributes;
                    KEL_TRY_IN(list->getItemResult(m_listId, selected, attributes), getFullName());
                    for (const auto& node : attributes)
                        result.findOrInsert(node.key)->value.setText(node.value);
                }
                // These keys are written after the provider's attributes, so an attribute called
                // "list-id", "index" or "text" is overwritten by the view's own value. A list id
                // of -1 tells the receiver that there was no provider.
                result.findOrInsertCStr("list-id")->value.setInt(list ? m_listId : -1);
                result.findOrInsertCStr("index")->value.setInt(selected);
                result.findOrInsertCStr("text")->value.setText(selected >= 0 && selected < m_itemTexts.count()
                                                                   ? m_itemTexts[selected]
                                                                   : m_text->paragraphText(selected));
                CObject* popupRoot =
                    rootView() ? static_cast<CObject*>(rootView()) : static_cast<CObject*>(this);
                result.findOrInsertCStr("source-popup")->value.setText(popupRoot->getFullName());
                KEL_TRY_IN(opener->runEvent(CString("popup-result"), result), getFullName());
            }
        }
    }
    // Clicking the selected paragraph again closes the window, except when its item has a child
    // list, since that click has just opened the child's popup.
    if (repeats && getAttrBool("is-selected-paragraph-click-cancels")) {
        CDynList* list = m_dynList.resolve();
        if (!(list && list->getChildList(m_listId, selected) != -1))
            KEL_TRY_IN(runEventNoArgs(CString("close-window")), getFullName());
    }
    // An earlier timer is dropped on each release that gets this far, so at most one is running.
    // In a double click the first release may start the timer, the second press sets
    // m_isDoubleClickSeen, and the second release stops the timer without starting another.
    stopClickEditTimer();
    if (m_isDoubleClickSeen) {
        m_isDoubleClickSeen = false;
    } else if (repeats && m_isEditBoxOnClick) {
        CAttrMap timer;
        timer.findOrInsertCStr("interval")->value.setDouble(getAttrDouble("paragraph-click-edit-delay"));
        CObject* made = nullptr;
        KEL_TRY_IN(
            createChild(made, getAttrString("interval-timer-tag"), CString("editbox-timer"), true, &timer),
            getFullName());
        m_clickEditTimer = made;
        // The tick arrives under the name "editbox-timer", and stopClickEditTimer removes this
        // same listener again.
        listenObject(made->getFullName(), CString("tick"), CString("editbox-timer"));
    }
    KEL_TRY_IN(runCommand(CString("mouse-release"), &parameters), getFullName());
    return nullptr;
}

// The listener is removed while the timer still exists, because its name is read from the object.
// Clearing the pointer afterwards makes a second call do nothing.
void CTextView::stopClickEditTimer() {
    if (!m_clickEditTimer) return;
    unlistenObject(m_clickEditTimer->getFullName(), CString("tick"));
    m_clickEditTimer->destroy();
    m_clickEditTimer = nullptr;
}

CError* CTextView::onMouseRelease(CAttrMap& parameters) {
    KEL_TRY_IN(releaseLeft(parameters), getFullName());
    return nullptr;
}

// When a right click selects, it goes through the whole left release first, including the
// "mouse-release" command if that is reached. "mouse-release-r" follows in either case unless an
// error stops it.
CError* CTextView::onMouseReleaseR(CAttrMap& parameters) {
    if (getAttrBool("is-right-click-selects")) KEL_TRY_IN(releaseLeft(parameters), getFullName());
    KEL_TRY_IN(runCommand(CString("mouse-release-r"), &parameters), getFullName());
    return nullptr;
}

CError* CTextView::onMouseWheel(CAttrMap& parameters) {
    // Scrolling ends any editing in the window.
    if (CWindowRenderer* window = getWindow()) window->setFocusLostGuard(0);
    // The guard that onFocus may have set for the on-screen keyboard is cleared first, since here
    // the loss of focus is wanted.
    KEL_TRY_IN(dropKeyFocus(), getFullName());
    if (isScrollable() && initState() >= 3) {
        KEL_TRY_IN(forwardMouseWheel(parameters), getFullName());
        KEL_TRY_IN(updateLayout(), getFullName());
    }
    // Scrolling moves the text under a resting pointer, so the hover is worked out again from the
    // pointer's present position. It is left alone when that position is unknown or outside the
    // area.
    double x = -1, y = -1;
    if (area() && getMousePos(x, y, false, true) && x >= 0 && y >= 0 && x < area()->totalRect().width &&
        y < area()->totalRect().height) {
        m_text->onMouseMove(x, y, false);
        updateMarkRects();
    }
    KEL_TRY_IN(runCommand(CString("mouse-wheel"), &parameters), getFullName());
    return nullptr;
}

// Selects as a release does but only goes on to open a child popup. It sends no change event and
// no result and closes nothing, so resting on an item can unfold its submenu without choosing it.
CError* CTextView::onAutoClick(CAttrMap& parameters) {
    const int32_t before = m_text->selectedParagraph();
    m_text->onMouseRelease(readDouble(parameters, "x"), readDouble(parameters, "y"));
    if (m_text->selectedParagraph() != before) {
        updateMarkRects();
        bool handled = false;
        KEL_TRY_IN(openChildPopup(m_text->selectedParagraph(), handled), getFullName());
    }
    return nullptr;
}

} // namespace kel
