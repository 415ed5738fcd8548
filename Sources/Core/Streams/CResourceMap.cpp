/*
 * Keeps one process-wide table from names to byte ranges, which it points at but does not own.
 * registerTable unpacks length-prefixed rows and passes them to registerResource, while find hands
 * the caller a copy of an entry. Functions that touch the entries first take the mutex stored
 * beside them in the table, which is built on first use.
 */
#include "Core/Streams/CResourceMap.h"

#include "Core/Base/ByteOrder.h"
#include "Core/Base/CMap.h"

#include <mutex>
#include <new>

namespace kel {

namespace {

struct CResourceTable {
    std::mutex mutex;
    CMap<CString, CResourceEntry> entries;
};

CResourceTable& table() {
    // Never destroyed: a resource may be looked up while static objects are torn down; clear()
    // frees the entries at unload.
    // In static storage, so that unloading the library leaves no heap block behind.
    alignas(CResourceTable) static unsigned char storage[sizeof(CResourceTable)];
    static CResourceTable* const instance = new (storage) CResourceTable();
    return *instance;
}

} // namespace

bool CResourceMap::registerResource(const CString& name, const void* data, int32_t length) {
    if (length < 0 || (!data && length > 0)) return false;
    CResourceTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    CResourceEntry& entry = t.entries.findOrInsert(name)->value;
    entry.data = static_cast<const uint8_t*>(data);
    entry.length = length;
    return true;
}

// Takes no lock itself: registerResource locks for each row, and holding the non-recursive mutex
// here too would deadlock. Data starting 05 00 00 00 is entered as 5 bytes at d + 4.
int32_t CResourceMap::registerTable(const CEmbeddedResource* rows) {
    int32_t registered = 0;
    for (const CEmbeddedResource* row = rows; row && row->data; ++row) {
        const uint8_t* d = row->data;
        const uint32_t length = loadLE32(d);
        if (length > uint32_t(INT32_MAX)) continue;
        if (registerResource(CString(row->name), d + 4, int32_t(length))) ++registered;
    }
    return registered;
}

bool CResourceMap::unregisterResource(const CString& name) {
    CResourceTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.entries.remove(name);
}

void CResourceMap::clear() {
    CResourceTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.entries.clear();
}

bool CResourceMap::find(const CString& name, CResourceEntry& entry) {
    CResourceTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    const auto* node = t.entries.find(name);
    if (!node) return false;
    // Copied while the lock is held, because a later remove or clear may free the node.
    entry = node->value;
    return true;
}

} // namespace kel
