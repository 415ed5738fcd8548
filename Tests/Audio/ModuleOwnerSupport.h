// What a terminal process is to the modules it runs, for tests and benchmarks that drive a module
// without the graph: value storages by slot index, optionally the definition with its parameter
// slots, and a name for log lines. Free of GoogleTest, so benchmarks share it.
#pragma once

#include "Audio/Graph/CAudioModule.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Params/CAudioParamAllocDef.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Core/Base/CString.h"
#include "Core/Objects/CObject.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace audiotest {

// One real value (single group, single element) in a storage, giving it that format first when
// it has none.
inline void setSingleValue(kel::CAudioParamStorage& storage, double v) {
    if (!storage.isFormatDefined()) storage.setFormat(1, kel::CAudioParamStorage::kDataReal, true, true);
    kel::CAudioParamUpdate u;
    u.group = 0;
    u.firstElement = 0;
    u.elementCount = 1;
    u.replace = true;
    u.isSingleGroup = true;
    u.isSingleElement = true;
    u.values = &v;
    storage.applyUpdate(u);
}

// Drives a module as its terminal does when it starts one: init, then the first update with the
// format-changed and needs-update bytes raised (cleared afterwards).
inline void startModule(kel::CAudioModule& module) {
    module.init();
    module.formatChanged = true;
    module.needsUpdate = true;
    module.update();
    module.formatChanged = false;
    module.needsUpdate = false;
}

// An update in place, as after a change of a slot that is not smooth.
inline void updateModule(kel::CAudioModule& module) {
    module.needsUpdate = true;
    module.update();
    module.needsUpdate = false;
}

class SlotOwner : public kel::CAudioModuleOwner {
public:
    explicit SlotOwner(const char* ownerName = "plugin.modMain.mod") : name(ownerName) {}

    bool findParamSlotValue(int32_t index, const kel::CAudioParamStorage*& value) const override {
        auto it = storages.find(index);
        if (it == storages.end()) return false;
        value = it->second.get();
        return true;
    }
    const kel::CString& moduleOwnerName() const override { return name; }
    const kel::CAudioProcessContext* moduleContext() const override { return context; }
    kel::CObject* moduleDefinition() const override { return definition; }
    int32_t moduleParamSlotCount() const override { return int32_t(slots.size()); }
    const kel::CAudioParamAllocDef* moduleParamSlot(int32_t position) const override {
        return slots[size_t(position)];
    }

    // Takes the definition's slots in ascending index and makes a storage for each.
    void setDefinition(kel::CObject* def) {
        definition = def;
        slots.clear();
        for (kel::CObject* child : def->children())
            if (auto* slot = dynamic_cast<kel::CAudioParamAllocDef*>(child)) slots.push_back(slot);
        std::sort(slots.begin(), slots.end(), [](auto* a, auto* b) { return a->index() < b->index(); });
        for (auto* slot : slots) storages[slot->index()] = std::make_unique<kel::CAudioParamStorage>();
    }
    // The storage of a slot index, made when missing.
    kel::CAudioParamStorage& storage(int32_t index) {
        auto& s = storages[index];
        if (!s) s = std::make_unique<kel::CAudioParamStorage>();
        return *s;
    }

    kel::CString name;
    // The graph environment record the modules see (audio environment, collectors), or null.
    const kel::CAudioProcessContext* context = nullptr;
    kel::CObject* definition = nullptr;
    std::vector<const kel::CAudioParamAllocDef*> slots;
    std::map<int32_t, std::unique_ptr<kel::CAudioParamStorage>> storages;
};

} // namespace audiotest
