// What a set-up's rehearsal of its contents and at the graph's extent asked of the memory pool and
// of the instance's block buffers, kept per configuration. Building every content of every switch
// for every channel group is most of what making an instance costs, and an instance of the same
// definitions, layout, rate and values asks for the same memory: the next one takes and gives back
// that memory at once instead of building it all again.
#pragma once

#include "Audio/Env/CBlockBufferPool.h"
#include "Core/Base/CMemoryPool.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kel {

class CObject;

struct CRehearsalMeasure {
    // The rehearsal of every content at the layout the parameters select, side by side included,
    // from rest.
    CMemoryPool::CDemand contents;
    CBlockBufferPool::CMade contentsBuffers;
    // Then the extent's.
    CMemoryPool::CDemand pool;
    // Of pool, what the extent's layout alone asked: its routes, groups and stages, each switch at
    // its current content, as raising the band count or a routing that adds a group builds them
    // while playing. Each instance keeps that much for its render thread alone.
    CMemoryPool::CDemand layout;
    CBlockBufferPool::CMade buffers;
};

class CRehearsalMeasures {
public:
    // What makes two set-ups rehearse alike: the definitions' shape, the rate, the channel counts
    // and the parameters' values.
    struct CKey {
        uint64_t shape = 0;
        uint64_t values = 0;
        double rate = 0.0;
        int32_t inputs = 0;
        int32_t outputs = 0;
        int32_t sideChain = 0;
        bool operator==(const CKey&) const = default;
    };
    // Measures kept at once; the oldest goes first.
    static constexpr int32_t kKept = 8;

    // The measure kept for key, or null. [any thread, not audio]
    static std::shared_ptr<const CRehearsalMeasure> find(const CKey& key);
    // Keeps measure for key, in place of one kept for it before. [any thread, not audio]
    static void keep(const CKey& key, std::shared_ptr<const CRehearsalMeasure> measure);
    // Forgets every measure kept in this process. [any thread, not audio]
    static void clear();

    // A folder where measures are also kept between processes, one file per configuration, so
    // that the first instance of a process (a host's scan, every session it opens) takes the
    // measure one of an earlier process made with the same library file. A file is used only when
    // it was written by this very library file (its path, size and time) for the same key and is
    // whole; anything else is measured again and the file replaced. Empty (the default) keeps
    // measures in the process only. [main thread]
    static void setStoreFolder(const std::string& folder);

    // A hash of the objects at and below root: their paths, classes and attributes. [main thread]
    static uint64_t definitionShape(const CObject* root);

private:
    // Under the lock.
    static void keepLocked(const CKey& key, std::shared_ptr<const CRehearsalMeasure> measure);
    static std::string storedPath(const CKey& key);
    static std::shared_ptr<const CRehearsalMeasure> readStored(const CKey& key);
    static void writeStored(const CKey& key, const CRehearsalMeasure& measure);
};

} // namespace kel
