// seeds: fuzz/SpectrumDataFuzz
// Fuzz target for the spectrum container's static slot loading: a slot's stored bytes (from a
// preset, the host's state or another editor) go into a static view's display curve, which is then
// computed for a view as the container shows it, with and without smoothing and with a shift. A
// record that does not read must leave the slot empty; one that reads must give a curve of finite
// points within the view's columns.
#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CError.h"
#include "Core/Base/CString.h"
#include "UI/Spectrum/CSpectrumCurve.h"
#include "UI/Spectrum/CSpectrumFiles.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace kel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    CByteBuffer bytes;
    if (!bytes.resize(int32_t(size))) return 0;
    if (size > 0) std::memcpy(bytes.data(), data, size);
    CSpectrumCurve curve;
    CString group, channel;
    if (CError* error = CSpectrumFiles::decodeIntoCurve(&bytes, curve, group, channel)) {
        CError::destroy(error);
        if (curve.channelFlags.count() != 1 || curve.channelFlags[0]) std::abort();
        return 0;
    }
    for (int32_t smoothing : {0, 4}) {
        curve.smoothing = smoothing;
        curve.gainShift = smoothing ? -12.0 : 6.0;
        curve.lowFrequency = 20.0;
        curve.highFrequency = 20000.0;
        curve.pointCount = 64;
        curve.topRow = 0.0;
        curve.bottomRow = 99.0;
        curve.compute(true, true);
        if (curve.points.count() > curve.pointCount) std::abort();
        for (const CSpectrumCurve::CPoint& p : curve.points)
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) std::abort();
    }
    return 0;
}
