// Size query and record set-up of the real FFT, one body for every variant.
#pragma once

#include "FFT/FftTables.h"

namespace kel::fftimpl {
namespace KEL_FFT_BODY {

struct FftSizes {
    std::int64_t specBytes;
    std::int64_t initBytes;
    std::int64_t workBytes;
};

// Record, init and work bytes of an order (all with their 64 bytes of alignment slack),
// computed in 64 bits: the largest orders need more than 2^31 for intermediate terms.
// [any thread]
template <class T>
inline FftSizes fftSizesReal64(int order) {
    FftSizes z{200, 0, 0}; // direct-real orders: the fixed part and its slack only
    if (order <= T::directRealMax) return z;
    const std::int64_t N = std::int64_t(1) << order;
    const int m = order - 1;
    const std::int64_t M = std::int64_t(1) << m;
    const std::int64_t twoS = 2 * splitTableBytes<T>(order);
    if (order <= T::directComplexMax) {
        z.specBytes = 256 + twoS;
    } else if (order <= T::mediumMax) {
        z.specBytes = 256 + ru64(M + 4) + ru64(16 * M + 16) + twoS;
        z.workBytes = 16 * M + 64;
    } else {
        std::int64_t P = 0, W = 0;
        fftLargePlanSize64<T>(m, P, W);
        z.specBytes = 256 + P + twoS;
        z.workBytes = W + 64;
    }
    z.initBytes = order <= 10 ? 0 : ru64(2 * N + 8) + 64;
    return z;
}

// Whether flag is one of the four scaling flags. [any thread]
inline bool validFlag(std::int32_t flag) {
    return flag == fftScaleForwardByN || flag == fftScaleInverseByN || flag == fftScaleBySqrtN ||
           flag == fftNoScale;
}

// The size query of VecLibrary.h. [audio thread]
template <class T>
VecStatus fftGetSizeReal64(std::int32_t order, std::int32_t flag, std::int32_t /*hint*/,
                           std::int32_t* specBytes, std::int32_t* initBytes, std::int32_t* workBytes) {
    if (static_cast<std::uint32_t>(order) > 30) return vecBadOrder;
    if (!specBytes || !initBytes || !workBytes) return vecNullPointer;
    if (!validFlag(flag)) return vecBadFlag;
    if (order > fftMaxOrder) return vecBadOrder;
    const FftSizes z = fftSizesReal64<T>(order);
    *specBytes = static_cast<std::int32_t>(z.specBytes);
    *initBytes = static_cast<std::int32_t>(z.initBytes);
    *workBytes = static_cast<std::int32_t>(z.workBytes);
    return vecOk;
}

// Builds the record at the first 64-byte boundary of specMemory. Every argument is checked
// before anything is written; a failed build writes nothing but a cleared id. [main thread]
template <class T>
VecStatus fftInitReal64(FftSpecReal64** spec, std::int32_t order, std::int32_t flag, std::int32_t hint,
                        std::uint8_t* specMemory, std::uint8_t* initBuffer) {
    // The checks in their documented order; nothing is written before all have passed.
    VecStatus failure = vecOk;
    if (!spec)
        failure = vecNullPointer;
    else if (order < 0 || order > fftMaxOrder)
        failure = vecBadOrder;
    else if (!specMemory)
        failure = vecNullPointer;
    else if (!validFlag(flag))
        failure = vecBadFlag;
    else if (order > 10 && !initBuffer)
        failure = vecNullPointer; // the sine table goes there
    auto* rec = specMemory ? reinterpret_cast<FftSpecReal64*>(ru64(specMemory)) : nullptr;
    if (failure != vecOk) {
        // A block sized for a valid order gets its id cleared, so that a record left in it
        // by an earlier build can no longer be taken for valid.
        if (rec && order >= 0 && order <= fftMaxOrder) rec->id = 0;
        return failure;
    }

    T::zeroBytesChecked(rec, static_cast<std::int32_t>(sizeof(FftSpecReal64)));
    rec->hint = hint;
    rec->order = order;
    rec->variant = static_cast<std::int32_t>(T::variant);
    const double N = static_cast<double>(std::int64_t(1) << order);
    switch (flag) {
    case fftNoScale:
        break;
    case fftScaleBySqrtN:
        rec->scaleForward = rec->scaleInverse = 1;
        rec->scaleFactor = 1.0 / std::sqrt(N);
        break;
    case fftScaleForwardByN:
        rec->scaleForward = 1;
        rec->scaleFactor = 1.0 / N;
        break;
    default: // fftScaleInverseByN
        rec->scaleInverse = 1;
        rec->scaleFactor = 1.0 / N;
        break;
    }

    if (order > T::directRealMax) {
        // The direct real kernels carry their constants; everything above needs tables.
        SineTable st{fftSineTable1024, 10};
        if (order > 10) {
            auto* sine = reinterpret_cast<double*>(ru64(initBuffer));
            fftBuildSineTable64(order, sine);
            st = SineTable{sine, order};
        }
        std::uint8_t* p = reinterpret_cast<std::uint8_t*>(rec) + sizeof(FftSpecReal64);
        const int m = order - 1;
        if (order <= T::directComplexMax) {
            p = ru64(p);
        } else if (order <= T::mediumMax) {
            rec->indexTable = reinterpret_cast<std::int32_t*>(p);
            p = fftBuildIndexTable64(m, rec->indexTable);
            rec->twiddleTable = reinterpret_cast<double*>(p);
            p = fftBuildMediumTwiddles64<T>(m, st, rec->twiddleTable);
            rec->workBytes = static_cast<std::int32_t>(ru64(16 * (std::int64_t(1) << m)));
        } else {
            rec->indexTable = reinterpret_cast<std::int32_t*>(p);
            p = fftBuildLargePlan64<T>(rec, m, st, p);
        }
        rec->splitForward = reinterpret_cast<double*>(p);
        p = fftBuildSplitForward64<T>(order, st, rec->splitForward);
        rec->splitInverse = reinterpret_cast<double*>(p);
        fftBuildSplitInverse64<T>(order, st, rec->splitInverse);
    }
    rec->id = fftSpecIdReal64; // last: the record is complete
    *spec = rec;
    return vecOk;
}

} // namespace KEL_FFT_BODY
} // namespace kel::fftimpl
