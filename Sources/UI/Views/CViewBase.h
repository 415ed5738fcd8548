// The layer between the control events and CView: nothing of its own, kept so that every view
// class sits at the same depth of the chain. Every function here: [main thread].
#pragma once

#include "UI/Views/CViewBaseCtlEvents.h"

namespace kel {

class CViewBase : public CViewBaseCtlEvents {
public:
    CViewBase() = default;
    ~CViewBase() override = default;
};

} // namespace kel
