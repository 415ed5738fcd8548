#include "UI/Editor/CEditorHostProbe.h"

#include "Audio/Channel/CParamInterfaceClient.h"
#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CError.h"
#include "Core/Base/KelLog.h"
#include "Core/Objects/CObjectTemplateRecord.h"
#include "Other/CFontObject.h"
#include "Platform/CHeadlessDisplay.h"
#include "Platform/CInputScript.h"
#include "Platform/CMainRunLoop.h"
#include "UI/Binding/CParamBridge.h"
#include "UI/Binding/CParamGroupSelector.h"
#include "UI/Binding/CValueListAudio.h"
#include "UI/Dialogs/CFileDialog.h"
#include "UI/Dialogs/CFileDialogWindow.h"
#include "UI/Dialogs/CURLOpener.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowOpener.h"
#include "UI/Views/CWindowRenderer.h"
#include "UI/Views/CWindowResizer.h"
#include "UI/Views/CWindowSharedData.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kel {

namespace {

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
        if (const size_t end = message->find('\n'); end != std::string::npos) message->resize(end);
    }
    CError::log(error);
    CError::destroy(error);
    return true;
}

// The rectangle of a list row's lines in the view's pixels, from the text's top at total's (which
// the scroll moves): the paragraph's own top lies above its first line by the spacing, where a
// press finds no row. The row has at least one line.
CLayoutRect rowRect(const CLayoutRect& total, const CTextParagraph& row) {
    const CTextLine* first = row.line(0);
    const CTextLine* last = row.line(row.lineCount() - 1);
    return CLayoutRect{total.x, total.y + first->top, total.width, last->top + last->height - first->top};
}

// Edges count as inside: a script's fraction 1 is the far edge of what it names.
bool contains(const CLayoutRect& r, double x, double y) {
    return x >= r.x && x <= r.x + r.width && y >= r.y && y <= r.y + r.height;
}

// Whether a covers the centre of a pixel inside b on both axes: a line's rectangle reaches a
// fraction of a pixel into the next row's, and that sliver shows nothing of it.
bool showsAPixel(const CLayoutRect& a, const CLayoutRect& b) {
    const auto axis = [](double a0, double a1, double b0, double b1) {
        const double lo = std::max(a0, b0), hi = std::min(a1, b1);
        return std::ceil(lo - 0.5) + 0.5 < hi;
    };
    return axis(a.x, a.x + a.width, b.x, b.x + b.width) && axis(a.y, a.y + a.height, b.y, b.y + b.height);
}

// A script's fraction as a script would write it (0.5, not 0.500000).
std::string fractionText(double f) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", f);
    return text;
}

// The rows whose middle the list shows, those a "move-to LIST[N] 0.5 0.5" reaches: "0 to 11", "5"
// or "none".
std::string shownRows(CTextWrapper& text, const CLayoutRect& total, const CLayoutRect& clip) {
    int32_t first = -1, last = -1;
    for (int32_t i = 0; i < text.paragraphCount(); ++i) {
        if (text.paragraph(i).lineCount() < 1) continue;
        const CLayoutRect r = rowRect(total, text.paragraph(i));
        if (!contains(clip, r.x + 0.5 * r.width, r.y + 0.5 * r.height)) continue;
        if (first < 0) first = i;
        last = i;
    }
    if (first < 0) return "none";
    return first == last ? std::to_string(first) : std::to_string(first) + " to " + std::to_string(last);
}

platform::CHeadlessDisplay* headlessDisplayOf(platform::CSurface* surface) {
    return surface ? dynamic_cast<platform::CHeadlessDisplay*>(&surface->display()) : nullptr;
}

// The literal value of attribute name on the root node of a template record (its first node:
// tag, name, kind 0, the attribute pairs), or the empty text when the record has none or the value
// is an expression resolved only when the template is used.
CString templateRootAttribute(const CObjectTemplateRecord& record, const char* name) {
    const CObjectTextTable* texts = record.textTable();
    if (!texts) return CString();
    CObjectNodeReader reader(record.record(), record.recordLength());
    uint16_t tag = 0, nodeName = 0, count = 0;
    uint8_t kind = 0;
    if (!reader.u16(tag) || !reader.u16(nodeName) || !reader.u8(kind) || kind != 0 || !reader.u16(count))
        return CString();
    for (uint16_t a = 0; a < count; ++a) {
        uint16_t key = 0, value = 0;
        if (!reader.u16(key) || !reader.u16(value)) return CString();
        const CString* keyText = texts->text(key);
        const CString* valueText = texts->text(value);
        if (keyText && valueText && keyText->equals(name))
            return valueText->find("{") >= 0 ? CString() : *valueText;
    }
    return CString();
}

// The id a window stores its place under: its root view's "window-position-id", empty without.
std::string positionIdOf(CWindowRenderer& window) {
    CView* root = window.rootView();
    return root ? utf8(root->getAttrString("window-position-id")) : std::string();
}

// The first list of the editor that names the instance's active channel groups, or null.
const CValueList* activeGroupsList(CObject* object) {
    if (!object) return nullptr;
    if (auto* list = dynamic_cast<CValueListAudio*>(object);
        list && list->getAttrString("routing-label-mode").equals("active-groups"))
        return list;
    for (CObject* child : object->children())
        if (const CValueList* found = activeGroupsList(child)) return found;
    return nullptr;
}

} // namespace

CEditorHostProbe::CEditorHostProbe(CWindowRenderer& window) : m_window(window) {}

CEditorHostProbe::~CEditorHostProbe() {
    // Only our own back-ends are taken back; dialogs opened later cancel with their log line.
    if (m_dialogs && CFileDialog::backend() == m_dialogs.get()) CFileDialog::setBackend(nullptr);
    if (m_periodicTimer) CMainRunLoop::main().removeTimer(m_periodicTimer);
    if (m_urls) {
        if (&CURLOpener::backend() == m_urls.get()) CURLOpener::setBackend(nullptr);
        for (const std::string& address : m_urls->addresses)
            logLine("Headless editor: web address not opened: %s", address.c_str());
    }
}

void CEditorHostProbe::installFileDialogs(platform::CDisplay& display, platform::CSurface* surface) {
    const bool headless = dynamic_cast<platform::CHeadlessDisplay*>(&display) != nullptr;
    // No browser opens from a run without a screen, unless a test put its own opener in place.
    if (headless && !m_urls && dynamic_cast<CURLSpawnBackend*>(&CURLOpener::backend())) {
        m_urls = std::make_unique<CURLRecorder>();
        CURLOpener::setBackend(m_urls.get());
    }
    if (m_dialogs || CFileDialog::backend()) return;
    if (headless) {
        auto queue = std::make_unique<CFileDialogAnswerQueue>();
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
    std::vector<CWindowRenderer*> windows{&m_window};
    CView* root = m_window.rootView();
    CWindowSharedData* shared = root ? root->windowSharedData() : nullptr;
    if (!shared) return windows;
    const CStringArray& names = shared->windowNames();
    for (int32_t i = 0; i < names.count(); ++i) {
        auto* window = dynamic_cast<CWindowRenderer*>(m_window.findObject(names[i]));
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
    frame = surface && !surface->isGone() ? surface->screenFrame() : platform::CRectD();
    return true;
}

bool CEditorHostProbe::writeWindowPng(int32_t index, const std::string& path, std::string* error) {
    const std::vector<CWindowRenderer*> windows = openWindows();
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
    if (!root) return true;
    return !failed(root->setAttrDouble(CString("VisualScale"), scale, true), error);
}

bool CEditorHostProbe::setLayoutSize(int32_t width, int32_t height, std::string* error) {
    CView* view = m_window.rootView();
    if (!view) return true;
    // Below the window's smallest size its controls would be cut off; the grip cannot get there
    // either.
    const int32_t minWidth = view->getAttrInt("min-window-width"),
                  minHeight = view->getAttrInt("min-window-height");
    if (width < minWidth || height < minHeight) {
        if (error)
            *error = std::to_string(width) + "x" + std::to_string(height) +
                     " is below the editor's smallest size, " + std::to_string(minWidth) + "x" +
                     std::to_string(minHeight);
        return false;
    }
    if (failed(view->setAttrInt(CString("width"), width, true), error)) return false;
    if (failed(view->setAttrInt(CString("height"), height, true), error)) return false;
    return !failed(view->updateLayout(), error);
}

bool CEditorHostProbe::hostViewResized(double width, double height, std::string* error) {
    // The host's size goes where a grip's goes: the resizer keeps the window's limits and
    // stores what it applied, so a size the host made smaller than asked is the one saved too.
    CString path = m_window.getFullName();
    path.append(".window-resizer");
    auto* resizer = dynamic_cast<CWindowResizer*>(m_window.findObject(path));
    if (!resizer) return true;
    const double p = m_window.pixelScale() > 0.0 ? m_window.pixelScale() : 1.0;
    // The host made the size the editor is laid out at (it asked for it): no news. Applying it
    // anyway would drop a size the grip asked for since, still waiting for the next tick, and the
    // window would end a drag where an earlier step of it left it.
    if (CView* root = m_window.rootView(); root && root->area()) {
        const CLayoutRect& laidOut = root->area()->totalRect();
        if (std::lround(laidOut.width) == std::lround(width * p) &&
            std::lround(laidOut.height) == std::lround(height * p))
            return true;
    }
    return !failed(resizer->setWindowSize(true, true, width * p, height * p), error);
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
    const CLayoutRect rect = requester->area()->totalRect();
    CAttrMap attributes;
    attributes.findOrInsertCStr("opener")->value.setText(requester->getFullName());
    attributes.findOrInsertCStr("window-x")->value.setInt(int32_t(std::lround(originX + rect.x / e)));
    attributes.findOrInsertCStr("window-y")
        ->value.setInt(int32_t(std::lround(originY + (rect.y + rect.height) / e)));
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
        for (CWindowRenderer* window : openWindows())
            if (window->rootView() == made) return true;
    }
    if (error) *error = templateName + " did not open: " + message;
    return false;
}

std::vector<CEditorHostProbe::CToolWindow> CEditorHostProbe::toolWindows() const {
    std::vector<CToolWindow> found;
    CObject* root = m_window.root();
    if (!root) return found;
    const auto add = [&found](CToolWindow window) {
        for (const CToolWindow& known : found)
            if (known.positionId == window.positionId) return;
        found.push_back(std::move(window));
    };
    // Depth first, in child order, so the list and the choice between two holders of one id are
    // the same on every run.
    std::vector<CObject*> stack{root};
    while (!stack.empty()) {
        CObject* object = stack.back();
        stack.pop_back();
        if (const CObjectTemplateRecord* record = object->templateRecord()) {
            const CString id = templateRootAttribute(*record, "window-position-id");
            if (!id.isEmpty()) add({utf8(id), nullptr, object});
            continue; // a template's insides are no objects yet
        }
        // A command's window object names its id in a parameter: <param-data attr= value=>.
        if (object->getAttrString("attr").equals("window-position-id") && object->parent() &&
            object->parent()->getShortName().equals("window") && object->parent()->parent() &&
            !object->parent()->parent()->getAttrString("on-event").isEmpty()) {
            const CString& id = object->getAttrString("value");
            if (!id.isEmpty() && id.find("{") < 0) add({utf8(id), object->parent()->parent(), nullptr});
        }
        const CArray<CObject*>& children = object->children();
        for (int32_t i = children.count() - 1; i >= 0; --i) stack.push_back(children[i]);
    }
    return found;
}

bool CEditorHostProbe::openToolWindow(const std::string& positionId, double originX, double originY,
                                      platform::CToolWindowOpened* opened, std::string* error) {
    const std::vector<CToolWindow> windows = toolWindows();
    const auto it = std::find_if(windows.begin(), windows.end(),
                                 [&](const CToolWindow& w) { return w.positionId == positionId; });
    if (it == windows.end()) {
        if (error) {
            std::vector<std::string> ids;
            for (const CToolWindow& w : windows) ids.push_back(w.positionId);
            std::sort(ids.begin(), ids.end());
            *error = "the editor has no tool window \"" + positionId + "\"; it has:";
            for (const std::string& id : ids) *error += " " + id;
        }
        return false;
    }
    // Asked again for a window that is open, a host brings it forward; the editor's button would
    // toggle it closed, and its template would make a second copy.
    const std::vector<CWindowRenderer*> before = openWindows();
    for (size_t i = 1; i < before.size(); ++i) {
        if (positionIdOf(*before[i]) != positionId) continue;
        if (platform::CSurface* surface = before[i]->nativeWindow()) surface->show();
        if (opened) {
            *opened = platform::CToolWindowOpened();
            opened->window = int32_t(i);
            opened->wasOpen = true;
        }
        return true;
    }
    // Names and ids taken now: a window that closes on the way is gone afterwards.
    std::vector<std::pair<std::string, std::string>> namesBefore;
    for (CWindowRenderer* window : before)
        namesBefore.emplace_back(utf8(window->getFullName()), positionIdOf(*window));
    if (it->command) {
        // As the button that opens it does: the command's event on the view that holds it.
        auto* view = dynamic_cast<CView*>(it->command->parent());
        if (!view) {
            if (error) *error = "the command of " + positionId + " is not held by a view";
            return false;
        }
        if (failed(view->runCommand(it->command->getAttrString("on-event"), nullptr), error)) return false;
        // The command opens its window on a later turn, as after a click; one that waits for a
        // window it closed to be gone (one preset window in place of another) opens when the
        // opener next retries.
        CMainRunLoop& loop = CMainRunLoop::main();
        loop.bindToCurrentThread();
        loop.runUntilIdle();
        waitForOpener();
    } else {
        CView* root = m_window.rootView();
        if (!root) {
            if (error) *error = "the editor has no root view";
            return false;
        }
        // Named from the editor's popup counter, as its commands name the windows they open, so
        // that a window of either way never takes a name another already has.
        CWindowSharedData* shared = root->windowSharedData();
        const int32_t number = shared ? shared->nextPopup() : int32_t(before.size());
        if (!openWindow(utf8(root->getFullName()), utf8(it->templateHolder->getShortName()), number, originX,
                        originY, error))
            return false;
    }
    // Found by its id, not by the count of windows: the editor may have closed another window as
    // it opened this one (one preset window in place of another).
    const std::vector<CWindowRenderer*> after = openWindows();
    const auto shown = std::find_if(after.begin() + 1, after.end(),
                                    [&](CWindowRenderer* w) { return positionIdOf(*w) == positionId; });
    if (shown == after.end()) {
        if (error) *error = "the tool window " + positionId + " did not open";
        return false;
    }
    if (opened) {
        *opened = platform::CToolWindowOpened();
        opened->window = int32_t(shown - after.begin());
        for (size_t i = 1; i < namesBefore.size(); ++i) {
            // Named apart, not bound as a pair: clang before 16 cannot capture a structured binding.
            const auto& name = namesBefore[i].first;
            const auto& id = namesBefore[i].second;
            const bool stays = std::any_of(after.begin(), after.end(), [&](CWindowRenderer* w) {
                return utf8(w->getFullName()) == name;
            });
            if (!stays) opened->replaced.push_back(id.empty() ? name : id);
        }
    }
    return true;
}

void CEditorHostProbe::waitForOpener() {
    CView* root = m_window.rootView();
    CWindowSharedData* shared = root ? root->windowSharedData() : nullptr;
    auto* opener =
        shared ? dynamic_cast<CWindowOpener*>(shared->findObject(CString(".window-opener"))) : nullptr;
    if (!opener) return;
    // The opener gives a waiting request up after its "wait-timeout": a little more than that
    // bounds the wait, on whichever clock the loop runs.
    CMainRunLoop& loop = CMainRunLoop::main();
    const double step = 0.05;
    const double bound = opener->getAttrDouble("wait-timeout") + 1.0;
    for (double waited = 0.0; opener->pendingCount() > 0 && waited < bound; waited += step) loop.runFor(step);
}

bool CEditorHostProbe::selectGroup(int32_t group, std::string* error) {
    auto* selector = dynamic_cast<CParamGroupSelector*>(m_window.findObject(CString("ui.groupsel")));
    if (!selector) {
        if (error) *error = "the editor has no group selector";
        return false;
    }
    // The selector takes any of the eight groups; the instance has only those its routing gives
    // channels, as the editor's own group lists name them.
    if (const CValueList* groups = activeGroupsList(m_window.rootView())) {
        std::string names;
        bool found = false;
        for (int32_t i = 0; i < groups->titles().count(); ++i) {
            const int32_t g = CParamGroupSelector::parseGroupIndex(groups->titles()[i]);
            if (g < 0) continue;
            found = found || g == group;
            names += (names.empty() ? "" : ", ") + std::to_string(g + 1);
        }
        if (!found && !names.empty()) {
            if (error)
                *error = "the instance has no channel group " + std::to_string(group + 1) +
                         " (its groups: " + names + ")";
            return false;
        }
    }
    if (failed(selector->setGroup(group), error)) return false;
    if (selector->getGroup() == group) return true;
    if (error) *error = "the instance has no channel group " + std::to_string(group + 1);
    return false;
}

void CEditorHostProbe::setPeriodicCall(double period, std::function<void()> call) {
    CMainRunLoop& loop = CMainRunLoop::main();
    if (m_periodicTimer) loop.removeTimer(m_periodicTimer);
    m_periodicTimer = 0;
    if (call && period > 0.0) m_periodicTimer = loop.addTimer(period, period, std::move(call));
}

void CEditorHostProbe::dump() {
    if (CView* view = m_window.rootView()) failed(view->dump(nullptr, 0, nullptr), nullptr);
}

void CEditorHostProbe::exposeAll() {
    if (platform::CSurface* content = m_window.contentSurface(); content && !content->isGone()) {
        const platform::CRectD frame = content->frame();
        content->invalidate(platform::CRectD{0, 0, frame.width, frame.height});
    }
}

void CEditorHostProbe::runFor(double seconds) {
    CMainRunLoop& loop = CMainRunLoop::main();
    loop.bindToCurrentThread();
    loop.runFor(seconds);
}

bool CEditorHostProbe::runScript(
    const std::string& text, const std::string& baseDir, std::string* error,
    const std::function<bool(const std::string&, std::string*)>& afterPng,
    const std::function<bool(const std::string&, std::string*)>& onMark,
    const std::function<void(const std::string&, const platform::CToolWindowOpened&)>& onOpen) {
    platform::CInputScript script;
    if (!script.parse(text, error)) return false;
    platform::CSurface* content = m_window.contentSurface();
    platform::CHeadlessDisplay* display = headlessDisplayOf(content);
    if (!content || content->isGone() || !display) {
        if (error) *error = "no window on the headless display";
        return false;
    }
    CMainRunLoop& loop = CMainRunLoop::main();
    loop.bindToCurrentThread();
    CFileDialogAnswerQueue* answers = m_answers && CFileDialog::backend() == m_answers ? m_answers : nullptr;
    platform::CInputScript::CDialogHook onDialog;
    if (answers) {
        onDialog = [answers](bool confirm, const std::vector<std::string>& paths) {
            if (confirm)
                answers->answer(paths);
            else
                answers->cancel();
        };
    }
    platform::CInputScript::CHooks hooks;
    hooks.afterPng = afterPng;
    hooks.onDialog = onDialog;
    hooks.onMark = onMark;
    // As the tool window's button opens it; the host's view stands where the harness put it.
    hooks.openTool = [this, content, &onOpen](const std::string& id, std::string* message) {
        const platform::CRectD frame = content->screenFrame();
        platform::CToolWindowOpened opened;
        if (!openToolWindow(id, frame.x, frame.y, &opened, message)) return false;
        if (onOpen) onOpen(id, opened);
        return true;
    };
    // Numbered as windowCount numbers them at the moment the line runs: windows open and close
    // while the script clicks.
    hooks.selectWindow = [this](int32_t number, std::string* message) -> platform::CSurface* {
        const std::vector<CWindowRenderer*> windows = openWindows();
        platform::CSurface* surface = number >= 0 && size_t(number) < windows.size()
                                          ? windows[size_t(number)]->contentSurface()
                                          : nullptr;
        if (!surface && message)
            *message =
                "no open window " + std::to_string(number) + " (" + std::to_string(windows.size()) + " open)";
        return surface;
    };
    hooks.locateView = [this](const std::string& name, platform::CSurface& surface, double fx, double fy,
                              double& x, double& y, std::string* message) {
        return locateView(name, surface, fx, fy, x, y, message);
    };
    hooks.dumpWindow = [this](platform::CSurface& surface, std::string* message) {
        for (CWindowRenderer* window : openWindows()) {
            if (window->contentSurface() != &surface) continue;
            CView* root = window->rootView();
            return root && !failed(root->dump(nullptr, 0, nullptr), message);
        }
        if (message) *message = "the window is not the editor's";
        return false;
    };
    return script.run(*display, *content, loop, baseDir, error, hooks);
}

bool CEditorHostProbe::locateView(const std::string& spec, platform::CSurface& surface, double fx, double fy,
                                  double& x, double& y, std::string* error) const {
    // "LIST[N]": paragraph N (from 0) of a text view, a list's row wherever its lines fall;
    // "LIST[=TEXT]": its first paragraph whose text, blanks and inline tags left out, is TEXT.
    std::string name = spec;
    std::string rowText;
    int32_t paragraph = -1;
    if (const size_t open = spec.find('['); open != std::string::npos && spec.back() == ']') {
        const std::string inside = spec.substr(open + 1, spec.size() - open - 2);
        if (inside.size() > 1 && inside[0] == '=') {
            rowText = inside.substr(1);
        } else if (inside.empty() || inside.size() > 6 ||
                   inside.find_first_not_of("0123456789") != std::string::npos) {
            if (error) *error = "no paragraph number or =TEXT in " + spec;
            return false;
        } else {
            paragraph = std::stoi(inside);
        }
        name = spec.substr(0, open);
    }
    // ".PATH": below the root view of the window the lines go to, whatever name the editor gave
    // that window when it opened.
    if (!name.empty() && name[0] == '.') {
        for (CWindowRenderer* open : openWindows()) {
            CView* root = open->contentSurface() == &surface ? open->rootView() : nullptr;
            if (root) name = utf8(root->getFullName()) + name;
        }
    }
    auto* view = dynamic_cast<CView*>(m_window.findObject(CString(name.c_str())));
    CWindowRenderer* window = view ? view->getWindow() : nullptr;
    if (!view || !view->area() || !window) {
        if (error) *error = "no view " + name + " in a window";
        return false;
    }
    if (window->contentSurface() != &surface) {
        if (error) *error = "the view " + name + " is not in the window the lines go to";
        return false;
    }
    if (!view->area()->isEffectivelyVisible()) {
        if (error) *error = "the view " + name + " is hidden";
        return false;
    }
    // The layout's rectangles are the surface's pixels; the script's points are the screen's.
    const double e = window->pixelScale() > 0.0 ? window->pixelScale() : 1.0;
    CLayoutRect rect = view->area()->totalRect();
    // A view that shows no pixel (never laid out, or cut away by its parents) is nothing a user
    // can point at: a point worked out from its rectangle would land on whatever lies there.
    if (!showsAPixel(rect, view->area()->clipRect())) {
        if (error)
            *error = "the view " + name + " shows no area: it is laid out at " +
                     fractionText(rect.width / e) + " x " + fractionText(rect.height / e) + " and shows " +
                     fractionText(view->area()->clipRect().width / e) + " x " +
                     fractionText(view->area()->clipRect().height / e);
        return false;
    }
    // Fractions 0 to 1 name a point of the rectangle itself; others reach its edge from outside.
    const bool pointInside = fx >= 0.0 && fx <= 1.0 && fy >= 0.0 && fy <= 1.0;
    if (paragraph >= 0 || !rowText.empty()) {
        auto* list = dynamic_cast<CTextView*>(view);
        CTextWrapper* text = list ? list->textModel() : nullptr;
        if (text) text->update();
        for (int32_t i = 0; text && !rowText.empty() && i < text->paragraphCount(); ++i) {
            // The row's words, without blanks and inline tags such as a colour swatch's image.
            std::string shown;
            int32_t depth = 0;
            for (const char c : utf8(text->paragraphText(i))) {
                depth += c == '[' ? 1 : 0;
                if (depth == 0 && c != ' ') shown += c;
                depth -= c == ']' && depth > 0 ? 1 : 0;
            }
            if (shown == rowText) {
                paragraph = i;
                break;
            }
        }
        if (text && paragraph < 0) {
            if (error) *error = name + " has no paragraph " + rowText;
            return false;
        }
        if (!text || paragraph >= text->paragraphCount()) {
            if (error)
                *error = list ? name + " has no paragraph " + std::to_string(paragraph)
                              : name + " is no text view";
            return false;
        }
        if (text->paragraph(paragraph).lineCount() < 1) {
            if (error) *error = name + " shows no line of paragraph " + std::to_string(paragraph);
            return false;
        }
        rect = rowRect(view->area()->totalRect(), text->paragraph(paragraph));
        // A row scrolled out of the list is still laid out, above or below its visible part, where
        // other controls lie: a press there would go to them. The script is told which rows it can
        // reach, and the list is not scrolled for it: the editor's state is the script's to change.
        // A point asked outside the row (to reach its edge from outside) is the script's choice, as
        // long as the row itself shows.
        const CLayoutRect& clip = view->area()->clipRect();
        const double px = rect.x + fx * rect.width, py = rect.y + fy * rect.height;
        const bool rowShows = showsAPixel(rect, clip);
        if (!rowShows || (pointInside && !contains(clip, px, py))) {
            if (error) {
                *error = name + " does not show paragraph " +
                         (rowText.empty() ? std::to_string(paragraph)
                                          : rowText + " (" + std::to_string(paragraph) + ")");
                if (rowShows) *error += " at " + fractionText(fx) + " " + fractionText(fy);
                *error += ": it shows " + shownRows(*text, view->area()->totalRect(), clip);
                if (list->isScrollable()) *error += ", and a wheel over the list scrolls it";
            }
            return false;
        }
    } else if (pointInside && rect.width > 0.0 && rect.height > 0.0) {
        // The same for a view's own point: a scrolled list's rectangle is its whole text, most of
        // it outside the part it shows, and a press there reaches whatever lies under it.
        const CLayoutRect& clip = view->area()->clipRect();
        if (!contains(clip, rect.x + fx * rect.width, rect.y + fy * rect.height)) {
            if (error)
                *error = name + " does not show its point " + fractionText(fx) + " " + fractionText(fy) +
                         ": it shows " + fractionText((clip.x - rect.x) / rect.width) + " " +
                         fractionText((clip.y - rect.y) / rect.height) + " to " +
                         fractionText((clip.x + clip.width - rect.x) / rect.width) + " " +
                         fractionText((clip.y + clip.height - rect.y) / rect.height);
            return false;
        }
    }
    x = (rect.x + fx * rect.width) / e;
    y = (rect.y + fy * rect.height) / e;
    return true;
}

bool CEditorHostProbe::undoHistory(std::vector<std::string>& titles, int32_t& position) {
    auto* client = dynamic_cast<CParamInterfaceClient*>(m_window.findObject(CString("ui.interface-client")));
    if (!client) return false;
    titles.clear();
    const CStringArray& copy = client->undoHistoryTitles();
    for (int32_t i = 0; i < copy.count(); ++i) titles.push_back(utf8(copy[i]));
    position = client->undoHistoryPosition();
    return true;
}

bool CEditorHostProbe::readAttribute(const std::string& objectName, const std::string& attr,
                                     std::string& value, std::string* error) {
    CObject* object = m_window.findObject(CString(objectName.c_str()));
    if (!object) {
        if (error) *error = "no object " + objectName;
        return false;
    }
    CAttrMap::CNode* node = object->attributes().find(attr.c_str());
    const CString* text = node ? node->value.readText() : nullptr;
    if (!text) {
        if (error) *error = objectName + " has no attribute " + attr;
        return false;
    }
    value = utf8(*text);
    return true;
}

int32_t CEditorHostProbe::shownGroup() {
    auto* selector = dynamic_cast<CParamGroupSelector*>(m_window.findObject(CString("ui.groupsel")));
    return selector ? selector->getGroup() : -1;
}

bool CEditorHostProbe::readBridgeValue(const std::string& bridgeName, int32_t group, int32_t element,
                                       double& value, std::string& text, std::string* error) {
    auto* bridge = dynamic_cast<CParamBridge*>(m_window.findObject(CString(bridgeName.c_str())));
    if (!bridge || !bridge->hasInfo()) {
        if (error) *error = bridge ? bridgeName + " has no parameter yet" : "no bridge " + bridgeName;
        return false;
    }
    if (group < 0 || element < 0 || bridge->elementSize() < 1) {
        if (error) *error = "no element " + std::to_string(element) + " of group " + std::to_string(group);
        return false;
    }
    std::vector<double> values(size_t(bridge->elementSize()), 0.0);
    bridge->getValues(group, element, values.data());
    value = values[0];
    CString shown;
    bridge->getValueText(group, element, 0, shown, 0);
    text = utf8(shown);
    return true;
}

} // namespace kel
