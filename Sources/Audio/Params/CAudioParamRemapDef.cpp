/*
 * Gathers name pairs from two sources into one list, with initChilds passing each "content" value
 * to addContent, which appends to what the attributes gave, and stopping at the first error.
 */
#include "Audio/Params/CAudioParamRemapDef.h"

#include "Core/Base/CStringArray.h"

#define KEL_SOURCE "Audio/CAudioParamRemapDef"

namespace kel {

namespace {
constexpr const char* kAudioParamRemapDefInvalidRemap =
    "@kelstr_CAudioParamRemapDef_initChilds_InvalidRemap Invalid remapping string '%1' defined.";
constexpr const char* kNoRemaps = "@kelstr_CAudioParamRemapDef_initChilds_NoRemaps No remappings defined.";
} // namespace

CError* CAudioParamRemapDef::addContent(const CString& value) {
    if (value.isEmpty()) return nullptr;
    CStringArray pieces;
    // One ';' anywhere makes it the only separator: "a=b; c=d" is cut there, while "a=b c=d" is
    // cut at the blank.
    value.split(value.find(";") >= 0 ? U';' : U' ', pieces, true, true);
    for (const CString& piece : pieces) {
        CStringArray parts;
        piece.split(U'=', parts, true, true);
        // "a" gives one part and "a=b=c" three, so both fail here.
        if (parts.count() != 2)
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
                              CString(kAudioParamRemapDefInvalidRemap), value);
        CRemap& remap = m_remaps.addNew();
        remap.orig = CString::initTrimmed(parts[0]);
        remap.newName = CString::initTrimmed(parts[1]);
    }
    return nullptr;
}

CError* CAudioParamRemapDef::initChilds() {
    KEL_TRY_IN(CObject::initChilds(), getFullName());
    const CString orig(getAttrString("orig"));
    const CString newName(getAttrString("new"));
    // A lone "orig" or "new" is skipped without an error and adds nothing.
    if (!orig.isEmpty() && !newName.isEmpty()) {
        CRemap& remap = m_remaps.addNew();
        remap.orig = orig;
        remap.newName = newName;
    }
    for (CObject* child : children()) {
        if (!child->tag().equals("content")) continue;
        if (CError* error = addContent(child->getAttrString("value"))) return error;
    }
    // Checked last so that either source suffices; empty "content" values pass addContent and
    // count for nothing here.
    if (m_remaps.isEmpty())
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), CString(kNoRemaps));
    return nullptr;
}

} // namespace kel
