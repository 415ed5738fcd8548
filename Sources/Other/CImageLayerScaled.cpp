// Scaled copies of raw layers. One process-wide spin lock guards every layer's copy list and the
// pool of resampler contexts; it is held only for the list searches, the pool pop and push and the
// append, never while resampling, so two threads may build the same copy at once: the second to
// come back finds the first one's copy, drops its own and returns the first.
#include "Other/CImageLayer.h"

#include "Other/CImageResampler.h"
#include "Platform/CSpinLock.h"

#include <cmath>
#include <vector>

namespace kel {

namespace {

CSpinLock scaledCopyLock;
// Contexts are kept between copies until releaseResamplerPool.
CImageResampler* resamplerPool = nullptr;

// floor / ceil results of the geometry, kept inside the int32 range whatever the scale.
int32_t toInt(double v) {
    if (!(v > -2e9)) return v < 0 ? -2000000000 : 0;
    return v < 2e9 ? int32_t(v) : 2000000000;
}

CImageLayer* findCopy(const CArray<CImageLayer*>& copies, double s) {
    for (CImageLayer* c : copies)
        if (c->scale == s) return c;
    return nullptr;
}

} // namespace

CScaledGeometry CImageLayer::getScaledGeometry(double s) const {
    CScaledGeometry g;
    if (s == scale) {
        g.width = width;
        g.height = height;
        g.offsetX = offsetX;
        g.offsetY = offsetY;
        return g;
    }
    const double r = s * invScale;
    const double step = 1.0 / r;
    g.step = step;
    auto axis = [&](int32_t offset, int32_t size, int32_t bits, int32_t& newOffset, int32_t& newSize,
                    double& start) {
        newOffset = toInt(std::floor(offset * r));
        const double shift = newOffset * step - offset;
        const double span = size - shift;
        // The scaled span is measured to 1/128 pixel before rounding up.
        newSize = toInt(std::ceil(std::trunc(span * 128 * r) / 128));
        start = shift + step / 2 - 0.5;
        // Pieces flush with the right (bottom) edge of their frame: move the content by the part
        // of the last column (row) it does not reach, or by half of it.
        const double e = newSize - span * r;
        if (bits == 2)
            start += e * step;
        else if (bits == 1)
            start += e * step / 2;
    };
    axis(offsetX, width, align & 3, g.offsetX, g.width, g.startX);
    axis(offsetY, height, (align >> 2) & 3, g.offsetY, g.height, g.startY);
    return g;
}

CImageLayer* CImageLayer::findScaledCopy(double s) const {
    if (isEncoded) return const_cast<CImageLayer*>(this);
    CSpinLockGuard guard(scaledCopyLock);
    return findCopy(m_scaledCopies, s);
}

int32_t CImageLayer::scaledCopyCount() const {
    CSpinLockGuard guard(scaledCopyLock);
    return m_scaledCopies.count();
}

int32_t CImageLayer::releaseResamplerPool() {
    CImageResampler* list;
    {
        CSpinLockGuard guard(scaledCopyLock);
        list = resamplerPool;
        resamplerPool = nullptr;
    }
    int32_t count = 0;
    while (list) {
        CImageResampler* next = list->next;
        delete list;
        list = next;
        ++count;
    }
    return count;
}

CImageLayer* CImageLayer::getScaledCopy(double s) {
    if (isEncoded) return this;

    CImageResampler* context;
    {
        CSpinLockGuard guard(scaledCopyLock);
        if (CImageLayer* found = findCopy(m_scaledCopies, s)) return found;
        context = resamplerPool;
        if (context) resamplerPool = context->next;
    }
    if (!context) context = new CImageResampler();

    CImageLayer* copy = new CImageLayer();
    copy->colorSlot = colorSlot;
    copy->align = align;
    copy->bytesPerPixel = bytesPerPixel;
    copy->setScale(s);
    const int32_t bits = 8 * bytesPerPixel;
    if (s == scale) {
        copy->width = width;
        copy->height = height;
        copy->offsetX = offsetX;
        copy->offsetY = offsetY;
        copy->level = level >= 0 ? level : computeLevel(pixelData(), width, height, bits);
        copy->encodePixels(pixelData(), bits);
    } else {
        CScaledGeometry g = getScaledGeometry(s);
        if (g.width < 0 || g.height < 0 ||
            double(g.width) * double(g.height) * bytesPerPixel > double(kMaxCopyBytes) || !(g.step > 0))
            g.width = g.height = 0;
        const size_t bytes =
            size_t(g.width > 0 ? g.width : 0) * size_t(g.height > 0 ? g.height : 0) * size_t(bytesPerPixel);
        std::vector<uint8_t> buffer(bytes > 0 ? bytes : 1, 0);
        CImageResampleParams params;
        params.stepX = -g.step;
        params.stepY = -g.step;
        params.startX = g.startX;
        params.startY = g.startY;
        params.radius = 3.0;
        // A raw layer without pixels (width or height 0) resamples to zeros.
        const uint8_t* source = pixelData();
        static const uint8_t kNone = 0;
        context->resize(source ? source : &kNone, width, height, buffer.data(), g.width, g.height,
                        bytesPerPixel, &params);
        copy->width = g.width;
        copy->height = g.height;
        copy->offsetX = g.offsetX;
        copy->offsetY = g.offsetY;
        copy->level = level >= 0 ? level : computeLevel(buffer.data(), g.width, g.height, bits);
        copy->encodePixels(buffer.data(), bits);
    }

    CImageLayer* result = copy;
    {
        CSpinLockGuard guard(scaledCopyLock);
        context->next = resamplerPool;
        resamplerPool = context;
        if (CImageLayer* found = findCopy(m_scaledCopies, s))
            result = found;
        else
            m_scaledCopies.add(copy);
    }
    if (result != copy) delete copy;
    return result;
}

} // namespace kel
