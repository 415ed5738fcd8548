// The second layer of every view: named view states, their morphing, the view's clock and its
// event commands. So far it holds the layer's place in the chain: its initialisation steps, its
// registration and the clock, which the base gives as 0 (CView reads the window's).
// Main thread only.
#pragma once

#include "UI/CViewBasePlacement.h"

namespace kel {

class CViewBaseState : public CViewBasePlacement {
public:
    CViewBaseState() = default;
    ~CViewBaseState() override = default;

    // The placement layer's handlers. [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // The placement layer's init. [main thread]
    CError* init() override;
    // CObject's initChilds; the view states register here. [main thread]
    CError* initChilds() override;

    // The clock of state morphs and animations, in seconds; 0 here. [main thread]
    virtual double getTime();

    // The colour state a view starts in: the empty text while the view has no state data.
    // [main thread]
    const CString& initialColorState() const { return CString::emptyString; }
};

} // namespace kel
