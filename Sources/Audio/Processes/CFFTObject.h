// One real FFT of doubles of a fixed order, ready to run: the transform record with its memory and
// the scratch buffer every call needs. Objects live in the process-wide CFFTPool; a user holds one
// exclusively between acquiring and releasing it, so its work buffer needs no lock. Building one
// allocates from the general allocator, so it happens off the render thread; the transforms run on
// any thread, the render thread included.
#pragma once

#include "FFT/VecLibrary.h"

#include <cstdint>

namespace kel {

class CFFTObject {
public:
    static constexpr int32_t kMaxOrder = 30;

    CFFTObject() = default; // an object not built yet [any thread]
    // Frees the record's memory. [any thread, not audio]
    ~CFFTObject();
    CFFTObject(const CFFTObject&) = delete;
    CFFTObject& operator=(const CFFTObject&) = delete;

    // Builds the transform of 2^order points: sizes from fftGetSizeReal64 (no scaling, fast),
    // record memory and work buffer from the pooled allocator, the record from fftInitReal64.
    // Returns the first failing status (vecNoMemory when an allocation failed); the object then
    // holds no memory and must not transform. Only on an object not built before.
    // [any thread, not audio]
    VecStatus init(int32_t order);

    // In-place forward transform of size() doubles into the packed layout, and its inverse;
    // neither scales (a forward and an inverse multiply by size()). [audio thread]
    VecStatus forward(double* data) const { return fftForwardRealToPerm64(data, data, m_spec, m_work); }
    VecStatus inverse(double* data) const { return fftInversePermToReal64(data, data, m_spec, m_work); }

    // The code variant the record was built for: only that variant's transforms accept it, so
    // the pool hands out no object of a variant that no longer runs. [any thread]
    VectorVariant variant() const { return m_variant; }
    int32_t order() const { return m_order; } // [any thread]
    int32_t size() const { return m_size; }   // [any thread]
    double scale() const { return m_scale; }  // 1 / size() [any thread]

private:
    friend class CFFTPool;

    // The link of the pool's free list. It must stay the first member: the lock-free list keeps
    // its link in a block's first 8 bytes.
    void* m_next = nullptr;
    int32_t m_order = 0;
    int32_t m_size = 1;
    double m_scale = 1.0;
    VectorVariant m_variant = VectorVariant::Baseline;
    FftSpecReal64* m_spec = nullptr;
    uint8_t* m_specMemory = nullptr;
    uint8_t* m_work = nullptr;
};

} // namespace kel
