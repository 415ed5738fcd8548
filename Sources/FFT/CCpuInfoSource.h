// Where the library's processor detection gets its CPUID and XGETBV answers. The host
// implementation executes the instructions; tests hand in fakes to drive every branch of
// the variant choice and the cache-size queries.
//
// [audio thread] implementations execute or replay instructions: no allocation, no lock.
#pragma once

#include <cstdint>

namespace kel {

struct CpuidRegs {
    std::uint32_t eax = 0;
    std::uint32_t ebx = 0;
    std::uint32_t ecx = 0;
    std::uint32_t edx = 0;
};

class CCpuInfoSource {
public:
    virtual ~CCpuInfoSource() = default;

    // False when the processor cannot be identified at all (detection then fails).
    virtual bool available() const = 0;
    virtual CpuidRegs cpuid(std::uint32_t leaf, std::uint32_t subleaf) const = 0;
    // Only asked when CPUID reports OSXSAVE.
    virtual std::uint64_t xgetbv(std::uint32_t index) const = 0;
};

} // namespace kel
