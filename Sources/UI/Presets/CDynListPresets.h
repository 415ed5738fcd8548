// "ui:dynlist-presets": the presets of one plug-in instance as a dynamic list for the editor's
// preset popups. It mirrors the session and factory banks of one audio-side registry (names and
// current program only, as the registry reports them), the shared banks of one application-data
// item and, in the flat form, the first bank of a second item of the user's own; a pick becomes a
// program change, a factory activation or the activation of a whole stored preset on the audio
// side, sent through the editor's interface client.
//
// With banks shown: list 0 holds "Session Bank", "Factory ROM" and the shared banks' names; item
// i of list 0 opens list i + 1 (1 the session programs, 2 the factory presets, 3 + k shared bank
// k). Without: one list 0 of the first shared bank's presets, then a separator and the first user
// bank's presets. Preset names show as titles (the text after the first ':').
//
// Main thread only; the store notifications, which arrive on whichever thread wrote an item, are
// posted to the main thread as "shared-banks-update".
#pragma once

#include "Audio/Channel/CParamInterfaceListener.h"
#include "Audio/Params/CAudioPresetBank.h"
#include "Core/App/CAppData.h"
#include "Core/Base/CPtrArray.h"
#include "Core/Base/CStringArray.h"
#include "Core/Objects/CTarget.h"
#include "UI/Binding/CDynListObject.h"
#include "UI/Presets/CPresetRegistryLink.h"
#include "UI/Presets/CSharedBanksListener.h"

#include <cstdint>

namespace kel {

class CDynListPresets;
class CParamInterfaceClient;

class CDynListPresets : public CDynListObject, public CParamInterfaceRegistryListener {
public:
    // The separator item between the shared and the user presets of the flat list.
    static constexpr const char* kSeparatorItem = "[IMG=is.button#HR:Action]";

    // Not listening, empty lists. [main thread]
    CDynListPresets() = default;
    // [main thread]
    ~CDynListPresets() override;

    // CObject's init; binds "interface-client" and reads the five flags. [main thread]
    CError* init() override;
    // CObject's initChilds; listens to "param-registry" (when named), subscribes to the bank
    // items and reads them. [main thread]
    CError* initChilds() override;
    // Ends the subscriptions and the registry listening, then CObject's release. [main thread]
    CError* release() override;

    // Registry listening (the names arrive with the updates). [main thread]
    void onRegistryListen() override {}
    // Replaces the factory names, or the session names and the current program; then announces
    // the new lists. [main thread]
    void onRegistryUpdate(bool factory, const CString& registryId, const CStringArray& names,
                          int32_t currentIndex) override;

    // CDynList: the current program in list 1 (with banks shown), -1 elsewhere. [main thread]
    int32_t getActiveItem(int32_t listId) override;
    // CDynList: 0 below the root; with banks shown item i of list 0 opens list i + 1. [main thread]
    int32_t getChildList(int32_t listId, int32_t item) override;

    // "activate-preset" with "list-id" and "index": the request the picked item stands for.
    // [main thread]
    virtual CError* onActivatePreset(CAttrMap& parameters);
    // "shared-banks-update": rereads both items; a read error is logged. Always succeeds.
    // [main thread]
    virtual CError* onSharedBanksUpdate();

    // CDynList: the items of a list (see the class comment), unavailable ones marked in the cache.
    // [main thread]
    void getItems(int32_t listId, CStringArray& out) override;

    // Reads a bank item into target: no bytes change nothing; otherwise the banks are replaced by
    // the item's and the lists announced. On a read error the banks read so far stay, the lists
    // are not announced and the error is returned. [main thread]
    CError* loadSharedBanks(const CString& key, CPtrArray<CAudioPresetBank>& target, bool reload);

    // State a test or a benchmark may read. [main thread]
    int32_t registryListenerId() const { return m_registry.id(); }
    int32_t sharedBankCount() const { return m_sharedBanks.count(); }
    int32_t userBankCount() const { return m_userBanks.count(); }

    // CObject's handlers and the two events. [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

private:
    // The titles of a bank's presets, incompatible ones marked when the routing is checked.
    void addBankItems(int32_t listId, const CAudioPresetBank& bank, CStringArray& out);
    // The flat list's number of user items (the separator included), 0 when none is shown.
    int32_t flatUserItemCount() const;
    // Sends "activate-preset" for a whole stored preset.
    void activateStoredPreset(const CAudioPreset& preset);

    int32_t m_currentProgram = -1;
    CStringArray m_factoryNames;
    CPresetRegistryLink m_registry;
    bool m_checkRouting = false;
    bool m_globalData = false;
    bool m_midSide = false;
    bool m_sideChain = false;
    bool m_showBanks = false;
    CStringArray m_sessionNames;
    CPtrArray<CAudioPresetBank> m_sharedBanks;
    CPtrArray<CAudioPresetBank> m_userBanks;
    CString m_sharedKey;
    CString m_userKey;
    CSharedBanksListener m_sharedListener;
    CSharedBanksListener m_userListener;
};

} // namespace kel
