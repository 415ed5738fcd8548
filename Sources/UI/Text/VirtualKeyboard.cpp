/*
 * Links a popup keyboard to the view it types into, using only events and attributes. open raises
 * the popup through the view's own event and leaves its path on the window, where the next open
 * looks for it. press turns one label into a key code and hands it to the view as an event, so
 * typed keys take the view's normal key handling.
 */
#include "UI/Text/VirtualKeyboard.h"

#include "Core/Base/CError.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Views/CView.h"
#include "UI/Views/CWindowRenderer.h"
#include "UI/Views/WindowInput.h"

#define KEL_SOURCE "UI/VirtualKeyboard"

namespace kel::virtualkeyboard {

CError* open(CView& view) {
    // At most one keyboard per window: a new one closes the one opened last, whoever opened it.
    CWindowRenderer* window = view.getWindow();
    // Without a window there is no record to consult, but the popup is still requested.
    if (window) {
        const CString last = window->getAttrString("last-virtual-keyboard");
        // A recorded path that no longer finds an object is skipped.
        if (CObject* previous = last.isEmpty() ? nullptr : view.findObject(last))
            KEL_TRY_IN(previous->runEventNoArgs(CString("close-window")), view.getFullName());
    }
    CAttrMap p;
    p.findOrInsertCStr("popup-tag")->value.setText(view.getAttrString("virtual-keyboard-tag"));
    p.findOrInsertCStr("is-popup-toggle-always-create")->value.setInt(1);
    p.findOrInsertCStr("window-alignment")->value.setTextCStr("bottom-local-center");
    KEL_TRY_IN(view.runEvent(CString("popup-toggle"), p), view.getFullName());
    // The event runs other code, so the window is fetched again instead of reusing the earlier
    // pointer.
    window = view.getWindow();
    if (!window) return nullptr;
    // With no local popup window an empty path is recorded, and the next open then closes nothing.
    const CString opened = view.localPopupWindow() ? *view.localPopupWindow() : CString();
    KEL_TRY_IN(window->setAttr(CString("last-virtual-keyboard"), opened, true), view.getFullName());
    return nullptr;
}

CError* press(CView& view, CAttrMap& parameters) {
    const CString key = windowinput::readText(parameters, "key");
    if (key.isEmpty()) return nullptr;
    const CString capsPath = windowinput::readText(parameters, "caps-button");
    // If the caps key is not found, isCaps stays false.
    CObject* caps = capsPath.isEmpty() ? nullptr : view.findObject(capsPath);
    const bool isCaps = caps && caps->getAttrBool("is-active");
    int32_t code = -1; // ignored by the key handling
    if (key.equals("OK")) {
        code = CTextWrapper::kKeyReturn;
    } else if (key.equals("Cancel")) {
        code = CTextWrapper::kKeyEscape;
    } else if (key.equals("Bkspace")) {
        code = CTextWrapper::kKeyBackspace;
    } else if (key.equals("Tab")) {
        code = CTextWrapper::kKeyTab;
    } else if (key.equals("CAPS")) {
        // Toggling caps sends no key press.
        if (caps) {
            KEL_TRY_IN(caps->setAttrInt(CString("is-active"), isCaps ? 0 : 1, true), view.getFullName());
            return nullptr;
        }
    } else {
        // With caps off "Q" (81) becomes 113, while "7" stays 55. Small letters are not raised
        // when caps is on, so letter labels have to be capitals for caps to matter.
        code = int32_t(key.charAt(0));
        // Letters come out in capitals only while the caps key is on; a keyboard without one
        // types small letters.
        if (code >= 'A' && code <= 'Z' && !isCaps) code += 'a' - 'A';
    }
    CAttrMap keyPress;
    keyPress.findOrInsertCStr("is-ctrl")->value.setInt(0);
    keyPress.findOrInsertCStr("is-shift")->value.setInt(0);
    keyPress.findOrInsertCStr("keycode")->value.setInt(code);
    KEL_TRY_IN(view.runEvent(CString("key-press"), keyPress), view.getFullName());
    return nullptr;
}

} // namespace kel::virtualkeyboard
