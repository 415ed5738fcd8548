// The compact channel-group selector ("ui:selector-group-minimal2"): a control array (the
// "value-selector") shows the current group and offers the groups in a popup. This object keeps
// three things in step: the editor's parameter-group selector, the item the value selector
// shows, and its own hint, which names the channels of the current group. Main thread only.
#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Views/CView.h"

#include <cstdint>

namespace kel {

class CParamGroupSelector;
class CValueList;

class CSelectorGroupMinimal : public CView {
public:
    // Nothing bound until initChilds. [main thread]
    CSelectorGroupMinimal() = default;
    // Releases the references; the targets are not told. [main thread]
    ~CSelectorGroupMinimal() override;

    // CView's handlers, then "update" and "update-hint". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // CView's initChilds, the hint template, the three references, the current group, the hint.
    // [main thread]
    CError* initChilds() override;
    // The value selector's pick: a pick of the user sets the group, the echo of the selector's
    // own result ("is-internal" 1) does not. [main thread]
    CError* onPopupResult(CAttrMap& parameters) override;

    // The group list or the group changed: the current group shown, without user action.
    // [main thread]
    virtual CError* onUpdate();
    // The hint: the template with every "%s" replaced by the channel names ("N/A" for none).
    // A channel list that does not resolve leaves it unchanged. [main thread]
    virtual CError* onUpdateHint();

    // Shows group g in the value selector (sending "popup-result" only when position or group
    // changed since the last send) and, for a user's choice, sets the group. Without a group
    // selector or group list nothing happens; the first such miss is logged. [main thread]
    CError* selectGroup(int32_t group, bool userAction);

    const CString& hintTemplate() const { return m_hintTemplate; } // [main thread]

private:
    // The group selector and group list, or false (logged once) when either is missing.
    bool resolveSources(CParamGroupSelector*& selector, CValueList*& groups);

    CTarget<CValueList*> m_channelList;
    CTarget<CValueList*> m_groupList;
    CString m_hintTemplate;
    int32_t m_lastGroup = -1;
    int32_t m_lastIndex = -1;
    bool m_hasSent = false;
    bool m_missingLogged = false;
    CTarget<CParamGroupSelector*> m_groupSelector;
};

} // namespace kel
