/*
 * Moves a window with the pointer. init takes a reference to the window and the root view's
 * permission to drag it, a press records the window's position and the global pointer, and each
 * move sets the window to the recorded position plus the pointer's whole travel. Travel is counted
 * from the press, not from the last move, so a skipped move causes no lasting offset. The error
 * window adds one event handler that copies its message text.
 */
#include "UI/Controls/CWinDrag.h"

#include "Core/App/CClipboard.h"
#include "Core/Objects/CObjectTypeRecord.h"
#include "UI/Views/CWindowSharedData.h"

#define KEL_SOURCE "UI/Controls/CWinDrag"

namespace kel {

namespace {

constexpr const char* kErrorSource = "UI/Controls/CWinErrorMessage";

double numberAttr(CObject* object, const char* name) {
    double value = 0.0;
    CAttrMap::CNode* node = object->attributes().find(name);
    // A missing attribute and one that does not read as a number both give 0.0.
    return node && node->value.readDouble(value) ? value : 0.0;
}

} // namespace

CWinDrag::~CWinDrag() {
    m_window.reset();
}

CError* CWinDrag::init() {
    KEL_TRY_IN(CFrame::init(), getFullName());
    CView* root = rootView() ? rootView() : this;
    m_window.init(root, CString(), CString(), nullptr, CString("window"));
    m_window.reportMissing = true;
    m_isWindowDraggable = root->isWindowDraggable();
    return nullptr;
}

void CWinDrag::globalPointer(double& x, double& y) {
    x = y = 0.0;
    if (!windowSharedData()) return;
    const CInputState& input = getInputState();
    x = input.x;
    y = input.y;
}

CError* CWinDrag::onMousePress(CAttrMap& parameters) {
    KEL_TRY_IN(runCommand(CString("mouse-press"), &parameters), getFullName());
    if (!m_isWindowDraggable) return nullptr;
    CObject* window = m_window.resolve();
    if (!window) return nullptr;
    // Set only after the window has resolved, so a press that finds no window starts no drag.
    m_isDragging = true;
    m_startWindowX = numberAttr(window, "actual-x");
    m_startWindowY = numberAttr(window, "actual-y");
    globalPointer(m_pressMouseX, m_pressMouseY);
    return nullptr;
}

CError* CWinDrag::onMouseMove(CAttrMap& parameters) {
    if (!m_isDragging || !m_isWindowDraggable) return nullptr;
    KEL_TRY_IN(runCommand(CString("mouse-move"), &parameters), getFullName());
    CObject* window = m_window.resolve();
    if (!window) return nullptr;
    double x = 0.0, y = 0.0;
    // Window x 100, press at 500, pointer now at 530: the new x is 100 + (530 - 500) = 130.
    globalPointer(x, y);
    // "x" waits for "y": the window moves once, to both coordinates.
    KEL_TRY_IN(window->setAttrDouble(CString("x"), m_startWindowX + (x - m_pressMouseX), false),
               getFullName());
    KEL_TRY_IN(window->setAttrDouble(CString("y"), m_startWindowY + (y - m_pressMouseY), true),
               getFullName());
    return nullptr;
}

CError* CWinDrag::onMouseRelease(CAttrMap& parameters) {
    KEL_TRY_IN(runCommand(CString("mouse-release"), &parameters), getFullName());
    if (!m_isWindowDraggable) return nullptr;
    // Cleared before the window's event runs, so the drag has ended even if "constrain-window"
    // fails.
    m_isDragging = false;
    if (CObject* window = m_window.resolve())
        KEL_TRY_IN(window->runEventNoArgs(CString("constrain-window")), getFullName());
    return nullptr;
}

void CWinErrorMessage::registerTypeEvents(CObjectTypeRecord& record) {
    CFrame::registerTypeEvents(record);
    record.setEventHandler("copy-to-clipboard", [](CObject* object) {
        return handlerResult(static_cast<CWinErrorMessage*>(object)->onCopyToClipboard(),
                             KEL_LOC(kErrorSource, __LINE__));
    });
}

CError* CWinErrorMessage::onCopyToClipboard() {
    setClipboardText(getAttrString("title-message"));
    return nullptr;
}

} // namespace kel
