// "core:attr-doubler": copies its "value" to the attribute "attr" of the objects that "target"
// names (paths separated by blanks), now and after every store of "value". Definitions combine it
// with a link reference in "value" to forward a change of one object's attribute to a differently
// named attribute of other objects. The targets are resolved once, at init; a target destroyed
// later is dropped from the list instead of being written through a dangling reference.
// Main thread.
#pragma once

#include "Core/Base/CArray.h"
#include "Core/Base/CStringArray.h"
#include "Core/Objects/CObject.h"

namespace kel {

class CAttrDoubler : public CObject {
public:
    // [main thread]
    CAttrDoubler() = default;
    ~CAttrDoubler() override = default;

    // Resolves the targets and takes the attribute name. [main thread]
    CError* init() override;
    // Sets the attribute on every live target with the current value, in the order of "target",
    // running the targets' handlers at once. [main thread]
    virtual CError* onValueChanged();

    // CObject's handlers and the attribute "value". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // The targets still alive, in order. [main thread]
    int32_t targetCount() const { return m_targets.count(); }

private:
    // Whether target i still is the object resolved at init.
    bool isTargetAlive(int32_t i) const;

    CArray<CObject*> m_targets; // compared, and used only after a lookup confirmed them
    CStringArray m_targetPaths; // absolute path of each target, to confirm it still exists
    CString m_attrName;
};

} // namespace kel
