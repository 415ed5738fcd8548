// "other:param-interface-client-connector-uni": the same-process client connector, one per open
// editor ("interface-client-connector"). In its init it finds the instance's base connector by
// the path in "base-connector" (from the audio instance's root, which the host binding hands to
// the editor root in its pointer attribute "BaseConnectorRootPtr"; otherwise from its own root)
// and registers with it; its "fps" attribute makes a timer child from the run-time template named
// by "timer-tag", whose "tick" polls the replies. It unregisters when it leaves its parent or is
// destroyed, whichever comes first; its pending replies are dropped then.
// Main thread.
#pragma once

#include "Audio/Channel/CParamInterfaceClientConnector.h"

namespace kel {

class CParamInterfaceBaseConnectorUni;

class CParamInterfaceClientConnectorUni : public CParamInterfaceClientConnector {
public:
    // Not registered, no timer. [main thread]
    CParamInterfaceClientConnectorUni() = default;
    // Unregisters when still registered. [main thread]
    ~CParamInterfaceClientConnectorUni() override;

    // The base init, then finds the base connector and registers with it. Errors: the base's,
    // the lookup's (FindError, CastError), ClientIndexExhausted. [main thread]
    CError* init() override;
    // Unregisters, then leaves the parent. [main thread]
    void detachFromParent() override;

    // Runs the request on the base connector; false when it failed or when the connector is not
    // registered. [main thread]
    bool sendToBase(CByteBuffer& block) override;
    // Asks the audio side to resend a fallen-behind client's parameter state, then delivers every
    // reply queued for this client, replies queued while it runs included; nothing when not
    // registered. Always null. [any thread, not audio]
    CError* pollBaseData() override;

    // --- Virtual operations after those of its base -----------------------------------------

    // "fps": polls per second, given to the timer (made on the first value). A value that is not
    // a finite number counts as 0. [main thread]
    virtual CError* attrFps(CAttrValue& value);
    // Handler of "timer" (the timer's "tick"): polls. [main thread]
    virtual CError* onTimer();

    // The base connector it registered with is being destroyed: requests fail and polls find
    // nothing from now on. [main thread]
    void onBaseConnectorGone(CParamInterfaceBaseConnectorUni* base) {
        if (m_baseConnector == base) m_baseConnector = nullptr;
    }

    CParamInterfaceBaseConnectorUni* baseConnector() const { return m_baseConnector; } // [main thread]
    CObject* timer() const { return m_timer; }                                         // [main thread]

    // The base's handlers, the attribute "fps" and the event "timer". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

private:
    void unregister();

    CParamInterfaceBaseConnectorUni* m_baseConnector = nullptr; // not owned
    CObject* m_timer = nullptr;                                 // a child
};

} // namespace kel
