// The base of dynamic lists whose content depends on UI parameters: a table of the parameters the
// list needs (by a key of the subclass), checked when the children are initialised, with their
// activity followed; listeners hear "dynamic-list-updated" when the counted parameters become
// usable or stop being so, and on every change of one. Main thread only.
#pragma once

#include "Core/Base/CMap.h"
#include "UI/Binding/CDynListObject.h"
#include "UI/Binding/CUIParamUpdateHandler.h"

#include <cstdint>

namespace kel {

class CUIParam;

struct CDynListAudioParam {
    bool isActive = false;
    bool isCounted = true;     // takes part in the readiness
    bool isRequired = true;    // must be attached when the children are initialised
    CUIParam* param = nullptr; // not owned: a child of the list
    CString name;              // short name of the UI parameter that fills the entry
};

class CDynListAudio : public CDynListObject, public CUIParamUpdateHandler {
public:
    CDynListAudio() = default;

    // CObject's initChilds; then the first required entry without a parameter is an error
    // ("Required UI parameter '%1' is not attached."). [main thread]
    CError* initChilds() override;

    void onUIParamRegister(CUIParam* uiParam) override;            // [main thread]
    void onUIParamActive(CUIParam* uiParam) override;              // [main thread]
    void onUIParamInactive(CUIParam* uiParam) override;            // [main thread]
    CError* onUIParamChange(CUIParam*, int32_t, int32_t) override; // notifyListUpdated [main thread]

    bool isReady() const { return m_isReady; } // [main thread]

protected:
    // The activity of p became s: readiness recomputed; a flip notifies the listeners.
    CError* readinessStep(CUIParam* p, bool s);

    bool m_isReady = true;
    CMap<int, CDynListAudioParam> m_uiParams;
};

} // namespace kel
