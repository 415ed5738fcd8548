// A named state of its parent view (type "ui:view-state"): "state-name" names it, "state-attrs"
// lists the view attributes it sets (each given by an attribute of the same name here),
// "duration" and "morph-duration" time the change when it decides the timing. It registers with
// the view once its own children are complete and leaves it when it is detached; the view reads
// its attributes again at every apply, so they may change at run time.
// Main thread only.
#pragma once

#include "Core/Objects/CObject.h"

namespace kel {

class CView;

class CViewState : public CObject {
public:
    CViewState() = default;
    ~CViewState() override = default;

    // CObject's initChilds, then the registration with the parent view. A parent that is not a
    // view fails with InvalidParent, an empty "state-name" with NoStateName. [main thread]
    CError* initChilds() override;
    // Leaves the view's registered states, then CObject's detachment. [main thread]
    void detachFromParent() override;

    const CString& stateName() const { return m_stateName; } // [main thread]
    CView* view() const { return m_view; }                   // [main thread]

private:
    CString m_stateName;
    CView* m_view = nullptr;
};

} // namespace kel
