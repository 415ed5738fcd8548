// The store of the preset views, and the watch on one bank item of it: any change of the item
// posts "shared-banks-update" to its owner, which rereads the banks on its own thread.
#pragma once

#include "Core/App/CAppData.h"
#include "Core/App/CAppDataGlobal.h"
#include "Core/App/CAppDataLocal.h"
#include "Core/App/CApplication.h"
#include "Core/Objects/CObject.h"

namespace kel {

// The store a preset view keeps its bank items in: the global one with "is-global-data", the
// instance-side local one otherwise. One rule for every preset view, so that views set alike read
// and write the same items. [main thread]
inline CAppData* presetViewStore(bool globalData) {
    return globalData ? static_cast<CAppData*>(appDataGlobal()) : static_cast<CAppData*>(appDataLocal());
}

// Reads the bank item key of that store into bytes (reload: from its file first). False, and
// nothing to read, for an empty key, a missing store or an item without bytes. [main thread]
inline bool readPresetViewItem(bool globalData, const CString& key, bool reload, CByteBuffer& bytes) {
    if (key.isEmpty()) return false;
    CAppData* data = presetViewStore(globalData);
    if (!data) return false;
    data->getData(key, bytes, CAppData::kTagList, reload);
    return bytes.size() > 0;
}

class CSharedBanksListener : public CAppDataListener<CObject> {
public:
    // Detached first, so that no notification reaches a half-destroyed owner. [main thread]
    ~CSharedBanksListener() override { clearNotifier(); }
    // Watches the item key of the preset views' store (presetViewStore) for owner; an empty key
    // watches nothing. [main thread]
    void watch(CObject* owner, bool globalData, const CString& key) {
        if (key.isEmpty()) return;
        setOwner(owner);
        attach(presetViewStore(globalData), key);
    }
    // Posts "shared-banks-update" to the owner, whatever the update carries.
    // [any thread, not audio]
    void onUpdate(const CUpdateRecord*) override {
        CObject* owner = getOwner();
        if (!owner) return;
        CAttrMap arguments;
        owner->postBridgedEvent(CString::emptyString, CString("shared-banks-update"), arguments);
    }
};

} // namespace kel
