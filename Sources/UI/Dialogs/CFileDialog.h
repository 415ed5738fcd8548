// The editor's file dialogs. A view that loads or saves a file fills a request and calls
// CFileDialog::open; the call returns at once and the dialog runs on a later turn of the calling
// thread's run loop. When the user confirms, the chosen path is sent as the request's event from
// the requesting view, through the event registry of its tree with posting forced, so listeners
// hear it on a later turn of their bridge's thread; a cancelled dialog sends nothing. The folder
// of the last confirmed choice can be remembered in the application data under a key of the
// request, and the next dialog with that key starts there.
//
// The dialog itself comes from a back-end: a headless answer queue (tests, the harness) or a modal
// dialog window of ours on the platform layer (CFileDialogWindow.h). Both hand back full paths;
// everything the caller sees is built here, once.
//
// Main thread only (the thread whose run loop runs the dialogs). One recursive mutex guards the
// pending dialogs and the id counter; it is never held while a dialog runs or an event is sent.
#pragma once

#include "Core/Base/CMap.h"
#include "Core/Base/CString.h"
#include "Core/Base/CStringArray.h"
#include "Core/Objects/CAttrValue.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kel {

class CAppData;
class CError;
class CMainRunLoop;
class CObject;

// What a caller asks for; copied by value.
struct CFileDialogRequest {
    enum : int32_t { kModeOpen = 0, kModeSave = 1, kModeFolder = 2 };

    // 0 open file (one or several), 1 save file, 2 choose a folder.
    int32_t mode = kModeOpen;
    // The start folder; replaced by the remembered folder when folderKey names a stored one.
    CString folder{"."};
    // The suggested file name; may be empty.
    CString fileName;
    // Appended after a "." to a chosen name without extension; may be empty.
    CString defaultExtension;
    // Whether a chosen name without extension is completed at all: off where such a name has a
    // meaning of its own (a spectrum file without extension loads as a compressed spectrum).
    bool completesExtension = true;
    // Extension without dot -> description, in extension order; only these are offered.
    CMap<CString, CString> fileTypes;
    // Mode 0: several files may be chosen; any mode: the result uses numbered names.
    bool isMultiSelect = false;
    // The event sent with the result.
    CString eventName;
    // Arguments the result event carries besides the result.
    CAttrMap resultParams;
    // Application-data key of the remembered folder: a leading "/" selects the global store (the
    // key is the rest), anything else the local store (the whole text); empty: nothing remembered.
    CString folderKey;
};

// One dialog in progress.
struct CFileDialogPending {
    // The loop that runs the dialog's steps; null in the record returned for an unknown id.
    CMainRunLoop* loop = nullptr;
    CFileDialogRequest request; // completed copy of the caller's request
    CString ownerName;          // full name of the requesting view
    int32_t registryId = 0;     // event registry of the requesting view's tree
};

// Runs one dialog for a completed request and hands back what the user chose. [main thread]
class CFileDialogBackend {
public:
    virtual ~CFileDialogBackend() = default;
    // True when the user confirmed: paths holds the chosen full paths (one, or several files of
    // one folder in multi-select mode), in the order chosen. False: cancelled.
    virtual bool runDialog(const CFileDialogRequest& request, CStringArray& paths) = 0;
};

// The headless back-end: each dialog takes the next queued answer, "these paths" or "cancel".
// A dialog with nothing queued cancels, with a log line. Records every request it served.
class CFileDialogAnswerQueue final : public CFileDialogBackend {
public:
    // The next dialog confirms these paths (UTF-8). [main thread]
    void answer(const std::vector<std::string>& paths);
    // The next dialog is cancelled. [main thread]
    void cancel();
    bool runDialog(const CFileDialogRequest& request, CStringArray& paths) override;

    // The requests served, in order. [main thread]
    std::vector<CFileDialogRequest> requests;
    // Answers not yet taken. [main thread]
    size_t queued() const { return m_answers.size(); }

private:
    struct CAnswer {
        bool confirm = false;
        std::vector<std::string> paths;
    };
    std::vector<CAnswer> m_answers; // first entry next
};

class CFileDialog {
public:
    CFileDialog() = delete;

    // Schedules a dialog for the requesting view (which must belong to a tree with an event
    // registry): completes a copy of the request (save names sanitised, default extension, the
    // remembered folder), enters it under the next id and queues its run on the calling thread's
    // loop. Success means scheduled, not chosen. A remembered folder that cannot be read is
    // logged and ignored: the dialog starts in the request's own folder. [main thread]
    static CError* open(CObject* view, const CFileDialogRequest& request);
    // Runs the dialog of id through the back-end and finishes it; an unknown id does nothing. An
    // invalid mode returns the error and schedules the dialog's close. While a dialog runs (its
    // window runs a nested loop) another one waits until it is done. [main thread]
    static CError* handleEvent(int32_t id);
    // Builds the result of list (as the back-ends hand it over: [path], or [folder, name, ...] for
    // several files), remembers the folder, sends the event, then schedules the close.
    // [main thread]
    static void finish(int32_t id, const CStringArray& list);
    // Erases the dialog of id. [main thread]
    static void close(int32_t id);
    // A copy of the pending record of id, or the empty record (loop null) when there is none.
    // [main thread]
    static CFileDialogPending findPending(int32_t id);
    // Dialogs scheduled and not closed; the id the next dialog gets. [main thread]
    static int32_t pendingCount();
    static int32_t nextId();

    // The back-end that runs dialogs (null: none, every dialog cancels with a log line). The
    // caller keeps ownership and keeps it alive while it is set. [main thread]
    static void setBackend(CFileDialogBackend* backend);
    static CFileDialogBackend* backend();
    // The stores of remembered folders (null: the application's global and local stores).
    // [main thread]
    static void setAppDataStores(CAppData* global, CAppData* local);

    // --- The pure steps, also run by the fuzz target -------------------------------------------

    // A suggested save name with each of | \ / * " > < ? replaced by one blank. [any thread]
    static void sanitizeSaveName(CString& name);
    // What the panels hand back for chosen paths: [folder, name 1, name 2, ...] for mode 0 with
    // multi-select (the folder of the first path, "/" for the root), otherwise [first path].
    // [any thread]
    static void listOfChoice(const CFileDialogRequest& request, const CStringArray& paths,
                             CStringArray& list);
    // The result event's arguments for a list; false (params untouched) when the list is empty or
    // its first entry is: the dialog was cancelled. [any thread, not audio]
    static bool buildResult(const CFileDialogRequest& request, const CStringArray& list, CAttrMap& params);
    // The store and item name of a folder key; null store for an empty key. [main thread]
    static CAppData* storeOfKey(const CString& key, CString& itemName);
};

} // namespace kel
