// Watches one bank item of the application data for a preset view: any change of the item posts
// "shared-banks-update" to its owner, which rereads the banks on its own thread.
#pragma once

#include "Core/App/CAppData.h"
#include "Core/Objects/CObject.h"

namespace kel {

class CSharedBanksListener : public CAppDataListener<CObject> {
public:
    // Detached first, so that no notification reaches a half-destroyed owner. [main thread]
    ~CSharedBanksListener() override { clearNotifier(); }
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
