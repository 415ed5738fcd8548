/*
 * Hands a slot's colour name to the colour table of the view that is its parent, once, during
 * init.
 */
#include "UI/CViewColorSlot.h"

#include "UI/CView.h"
#include "UI/CViewColorTable.h"

namespace kel {

namespace {
const char* const kMsgInvalidParent =
    "@kelstr_CViewColorSlot_init_InvalidParent Parent object is not a view.";
}

CError* CViewColorSlot::init() {
    if (CError* error = CObject::init())
        return chainError(error, KEL_LOC("UI/CViewColorSlot", __LINE__), getFullName());
    // A missing parent gives null here too, so it ends in the same error as a parent of another
    // type.
    m_parentView = dynamic_cast<CView*>(parent());
    if (!m_parentView || !m_parentView->colorTable())
        return chainError(nullptr, KEL_LOC("UI/CViewColorSlot", __LINE__), getFullName(),
                          CString(kMsgInvalidParent));
    CString name;
    // With the flag set, "a/b" is stored as "/a/b".
    if (getAttrBool("is-color-abs-path")) name = "/";
    name.append(getAttrString("color"));
    m_parentView->colorTable()->setSlotName(getAttrInt("slot-index"), name);
    return nullptr;
}

} // namespace kel
