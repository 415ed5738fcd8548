#include "FFT/CHostCpuInfo.h"

#include <cpuid.h>

namespace kel {

bool CHostCpuInfo::available() const {
    // Every x86-64 processor has CPUID.
    return true;
}

CpuidRegs CHostCpuInfo::cpuid(std::uint32_t leaf, std::uint32_t subleaf) const {
    CpuidRegs r;
    __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
    return r;
}

std::uint64_t CHostCpuInfo::xgetbv(std::uint32_t index) const {
    std::uint32_t lo = 0, hi = 0;
    // Encoded as bytes so that no -mxsave is needed; callers ask only when OSXSAVE is set.
    __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(lo), "=d"(hi) : "c"(index));
    return (static_cast<std::uint64_t>(hi) << 32) | lo;
}

const CHostCpuInfo& CHostCpuInfo::instance() {
    static const CHostCpuInfo host;
    return host;
}

} // namespace kel
