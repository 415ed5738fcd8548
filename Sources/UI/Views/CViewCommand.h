// A command of its parent view (type "ui:view-command"), attached to the list of one event of
// the view ("on-event"). When the view runs that list the command performs its actions in a
// fixed order: run an event on targets, set, unset and toggle states, set and toggle an
// attribute, reset a shared attribute; "condition-state-set" and "condition-state-unset" guard
// it. Everything but the event name is read from its attributes when the list runs. The command
// remembers the name it attached under and detaches with that name, whatever "on-event" says by
// then.
// Main thread only.
#pragma once

#include "Core/Objects/CObject.h"

namespace kel {

class CView;

class CViewCommand : public CObject {
public:
    CViewCommand() = default;
    ~CViewCommand() override = default;

    // CObject's init, then the attachment to the parent view's list of "on-event". A parent that
    // is not a view fails with InvalidParent. [main thread]
    CError* init() override;
    // Leaves the list it attached to, then CObject's detachment. [main thread]
    void detachFromParent() override;

    CView* view() const { return m_view; }                       // [main thread]
    const CString& attachedEvent() const { return m_eventName; } // [main thread]

private:
    CView* m_view = nullptr;
    CString m_eventName;
};

} // namespace kel
