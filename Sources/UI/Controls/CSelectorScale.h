// The editor's scale chooser ("ui:selector-scale"): a drop-down button shows the current scale as
// a percentage and marks the matching entry of its list ".ui-scale-titles" (items "shown;factor");
// a pick stores the factor through the shared attribute "shared-attribute" and, unless the editor
// has a fixed scale ("VisualScale" on the tree's root), has every open editor window record its
// position before and set its scale up again after the store. Only finite factors from 0.5 to 4
// are applied. Main thread only; the windows are rescaled synchronously.
#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Views/CView.h"

namespace kel {

class CButton;
class CSharedAttribute;

class CSelectorScale : public CView {
public:
    // Nothing bound until initChilds. [main thread]
    CSelectorScale() = default;
    // Releases the references; the targets are not told. [main thread]
    ~CSelectorScale() override;

    // CView's handlers, then "scale", "scale2", "scale-usesr" and "select-scale". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // CView's initChilds, the three references, then updateTitle. [main thread]
    CError* initChilds() override;

    virtual CError* attrScale(CAttrValue& value);  // updateTitle. [main thread]
    virtual CError* attrScale2(CAttrValue& value); // updateTitle. [main thread]
    virtual CError*
    attrScaleUsesr(CAttrValue& value); // updateTitle, then applyScale of "scale". [main thread]
    // "select-scale": the factor after the one ';' of "text" applied; any other text is ignored.
    // [main thread]
    virtual CError* onSelectScale(CAttrMap& parameters);

    // The button's title = the scale text of "scale", and "selected-item" = the first list item
    // shown with that text (unchanged when none is). Nothing without the button. [main thread]
    CError* updateTitle();
    // Stores factor (four decimals) and, without a fixed scale, rescales every open window
    // around the store. Needs both shared attributes; a factor outside 0.5..4 (or not finite)
    // changes nothing and is logged. A window's error stops the broadcast. [main thread]
    CError* applyScale(double factor);

    // "125%" for 1.25, "88%" for 0.875. [any thread, not audio]
    static CString scaleText(double factor);
    // "1.5000" for 1.5. [any thread, not audio]
    static CString storedForm(double factor);

private:
    // "update-window-scale" with mode to every open window that is not closing. [main thread]
    CError* broadcast(int32_t mode);

    CTarget<CButton*> m_button;
    CTarget<CSharedAttribute*> m_sharedAttribute;
    CTarget<CSharedAttribute*> m_sharedAttribute2;
};

} // namespace kel
