#include "Audio/CAudioModule.h"

#include "Core/Base/CString.h"
#include "Core/Base/KelLog.h"

#include <cstdio>

namespace kel {

void regModuleParam(const CAudioModuleOwner& owner, int32_t index, const CAudioParamStorage*& value) {
    if (owner.findParamSlotValue(index, value)) return;
    // A slot the definition does not declare is a definition mistake: logged once, when the
    // module is registered, and the module keeps reading what it read before.
    char line[64];
    snprintf(line, sizeof line, "regModuleParam error %i", int(index));
    const CString& name = owner.moduleOwnerName();
    if (name.isEmpty()) {
        logLine("%s", line);
    } else {
        const CString narrow = name.isWide() ? CString::initNarrowCopy(name) : name;
        logLine("%s // %s", line, narrow.narrowData());
    }
}

} // namespace kel
