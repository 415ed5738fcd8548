// Keyboard input of a window and the moves of the key focus it is asked for: keys typed while a
// view of the editor has the focus reach that view, with the Control shortcuts mapped to the
// private codes the text editor and the undo commands know. Main thread only.
#include "UI/Views/CWindowRenderer.h"

#include "UI/Views/CView.h"
#include "UI/Views/CWindowSharedData.h"
#include "UI/Views/WindowInput.h"

#define KEL_SOURCE "UI/CWindowRenderer"

namespace kel {

namespace windowinput {
int32_t mapShortcutKey(int32_t code, bool ctrl, bool shift) {
    if (ctrl) {
        switch (code) {
        case 'A':
        case 'a':
            code = 0xE014;
            break;
        case 'V':
        case 'v':
            code = 0xE017;
            break;
        case 'X':
        case 'x':
            code = 0xE015;
            break;
        case 'Y':
        case 'y':
            code = 0xE019;
            break;
        case 'Z':
        case 'z':
            code = shift ? 0xE019 : 0xE018;
            break;
        case 'C':
        case 'c':
        case 0xE002:
            code = 0xE016;
            break;
        // Deleting, Home, End and the horizontal arrows keep their meaning with Control.
        case 0xE003:
        case 0xE004:
        case 0xE007:
        case 0xE008:
        case 0xE00B:
        case 0xE00C:
            break;
        default:
            code = 0;
            break;
        }
    }
    if (code == 0 || code == 0xE00F || code == 0xE010) return 0;
    if (shift) {
        if (code == 0xE002) return 0xE017;
        if (code == 0xE018) return 0xE019;
    }
    return code;
}
} // namespace windowinput

CError* CWindowRenderer::onKeyPress(CAttrMap& parameters) {
    if (CWindowSharedData* shared = m_sharedData.resolve()) shared->inputState().readModifiers(parameters);
    if (windowinput::isWindowBlocked(this)) return nullptr;
    KEL_TRY_IN(sendKeyEvent(parameters, true), getFullName());
    return nullptr;
}

CError* CWindowRenderer::onKeyRelease(CAttrMap& parameters) {
    if (CWindowSharedData* shared = m_sharedData.resolve()) shared->inputState().readModifiers(parameters);
    if (windowinput::isWindowBlocked(this)) return nullptr;
    KEL_TRY_IN(sendKeyEvent(parameters, false), getFullName());
    return nullptr;
}

CError* CWindowRenderer::sendKeyEvent(CAttrMap& parameters, bool press) {
    CWindowSharedData* shared = m_sharedData.resolve();
    if (!shared) return nullptr;
    const bool alt = windowinput::readFlag(parameters, "is-alt");
    const bool ctrl = windowinput::readFlag(parameters, "is-ctrl");
    const bool shift = windowinput::readFlag(parameters, "is-shift");
    const int32_t code =
        windowinput::mapShortcutKey(windowinput::readInt(parameters, "keycode"), ctrl, shift);
    if (code == 0) return nullptr;
    CView* focused = shared->getKeyFocusView();
    if (!focused || !windowinput::isViewEnabled(focused)) return nullptr;
    CAttrMap sent;
    sent.findOrInsertCStr("is-alt")->value.setInt(alt ? 1 : 0);
    sent.findOrInsertCStr("is-ctrl")->value.setInt(ctrl ? 1 : 0);
    sent.findOrInsertCStr("is-shift")->value.setInt(shift ? 1 : 0);
    sent.findOrInsertCStr("keycode")->value.setInt(code);
    // An input method's commit of several characters goes on whole, for the view to insert at once.
    if (!ctrl)
        if (const CString text = windowinput::readText(parameters, "text"); !text.isEmpty())
            sent.findOrInsertCStr("text")->value.setText(text);
    KEL_TRY_IN(focused->runEvent(CString(press ? "key-press" : "key-release"), sent), getFullName());
    return nullptr;
}

CError* CWindowRenderer::onChangeKeyFocus(CAttrMap& parameters) {
    CWindowSharedData* shared = m_sharedData.resolve();
    if (!shared) return nullptr;
    CView* view = nullptr;
    if (auto* node = parameters.findCStr("key-focus-view")) {
        if (const CString* path = node->value.readText(); path && !path->isEmpty())
            view = dynamic_cast<CView*>(findObject(*path));
    }
    KEL_TRY_IN(shared->setKeyFocus(view, windowinput::readFlag(parameters, "is-tab")), getFullName());
    return nullptr;
}

CError* CWindowRenderer::onFocusLost() {
    CWindowSharedData* shared = m_sharedData.resolve();
    if (!shared || !(shared->getTimeStamp() > m_focusLostGuard)) return nullptr;
    KEL_TRY_IN(shared->setKeyFocus(nullptr, false), getFullName());
    return nullptr;
}

} // namespace kel
