/*
 * Forwards one attribute value to a list of other objects. init resolves the paths into two
 * parallel arrays, the pointers and the absolute paths, so it has to run before a change can reach
 * a target. A store of "value" then runs onValueChanged, which looks each path up again before it
 * uses the pointer at the same index.
 */
#include "Core/Objects/CAttrDoubler.h"

#include "Core/Objects/CObjectTypeRecord.h"

#define KEL_SOURCE "Core/CAttrDoubler"

namespace kel {

namespace {

constexpr const char* kAttrDoublerHeader = "Core/CAttrDoubler";

const char* const kMsgNoTargets = "@kelstr_CAttrDoubler_init_NoTargets No target objects specified.";
const char* const kMsgTargetNotFound =
    "@kelstr_CAttrDoubler_init_TargetNotFound Target object '%1' not found.";

} // namespace

void CAttrDoubler::registerTypeEvents(CObjectTypeRecord& record) {
    CObject::registerTypeEvents(record);
    record.setAttrHandler("value", [](CObject* object, CAttrValue&) {
        return handlerResult(static_cast<CAttrDoubler*>(object)->onValueChanged(),
                             KEL_LOC(kAttrDoublerHeader, 27));
    });
}

CError* CAttrDoubler::init() {
    if (CError* error = CObject::init()) return chainError(error, KEL_LOC(KEL_SOURCE, 11), getFullName());

    CStringArray paths;
    getAttrString("target").split(U' ', paths, true, true);
    if (paths.count() == 0)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, 21), getFullName(), CString(kMsgNoTargets));

    for (const CString& path : paths) {
        CObject* target = findObject(path);
        if (!target)
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, 33), getFullName(), CString(kMsgTargetNotFound),
                              path);
        // Remember an absolute path, so that each copy can confirm the target is still there.
        CString absolute(target->root() == root() || target->root() != sharedRoot() ? "/" : "shared::");
        absolute.append(target->getFullName());
        // Both arrays grow and shrink together, so index i means the same target in each.
        m_targets.add(target);
        m_targetPaths.add(absolute);
    }
    m_attrName = getAttrString("attr");
    return nullptr;
}

bool CAttrDoubler::isTargetAlive(int32_t i) const {
    // Only addresses are compared, so the stored pointer is not followed here; a different object
    // now found under the path does not match.
    return findObject(m_targetPaths[i]) == m_targets[i];
}

CError* CAttrDoubler::onValueChanged() {
    // i advances only after a successful store: when target 1 of 0, 1, 2 is dropped, the former
    // target 2 moves into slot 1 and is handled next.
    for (int32_t i = 0; i < m_targets.count();) {
        if (!isTargetAlive(i)) {
            // Destroyed since init: forget it rather than write through a stale pointer.
            m_targets.removeAt(i);
            m_targetPaths.removeAt(i);
            continue;
        }
        // Read anew for every target: a target's handler may change this object's value.
        const CString value(getAttrString("value"));
        // The first failing target ends the pass, so the targets after it keep their old value.
        if (CError* error = m_targets[i]->setAttr(m_attrName, value, true))
            return chainError(error, KEL_LOC(KEL_SOURCE, 53), getFullName());
        ++i;
    }
    return nullptr;
}

} // namespace kel
