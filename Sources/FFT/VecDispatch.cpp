// Start-up, processor dispatch and the entry points. The processor is asked once per
// detection (the host's answers once per process); the result is published through an
// atomic pointer to an immutable snapshot, and the dispatch index and enabled mask are
// atomics, so entry points on any thread read consistent state without a lock.
#include "FFT/CHostCpuInfo.h"
#include "FFT/CProcessorInfo.h"
#include "FFT/VecMemory.h"
#include "FFT/VecVariantTable.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace kel {

namespace {

std::atomic<std::int32_t> vectorDispatchIndex{0};
std::atomic<std::uint64_t> enabledFeatures{0x7};
std::atomic<const CProcessorInfo*> publishedInfo{nullptr};
// Set by the first selection of any kind. Until then index 0 is only a placeholder, not a choice.
std::atomic<bool> levelSelected{false};

std::once_flag hostOnce;
const CProcessorInfo* hostInfo = nullptr;

// Snapshots detected from injected sources stay alive for the life of the process, so a
// reader that loaded an older pointer never sees it freed.
std::mutex injectedMutex;
std::vector<std::unique_ptr<const CProcessorInfo>>& injectedInfos() {
    static std::vector<std::unique_ptr<const CProcessorInfo>> infos;
    return infos;
}

const CProcessorInfo& hostProcessorInfo() {
    std::call_once(hostOnce, [] {
        static const CProcessorInfo info = CProcessorInfo::detect(CHostCpuInfo::instance());
        hostInfo = &info;
    });
    return *hostInfo;
}

const CProcessorInfo& currentInfo() {
    const CProcessorInfo* info = publishedInfo.load(std::memory_order_acquire);
    if (info) return *info;
    const CProcessorInfo& host = hostProcessorInfo();
    const CProcessorInfo* expected = nullptr;
    publishedInfo.compare_exchange_strong(expected, &host, std::memory_order_acq_rel);
    return *publishedInfo.load(std::memory_order_acquire);
}

constexpr const VecVariantTable* kSlots[5] = {&vecVariantBaseline, &vecVariantBaseline, &vecVariantSsse3,
                                              &vecVariantSse41, &vecVariantAvx};
// The table each level runs: the slot's variant, and for the Avx level its wide form where
// the processor has AVX-512 (the same records and bits). Written with the index.
std::atomic<const VecVariantTable*> runningTable{&vecVariantBaseline};
std::atomic<bool> wideFormAllowed{true};

const VecVariantTable* tableForLevel(std::int32_t level, const CProcessorInfo& info) {
    if (level == 4 && info.avx512 && wideFormAllowed.load(std::memory_order_relaxed)) return &vecVariantAvx512;
    return kSlots[level];
}

void applyLevel(std::int32_t level, std::uint64_t enabled, const CProcessorInfo& info) {
    enabledFeatures.store(enabled, std::memory_order_relaxed);
    runningTable.store(tableForLevel(level, info), std::memory_order_release);
    vectorDispatchIndex.store(level, std::memory_order_release);
    levelSelected.store(true, std::memory_order_release);
}

VecStatus selectAutomatically(const CProcessorInfo& info) {
    if (!info.queryAvailable) {
        applyLevel(0, 0x7, info);
        return vecWarnUnsupported;
    }
    applyLevel(info.level, CProcessorInfo::enabledMaskForLevel(info.level, info.features), info);
    return info.initStatus;
}

inline const VecVariantTable& current() {
    return *runningTable.load(std::memory_order_acquire);
}

// A record is tied to the variant that built it: another variant's transforms refuse it and
// its sizes differ. So a record asked for before start-up (a static object, a caller that
// runs first) is built for the variant start-up is going to choose, never for the placeholder
// Baseline that start-up would then replace. Start-up selects the same level again; only a
// level forced later (setProcessorLevelByCode, an injected processor) changes it.
inline const VecVariantTable& currentForRecords() {
    if (!levelSelected.load(std::memory_order_acquire)) selectAutomatically(currentInfo());
    return current();
}

} // namespace

VecStatus initVectorLibrary() {
    const CProcessorInfo& host = hostProcessorInfo();
    publishedInfo.store(&host, std::memory_order_release);
    return selectAutomatically(host);
}

VecStatus initVectorLibraryFrom(const CCpuInfoSource& source) {
    const CProcessorInfo* info = nullptr;
    {
        std::lock_guard<std::mutex> lock(injectedMutex);
        injectedInfos().push_back(std::make_unique<const CProcessorInfo>(CProcessorInfo::detect(source)));
        info = injectedInfos().back().get();
    }
    publishedInfo.store(info, std::memory_order_release);
    return selectAutomatically(*info);
}

VecStatus setProcessorLevelByCode(std::int32_t code) {
    struct CodeRow {
        std::int32_t code, level;
        std::uint64_t mask;
    };
    static constexpr CodeRow rows[] = {
        {0, 1, 0xF},    {32, 1, 0xF},   {66, 1, 0xF},   {33, 2, 0x1F},  {34, 2, 0x1F}, {36, 2, 0x1F},
        {67, 2, 0x1F},  {35, 3, 0x5F},  {68, 3, 0x5F},  {37, 3, 0xDF},  {69, 3, 0xDF}, {38, 3, 0xCDF},
        {71, 3, 0xCDF}, {70, 4, 0xFDF}, {73, 4, 0xFDF}, {74, 4, 0xFDF},
    };
    const CProcessorInfo& info = currentInfo();
    if (code == -1) return selectAutomatically(info);
    if ((code >= 1 && code <= 11) || code == 64 || code == 65 || code == 96) return vecWarnUnsupported;
    for (const CodeRow& row : rows) {
        if (row.code != code) continue;
        // A level the processor cannot run is refused: its variant would execute
        // instructions the processor lacks.
        const std::uint64_t required = CProcessorInfo::requiredFeaturesForLevel(row.level);
        if (!info.queryAvailable || (info.features & required) != required) return vecWarnUnsupported;
        applyLevel(row.level, row.mask & info.features, info);
        return vecOk;
    }
    return vecWarnUnknownCode;
}

void vecAllowWideForm(bool allowed) {
    wideFormAllowed.store(allowed, std::memory_order_relaxed);
    // Only the form changes: the level, the enabled features and the records stay.
    if (levelSelected.load(std::memory_order_acquire))
        runningTable.store(tableForLevel(vectorDispatchIndex.load(std::memory_order_acquire), currentInfo()),
                           std::memory_order_release);
}

std::int32_t vecDispatchIndex() {
    return vectorDispatchIndex.load(std::memory_order_acquire);
}

VectorVariant vecCurrentVariant() {
    return current().variant;
}

const VecVariantTable& vecCurrentTable() {
    return current();
}

VecStatus queryProcessorFeatures(std::uint64_t* mask, std::uint32_t* regs) {
    if (!mask) return vecNullPointer;
    const CProcessorInfo& info = currentInfo();
    if (!info.queryAvailable) return vecWarnUnsupported;
    constexpr std::uint64_t rawTag = 0x616F666E69746567ull; // "getinfoa", little-endian
    const bool raw = *mask == rawTag;
    *mask = info.features;
    if (regs) {
        // The tagged form asks the host processor directly, for diagnostics.
        const CpuidRegs r = raw ? CHostCpuInfo::instance().cpuid(regs[0], regs[2]) : info.leaf1;
        regs[0] = r.eax, regs[1] = r.ebx, regs[2] = r.ecx, regs[3] = r.edx;
    }
    return vecOk;
}

std::uint64_t getEnabledFeatures() {
    return enabledFeatures.load(std::memory_order_relaxed);
}

void setEnabledFeatures(std::uint64_t mask) {
    enabledFeatures.store(mask & currentInfo().features, std::memory_order_relaxed);
}

bool areFeaturesEnabled(std::uint64_t mask) {
    return (getEnabledFeatures() & mask) == mask;
}

VecStatus vecGetCacheSize(std::int32_t* size) {
    if (!size) return vecNullPointer;
    const CProcessorInfo& info = currentInfo();
    *size = info.largestCacheSize;
    return info.largestCacheStatus;
}

const VecVariantTable& vecVariantTable(VectorVariant variant) {
    switch (variant) {
    case VectorVariant::Ssse3:
        return vecVariantSsse3;
    case VectorVariant::Sse41:
        return vecVariantSse41;
    case VectorVariant::Avx:
        return vecVariantAvx;
    default:
        return vecVariantBaseline;
    }
}

VecStatus fftGetSizeReal64(std::int32_t order, std::int32_t flag, std::int32_t hint, std::int32_t* specBytes,
                           std::int32_t* initBytes, std::int32_t* workBytes) {
    return currentForRecords().getSizeReal64(order, flag, hint, specBytes, initBytes, workBytes);
}

VecStatus fftInitReal64(FftSpecReal64** spec, std::int32_t order, std::int32_t flag, std::int32_t hint,
                        std::uint8_t* specMemory, std::uint8_t* initBuffer) {
    return currentForRecords().initReal64(spec, order, flag, hint, specMemory, initBuffer);
}

VecStatus fftForwardRealToPerm64(const double* src, double* dst, const FftSpecReal64* spec,
                                 std::uint8_t* work) {
    return current().forwardRealToPerm64(src, dst, spec, work);
}

VecStatus fftInversePermToReal64(const double* src, double* dst, const FftSpecReal64* spec,
                                 std::uint8_t* work) {
    return current().inversePermToReal64(src, dst, spec, work);
}

VecStatus vecMultiplyPerm64(const double* a, const double* b, double* dst, std::int32_t len) {
    return current().multiplyPerm64(a, b, dst, len);
}

VecStatus vecAddProductComplex64(const double* a, const double* b, double* dst, std::int32_t n) {
    return current().addProductComplex64(a, b, dst, n);
}

VecStatus vecScale64(double* data, std::int32_t n, double factor) {
    return current().scale64(data, n, factor);
}

VecStatus vecZero64(double* data, std::int32_t n) {
    return current().zero64(data, n);
}

VecStatus vecZeroBytesChecked(void* data, std::int32_t bytes) {
    return current().zeroBytesChecked(data, bytes);
}

VecStatus vecCopyBytes(const void* src, void* dst, std::int32_t bytes) {
    return current().copyBytesChecked(src, dst, bytes);
}

} // namespace kel

namespace kel::fftimpl {

std::int64_t vecDescriptorCacheSize() {
    return currentInfo().descriptorCacheSize;
}

std::int32_t vecCoresPerPackage() {
    return currentInfo().coresPerPackage;
}

std::int64_t vecLargestCacheBytes() {
    const CProcessorInfo& info = currentInfo();
    return info.largestCacheStatus == vecOk && info.largestCacheSize > 0 ? info.largestCacheSize : 0;
}

} // namespace kel::fftimpl
