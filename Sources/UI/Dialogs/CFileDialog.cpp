/*
 * Takes a file dialog through several turns of a run loop. open completes a copy of the request
 * and files it under an id, a posted handleEvent runs the back-end, finish turns the answer into
 * event arguments and remembers the folder, and a posted close erases the entry. The steps pass
 * only the id and look the record up again, so a step whose entry is gone does nothing. The
 * pending entries and the id counter are used under the mutex; the back-end, the stores, the
 * running flag and the waiting list are used without it and rely on staying on one thread.
 */
#include "UI/Dialogs/CFileDialog.h"

#include "Core/App/CAppData.h"
#include "Core/App/CAppDataGlobal.h"
#include "Core/App/CAppDataLocal.h"
#include "Core/App/CApplication.h"
#include "Core/App/CSystem.h"
#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CError.h"
#include "Core/Base/ErrorSink.h"
#include "Core/Base/KelLog.h"
#include "Core/Objects/CEventRegistry.h"
#include "Core/Objects/CObject.h"
#include "Core/Streams/CMemoryReaderStatic.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Platform/CMainRunLoop.h"
#include "Platform/PlatformInput.h"

#include <mutex>

#define KEL_SOURCE "UI/CFileDialog"

namespace kel {

namespace {

const char* const kMsgInvalidMode = "@kelstr_CFileDialog_handleEvent_InvalidMode Invalid file dialog mode.";
const char* const kMsgNoView = "@kelstr_CFileDialog_open_NoView The file dialog has no requesting view.";

// Everything the dialogs share; made when the library loads, gone when it unloads.
struct CState {
    std::recursive_mutex mutex;
    CMap<int32_t, CFileDialogPending> pending; // guarded by mutex
    int32_t nextId = 1;                        // guarded by mutex
    // Main thread only:
    CFileDialogBackend* backend = nullptr;
    CAppData* global = nullptr;
    CAppData* local = nullptr;
    bool isRunning = false;
    std::vector<int32_t> waiting; // dialogs that came due while another one ran
};

CState& state() {
    // A local static: built on the first call, and the same instance for every later one.
    static CState s;
    return s;
}

std::string utf8(const CString& text) {
    const CByteBuffer bytes = CByteBuffer::initUtf8(text);
    // The encoding ends with a zero byte, which the size counts; zero characters are dropped.
    return bytes.size() > 0 ? std::string(reinterpret_cast<const char*>(bytes.data())) : std::string();
}

// The folder item's bytes as the path they hold: exactly one serial string (u32 byte count, then
// that many bytes of UTF-8) and nothing after it, not empty. Anything else is a damaged item.
bool readFolderItem(const CByteBuffer& bytes, CString& folder) {
    CMemoryReaderStatic reader(bytes.data(), bytes.size());
    CString text;
    if (CError* error = reader.readString(text)) {
        CError::destroy(error);
        return false;
    }
    int64_t position = 0;
    if (CError* error = reader.getPosition(position)) {
        CError::destroy(error);
        return false;
    }
    // The text "/tmp" takes 4 + 4 = 8 bytes, so the reader must stand at 8 and the item must end
    // there. A size of 4 is a count with no text.
    if (position != bytes.size() || bytes.size() <= 4) return false;
    const uint8_t* raw = bytes.data() + 4;
    const size_t rawSize = size_t(bytes.size() - 4);
    // A zero byte is valid UTF-8, so it needs a test of its own.
    for (size_t i = 0; i < rawSize; ++i)
        if (raw[i] == 0) return false;
    if (!platform::isValidUtf8(raw, rawSize)) return false;
    // Written only after every check has passed; a damaged item leaves the caller's folder as it
    // was.
    folder = text;
    return true;
}

bool endsWithSlash(const CString& text) {
    return !text.isEmpty() && text.charAt(text.length() - 1) == U'/';
}

// A chosen name with the default extension added when it has none.
CString completedName(const CFileDialogRequest& request, const CString& name) {
    // With the default extension "wav", "take" becomes "take.wav" while "take.aif" stays as it is.
    // An empty name stays empty and does not turn into ".wav".
    if (name.isEmpty() || !request.completesExtension || request.defaultExtension.isEmpty() ||
        !CSystem::getFileExtension(name).isEmpty())
        return name;
    CString completed(name);
    completed.appendChar(U'.');
    completed.append(request.defaultExtension);
    return completed;
}

void setText(CAttrMap& params, const char* name, const CString& text) {
    params.findOrInsertCStr(name)->value.setText(text);
}

// Runs the dialog of id on the next turn of its loop.
void scheduleOpen(CMainRunLoop& loop, int32_t id) {
    // The task holds the id and not the record, so a dialog closed before its turn is simply not
    // found.
    loop.post([id] { logAndDrop(CFileDialog::handleEvent(id)); });
}

void scheduleClose(CMainRunLoop& loop, int32_t id) {
    loop.post([id] { CFileDialog::close(id); });
}

} // namespace

// --- Headless back-end ---------------------------------------------------------------------------

void CFileDialogAnswerQueue::answer(const std::vector<std::string>& paths) {
    m_answers.push_back({true, paths});
}

void CFileDialogAnswerQueue::cancel() {
    m_answers.push_back({false, {}});
}

bool CFileDialogAnswerQueue::runDialog(const CFileDialogRequest& request, CStringArray& paths) {
    // Recorded before the queue is looked at, so requests cancelled for want of an answer are
    // listed too.
    requests.push_back(request);
    if (m_answers.empty()) {
        logLine("File dialog: no answer is queued; the dialog is cancelled");
        return false;
    }
    CAnswer next = std::move(m_answers.front());
    // The answer is used up here, whether it confirms or cancels.
    m_answers.erase(m_answers.begin());
    if (!next.confirm) return false;
    for (const std::string& p : next.paths) {
        CString path;
        path.setFromUtf8(p.data(), int32_t(p.size()));
        paths.add(path);
    }
    return true;
}

// --- The dialogs -----------------------------------------------------------------------------------

void CFileDialog::sanitizeSaveName(CString& name) {
    static const char* const kReplaced[] = {"|", "\\", "/", "*", "\"", ">", "<", "?"};
    // Each character gives one blank, so "a/b?" becomes "a b " and keeps its length.
    for (const char* what : kReplaced) name.replaceAll(what, " ");
}

CAppData* CFileDialog::storeOfKey(const CString& key, CString& itemName) {
    if (key.isEmpty()) return nullptr;
    CState& s = state();
    // "/samples" means item "samples" in the global store; "samples" means the same item name in
    // the local store. A store set through setAppDataStores takes precedence over the
    // application's own.
    if (key.charAt(0) == U'/') {
        itemName = CString::substring(key, 1);
        return s.global ? s.global : static_cast<CAppData*>(appDataGlobal());
    }
    itemName = key;
    return s.local ? s.local : static_cast<CAppData*>(appDataLocal());
}

CError* CFileDialog::open(CObject* view, const CFileDialogRequest& request) {
    // The result is sent through the view's registry, so a view without one is refused before an
    // id is used up.
    if (!view || !view->eventRegistry())
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, CString(kMsgNoView));
    CFileDialogPending entry;
    entry.request = request;
    entry.ownerName = view->getFullName();
    // The name and registry id are kept instead of the view pointer, so the entry can outlive the
    // view.
    entry.registryId = view->getEventRegistryId();
    CFileDialogRequest& r = entry.request;
    if (r.mode == CFileDialogRequest::kModeSave) sanitizeSaveName(r.fileName);
    // The map is in extension order: with "wav" and "aif" offered, the default becomes "aif".
    if (r.defaultExtension.isEmpty() && !r.fileTypes.isEmpty()) r.defaultExtension = r.fileTypes.first()->key;

    // One damaged settings item must not disable the dialogs that use its key for good: it is
    // logged and the dialog starts where the caller asked.
    CString itemName;
    if (CAppData* store = storeOfKey(r.folderKey, itemName)) {
        CByteBuffer bytes;
        store->getData(itemName, bytes, CAppData::kTagData, false);
        // No bytes means there is no folder to restore, which is not damage: the request's own
        // folder stands and nothing is logged.
        if (bytes.size() > 0) {
            CString folder;
            if (readFolderItem(bytes, folder))
                r.folder = folder;
            else
                logLine("File dialog: the remembered folder '%s' cannot be read and is ignored",
                        utf8(r.folderKey).c_str());
        }
    }

    CMainRunLoop& loop = CMainRunLoop::forCurrentThread();
    // A non-null loop also marks a real entry; the later steps test it to tell a found record from
    // the empty one.
    entry.loop = &loop;
    int32_t id = 0;
    {
        CState& s = state();
        std::lock_guard<std::recursive_mutex> lock(s.mutex);
        id = s.nextId++;
        // Filed before the run is posted, so the posted step can find it. The lock ends with this
        // block and is not held while posting.
        s.pending.findOrInsert(id)->value = entry;
    }
    scheduleOpen(loop, id);
    return nullptr;
}

void CFileDialog::listOfChoice(const CFileDialogRequest& request, const CStringArray& paths,
                               CStringArray& list) {
    // The list is emptied before paths is read, so the two must be different arrays.
    list.clear();
    if (paths.count() == 0) return;
    if (request.mode != CFileDialogRequest::kModeOpen || !request.isMultiSelect) {
        list.add(paths[0]);
        return;
    }
    for (int32_t i = 0; i < paths.count(); ++i) {
        // "/a/x.wav" and "/a/y.wav" give ["/a", "x.wav", "y.wav"]. Only the first path supplies
        // the folder, so the others must lie in the same one. A single chosen file still gives two
        // entries, ["/a", "x.wav"].
        const CString& path = paths[i];
        const int32_t slash = path.findLast("/");
        if (i == 0) {
            // A file in the root folder has the folder "/", not an empty text that would read as
            // a cancelled dialog.
            list.add(slash > 0 ? CString::substring(path, 0, slash) : slash == 0 ? CString("/") : CString());
        }
        list.add(slash >= 0 ? CString::substring(path, slash + 1) : path);
    }
}

CError* CFileDialog::handleEvent(int32_t id) {
    // A copy, so it stays valid if entries are added or erased while the dialog runs.
    CFileDialogPending entry = findPending(id);
    if (!entry.loop) return nullptr;
    const int32_t mode = entry.request.mode;
    if (mode != CFileDialogRequest::kModeOpen && mode != CFileDialogRequest::kModeSave &&
        mode != CFileDialogRequest::kModeFolder) {
        // The entry would otherwise stay until the library unloads.
        scheduleClose(*entry.loop, id);
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                          CString(kMsgInvalidMode));
    }
    CState& s = state();
    if (s.isRunning) {
        // A dialog window runs a nested loop; a second dialog waits for the first to end.
        s.waiting.push_back(id);
        return nullptr;
    }
    CStringArray paths, list;
    bool confirmed = false;
    if (s.backend) {
        // The nested loop inside runDialog can call handleEvent for another id; this flag sends
        // that one to the waiting list.
        s.isRunning = true;
        confirmed = s.backend->runDialog(entry.request, paths);
        s.isRunning = false;
    } else {
        logLine("File dialog: no dialog is available here; the dialog is cancelled");
    }
    // Without a confirmation the list stays empty. finish takes that as a cancel, sends nothing
    // and still schedules the close.
    if (confirmed) listOfChoice(entry.request, paths, list);
    finish(id, list);
    std::vector<int32_t> waiting;
    // Emptied before the ids are posted again. If 4 and 5 waited and 5 comes due while 4 is
    // running, 5 goes back into the list for the next round.
    waiting.swap(s.waiting);
    for (int32_t next : waiting) {
        const CFileDialogPending later = findPending(next);
        if (later.loop) scheduleOpen(*later.loop, next);
    }
    return nullptr;
}

bool CFileDialog::buildResult(const CFileDialogRequest& request, const CStringArray& list, CAttrMap& params) {
    if (list.count() == 0 || list[0].isEmpty()) return false;
    // The caller's arguments go in first, so a result value such as "path" replaces one of the
    // same name.
    CAttrMap result = request.resultParams;
    CString path = list[0];
    if (list.count() == 1) {
        CString name;
        if (request.mode != CFileDialogRequest::kModeFolder) {
            const int32_t slash = path.findLast("/");
            // "/a/x.wav" splits into path "/a/" and name "x.wav"; the slash stays with the path.
            // In folder mode nothing is split: the path is the whole choice and the name is empty.
            if (slash >= 0) {
                name = CString::substring(path, slash + 1);
                path = CString::substring(path, 0, slash + 1);
            } else {
                name = path;
                path = CString();
            }
        }
        name = completedName(request, name);
        // listOfChoice gives a single entry for multi-select only in the save and folder modes;
        // the numbered form is kept there too.
        if (request.isMultiSelect) {
            result.findOrInsertCStr("count")->value.setInt(1);
            setText(result, "0", name);
        } else {
            setText(result, "filename", name);
        }
    } else {
        // "/a" becomes "/a/" and the root "/" stays single, so path plus name is a full path in
        // both cases.
        if (!endsWithSlash(path)) path.appendChar(U'/');
        int32_t n = 0;
        for (int32_t i = 1; i < list.count(); ++i) {
            // n counts the names kept, not the list position: ["/a", "x.wav", "", "y.wav"] gives
            // "0" = x.wav, "1" = y.wav and a count of 2.
            if (list[i].isEmpty()) continue;
            const CString key = CString::fromInt(n);
            result.findOrInsert(key)->value.setText(completedName(request, list[i]));
            ++n;
        }
        result.findOrInsertCStr("count")->value.setInt(n);
    }
    setText(result, "path", path);
    params = std::move(result);
    return true;
}

void CFileDialog::finish(int32_t id, const CStringArray& list) {
    const CFileDialogPending entry = findPending(id);
    if (!entry.loop) return;
    const CFileDialogRequest& r = entry.request;
    CAttrMap params;
    if (buildResult(r, list, params)) {
        CString itemName;
        // The folder is stored before the event is sent. A failure here is logged and dropped, so
        // the listener still gets its result.
        if (CAppData* store = storeOfKey(r.folderKey, itemName)) {
            CString path;
            if (CAttrMap::CNode* node = params.findCStr("path"))
                if (const CString* text = node->value.readText()) path = *text;
            // writeString produces the form that readFolderItem reads back in open.
            CWriteSeqBuffer out;
            if (CError* error = out.writeString(path)) {
                CError::log(error);
                CError::destroy(error);
            } else {
                CByteBuffer bytes;
                out.moveTo(bytes);
                logAndDrop(store->setData(itemName, bytes, nullptr, CAppData::kTagData));
            }
        }
        // An editor closed meanwhile has no registry any more: the result is dropped.
        if (CError* error =
                CEventRegistry::dispatchById(entry.registryId, entry.ownerName, r.eventName, params)) {
            CError::log(error);
            CError::destroy(error);
        }
    }
    // Reached after a cancel as well. The entry stays pending until the loop's later turn, so
    // pendingCount still includes it when finish returns.
    scheduleClose(*entry.loop, id);
}

void CFileDialog::close(int32_t id) {
    CState& s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    s.pending.remove(id);
}

CFileDialogPending CFileDialog::findPending(int32_t id) {
    CState& s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    // Copied while the lock is held, so the caller keeps no reference into the map.
    if (const auto* node = s.pending.find(id)) return node->value;
    return CFileDialogPending();
}

int32_t CFileDialog::pendingCount() {
    CState& s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    return s.pending.count();
}

int32_t CFileDialog::nextId() {
    CState& s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    return s.nextId;
}

void CFileDialog::setBackend(CFileDialogBackend* backend) {
    state().backend = backend;
}

CFileDialogBackend* CFileDialog::backend() {
    return state().backend;
}

void CFileDialog::setAppDataStores(CAppData* global, CAppData* local) {
    // Both open and finish look the store up through storeOfKey, so a change made while a dialog
    // is pending decides where its folder is written.
    state().global = global;
    state().local = local;
}

} // namespace kel
