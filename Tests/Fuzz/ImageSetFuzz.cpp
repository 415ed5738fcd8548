// seeds: fuzz/imageset
// Fuzz target for the readers of image sets and fonts: the first byte picks the reader (set or
// font, read from a copying stream or in place), the rest is the file. A set that reads must also
// survive what the editor does with it: every layer's copies at the stored scale and at 1.5 (both
// through the encoder, the second through the resampler) drawn clipped into a small bitmap.
// Failures are normal outcomes; crashes and sanitizer reports are not.
#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CError.h"
#include "Core/Streams/CMemoryReaderStatic.h"
#include "Other/CColor.h"
#include "Other/CFont.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "Other/CLinearBitmap.h"
#include "Other/CPreparedImage.h"

#include <cstdint>
#include <cstdlib>

using namespace kel;

namespace {

void exercise(const CImageSet& set) {
    CLinearBitmap bm;
    bm.resize(40, 30, true);
    CColor color;
    color.buildLinearRamp(200, 100, 50);
    int64_t budget = int64_t(1) << 22; // pixels resampled per input, against time-outs
    for (int32_t n = 0; n < set.imageCount(); ++n) {
        const CImage* image = set.image(n);
        if (!image) continue;
        for (int32_t k = 0; k < image->layerCount(); ++k) {
            CImageLayer* layer = image->layer(k);
            for (double s : {layer->scale, 1.5}) {
                if (!(s > 0.01 && s < 100)) continue;
                const CScaledGeometry g = layer->getScaledGeometry(s);
                const int64_t cost = int64_t(g.width) * g.height + int64_t(layer->width) * layer->height;
                if (g.width < 0 || g.height < 0 || cost > budget) continue;
                budget -= cost;
                CImageLayer* copy = layer->getScaledCopy(s);
                if (!copy || !copy->isEncoded) std::abort();
                for (double opacity : {1.0, 0.4}) {
                    CPreparedImage p;
                    p.setup(copy, &color, false, opacity);
                    bm.drawPreparedImage(p, 3 - n % 7, 2 - k % 5, {1, 2, 35, 25});
                }
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const int32_t n = int32_t(size - 1);
    const uint8_t which = data[0] % 4;
    CImageSet* set = which < 2 ? new CImageSet() : new CFont();
    CError* error;
    if (which % 2 == 0) {
        CByteBuffer copy;
        copy.allocate(n);
        if (n > 0) __builtin_memcpy(copy.data(), data + 1, size_t(n));
        error = set->loadFromBuffer(copy);
    } else {
        CMemoryReaderStatic inPlace(data + 1, n);
        error = set->read(inPlace);
    }
    if (error)
        CError::destroy(error);
    else
        exercise(*set);
    delete set;
    return 0;
}
