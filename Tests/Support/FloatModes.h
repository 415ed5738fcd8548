// The bits of a sample, for comparisons that must hold to the bit (a NaN equals itself, -0 differs
// from +0), and a scope that sets the processor's flush-to-zero and denormals-are-zero modes, as the
// plug-in's render does, for a test's own reference arithmetic. Test code only; called from the
// test's own thread.
#pragma once

#include <bit>
#include <cstdint>

#if defined(__x86_64__) || defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace kel::test {

inline uint64_t bitsOf(double x) {
    return std::bit_cast<uint64_t>(x);
}
inline uint32_t bitsOf(float x) {
    return std::bit_cast<uint32_t>(x);
}

// Sets both modes on (flush true) or off for its lifetime, then restores what was there.
class CFloatModesScope {
public:
    explicit CFloatModesScope(bool flush) {
#if defined(__x86_64__) || defined(__SSE__)
        constexpr unsigned kBits = 0x8040u; // flush-to-zero, denormals-are-zero
        m_saved = _mm_getcsr();
        _mm_setcsr(flush ? (m_saved | kBits) : (m_saved & ~kBits));
#else
        (void)flush;
#endif
    }
    CFloatModesScope(const CFloatModesScope&) = delete;
    CFloatModesScope& operator=(const CFloatModesScope&) = delete;
    ~CFloatModesScope() {
#if defined(__x86_64__) || defined(__SSE__)
        _mm_setcsr(m_saved);
#endif
    }

private:
    unsigned m_saved = 0;
};

} // namespace kel::test
