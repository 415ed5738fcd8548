// A processor made of programmed CPUID answers, for the detection and dispatch tests.
// Unprogrammed leaves answer zeros; every question is counted.
#pragma once

#include "FFT/CCpuInfoSource.h"

#include <cstring>
#include <map>
#include <utility>

namespace kel::test {

class CFakeCpuInfo final : public CCpuInfoSource {
public:
    bool available() const override { return m_available; }
    CpuidRegs cpuid(std::uint32_t leaf, std::uint32_t subleaf) const override {
        ++m_queries;
        const auto it = m_leaves.find({leaf, subleaf});
        return it == m_leaves.end() ? CpuidRegs{} : it->second;
    }
    std::uint64_t xgetbv(std::uint32_t) const override {
        ++m_xgetbvQueries;
        return m_xcr0;
    }

    void setAvailable(bool available) { m_available = available; }
    void setLeaf(std::uint32_t leaf, std::uint32_t subleaf, CpuidRegs regs) {
        m_leaves[{leaf, subleaf}] = regs;
    }
    void setXcr0(std::uint64_t xcr0) { m_xcr0 = xcr0; }

    // Leaf 0 with a maximum leaf and a 12-character vendor string.
    void setVendor(std::uint32_t maxLeaf, const char* vendor) {
        CpuidRegs r;
        r.eax = maxLeaf;
        std::memcpy(&r.ebx, vendor, 4);
        std::memcpy(&r.edx, vendor + 4, 4);
        std::memcpy(&r.ecx, vendor + 8, 4);
        setLeaf(0, 0, r);
    }
    // Leaf 1 feature registers (EAX carries the family field).
    void setFeatures(std::uint32_t ecx, std::uint32_t edx, std::uint32_t eax = 0x000306A9) {
        setLeaf(1, 0, CpuidRegs{eax, 0, ecx, edx});
    }

    int queries() const { return m_queries; }
    int xgetbvQueries() const { return m_xgetbvQueries; }

private:
    bool m_available = true;
    std::map<std::pair<std::uint32_t, std::uint32_t>, CpuidRegs> m_leaves;
    std::uint64_t m_xcr0 = 0;
    mutable int m_queries = 0;
    mutable int m_xgetbvQueries = 0;
};

// Leaf-1 bits used by the tests.
inline constexpr std::uint32_t kEdxSse2Set = (1u << 23) | (1u << 25) | (1u << 26); // MMX, SSE, SSE2
inline constexpr std::uint32_t kEcxSse3 = 1u << 0;
inline constexpr std::uint32_t kEcxSsse3 = 1u << 9;
inline constexpr std::uint32_t kEcxFma = 1u << 12;
inline constexpr std::uint32_t kEcxSse41 = 1u << 19;
inline constexpr std::uint32_t kEcxSse42 = 1u << 20;
inline constexpr std::uint32_t kEcxMovbe = 1u << 22;
inline constexpr std::uint32_t kEcxOsxsave = 1u << 27;
inline constexpr std::uint32_t kEcxAvx = 1u << 28;

} // namespace kel::test
