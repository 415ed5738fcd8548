#include "Audio/Graph/CAudioModule.h"

#include "Audio/Env/CAudioLogQueue.h"
#include "Core/Base/CString.h"

namespace kel {

void regModuleParam(const CAudioModuleOwner& owner, int32_t index, const CAudioParamStorage*& value) {
    if (owner.findParamSlotValue(index, value)) return;
    // A slot the definition does not declare is a definition mistake: reported once, when the
    // module is registered (which may be on the render thread, so through the audio log queue),
    // and the module keeps reading what it read before.
    const CString& name = owner.moduleOwnerName();
    if (name.isEmpty()) {
        CAudioLogQueue::global().push("regModuleParam error %i", int(index));
    } else {
        const char* narrow = name.isWide() ? "?" : name.narrowData();
        CAudioLogQueue::global().push("regModuleParam error %i // %s", int(index), narrow);
    }
}

} // namespace kel
