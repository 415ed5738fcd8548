// A colour slot of the parent view (type "ui:view-color-slot"): when it is initialised it writes
// one slot name into its parent view's colour table ("slot-index", "color", "is-color-abs-path"),
// and does nothing afterwards. Image-set layers name the slot whose colour they are drawn in.
// Main thread only.
#pragma once

#include "Core/Objects/CObject.h"

namespace kel {

class CView;

class CViewColorSlot : public CObject {
public:
    CViewColorSlot() = default;
    ~CViewColorSlot() override = default;

    // CObject's init, then the slot name into the parent view's table (also a shared one, which
    // is then marked changed). A parent that is not a view fails with InvalidParent; an index
    // outside 0 to 255 is refused with a log line. [main thread]
    CError* init() override;

    CView* parentView() const { return m_parentView; } // [main thread]

private:
    CView* m_parentView = nullptr;
};

} // namespace kel
