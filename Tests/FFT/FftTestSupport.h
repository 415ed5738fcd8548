// Helpers shared by the FFT tests: the variants this processor can run, and aligned
// buffers with guard bytes.
#pragma once

#include "FFT/VecLibrary.h"
#include "FFT/VecVariantTable.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace kel::test {

// Every variant whose instructions the host processor has (always Baseline).
inline std::vector<const VecVariantTable*> runnableVariants() {
    initVectorLibrary();
    std::uint64_t f = 0;
    queryProcessorFeatures(&f, nullptr);
    std::vector<const VecVariantTable*> v{&vecVariantBaseline};
    if (f & vecFeatureSsse3) v.push_back(&vecVariantSsse3);
    if (f & vecFeatureSse41) v.push_back(&vecVariantSse41);
    if ((f & vecFeatureAvx) && (f & vecFeatureAvxOsEnabled)) v.push_back(&vecVariantAvx);
    return v;
}

inline const VecVariantTable* const kAllVariants[] = {&vecVariantBaseline, &vecVariantSsse3, &vecVariantSse41,
                                                      &vecVariantAvx};

// A block whose usable part starts `offset` bytes past a 64-byte boundary, with guard
// bytes of a known pattern before and after it.
class GuardedBlock {
public:
    static constexpr std::size_t guard = 128;
    static constexpr std::uint8_t pattern = 0xA5;

    // fillBody false leaves the usable part uninitialised (for the largest blocks).
    GuardedBlock(std::size_t bytes, std::size_t offset, bool fillBody = true)
        : m_bytes(bytes), m_size(bytes + 2 * guard + 128), m_storage(new std::uint8_t[m_size]) {
        const auto base = reinterpret_cast<std::uintptr_t>(m_storage.get());
        m_start = reinterpret_cast<std::uint8_t*>(((base + guard + 63) & ~std::uintptr_t(63)) + offset);
        if (fillBody) {
            std::memset(m_storage.get(), pattern, m_size);
        } else {
            std::memset(m_storage.get(), pattern, static_cast<std::size_t>(m_start - m_storage.get()));
            std::memset(m_start + m_bytes, pattern,
                        static_cast<std::size_t>(m_storage.get() + m_size - (m_start + m_bytes)));
        }
    }
    std::uint8_t* data() const { return m_start; }
    std::size_t size() const { return m_bytes; }

    // True when every byte outside [data(), data() + size()) still holds the pattern.
    bool guardsIntact() const {
        const std::uint8_t* begin = m_storage.get();
        const std::uint8_t* end = begin + m_size;
        for (const std::uint8_t* p = begin; p < m_start; ++p)
            if (*p != pattern) return false;
        for (const std::uint8_t* p = m_start + m_bytes; p < end; ++p)
            if (*p != pattern) return false;
        return true;
    }

private:
    std::size_t m_bytes;
    std::size_t m_size;
    std::unique_ptr<std::uint8_t[]> m_storage;
    std::uint8_t* m_start;
};

// A record of one variant built in guarded storage of exactly the queried sizes, with a
// work buffer of the queried size (guarded too).
class TestRecord {
public:
    TestRecord(const VecVariantTable& t, int order, std::int32_t flag = fftNoScale) {
        std::int32_t s = 0, i = 0, w = 0;
        m_status = t.getSizeReal64(order, flag, 1, &s, &i, &w);
        m_spec = std::make_unique<GuardedBlock>(static_cast<std::size_t>(s), 8);
        m_init = std::make_unique<GuardedBlock>(static_cast<std::size_t>(i), 24);
        m_work = std::make_unique<GuardedBlock>(static_cast<std::size_t>(w), 40);
        m_workBytes = w;
        if (m_status == vecOk)
            m_status = t.initReal64(&m_record, order, flag, 1, m_spec->data(), i ? m_init->data() : nullptr);
    }
    VecStatus status() const { return m_status; }
    const FftSpecReal64* get() const { return m_record; }
    // The caller's work buffer (null when the order needs none, as a caller would pass).
    std::uint8_t* work() const { return m_workBytes ? m_work->data() : nullptr; }
    bool guardsIntact() const {
        return m_spec->guardsIntact() && m_init->guardsIntact() && m_work->guardsIntact();
    }

private:
    std::unique_ptr<GuardedBlock> m_spec, m_init, m_work;
    std::int32_t m_workBytes = 0;
    FftSpecReal64* m_record = nullptr;
    VecStatus m_status = vecOk;
};

// Restores the automatic streaming choice when a test ends.
struct StreamingScope {
    explicit StreamingScope(VecStreaming mode) { vecSetStreaming(mode); }
    ~StreamingScope() { vecSetStreaming(VecStreaming::Auto); }
};

} // namespace kel::test
