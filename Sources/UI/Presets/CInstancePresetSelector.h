// "ui:instance-preset-selector": shows the title of the instance's current program (the session
// bank's current preset, the host's program), steps to the previous or next program and renames
// the current one through its readout's edit box. It holds no presets: names and the current
// program come from the registry's session updates, and a step or rename is a request whose
// effect comes back with the next update. Main thread only.
#pragma once

#include "Audio/Channel/CParamInterfaceListener.h"
#include "Core/Base/CStringArray.h"
#include "Core/Objects/CTarget.h"
#include "UI/Presets/CPresetRegistryLink.h"
#include "UI/Views/CView.h"

#include <cstdint>

namespace kel {

class CParamInterfaceClient;
class CReadOut;

class CInstancePresetSelector : public CView, public CParamInterfaceRegistryListener {
public:
    CInstancePresetSelector() = default; // [main thread]
    ~CInstancePresetSelector() override = default;

    // The view's init; binds the client and the readout ("preset-name-readout"), whose
    // "text-changed" runs this view's "text-changed". [main thread]
    CError* init() override;
    // The view's initChilds; listens to "param-registry" when named. [main thread]
    CError* initChilds() override;
    // Ends the registry listening, then the view's release. [main thread]
    CError* release() override;

    void onRegistryListen() override {} // [main thread]
    // Session updates: the names and the current program, then the readout's title. [main thread]
    void onRegistryUpdate(bool factory, const CString& registryId, const CStringArray& names,
                          int32_t currentIndex) override;

    // "next-preset" / "prev-preset": "set-current-program" one step on, wrapping. [main thread]
    virtual CError* onNextPreset();
    virtual CError* onPrevPreset();
    // "wheel-preset" (the wheel over the name, "delta"): with the global setting
    // "is-mouse-wheel-on-lists", down is the next program and up the previous one. [main thread]
    virtual CError* onWheelPreset(CAttrMap& parameters);
    // "xbutton-preset" (an extra button, or the wheel a step button turns into one, "xbutton"):
    // 1 the next program, 2 the previous one. [main thread]
    virtual CError* onXbuttonPreset(CAttrMap& parameters);
    // "text-changed": "rename-preset" for the current program with the readout's title. [main thread]
    virtual CError* onTextChanged();

    // The program a step of n from current leads to among count programs. [any thread]
    static int32_t stepPreset(int32_t current, int32_t n, int32_t count);

    int32_t registryListenerId() const { return m_registry.id(); } // [main thread]
    int32_t currentProgram() const { return m_currentProgram; }    // [main thread]

    // The view's handlers and the five events. [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

private:
    CParamInterfaceClient* listeningClient();
    CError* updateReadout();

    int32_t m_currentProgram = -1;
    CPresetRegistryLink m_registry;
    CTarget<CReadOut*> m_readout;
    CStringArray m_sessionNames;
};

} // namespace kel
