// The preset manager's bank and preset files: the dialogs, loading with the registry identifier
// check, and saving, directly for shared banks or after the registry's answer for the session
// and factory banks. Every failure shows the window's error event; nothing is half-written.
#include "UI/Presets/CPresetManager.h"

#include "Audio/Channel/CParamInterfaceClient.h"
#include "Core/Base/CError.h"
#include "Core/Base/ErrorSink.h"
#include "Core/Streams/CFileReader.h"
#include "UI/Dialogs/CFileDialog.h"
#include "UI/Presets/PresetFiles.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"

#include <algorithm>

// Moves banks and presets to and from files in two steps: an event opens the file dialog, and the
// dialog's result, carrying "path" and "filename", reaches an onPerform method that does the work.
// A load checks the file and its preset identifiers before a bank changes or a preset is
// activated. Shared banks and their presets are written at once, while session and factory ones
// leave a record in m_pending and are written when the registry's answer with the same id arrives.
// An empty "filename" ends the operation without an error.
#define KEL_SOURCE "Sources/UI/CPresetManager"

namespace kel {

namespace {

// A missing parameter and one that holds no text both give an empty string, so callers need only
// one isEmpty check.
CString textParameter(CAttrMap& parameters, const char* name) {
    CAttrMap::CNode* node = parameters.findCStr(name);
    const CString* text = node ? node->value.readText() : nullptr;
    return text ? *text : CString();
}

} // namespace

// The two parts are joined with nothing between them, so "path" has to end with its separator:
// "/a/" and "b.cbf" give "/a/b.cbf".
CString CPresetManager::joinedPath(CAttrMap& parameters) const {
    CString path = textParameter(parameters, "path");
    path.append(textParameter(parameters, "filename"));
    return path;
}

CError* CPresetManager::openFileDialog(bool bank, bool save) {
    CFileDialogRequest request;
    request.mode = save ? CFileDialogRequest::kModeSave : CFileDialogRequest::kModeOpen;
    const char* extension = bank ? "cbf" : "cpf";
    request.fileTypes.findOrInsertCStr(extension)->value =
        CString(bank ? "Compressed bank files" : "Compressed preset files");
    request.defaultExtension = CString(extension);
    // The event name is the only thing that tells the four dialogs apart when the result comes
    // back; the request keeps no other trace of bank or preset, load or save.
    request.eventName = CString(bank ? (save ? "on-bank-save" : "on-bank-load")
                                     : (save ? "on-preset-save" : "on-preset-load"));
    // Banks and presets each have their own folder key, and loading and saving share it.
    request.folderKey = CString(bank ? "defpath-bank" : "defpath-preset");
    // Only a save suggests a file name: the "filename-prefix" attribute followed by the text of
    // the selected row.
    if (save) {
        CTextView* list = bank ? m_bankList : m_presetList;
        const int32_t row = bank ? selectedBankRow() : selectedPresetRow();
        CString name = getAttrString("filename-prefix");
        if (list && list->textModel()) name.append(list->textModel()->paragraphText(row));
        request.fileName = name;
    }
    KEL_TRY_IN(CFileDialog::open(this, request), getFullName());
    return nullptr;
}

CError* CPresetManager::onBankLoad() {
    KEL_TRY_IN(openFileDialog(true, false), getFullName());
    return nullptr;
}

CError* CPresetManager::onBankSave() {
    if (!m_bankList) return nullptr;
    KEL_TRY_IN(openFileDialog(true, true), getFullName());
    return nullptr;
}

CError* CPresetManager::onPresetLoad() {
    KEL_TRY_IN(openFileDialog(false, false), getFullName());
    return nullptr;
}

CError* CPresetManager::onPresetSave() {
    KEL_TRY_IN(openFileDialog(false, true), getFullName());
    return nullptr;
}

// A failed write is logged and shown here, then null is returned, so callers can't tell it from
// success and must not show a second error. The block tag written into the file follows the same
// flag as the error event.
CError* CPresetManager::writeFile(const CString& path, const CByteBuffer& payload, bool bank) {
    CError* error =
        writePresetBlockFile(path, payload, bank ? CAudioPresetBank::kBlockTag : CAudioPreset::kBlockTag);
    if (!error) return nullptr;
    logAndDrop(error);
    KEL_TRY_IN(runErrorEvent(bank ? "error-bank-save" : "error-preset-save"), getFullName());
    return nullptr;
}

CError* CPresetManager::onPerformBankLoad(CAttrMap& parameters) {
    if (textParameter(parameters, "filename").isEmpty()) return nullptr;
    const CString path = joinedPath(parameters);
    // A pipe, a device or a file larger than any bank is refused before anything opens it.
    const CString refused = CFileReader::refusal(path, kMaxBankFileBytes);
    if (!refused.isEmpty()) {
        logAndDrop(chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), path, refused));
        KEL_TRY_IN(runErrorEvent("error-bank-load", refused), getFullName());
        return nullptr;
    }
    CAudioPresetBank loaded;
    CError* error = readBankFile(path, loaded);
    const CString compat = getAttrString("preset-id-compat");
    // All presets are checked before the bank is inserted, so one foreign identifier refuses the
    // whole bank. The loop is skipped when reading failed, which leaves that error for the branch
    // below.
    for (int32_t i = 0; !error && i < loaded.presetCount(); ++i)
        if (!acceptPresetIdentifier(loaded.preset(i), m_registryId, compat)) {
            // An empty identifier (no registry answer yet) accepts nothing either.
            KEL_TRY_IN(runErrorEvent("error-bank-load"), getFullName());
            return nullptr;
        }
    if (error) {
        // A bank beyond what any bank may hold is said so: the user learns why it did not load.
        const CString reason = CAudioPresetBank::isOverBounds(error) ? error->lines()[0] : CString();
        // The reason has been copied out of the error by now, because the error is given up here.
        logAndDrop(error);
        KEL_TRY_IN(runErrorEvent("error-bank-load", reason), getFullName());
        return nullptr;
    }
    // The new bank goes right after the selected shared bank. The session and factory rows give -2
    // and -1, both clamped to -1, so the bank becomes the first shared one; the upper clamp does
    // the same when there are no shared banks yet.
    const int32_t g = std::min(std::max(sharedIndex(), -1), m_sharedBanks.count() - 1);
    m_sharedBanks.insertAt(g + 1, loaded);
    KEL_TRY_IN(storeSharedBanks(), getFullName());
    // One for the position after g and two for the session and factory rows: with row 3 selected,
    // g is 1, the bank is inserted at 2 and row 4 is selected.
    selectBankRow(g + 3, true);
    return nullptr;
}

CError* CPresetManager::onPerformBankSave(CAttrMap& parameters) {
    if (textParameter(parameters, "filename").isEmpty()) return nullptr;
    const CString path = joinedPath(parameters);
    const int32_t k = sharedIndex();
    if (k >= 0 && k < m_sharedBanks.count()) {
        CByteBuffer payload;
        if (CError* error = serializeBank(m_sharedBanks[k], payload)) {
            logAndDrop(error);
            KEL_TRY_IN(runErrorEvent("error-bank-save"), getFullName());
            return nullptr;
        }
        KEL_TRY_IN(writeFile(path, payload, true), getFullName());
        return nullptr;
    }
    // Past this point k is negative, so the selected row lies before the shared banks and the
    // content has to come from the registry.
    if (!m_bankList || k >= 0) return nullptr;
    CParamInterfaceClient* client = m_registry.listeningClient();
    if (!client) return nullptr;
    CPendingRequest request;
    request.saveBankToFile = true;
    request.filePath = path;
    // The record is entered before the request leaves, since its id is what the answer is matched
    // by; the path travels in the record.
    const int32_t id = enterPending(request);
    client->requestBank(m_registry.id(), id, selectedBankRow() == 1);
    return nullptr;
}

// An id without a record is ignored, so each request is answered at most once.
CError* CPresetManager::onBankData(int32_t requestId, const CAudioPresetBank& bank) {
    auto* node = m_pending.find(requestId);
    if (!node) return nullptr;
    // Copied, not referenced, because the record is removed before the request is used.
    const CPendingRequest request = node->value;
    m_pending.remove(requestId);
    if (!request.saveBankToFile) return nullptr;
    CByteBuffer payload;
    if (CError* error = serializeBank(bank, payload)) {
        logAndDrop(error);
        KEL_TRY_IN(runErrorEvent("error-bank-save"), getFullName());
        return nullptr;
    }
    KEL_TRY_IN(writeFile(request.filePath, payload, true), getFullName());
    return nullptr;
}

CError* CPresetManager::onPerformPresetLoad(CAttrMap& parameters) {
    if (textParameter(parameters, "filename").isEmpty()) return nullptr;
    const CString path = joinedPath(parameters);
    const CString refused = CFileReader::refusal(path, kMaxPresetFileBytes);
    if (!refused.isEmpty()) {
        logAndDrop(chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), path, refused));
        KEL_TRY_IN(runErrorEvent("error-preset-load", refused), getFullName());
        return nullptr;
    }
    CAudioPreset loaded;
    CError* error = readPresetFile(path, loaded);
    // The identifier is checked only if reading succeeded; both failures show the same error
    // event, without a reason.
    if (error || !acceptPresetIdentifier(loaded, m_registryId, getAttrString("preset-id-compat"))) {
        logAndDrop(error);
        KEL_TRY_IN(runErrorEvent("error-preset-load"), getFullName());
        return nullptr;
    }
    const int32_t row = selectedBankRow();
    // With the session bank selected, the preset is activated on the audio side and no shared bank
    // is touched. Without a client nothing happens; a refused preset shows "error-preset-type".
    if (m_bankList && row == 0) {
        CParamInterfaceClient* client = m_registry.listeningClient();
        if (client && !client->activatePreset(m_registry.id(), loaded, -1))
            KEL_TRY_IN(runErrorEvent("error-preset-type"), getFullName());
        return nullptr;
    }
    if (m_bankList && row == 1) return nullptr;
    const int32_t k = sharedIndex();
    if (k < 0 || k >= m_sharedBanks.count()) return nullptr;
    // The row to insert after; -1, also used when no preset is selected, puts the loaded preset
    // first.
    int32_t s = selectedPresetRow();
    if (s < -1 || !hasPresetSelected()) s = -1;
    CAudioPresetBank& bank = m_sharedBanks[k];
    if (s >= bank.presetCount()) return nullptr;
    // The -1 asks about an added preset, not one that replaces a row. The check comes before the
    // rebuild, so a refusal leaves the bank as it was.
    if (CError* full = bank.checkChange(loaded, -1)) {
        // One more and the bank could not be read back: the user is told why nothing was added.
        KEL_TRY_IN(reportRefusal(full, "error-preset-load", path), getFullName());
        return nullptr;
    }
    // The new order is built in a separate bank and copied back in one go. For presets A, B, C and
    // s = 1 it becomes A, B, loaded, C and row 2 is selected; for s = -1 the loaded preset comes
    // first and row 0 is selected.
    CAudioPresetBank rebuilt;
    rebuilt.setName(bank.name());
    if (s == -1) rebuilt.addPreset() = loaded;
    for (int32_t i = 0; i < bank.presetCount(); ++i) {
        rebuilt.addPreset() = bank.preset(i);
        if (i == s) rebuilt.addPreset() = loaded;
    }
    bank.copyPresets(rebuilt);
    KEL_TRY_IN(storeSharedBanks(), getFullName());
    selectPresetRow(s + 1, true);
    return nullptr;
}

CError* CPresetManager::onPerformPresetSave(CAttrMap& parameters) {
    if (textParameter(parameters, "filename").isEmpty()) return nullptr;
    const int32_t row = selectedPresetRow();
    if (row < 0) return nullptr;
    const CString path = joinedPath(parameters);
    const int32_t bankRow = selectedBankRow();
    // Session and factory presets are requested by bank and row, and onPresetData writes the file
    // when the answer comes. A window without a bank list skips this and saves from shared bank 0.
    if (m_bankList && bankRow < 2) {
        CParamInterfaceClient* client = m_registry.listeningClient();
        if (!client) return nullptr;
        CPendingRequest request;
        request.savePresetToFile = true;
        request.filePath = path;
        const int32_t id = enterPending(request);
        client->requestPreset(m_registry.id(), id, bankRow == 1, row, -1);
        return nullptr;
    }
    const int32_t k = sharedIndex();
    // The row comes from the list while the preset comes from m_sharedBanks, so both indices are
    // checked before the bank is read.
    if (k < 0 || k >= m_sharedBanks.count() || row >= m_sharedBanks[k].presetCount()) return nullptr;
    CByteBuffer payload;
    if (CError* error = serializePreset(m_sharedBanks[k].preset(row), payload)) {
        logAndDrop(error);
        KEL_TRY_IN(runErrorEvent("error-preset-save"), getFullName());
        return nullptr;
    }
    KEL_TRY_IN(writeFile(path, payload, false), getFullName());
    return nullptr;
}

} // namespace kel
