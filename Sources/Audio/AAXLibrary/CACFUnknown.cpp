/*
 * Implements the counting and lookup behind host-visible objects. Public calls go to the
 * controlling unknown; for an object that is not aggregated this is its own m_private, which leads
 * back to the Private methods here. The count starts at 0, so a reference must be taken before the
 * first release.
 */
#include "Audio/AAXLibrary/CACFUnknown.h"

namespace kel {

namespace {
// Zero at load; one per live host-visible object.
std::atomic<int32_t> s_moduleObjectCount{0};
} // namespace

int32_t IncrementModuleObjectCount() {
    return s_moduleObjectCount.fetch_add(1, std::memory_order_acq_rel) + 1;
}

int32_t DecrementModuleObjectCount() {
    return s_moduleObjectCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
}

int32_t ModuleObjectCount() {
    return s_moduleObjectCount.load(std::memory_order_relaxed);
}

CACFUnknown::CACFUnknown() : CACFUnknown(nullptr) {}

// Taking the address of m_private before it is built is allowed, since the pointer is only stored
// here.
CACFUnknown::CACFUnknown(IACFUnknown* controlling)
    : m_controlling(controlling ? controlling : &m_private), m_private(this) {
    IncrementModuleObjectCount();
}

CACFUnknown::~CACFUnknown() {
    DecrementModuleObjectCount();
}

void CACFUnknown::DestroySelf() {
    delete this;
}

int32_t CACFUnknown::PrivateQueryInterface(const AcfUID& iid, void** out) {
    *out = nullptr;
    if (iid == kIID_IACFUnknown) {
        *out = &m_private;
        m_private.AddRef();
        return kACF_Success;
    }
    return kACF_NoInterface;
}

uint32_t CACFUnknown::PrivateAddRef() {
    return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32_t CACFUnknown::PrivateRelease() {
    // Acquire-release so that every write made under another reference is seen by the destroyer.
    const uint32_t count = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    // With one reference left, fetch_sub returns 1 and count becomes 0. After DestroySelf only the
    // local count may be read.
    if (count == 0) {
        PreDestroy();
        DestroySelf();
    }
    return count;
}

} // namespace kel
