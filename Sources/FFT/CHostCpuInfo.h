// CPUID and XGETBV of the processor the library runs on. Asked by the detection at
// start-up and by the diagnostic feature query.
//
// [audio thread] no allocation, no lock, no state.
#pragma once

#include "FFT/CCpuInfoSource.h"

namespace kel {

class CHostCpuInfo final : public CCpuInfoSource {
public:
    bool available() const override;
    CpuidRegs cpuid(std::uint32_t leaf, std::uint32_t subleaf) const override;
    std::uint64_t xgetbv(std::uint32_t index) const override;

    // The one host instance the library detects with.
    static const CHostCpuInfo& instance();
};

} // namespace kel
