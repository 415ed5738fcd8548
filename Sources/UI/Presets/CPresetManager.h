// "ui:preset-manager": the draggable window that manages one registry's presets in two lists, the
// banks ("Session Bank", "Factory ROM", then the shared banks) and the presets of the selected
// bank. Session and factory presets live on the audio side and are reached through the registry
// (requests through the editor's interface client, answers later on its timer); the shared banks
// are one application-data item that every preset manager window and preset list of the process
// follows. Bank and preset files are loaded and saved through the file dialog.
//
// User data is never lost or half-written: a shared-bank item that reads only in part is kept
// under "<key>.bad" before anything is written over it, a store or file write that fails shows
// its error window (and the banks are read back from the store), a preset that would take a
// shared bank past what any bank may hold is refused with "error-bank-full" before the bank
// changes, and an answer that arrives after the user moved lands where it was asked for, or
// nowhere.
//
// Main thread only; store notifications from any thread reach it as "shared-banks-update".
#pragma once

#include "Audio/Channel/CParamInterfaceListener.h"
#include "Audio/Params/CAudioPresetBank.h"
#include "Core/App/CAppData.h"
#include "Core/Base/CMap.h"
#include "Core/Base/CPtrArray.h"
#include "Core/Base/CStringArray.h"
#include "Core/Objects/CTarget.h"
#include "UI/Controls/CWinDrag.h"
#include "UI/Presets/CPresetRegistryLink.h"
#include "UI/Presets/CSharedBanksListener.h"

#include <cstdint>

namespace kel {

class CParamGroupSelector;
class CParamInterfaceClient;
class CPresetManager;
class CTextView;
class CValueList;
class CView;

class CPresetManager : public CWinDrag, public CParamInterfaceRegistryListener {
public:
    // One request sent to the registry whose answer has not arrived.
    struct CPendingRequest {
        bool savePresetToFile = false;
        bool saveBankToFile = false;
        bool storeIntoBank = false;
        bool insert = false;
        bool replace = false;
        bool setDefault = false;
        CString filePath;
        // Where a stored answer goes, as it was when the request was sent: the shared bank's
        // index and name, and the preset row then selected (-1: none).
        int32_t bankIndex = -1;
        CString bankName;
        int32_t row = -1;
    };

    // The indices of the eleven buttons.
    enum CButton : int32_t {
        kBankAdd,
        kBankDelete,
        kBankLoad,
        kBankSave,
        kPresetAdd,
        kPresetDelete,
        kPresetReplace,
        kPresetLoad,
        kPresetSave,
        kPresetActivate,
        kPresetSetDefault,
        kButtonCount
    };

    // [main thread]
    CPresetManager();
    // [main thread]
    ~CPresetManager() override;

    // The window's init, the flags, the client and the group selector; listens to its own file
    // dialog results. [main thread]
    CError* init() override;
    // Finds the lists and buttons, listens to the registry and the store, reads the shared banks,
    // builds the lists and restores the selection. [main thread]
    CError* initChilds() override;
    // Saves the selection, stops listening, then the object's release. [main thread]
    CError* release() override;

    // --- Registry listening ---------------------------------------------------------------------
    void onRegistryListen() override {} // [main thread]
    // Keeps the identifier and the names, then rebuilds the lists (an error is logged). [main thread]
    void onRegistryUpdate(bool factory, const CString& registryId, const CStringArray& names,
                          int32_t currentIndex) override;
    // Answers to "request-preset" and "request-bank". [main thread]
    CError* onPresetData(int32_t requestId, const CAudioPreset& preset) override;
    CError* onBankData(int32_t requestId, const CAudioPresetBank& bank) override;
    // The registry could not answer: the request is forgotten, a file save shows its error.
    // [main thread]
    CError* onRegistryDataMissing(int32_t requestId) override;

    // --- The 22 events, in registration order ---------------------------------------------------
    virtual CError* onBankAdd(CAttrMap& parameters);           // [main thread]
    virtual CError* onBankCanRename();                         // [main thread]
    virtual CError* onBankDelete();                            // [main thread]
    virtual CError* onBankLoad();                              // [main thread]
    virtual CError* onBankRename();                            // [main thread]
    virtual CError* onBankSave();                              // [main thread]
    virtual CError* onBankSort();                              // [main thread]
    virtual CError* onPerformBankLoad(CAttrMap& parameters);   // [main thread]
    virtual CError* onPerformBankSave(CAttrMap& parameters);   // [main thread]
    virtual CError* onPerformPresetLoad(CAttrMap& parameters); // [main thread]
    virtual CError* onPerformPresetSave(CAttrMap& parameters); // [main thread]
    virtual CError* onPresetActivate();                        // [main thread]
    virtual CError* onPresetAdd(CAttrMap& parameters);         // [main thread]
    virtual CError* onPresetCanRename();                       // [main thread]
    virtual CError* onPresetDelete();                          // [main thread]
    virtual CError* onPresetLoad();                            // [main thread]
    virtual CError* onPresetRename(CAttrMap& parameters);      // [main thread]
    virtual CError* onPresetReplace();                         // [main thread]
    virtual CError* onPresetSave();                            // [main thread]
    virtual CError* onPresetSetDefault();                      // [main thread]
    virtual CError* onPresetUpdate();                          // [main thread]
    virtual CError* onSharedBanksUpdate();                     // [main thread]

    // --- State for tests and benchmarks -------------------------------------------------------
    int32_t registryListenerId() const { return m_registry.id(); }                   // [main thread]
    const CString& registryIdentifier() const { return m_registryId; }               // [main thread]
    int32_t sharedBankCount() const { return m_sharedBanks.count(); }                // [main thread]
    const CAudioPresetBank& sharedBank(int32_t i) const { return m_sharedBanks[i]; } // [main thread]
    CTextView* bankList() const { return m_bankList; }                               // [main thread]
    CTextView* presetList() const { return m_presetList; }                           // [main thread]
    CView* button(CButton which) const { return m_buttons[which]; }                  // [main thread]
    int32_t pendingRequestCount() const { return m_pending.count(); }                // [main thread]

    // The frame's handlers and the 22 events. [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

private:
    // The store of the shared banks and of the default preset. [main thread]
    CAppData* store() const;
    int32_t selectedBankRow() const;
    int32_t selectedPresetRow() const;
    // The selected bank row less 2, or 0 without a bank list.
    int32_t sharedIndex() const;
    bool hasPresetSelected() const;
    int32_t groupOfSelector();
    void selectBankRow(int32_t row, bool scroll);
    void selectPresetRow(int32_t row, bool scroll);

    // Shared banks: the item read (forced from the file), and written after every change.
    CError* loadSharedBanks(bool forced);
    CError* storeSharedBanks();
    // Rebuilds both lists and the buttons.
    CError* updateButtons();
    void collectPresetTitles(const CAudioPresetBank& bank, CStringArray& out) const;
    CError* restoreSelection();
    void saveSelection();
    // Runs one of the window's error events ("error-bank-save" ...); a reason replaces the
    // message's default text, wrapped. [main thread]
    CError* runErrorEvent(const char* eventName, const CString& reason = CString());
    // A change a bank refused (CAudioPresetBank::checkChange): logged with context, and its first
    // line shown as the reason of the error event. Takes refused. [main thread]
    CError* reportRefusal(CError* refused, const char* eventName, const CString& context);

    // Requests and their records.
    int32_t enterPending(const CPendingRequest& request);
    CError* storeAnswerIntoBank(const CPendingRequest& request, const CAudioPreset& preset);
    CError* storeDefaultPreset(const CByteBuffer& record);
    CError* requestStorePreset(bool insert, bool replace);

    // Files.
    CError* openFileDialog(bool bank, bool save);
    CError* writeFile(const CString& path, const CByteBuffer& payload, bool bank);
    CString joinedPath(CAttrMap& parameters) const;

    CMap<int32_t, CPendingRequest> m_pending;
    CTextView* m_bankList = nullptr;
    CView* m_buttons[kButtonCount] = {};
    int32_t m_currentProgram = -1;
    CStringArray m_factoryNames;
    CPresetRegistryLink m_registry;
    bool m_checkRouting = false;
    bool m_globalData = false;
    bool m_midSide = false;
    bool m_sideChain = false;
    int32_t m_lastRequestId = -1;
    bool m_bankRenamePending = false;
    bool m_presetRenamePending = false;
    int32_t m_pendingPresetSelection = -1;
    CParamGroupSelector* m_groupSelector = nullptr;
    CString m_registryId;
    CTextView* m_presetList = nullptr;
    CPtrArray<CAudioPresetBank> m_sharedBanks;
    CSharedBanksListener m_listListener;
    CStringArray m_sessionNames;
};

} // namespace kel
