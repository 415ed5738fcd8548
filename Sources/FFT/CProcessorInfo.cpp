#include "FFT/CProcessorInfo.h"

namespace kel {

namespace {

constexpr std::uint32_t kb = 1024;
constexpr std::uint32_t mb = 1024 * 1024;

struct CacheDescriptor {
    std::uint8_t descriptor;
    std::uint32_t bytes;
};

// Leaf-2 cache descriptors, largest cache first, so the first match is the largest cache.
// The first 43 rows (down to 512 KB) are the ones the streaming decisions of the clears
// and copies use; the full table serves the largest-cache query.
constexpr CacheDescriptor kDescriptors[] = {
    {0xEC, 24 * mb},  {0xEB, 18 * mb},  {0x4D, 16 * mb},  {0xEA, 12 * mb},  {0x4C, 12 * mb},
    {0xE4, 8 * mb},   {0xDE, 8 * mb},   {0x4B, 8 * mb},   {0x47, 8 * mb},   {0x4E, 6 * mb},
    {0x4A, 6 * mb},   {0xE3, 4 * mb},   {0xDD, 4 * mb},   {0xD8, 4 * mb},   {0x49, 4 * mb},
    {0x29, 4 * mb},   {0x46, 4 * mb},   {0x48, 3 * mb},   {0xE2, 2 * mb},   {0xDC, 2 * mb},
    {0xD7, 2 * mb},   {0xD2, 2 * mb},   {0x25, 2 * mb},   {0x7D, 2 * mb},   {0x85, 2 * mb},
    {0x45, 2 * mb},   {0xD6, 1 * mb},   {0xD1, 1 * mb},   {0x23, 1 * mb},   {0x87, 1 * mb},
    {0x7C, 1 * mb},   {0x78, 1 * mb},   {0x84, 1 * mb},   {0x44, 1 * mb},   {0xD0, 512 * kb},
    {0x22, 512 * kb}, {0x7B, 512 * kb}, {0x80, 512 * kb}, {0x86, 512 * kb}, {0x3E, 512 * kb},
    {0x7F, 512 * kb}, {0x83, 512 * kb}, {0x43, 512 * kb}, {0x3D, 384 * kb}, {0x21, 256 * kb},
    {0x7A, 256 * kb}, {0x82, 256 * kb}, {0x3C, 256 * kb}, {0x3F, 256 * kb}, {0x42, 256 * kb},
    {0x3A, 192 * kb}, {0x79, 128 * kb}, {0x39, 128 * kb}, {0x3B, 128 * kb}, {0x41, 128 * kb},
};
constexpr int kDescriptorRows = sizeof(kDescriptors) / sizeof(kDescriptors[0]);
constexpr int kStreamingDescriptorRows = 43;
static_assert(kDescriptorRows == 55);

// Size of the first table row (of the first `rows`) whose descriptor leaf 2 reports; 0
// when leaf 2 has to be asked more than once or nothing matches.
std::uint32_t lookupCacheDescriptor(const CpuidRegs& leaf2, int rows) {
    if ((leaf2.eax & 0xFF) != 1) return 0;
    std::uint8_t bytes[16];
    int count = 0;
    const std::uint32_t regs[4] = {leaf2.eax, leaf2.ebx, leaf2.ecx, leaf2.edx};
    for (int r = 0; r < 4; ++r) {
        if (regs[r] & 0x80000000u) continue; // this register carries no descriptors
        for (int b = (r == 0 ? 1 : 0); b < 4; ++b)
            bytes[count++] = static_cast<std::uint8_t>(regs[r] >> (8 * b));
    }
    for (int row = 0; row < rows; ++row)
        for (int i = 0; i < count; ++i)
            if (bytes[i] == kDescriptors[row].descriptor) return kDescriptors[row].bytes;
    return 0;
}

bool isGenuineIntel(const CpuidRegs& leaf0) {
    // "Genu" "ineI" "ntel" in EBX, EDX, ECX.
    return leaf0.ebx == 0x756E6547u && leaf0.edx == 0x49656E69u && leaf0.ecx == 0x6C65746Eu;
}

} // namespace

std::int32_t CProcessorInfo::levelForFeatures(std::uint64_t f) {
    if ((f & vecFeatureAvx) && (f & vecFeatureAvxOsEnabled)) return 4;
    if (f & vecFeatureSse41) return 3;
    if (f & vecFeatureSsse3) return 2;
    if (f & vecFeatureSse3) return 1;
    return 0;
}

std::uint64_t CProcessorInfo::enabledMaskForLevel(std::int32_t level, std::uint64_t f) {
    static constexpr std::uint64_t masks[5] = {0x7, 0xF, 0x1F, 0xCDF, 0x6FDF};
    if (level < 0 || level > 4) return 0x7 & f;
    return masks[level] & f;
}

std::uint64_t CProcessorInfo::requiredFeaturesForLevel(std::int32_t level) {
    switch (level) {
    case 4:
        return vecFeatureAvx | vecFeatureAvxOsEnabled;
    case 3:
        return vecFeatureSse41;
    case 2:
        return vecFeatureSsse3;
    case 1:
        return vecFeatureSse3;
    default:
        return 0;
    }
}

CProcessorInfo CProcessorInfo::detect(const CCpuInfoSource& source) {
    CProcessorInfo info;
    if (!source.available()) return info; // level 0, status 36, no cache size

    info.queryAvailable = true;
    const CpuidRegs leaf0 = source.cpuid(0, 0);
    info.maxLeaf = leaf0.eax;
    info.vendorIntel = isGenuineIntel(leaf0);

    std::uint64_t f = 0;
    if (info.maxLeaf >= 1) {
        const CpuidRegs l1 = source.cpuid(1, 0);
        info.leaf1 = l1;
        const auto bit = [](std::uint32_t reg, int b) { return ((reg >> b) & 1u) != 0; };
        if (bit(l1.edx, 23)) f |= vecFeatureMmx;
        if (bit(l1.edx, 25)) f |= vecFeatureSse;
        if (bit(l1.edx, 26)) f |= vecFeatureSse2;
        if (bit(l1.ecx, 0)) f |= vecFeatureSse3;
        if (bit(l1.ecx, 9)) f |= vecFeatureSsse3;
        if (bit(l1.ecx, 22)) f |= vecFeatureMovbe;
        if (bit(l1.ecx, 19)) f |= vecFeatureSse41;
        if (bit(l1.ecx, 20)) f |= vecFeatureSse42;
        if (bit(l1.ecx, 28)) f |= vecFeatureAvx;
        // XGETBV faults without OSXSAVE, so it is asked only when the OS has enabled it.
        std::uint64_t xcr0 = 0;
        if (bit(l1.ecx, 27) && bit(l1.ecx, 28)) {
            xcr0 = source.xgetbv(0);
            if ((xcr0 & 0x6) == 0x6) f |= vecFeatureAvxOsEnabled;
        }
        if (bit(l1.ecx, 25)) f |= vecFeatureAes;
        if (bit(l1.ecx, 1)) f |= vecFeaturePclmulqdq;
        if (((l1.eax >> 8) & 0xF) == 0xB) {
            if (bit(source.cpuid(0x20000001u, 0).edx, 1)) f |= vecFeatureFamilyBExt;
        }
        if (bit(l1.ecx, 30)) f |= vecFeatureRdrand;
        if (bit(l1.ecx, 29)) f |= vecFeatureF16c;
        // Leaf 7 only exists from maximum leaf 7 on; below that the answer is another leaf's.
        if (info.maxLeaf >= 7 && bit(l1.ecx, 12)) {
            const CpuidRegs l7 = source.cpuid(7, 0);
            if (bit(l7.ebx, 5) && bit(l7.ebx, 3) && bit(l7.ebx, 8)) f |= vecFeatureAvx2Group;
            // F (bit 16), DQ (17) and VL (31); XCR0 bits 1, 2 (SSE, AVX) and 5-7 (opmask,
            // upper halves of zmm0-15, zmm16-31).
            info.avx512 = bit(l7.ebx, 16) && bit(l7.ebx, 17) && bit(l7.ebx, 31) && (xcr0 & 0xE6) == 0xE6;
        }
    }
    info.features = f;
    info.level = levelForFeatures(f);
    info.initStatus = info.vendorIntel ? (info.level == 0 ? vecWarnUnsupported : vecOk) : vecWarnNotIntel;

    // Cores per package and the descriptor cache size (Intel's leaf-2 descriptors only).
    if (info.maxLeaf >= 4)
        info.coresPerPackage = static_cast<std::int32_t>((source.cpuid(4, 0).eax >> 26) & 0x3F) + 1;
    CpuidRegs leaf2;
    const bool haveLeaf2 = info.vendorIntel && info.maxLeaf >= 2;
    if (haveLeaf2) {
        leaf2 = source.cpuid(2, 0);
        info.descriptorCacheSize = lookupCacheDescriptor(leaf2, kStreamingDescriptorRows);
    }

    // Largest cache: the deterministic cache leaf when there is one, else the descriptors.
    if (!haveLeaf2) {
        info.largestCacheSize = 0;
        info.largestCacheStatus = vecWarnUnsupported;
    } else if (info.maxLeaf >= 4) {
        std::uint64_t largest = 0;
        for (std::uint32_t sub = 0; sub < 32; ++sub) {
            const CpuidRegs l4 = source.cpuid(4, sub);
            const std::uint32_t type = l4.eax & 0x1F;
            if (type == 0) break;
            if (type == 2) continue; // instruction cache
            const std::uint64_t ways = ((l4.ebx >> 22) & 0x3FF) + 1;
            const std::uint64_t partitions = ((l4.ebx >> 12) & 0x3FF) + 1;
            const std::uint64_t line = (l4.ebx & 0xFFF) + 1;
            const std::uint64_t sets = static_cast<std::uint64_t>(l4.ecx) + 1;
            const std::uint64_t size = ways * partitions * line * sets;
            if (size > largest) largest = size;
        }
        if (largest > 0x7FFFFFFF) largest = 0x7FFFFFFF;
        info.largestCacheSize = static_cast<std::int32_t>(largest);
        info.largestCacheStatus = largest ? vecOk : vecWarnNoCacheSize;
    } else {
        const std::uint32_t size = lookupCacheDescriptor(leaf2, kDescriptorRows);
        info.largestCacheSize = static_cast<std::int32_t>(size);
        info.largestCacheStatus = size ? vecOk : vecWarnNoCacheSize;
    }
    return info;
}

} // namespace kel
