// The prepare stage of image layers: while a paint prepares its views, every layer a view wants at
// a scale it has no copy for yet is queued per scale; before the tiles are rendered the stage
// makes each missing copy once (on the main thread, and on parked workers when the work is large
// enough) and completes the records that wait for it. Its buckets belong to the shared data, so a
// copy made for one window serves every window of the editor at that scale.
#include "Core/Base/ErrorSink.h"
#include "Core/Base/KelLog.h"
#include "Core/Threads/CPersistentThread.h"
#include "Core/Threads/CWorkerThread.h"
#include "Core/Threads/CWorkerThreadPool.h"
#include "Other/CImageLayer.h"
#include "Other/CPreparedImage.h"
#include "UI/Views/CWindowSharedData.h"

#include <algorithm>
#include <cmath>

namespace kel {

namespace {

// One prepare worker: takes layers of one bucket until none is left.
class CPrepareThread final : public CWorkerThread {
public:
    CPrepareThread(CWindowSharedData* shared, int32_t bucket) : m_shared(shared), m_bucket(bucket) {}
    CError* run() override {
        while (m_shared->prepareNextLayer(m_bucket)) {
        }
        return nullptr;
    }

private:
    CWindowSharedData* m_shared;
    int32_t m_bucket;
};

// Size of a copy along one axis for the ratio r of requested to stored scale.
int64_t copyExtent(double r, int32_t n, int32_t o) {
    const double exact = r * (double(n) + double(o) - std::floor(r * double(o)) / r);
    return int64_t(std::ceil(std::trunc(128.0 * exact) / 128.0));
}

void lockSpinning(CSpinLock& lock) {
    while (!lock.tryLock()) {
    }
}

} // namespace

CWindowSharedData::~CWindowSharedData() {
    for (CPrepareBucket* bucket : m_buckets) {
        for (auto& node : bucket->pending) delete node.value;
        delete bucket;
    }
}

CWindowSharedData::CPrepareBucket* CWindowSharedData::findBucket(double scale) const {
    for (CPrepareBucket* bucket : m_buckets)
        if (bucket->scale == scale) return bucket;
    return nullptr;
}

void CWindowSharedData::prepareImageLayer(CPreparedImage* record, CImageLayer* layer, const CColor* color,
                                          bool ignoreColorOpacity, double opacity, double scale) {
    if (!record) return;
    if (!layer || layer->isEncoded) {
        record->setup(layer, color, ignoreColorOpacity, opacity);
        return;
    }
    CPrepareBucket* bucket = findBucket(scale);
    if (!bucket) {
        bucket = new CPrepareBucket();
        bucket->scale = scale;
        m_buckets.add(bucket);
    }
    if (auto* node = bucket->done.find(layer)) {
        // The buckets outlive the layers (an image set goes with its window): an entry counts
        // only while the layer at that address still owns the copy, so a new layer that took a
        // freed one's address never draws with a freed copy.
        if (layer->findScaledCopy(scale) == node->value) {
            record->setup(node->value, color, ignoreColorOpacity, opacity);
            return;
        }
        bucket->done.remove(layer);
    }
    // Nobody would complete a queued record outside a paint's preparation: made at once.
    if (!m_isPrepareStageOpen) {
        CImageLayer* copy = layer->getScaledCopy(scale);
        bucket->done.findOrInsert(layer)->value = copy;
        record->setup(copy, color, ignoreColorOpacity, opacity);
        return;
    }
    record->pendingOpacity = opacity;
    record->pendingColor = color;
    record->pendingIgnoreColorOpacity = ignoreColorOpacity;
    bool inserted = false;
    auto* entry = bucket->pending.findOrInsert(layer, &inserted);
    if (inserted) entry->value = new CArray<CPreparedImage*>();
    entry->value->add(record);
    // The cost counts every request, as the views ask.
    const int64_t plain = int64_t(layer->width) * layer->height;
    if (scale == layer->scale) {
        bucket->pixelCost += plain;
    } else {
        const double r = scale * layer->invScale;
        const int64_t m =
            copyExtent(r, layer->width, layer->offsetX) * copyExtent(r, layer->height, layer->offsetY);
        bucket->pixelCost += m;
        bucket->weightedCost += std::max(m, plain) * layer->bytesPerPixel;
    }
}

void CWindowSharedData::runPrepareStage(int32_t budget) {
    m_isPrepareStageOpen = false;
    m_stageThread = std::this_thread::get_id();
    for (int32_t b = 0; b < m_buckets.count(); ++b) {
        CPrepareBucket* bucket = m_buckets[b];
        if (bucket->pending.count() == 0) continue;
        const double work =
            (double(bucket->pixelCost) * 35.0 + double(bucket->weightedCost) * 14.0) * 1.25e-6;
        const int32_t k = int32_t(std::min<int64_t>(
            {std::llround(work), int64_t(std::max(budget, 0)), int64_t(bucket->pending.count()) - 1}));
        m_prepareStats.lastPixelCost = bucket->pixelCost;
        m_prepareStats.lastWeightedCost = bucket->weightedCost;
        bucket->pixelCost = bucket->weightedCost = 0;
        m_prepareStats.lastWorkers = 0;
        if (k < 1) {
            while (prepareNextLayer(b)) {
            }
            continue;
        }
        CWorkerThreadPool pool;
        for (int32_t i = 0; i < k; ++i) {
            if (CError* error = pool.addThread(new CPrepareThread(this, b))) {
                // The main thread and the workers already added do the work.
                CError::log(error);
                CError::destroy(error);
                break;
            }
        }
        m_prepareStats.lastWorkers = pool.count();
        for (CPersistentThread* thread : pool.getThreads()) thread->trigger();
        while (prepareNextLayer(b)) {
        }
        logAndDrop(pool.waitAll(true));
    }
    m_prepareStats.copiesComputed = m_copiesComputed.load();
    m_prepareStats.copiesOnMainThread = m_copiesOnMainThread.load();
    m_prepareStats.pixelsResampled = m_pixelsResampled.load();
}

bool CWindowSharedData::prepareNextLayer(int32_t index) {
    CPrepareBucket* bucket = m_buckets[index];
    lockSpinning(m_prepareLock);
    const int32_t left = bucket->pending.count();
    if (left == 0) {
        m_prepareLock.unlock();
        return false;
    }
    auto* first = bucket->pending.first();
    CImageLayer* layer = const_cast<CImageLayer*>(first->key);
    CArray<CPreparedImage*>* waiting = first->value;
    bucket->pending.remove(layer);
    m_prepareLock.unlock();

    CImageLayer* copy = layer->getScaledCopy(bucket->scale);
    lockSpinning(m_prepareLock);
    bucket->done.findOrInsert(layer)->value = copy;
    m_prepareLock.unlock();
    m_copiesComputed.fetch_add(1, std::memory_order_relaxed);
    if (std::this_thread::get_id() == m_stageThread)
        m_copiesOnMainThread.fetch_add(1, std::memory_order_relaxed);
    if (copy) m_pixelsResampled.fetch_add(int64_t(copy->width) * copy->height, std::memory_order_relaxed);
    for (CPreparedImage* record : *waiting)
        record->setup(copy, record->pendingColor, record->pendingIgnoreColorOpacity, record->pendingOpacity);
    delete waiting;
    return left >= 2;
}

int32_t CWindowSharedData::pendingLayerCount(double scale) const {
    const CPrepareBucket* bucket = findBucket(scale);
    return bucket ? bucket->pending.count() : 0;
}

void CWindowSharedData::pendingCost(double scale, int64_t& pixelCost, int64_t& weightedCost) const {
    const CPrepareBucket* bucket = findBucket(scale);
    pixelCost = bucket ? bucket->pixelCost : 0;
    weightedCost = bucket ? bucket->weightedCost : 0;
}

} // namespace kel
