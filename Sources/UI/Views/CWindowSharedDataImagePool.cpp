// The pool of prepared-image records that views take for the image layers of a paint. Records
// come in pages of 2,048, one pool block each, so that a paint of many layers costs a handful of
// allocations the first time and none afterwards; a record goes back to the free list after the
// paint (the sector map that handed it out returns it).
#include "Core/Base/CMemoryPool.h"
#include "Core/Base/KelAssert.h"
#include "Core/Base/KelLog.h"
#include "Other/CPreparedImage.h"
#include "UI/Views/CWindowSharedData.h"

#include <new>

namespace kel {

namespace {

void freePage(CPreparedImage* page) {
    for (int32_t i = 0; i < CWindowSharedData::kImageRecordsPerPage; ++i) page[i].~CPreparedImage();
    CMemoryPool::free(page);
}

bool isInPage(const CPreparedImage* record, const CPreparedImage* page) {
    return record >= page && record < page + CWindowSharedData::kImageRecordsPerPage;
}

} // namespace

CWindowSharedData::CImageRecordPool::~CImageRecordPool() {
    for (int32_t i = 0; i < pages.count(); ++i) freePage(pages[i]);
}

void CWindowSharedData::growImageRecordPool(int32_t count) {
    CImageRecordPool& pool = m_imageRecords;
    const int64_t wanted =
        count <= 0 ? 0 : (int64_t(count) + kImageRecordsPerPage - 1) / kImageRecordsPerPage;
    while (pool.pages.count() > wanted) {
        CPreparedImage* page = pool.pages.last();
        // Its records leave the free list with it; one still in use would be left dangling.
        int32_t removed = 0;
        for (int32_t i = pool.free.count() - 1; i >= 0; --i) {
            if (isInPage(pool.free[i], page)) {
                pool.free.removeAt(i);
                ++removed;
            }
        }
        KEL_ASSERT(removed == kImageRecordsPerPage);
        freePage(page);
        pool.pages.setCount(pool.pages.count() - 1);
    }
    while (pool.pages.count() < wanted) {
        void* block = CMemoryPool::alloc(sizeof(CPreparedImage) * kImageRecordsPerPage);
        if (!block) {
            logLine("Unable to allocate a page of %d prepared-image records.", int(kImageRecordsPerPage));
            break;
        }
        auto* page = static_cast<CPreparedImage*>(block);
        for (int32_t i = 0; i < kImageRecordsPerPage; ++i) new (page + i) CPreparedImage();
        pool.pages.add(page);
        // Last record first on the list, so records are handed out in address order.
        for (int32_t i = kImageRecordsPerPage - 1; i >= 0; --i) pool.free.add(page + i);
    }
    pool.count = pool.pages.count() * kImageRecordsPerPage;
}

CPreparedImage* CWindowSharedData::takeImageRecord() {
    CImageRecordPool& pool = m_imageRecords;
    if (pool.free.isEmpty()) {
        growImageRecordPool(pool.count + 1);
        if (pool.free.isEmpty()) return nullptr;
    }
    CPreparedImage* record = pool.free.last();
    pool.free.setCount(pool.free.count() - 1);
    *record = CPreparedImage();
    return record;
}

void CWindowSharedData::putImageRecord(CPreparedImage* record) {
    if (record) m_imageRecords.free.add(record);
}

} // namespace kel
