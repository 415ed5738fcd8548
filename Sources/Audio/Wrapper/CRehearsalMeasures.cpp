#include "Audio/Wrapper/CRehearsalMeasures.h"

#include "Core/Base/Fnv1a.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Objects/CObject.h"

#include <cstring>
#include <mutex>
#include <typeinfo>
#include <utility>
#include <vector>

namespace kel {

namespace {

struct CEntry {
    CRehearsalMeasures::CKey key;
    std::shared_ptr<const CRehearsalMeasure> measure;
};

std::mutex& measuresLock() {
    static std::mutex lock;
    return lock;
}

// Oldest first.
std::vector<CEntry>& entries() {
    static std::vector<CEntry> kept;
    return kept;
}

void mixObject(uint64_t& hash, const CObject* object) {
    const char* type = typeid(*object).name();
    fnv1aMix(hash, type, std::strlen(type) + 1);
    for (const auto& node : object->attributes()) {
        fnv1aMixText(hash, node.key);
        // Reading the text form may keep it beside the value; the attribute stays as it was.
        if (const CString* text = const_cast<CAttrValue&>(node.value).readText()) fnv1aMixText(hash, *text);
    }
    const int32_t children = object->children().count();
    fnv1aMix(hash, &children, sizeof(children));
    for (CObject* child : object->children())
        if (child) mixObject(hash, child);
}

} // namespace

std::shared_ptr<const CRehearsalMeasure> CRehearsalMeasures::find(const CKey& key) {
    std::lock_guard<std::mutex> guard(measuresLock());
    for (const CEntry& entry : entries())
        if (entry.key == key) return entry.measure;
    return nullptr;
}

void CRehearsalMeasures::keep(const CKey& key, std::shared_ptr<const CRehearsalMeasure> measure) {
    std::lock_guard<std::mutex> guard(measuresLock());
    std::vector<CEntry>& kept = entries();
    for (size_t i = 0; i < kept.size(); ++i) {
        if (kept[i].key == key) {
            kept.erase(kept.begin() + std::ptrdiff_t(i));
            break;
        }
    }
    if (kept.size() >= size_t(kKept)) kept.erase(kept.begin());
    kept.push_back({key, std::move(measure)});
}

void CRehearsalMeasures::clear() {
    std::lock_guard<std::mutex> guard(measuresLock());
    entries().clear();
}

uint64_t CRehearsalMeasures::definitionShape(const CObject* root) {
    uint64_t hash = kFnv1aSeed;
    if (root) mixObject(hash, root);
    return hash;
}

} // namespace kel
