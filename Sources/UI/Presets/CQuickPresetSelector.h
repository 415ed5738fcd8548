// "ui:quick-preset-selector": a button that shows the current sub-preset of one registry (the
// text of its title parameter ".ui-param-title", or a forced title for names matching a filter),
// pops up the presets stored for it (the first bank of a shared item, a separator, the first bank
// of the user's item), activates the picked one whole on the audio side, steps to the previous or
// next one, and loads or saves preset files. It is its own dynamic list.
// Main thread only; store notifications from any thread arrive as "shared-banks-update".
#pragma once

#include "Audio/Channel/CParamInterfaceListener.h"
#include "Audio/Params/CAudioPresetBank.h"
#include "Core/App/CAppData.h"
#include "Core/Base/CMap.h"
#include "Core/Base/CPtrArray.h"
#include "Core/Base/CStringArray.h"
#include "Core/Objects/CTarget.h"
#include "UI/Binding/CDynListObject.h"
#include "UI/Controls/CButton.h"
#include "UI/Presets/CPresetRegistryLink.h"
#include "UI/Presets/CSharedBanksListener.h"

#include <cstdint>

namespace kel {

class CParamInterfaceClient;
class CQuickPresetSelector;
class CUIParam;

class CQuickPresetSelector : public CButton, public CDynList, public CParamInterfaceRegistryListener {
public:
    // A save waiting for the registry's current state.
    struct CPendingRequest {
        CString filePath;
        bool save = false;
    };

    static constexpr const char* kSeparatorItem = "[IMG=is.button#HR:Action]";

    CQuickPresetSelector() = default; // [main thread]
    ~CQuickPresetSelector() override;

    // The button's init; the client, the title parameter ".ui-param-title" (required), the store
    // and the file dialogs' result events. [main thread]
    CError* init() override;
    // The view's initChilds; listens to "param-registry", subscribes to and reads both items.
    // [main thread]
    CError* initChilds() override;
    // Ends the subscriptions and the listening, then the button's release. [main thread]
    CError* release() override;

    // The view's popup-result handling, then the picked preset activated. [main thread]
    CError* onPopupResult(CAttrMap& parameters) override;
    // The button's handling, then the title follows the title parameter. [main thread]
    CError* onUIParamChangeIndexed(CUIParamChangeInfo& change) override;
    // One step through the shared and user names from the one the title shows. [main thread]
    CError* selectNextItem(int32_t step, bool combineChanges) override;

    // CDynList: "selected-list" and "selected-index" of an item of list 0. [main thread]
    CError* getItemResult(int32_t listId, int32_t item, CMap<CString, CString>& attributes) override;
    void onRegistryListen() override {} // [main thread]
    // The answer to a save: the file written whole, or the error returned. [main thread]
    CError* onPresetData(int32_t requestId, const CAudioPreset& preset) override;
    virtual CError* attrForcedTitle(CAttrValue& value);        // [main thread]
    virtual CError* attrForcedTitleFilter(CAttrValue& value);  // [main thread]
    virtual CError* onLoadPreset();                            // [main thread]
    virtual CError* onPerformLoadPreset(CAttrMap& parameters); // [main thread]
    virtual CError* onPerformSavePreset(CAttrMap& parameters); // [main thread]
    virtual CError* onSavePreset();                            // [main thread]
    virtual CError* onSharedBanksUpdate();                     // [main thread]
    // CDynList: list 0 is the shared names, a separator and the user names. [main thread]
    void getItems(int32_t listId, CStringArray& out) override;

    // Reads a bank item (reload: from its file) into the shared or the user banks and names.
    // [main thread]
    CError* loadSharedBanks(const CString& key, bool user, bool reload);

    int32_t registryListenerId() const { return m_registry.id(); }    // [main thread]
    int32_t pendingRequestCount() const { return m_pending.count(); } // [main thread]

    // The button's handlers, the two attributes and the five events. [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

private:
    CUIParam* titleParam();
    CError* updateTitle();
    CError* openDialog(bool save);

    CPresetRegistryLink m_registry;
    CMap<int32_t, CPendingRequest> m_pending;
    int32_t m_requestCounter = 0;
    bool m_globalData = false;
    CStringArray m_sharedNames;
    CStringArray m_userNames;
    CPtrArray<CAudioPresetBank> m_sharedBanks;
    CPtrArray<CAudioPresetBank> m_userBanks;
    CSharedBanksListener m_sharedListener;
    CSharedBanksListener m_userListener;
    int32_t m_titleIndex = -1;
    int32_t m_lastIndex = -1;
};

} // namespace kel
