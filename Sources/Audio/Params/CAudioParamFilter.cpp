#include "Audio/Params/CAudioParamFilter.h"

#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamFilterDef.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Core/Base/CError.h"
#include "Core/Base/CStringArray.h"

#include <optional>

#define KEL_SOURCE "Audio/CAudioParamFilter.cpp"

namespace kel {

namespace {

// A write into a destination carries the destination's own format: its definition's, or, for a
// parameter without one, what its storage holds.
void setWriteFormat(CAudioParamUpdate& write, const CAudioParamFilterAccess& destination) {
    if (destination.info) {
        write.elementSize = destination.info->elementSize;
        write.dataType = destination.info->dataType;
        write.isSingleGroup = destination.info->isSingleGroup;
        write.isSingleElement = destination.info->isSingleElement;
    } else {
        write.elementSize = destination.values->elementSize();
        write.dataType = destination.values->dataType();
        write.isSingleGroup = destination.values->isSingleGroup();
        write.isSingleElement = destination.values->isSingleElement();
    }
}

} // namespace

namespace {

constexpr const char* kNotEnoughSrc = "@kelstr_CAudioParamFilter_init_NotEnoughSrcParams Not enough source "
                                      "parameters %1 defined in the param filter (required %2).";
constexpr const char* kTooManySrc = "@kelstr_CAudioParamFilter_init_TooManySrcParams Too many source "
                                    "parameters %1 defined in the param filter.";
constexpr const char* kNotEnoughDst =
    "@kelstr_CAudioParamFilter_init_NotEnoughDstParams Not enough destination "
    "parameters %1 defined in the param filter (required %2).";
constexpr const char* kTooManyDst = "@kelstr_CAudioParamFilter_init_TooManyDstParams Too many destination "
                                    "parameters %1 defined in the param filter.";

// The value of element e of group g of a storage, or where that does not exist its default
// element e, or its first default, or 0.
double ownValue(const CAudioParamStorage& values, int32_t g, int32_t e) {
    if (g < values.groupCount() && e < values.elementCount(g)) return values.value(g, e);
    const int32_t defaults = values.defaultCount();
    if (e < defaults) return values.defaultValues()[e];
    return defaults > 0 ? values.defaultValues()[0] : 0.0;
}

} // namespace

CAudioParamFilter::~CAudioParamFilter() {
    if (!m_active || m_sources.isEmpty()) return;
    // One lock over every source, so the detach takes them in the same order as any writer.
    CAudioParamLock all(m_sources.data(), m_sources.count());
    for (CAudioParam* source : m_sources) source->removeFilter(this);
    m_active = false;
}

CError* CAudioParamFilter::init(const CAudioParamFilterDef& definition, CAudioParamCollector& collector,
                                const CStringArray& sources, const CStringArray& destinations) {
    m_definition = &definition;
    m_collector = &collector;
    const int32_t s = sources.count();
    const int32_t d = destinations.count();
    if (s < getSourceCount())
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kNotEnoughSrc,
                          CString::fromInt(s), CString::fromInt(getSourceCount()));
    if (s > kMaxParams)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kTooManySrc,
                          CString::fromInt(s));
    if (d < getDestinationCount())
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kNotEnoughDst,
                          CString::fromInt(d), CString::fromInt(getDestinationCount()));
    if (d > kMaxParams)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kTooManyDst,
                          CString::fromInt(d));
    m_sources.clear();
    m_destinations.clear();
    for (int32_t i = 0; i < s; ++i) m_sources.add(collector.getParamRemapped(sources[i]));
    for (int32_t i = 0; i < d; ++i) m_destinations.add(collector.getParamRemapped(destinations[i]));
    return nullptr;
}

void CAudioParamFilter::attach() {
    if (m_active) return; // attached once: a second entry in a source's list would run it twice
    // Every source and destination at once, in the one order all writers use; the per-source
    // locks below nest in it.
    CAudioParam* all[2 * kMaxParams];
    int32_t n = 0;
    for (CAudioParam* p : m_sources) all[n++] = p;
    for (CAudioParam* p : m_destinations) all[n++] = p;
    if (n == 0) {
        m_active = true;
        return;
    }
    CAudioParamLock held(all, n);
    for (CAudioParam* source : m_sources) {
        CAudioParamLock lock(source, &held);
        source->addFilter(this, lock);
    }
    m_active = true;
}

void CAudioParamFilter::run(CAudioParamLock& lock, const CAudioParamUpdate& update,
                            const CAudioParamChangeContext& context) {
    const int32_t s = m_sources.count();
    const int32_t d = m_destinations.count();
    CAudioParamFilterAccess sources[kMaxParams];
    CAudioParamFilterAccess destinations[kMaxParams];
    // Locks taken here. Locals and array elements go in reverse order of construction, so leaving
    // (early or not) releases the destination locks last to first, then the source locks.
    std::optional<CAudioParamLock> sourceLocks[kMaxParams];
    std::optional<CAudioParamLock> destinationLocks[kMaxParams];

    // Each side's accesses: the writer's own lock where the parameter is the written one, else a
    // lock taken here. False when a parameter has no format yet (nothing to map).
    auto open = [&lock](const CArray<CAudioParam*>& params, int32_t count, CAudioParamFilterAccess* accesses,
                        std::optional<CAudioParamLock>* locks) {
        for (int32_t i = 0; i < count; ++i) {
            CAudioParamFilterAccess& access = accesses[i];
            access.param = params[i];
            if (access.param == lock.param()) {
                access.lock = &lock;
            } else {
                locks[i].emplace(access.param, nullptr);
                access.lock = &*locks[i];
            }
            access.info = access.param->info();
            access.values = &access.param->values();
            if (!access.values->isFormatDefined()) return false;
        }
        return true;
    };
    if (!open(m_sources, s, sources, sourceLocks) || !open(m_destinations, d, destinations, destinationLocks))
        return;

    // A filter's writes never make an undo entry of their own: undoing the source change reruns
    // the filter.
    CAudioParamChangeContext derived;
    derived.deferredList = context.deferredList;
    derived.immediate = context.immediate;
    filter(sources, s, destinations, d, update, derived);
}

void CAudioParamFilter::filter(const CAudioParamFilterAccess* sources, int32_t sourceCount,
                               const CAudioParamFilterAccess* destinations, int32_t destinationCount,
                               const CAudioParamUpdate& update, const CAudioParamChangeContext& context) {
    const int32_t g = update.group == CAudioParamUpdate::kFormatGroup ? 0 : update.group;
    int32_t n = update.elementCount;
    if (update.replace) {
        for (int32_t i = 0; i < sourceCount; ++i) {
            const CAudioParamStorage& values = *sources[i].values;
            if (g >= 0 && g < values.groupCount() && values.elementCount(g) - update.firstElement > n)
                n = values.elementCount(g) - update.firstElement;
        }
    }
    if (n < 0) n = 0;
    CArray<double> gathered[kMaxParams];
    double mapped[kMaxParams];
    for (int32_t e = update.firstElement; e < update.firstElement + n; ++e) {
        int32_t k = mapElement(sources, sourceCount, g, e, mapped);
        if (k > destinationCount) k = destinationCount;
        for (int32_t j = 0; j < destinationCount; ++j)
            gathered[j].add(j < k ? mapped[j] : ownValue(*destinations[j].values, g, e));
    }
    for (int32_t j = 0; j < destinationCount; ++j) {
        const CAudioParamFilterAccess& destination = destinations[j];
        CAudioParamUpdate write;
        write.group = update.group;
        write.firstElement = update.firstElement;
        write.elementCount = n;
        write.replace = update.replace;
        write.sender = update.sender;
        setWriteFormat(write, destination);
        write.values = gathered[j].data();
        destination.param->applyUpdate(write, destination.lock, context);
    }
}

int32_t CAudioParamFilter::mapElement(const CAudioParamFilterAccess*, int32_t, int32_t, int32_t, double*) {
    return 0;
}

void CAudioParamFilter::writeSingleValue(const CAudioParamFilterAccess& destination, int32_t group,
                                         double value, const CAudioParamUpdate& trigger,
                                         const CAudioParamChangeContext& context) {
    CAudioParamUpdate write;
    write.group = group;
    write.firstElement = 0;
    write.elementCount = 1;
    write.replace = true;
    write.sender = trigger.sender;
    setWriteFormat(write, destination);
    write.values = &value;
    destination.param->applyUpdate(write, destination.lock, context);
}

double CAudioParamFilter::firstValue(const CAudioParamFilterAccess& source) {
    const CAudioParamStorage& values = *source.values;
    if (values.groupCount() > 0 && values.elementCount(0) > 0) return values.value(0, 0);
    return values.defaultCount() > 0 ? values.defaultValues()[0] : 0.0;
}

} // namespace kel
