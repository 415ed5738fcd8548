// "ui:group-label": names the inputs routed to the selected channel group. Follows a value list
// of routing labels ("audio-routing-labels") and writes them, joined by ", ", into its own
// "title" (a text view inside shows it), or "No active channels" when there are none or the list
// cannot be found. Draws nothing itself. Main thread only.
#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Views/CView.h"

namespace kel {

class CValueList;

class CGroupLabel : public CView {
public:
    // Nothing bound until initChilds. [main thread]
    CGroupLabel() = default;
    // Releases the references; the targets are not told. [main thread]
    ~CGroupLabel() override;

    // CView's handlers, then "audio-routing-change". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // CView's initChilds, the list binding, then the first title. [main thread]
    CError* initChilds() override;
    // The title from the list as it is now. [main thread]
    virtual CError* onAudioRoutingChange();

private:
    CTarget<CValueList*> m_routingLabels;
};

} // namespace kel
