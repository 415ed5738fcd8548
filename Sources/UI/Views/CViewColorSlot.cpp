/*
 * Builds a slot name from attributes and stores it in the parent view's colour table, so the
 * parent must already have a table when init runs.
 */
#include "UI/Views/CViewColorSlot.h"

#include "UI/Colors/CViewColorTable.h"
#include "UI/Views/CView.h"

#define KEL_SOURCE "UI/CViewColorSlot"

namespace kel {

namespace {
const char* const kViewColorSlotMsgInvalidParent =
    "@kelstr_CViewColorSlot_init_InvalidParent Parent object is not a view.";
} // namespace

CError* CViewColorSlot::init() {
    KEL_TRY_IN(CObject::init(), getFullName());
    m_parentView = dynamic_cast<CView*>(parent());
    if (!m_parentView || !m_parentView->colorTable())
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
                          CString(kViewColorSlotMsgInvalidParent));
    CString name;
    // The slash goes in first, so "color" set to "accent" gives "/accent" for an absolute path.
    if (getAttrBool("is-color-abs-path")) name = "/";
    name.append(getAttrString("color"));
    m_parentView->colorTable()->setSlotName(getAttrInt("slot-index"), name);
    return nullptr;
}

} // namespace kel
