/*
 * Lets a harness drive and inspect a running editor through its main window renderer: it lists
 * open windows, writes their pictures, changes scale and size, opens popups, runs time and plays
 * input scripts. Window indices are positions in a list that openWindows builds afresh on each
 * call, so an index holds only while no window opens, closes or hides. Errors from the editor's
 * objects pass through one helper that logs and destroys them. File dialogs go to a back-end owned
 * here; on a headless display it is a queue that scripts feed with answers.
 */
#include "UI/CEditorHostProbe.h"

#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CError.h"
#include "Other/CFontObject.h"
#include "Platform/CHeadlessDisplay.h"
#include "Platform/CInputScript.h"
#include "Platform/CMainRunLoop.h"
#include "UI/CFileDialog.h"
#include "UI/CFileDialogWindow.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"

#include <cmath>

namespace kel {

namespace {

// Trailing zero bytes are stripped because a std::string would count them in its length and carry
// them into joined messages.
std::string utf8(const CString& text) {
    const CByteBuffer bytes = CByteBuffer::initUtf8(text);
    std::string out(reinterpret_cast<const char*>(bytes.data()), size_t(bytes.size()));
    while (!out.empty() && out.back() == '\0') out.pop_back();
    return out;
}

// The error's message line for the harness, the error itself to the log.
bool failed(CError* error, std::string* message) {
    if (!error) return false;
    if (message) {
        *message = utf8(CError::getText(error));
        // Cuts at the first line break, so "a\nb" reaches the harness as "a"; the log still gets
        // the whole error.
        if (const size_t end = message->find('\n'); end != std::string::npos) message->resize(end);
    }
    CError::log(error);
    // The error is consumed here, after its text was copied out, so a caller must not touch the
    // pointer once this returns.
    CError::destroy(error);
    return true;
}

// Gives null both for a missing surface and for one on another kind of display, so callers need a
// single test.
platform::CHeadlessDisplay* headlessDisplayOf(platform::CSurface* surface) {
    return surface ? dynamic_cast<platform::CHeadlessDisplay*>(&surface->display()) : nullptr;
}

} // namespace

// Holds the window by reference, so it must outlive every later call on the probe.
CEditorHostProbe::CEditorHostProbe(CWindowRenderer& window) : m_window(window) {}

// The back-end is withdrawn in the body, before the members are destroyed, so the global pointer
// does not outlive the object it names.
CEditorHostProbe::~CEditorHostProbe() {
    // Only our own back-end is taken back; dialogs opened later cancel with their log line.
    if (m_dialogs && CFileDialog::backend() == m_dialogs.get()) CFileDialog::setBackend(nullptr);
}

void CEditorHostProbe::installFileDialogs(platform::CDisplay& display, platform::CSurface* surface) {
    // The back-end is one global slot. If another is already installed, m_dialogs stays null and
    // the destructor leaves that one in place.
    if (m_dialogs || CFileDialog::backend()) return;
    if (dynamic_cast<platform::CHeadlessDisplay*>(&display)) {
        auto queue = std::make_unique<CFileDialogAnswerQueue>();
        // The typed pointer is taken before ownership moves to m_dialogs; runScript needs it to
        // answer or cancel dialogs.
        m_answers = queue.get();
        m_dialogs = std::move(queue);
    } else {
        // The dialog writes with the editor's base font when the shared tree has it.
        const CFont* font = nullptr;
        if (auto* face = dynamic_cast<CFontObject*>(m_window.findObject(CString("shared::font.base"))))
            font = face->variant(false, false, false);
        auto window = std::make_unique<CFileDialogWindowBackend>(display, font);
        window->setOwner(surface);
        m_dialogs = std::move(window);
    }
    CFileDialog::setBackend(m_dialogs.get());
}

std::vector<CWindowRenderer*> CEditorHostProbe::openWindows() const {
    // The main window is entry 0 even when it has no surface, so the list is never empty.
    std::vector<CWindowRenderer*> windows{&m_window};
    CView* root = m_window.rootView();
    CWindowSharedData* shared = root ? root->windowSharedData() : nullptr;
    if (!shared) return windows;
    const CStringArray& names = shared->windowNames();
    for (int32_t i = 0; i < names.count(); ++i) {
        auto* window = dynamic_cast<CWindowRenderer*>(m_window.findObject(names[i]));
        // The main window is already in the list, so it is skipped here, as are names that resolve
        // to no window renderer and windows asked to close.
        if (!window || window == &m_window || window->isMainWindow() || window->isCloseRequested()) continue;
        platform::CSurface* surface = window->nativeWindow();
        if (!surface || surface->isGone() || !surface->isVisible()) continue;
        windows.push_back(window);
    }
    return windows;
}

int32_t CEditorHostProbe::windowCount() {
    return int32_t(openWindows().size());
}

bool CEditorHostProbe::windowInfo(int32_t index, std::string& name, platform::CRectD& frame) {
    const std::vector<CWindowRenderer*> windows = openWindows();
    if (index < 0 || size_t(index) >= windows.size()) return false;
    CWindowRenderer* window = windows[size_t(index)];
    name = utf8(window->getFullName());
    platform::CSurface* surface = window->contentSurface();
    // A window whose surface is missing or gone still succeeds, with its name and a default frame.
    frame = surface && !surface->isGone() ? surface->screenFrame() : platform::CRectD();
    return true;
}

bool CEditorHostProbe::writeWindowPng(int32_t index, const std::string& path, std::string* error) {
    const std::vector<CWindowRenderer*> windows = openWindows();
    // An index out of range and a window without a surface both end as null and share one error
    // message.
    platform::CSurface* surface =
        index >= 0 && size_t(index) < windows.size() ? windows[size_t(index)]->contentSurface() : nullptr;
    if (!surface || surface->isGone()) {
        if (error) *error = "the editor has no window to write";
        return false;
    }
    platform::CHeadlessDisplay* display = headlessDisplayOf(surface);
    if (!display) {
        if (error) *error = "only a window on the headless display can be written";
        return false;
    }
    return display->snapshotPng(*surface, path, error);
}

bool CEditorHostProbe::setVisualScale(double scale, std::string* error) {
    CObject* root = m_window.root();
    // Without a root there is nothing to scale, and that counts as success.
    if (!root) return true;
    return !failed(root->setAttrDouble(CString("VisualScale"), scale, true), error);
}

bool CEditorHostProbe::setLayoutSize(int32_t width, int32_t height, std::string* error) {
    CView* view = m_window.rootView();
    if (!view) return true;
    if (failed(view->setAttrInt(CString("width"), width, true), error)) return false;
    if (failed(view->setAttrInt(CString("height"), height, true), error)) return false;
    // The layout runs once both sizes are set; an error on the way returns early and leaves the
    // attributes set so far.
    return !failed(view->updateLayout(), error);
}

bool CEditorHostProbe::openWindow(const std::string& viewName, const std::string& templateName,
                                  int32_t number, double originX, double originY, std::string* error) {
    CView* root = m_window.rootView();
    CWindowSharedData* shared = root ? root->windowSharedData() : nullptr;
    CView* requester = dynamic_cast<CView*>(m_window.findObject(CString(viewName.c_str())));
    if (!shared || !requester || !requester->area()) {
        if (error) *error = shared ? "no view of that name" : "the editor has no shared window data";
        return false;
    }
    // The view's bottom-left corner on the screen: the editor's content sits at the host view's
    // top-left corner (an X host view's place is known to the server only, so the host says it).
    const double e = m_window.pixelScale() > 0.0 ? m_window.pixelScale() : 1.0;
    // The rectangle is in pixels and is divided by the scale before the screen origin is added.
    // With originY 100, y 40, height 20 and scale 2, window-y is 100 + 60 / 2 = 130.
    const CLayoutRect rect = requester->area()->totalRect();
    CAttrMap attributes;
    attributes.findOrInsertCStr("opener")->value.setText(requester->getFullName());
    attributes.findOrInsertCStr("window-x")->value.setInt(int32_t(std::lround(originX + rect.x / e)));
    attributes.findOrInsertCStr("window-y")
        ->value.setInt(int32_t(std::lround(originY + (rect.y + rect.height) / e)));
    // Number 3 gives the child name "popup-3", which the check after a failed open uses to find
    // the view again.
    const std::string child = "popup-" + std::to_string(number);
    // An error of announcing the new window to the view is only logged when the window is open;
    // a child made from the template whose window could not open (a window that cannot be placed,
    // say) is a failure, not a run that quietly writes no picture of it.
    std::string message;
    if (!failed(shared->openWindow(requester->getFullName(), CString(templateName.c_str()),
                                   CString(child.c_str()), &attributes, CString(), false),
                &message))
        return true;
    if (CObject* made = requester->findChild(CString(child.c_str()))) {
        // openWindows lists a popup only while its surface is visible, so a child that was made
        // but never shown does not count as open.
        for (CWindowRenderer* window : openWindows())
            if (window->rootView() == made) return true;
    }
    if (error) *error = templateName + " did not open: " + message;
    return false;
}

void CEditorHostProbe::dump() {
    // The helper is called only to log and destroy a possible error; its result is not needed.
    if (CView* view = m_window.rootView()) failed(view->dump(nullptr, 0, nullptr), nullptr);
}

void CEditorHostProbe::exposeAll() {
    if (platform::CSurface* content = m_window.contentSurface(); content && !content->isGone()) {
        // The area to repaint is in the surface's own coordinates, so only the frame's size is
        // used and the origin is 0, 0.
        const platform::CRectD frame = content->frame();
        content->invalidate(platform::CRectD{0, 0, frame.width, frame.height});
    }
}

void CEditorHostProbe::runFor(double seconds) {
    CMainRunLoop& loop = CMainRunLoop::main();
    // The loop is bound to the calling thread before it runs; runScript keeps the same order.
    loop.bindToCurrentThread();
    loop.runFor(seconds);
}

bool CEditorHostProbe::runScript(const std::string& text, const std::string& baseDir, std::string* error,
                                 const std::function<bool(const std::string&, std::string*)>& afterPng) {
    platform::CInputScript script;
    // The whole script is parsed before any input is played, so a syntax error leaves the editor
    // untouched.
    if (!script.parse(text, error)) return false;
    platform::CSurface* content = m_window.contentSurface();
    platform::CHeadlessDisplay* display = headlessDisplayOf(content);
    if (!content || content->isGone() || !display) {
        if (error) *error = "no window on the headless display";
        return false;
    }
    CMainRunLoop& loop = CMainRunLoop::main();
    loop.bindToCurrentThread();
    // The queue is used only while it is still the installed back-end; otherwise the dialog hook
    // stays empty.
    CFileDialogAnswerQueue* answers = m_answers && CFileDialog::backend() == m_answers ? m_answers : nullptr;
    platform::CInputScript::CDialogHook onDialog;
    if (answers) {
        // The lambda captures a plain pointer to a queue that m_dialogs owns, so the probe must
        // stay alive until the run ends.
        onDialog = [answers](bool confirm, const std::vector<std::string>& paths) {
            if (confirm)
                answers->answer(paths);
            else
                answers->cancel();
        };
    }
    return script.run(*display, *content, loop, baseDir, error, afterPng, onDialog);
}

} // namespace kel
