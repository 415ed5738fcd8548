/*
 * Keeps rehearsal measures in a process-wide list and, once a store folder is set, in one file per
 * key. A lookup tries the list, then the file, and what the file yields joins the list; a new
 * measure is written to its file before it is listed. One mutex guards the list and the folder
 * name, and the private helpers rely on their caller holding it.
 */
#include "Audio/Wrapper/CRehearsalMeasures.h"

#include "Core/Base/Fnv1a.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Objects/CObject.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace kel {

namespace {

struct CEntry {
    CRehearsalMeasures::CKey key;
    std::shared_ptr<const CRehearsalMeasure> measure;
};

// Not recursive: code that already holds it has to call keepLocked, since keep would lock it a
// second time.
std::mutex& measuresLock() {
    static std::mutex lock;
    return lock;
}

// Oldest first.
std::vector<CEntry>& entries() {
    static std::vector<CEntry> kept;
    return kept;
}

// Walks the tree depth first, so the order of children matters. The object must not be null. An
// attribute without a text form adds just its key.
void mixObject(uint64_t& hash, const CObject* object) {
    const char* type = typeid(*object).name();
    fnv1aMix(hash, type, std::strlen(type) + 1);
    for (const auto& node : object->attributes()) {
        fnv1aMixText(hash, node.key);
        // Reading the text form may keep it beside the value; the attribute stays as it was.
        if (const CString* text = const_cast<CAttrValue&>(node.value).readText()) fnv1aMixText(hash, *text);
    }
    // The count tells nestings apart: A holding B holding C mixes 1, 1, 0, while A holding both B
    // and C mixes 2, 0, 0. Null children are counted but not walked.
    const int32_t children = object->children().count();
    fnv1aMix(hash, &children, sizeof(children));
    for (CObject* child : object->children())
        if (child) mixObject(hash, child);
}

std::string& storeFolder() {
    static std::string folder;
    return folder;
}

// Serves both the file name and the stored key hash. A field added to CKey has to be mixed here
// too, or keys differing in it alone would share a file and pass isFor.
void mixKey(uint64_t& hash, const CRehearsalMeasures::CKey& key) {
    fnv1aMixValue(hash, key.shape);
    fnv1aMixValue(hash, key.values);
    fnv1aMixValue(hash, key.rate);
    fnv1aMixValue(hash, key.inputs);
    fnv1aMixValue(hash, key.outputs);
    fnv1aMixValue(hash, key.sideChain);
}

// This library file: its path, size, modification time and inode, read once. A stored measure holds
// for the code that made it; a rebuilt or replaced library measures again.
uint64_t libraryIdentity() {
    static const uint64_t identity = [] {
        uint64_t hash = kFnv1aSeed;
        Dl_info info{};
        struct stat file {};
        if (::dladdr(reinterpret_cast<const void*>(&libraryIdentity), &info) && info.dli_fname &&
            ::stat(info.dli_fname, &file) == 0) {
            fnv1aMix(hash, info.dli_fname, std::strlen(info.dli_fname));
            fnv1aMixValue(hash, file.st_size);
            fnv1aMixValue(hash, file.st_mtim.tv_sec);
            fnv1aMixValue(hash, file.st_mtim.tv_nsec);
            fnv1aMixValue(hash, file.st_ino);
        }
        return hash;
    }();
    return identity;
}

// A measure as stored: the key and library it holds for, the measure itself, and a checksum of
// all before it. Counts beyond kMaxCount are refused, so that a damaged file cannot make a replay
// ask for more memory than any rehearsal did.
struct CStoredMeasure {
    static constexpr uint32_t kMagic = 0x524d4c48; // "HLMR"
    static constexpr uint32_t kVersion = 3;
    static constexpr int64_t kMaxCount = int64_t(1) << 22;
    uint32_t magic = 0;
    uint32_t version = 0;
    uint64_t library = 0;
    uint64_t keyHash = 0;
    CRehearsalMeasure measure;
    uint64_t checksum = 0;

    static uint64_t hashKey(const CRehearsalMeasures::CKey& key) {
        uint64_t hash = kFnv1aSeed;
        mixKey(hash, key);
        return hash;
    }
    // Sums raw bytes, padding included, which holds because the same bytes are written and read
    // back as one block. A member placed after checksum would not be covered.
    uint64_t sum() const {
        uint64_t hash = kFnv1aSeed;
        fnv1aMix(hash, this, offsetof(CStoredMeasure, checksum));
        return hash;
    }
    void pack(const CRehearsalMeasures::CKey& key, const CRehearsalMeasure& kept) {
        magic = kMagic;
        version = kVersion;
        library = libraryIdentity();
        keyHash = hashKey(key);
        measure = kept;
        checksum = sum();
    }
    // Whether this is a whole measure for key, written by this library, with every count a replay
    // takes in range.
    bool isFor(const CRehearsalMeasures::CKey& key) const {
        if (magic != kMagic || version != kVersion || library != libraryIdentity() || keyHash != hashKey(key) ||
            checksum != sum())
            return false;
        const auto inRange = [](const auto& counts) {
            for (const auto count : counts)
                if (count < 0 || count > kMaxCount) return false;
            return true;
        };
        const auto demandInRange = [&](const CMemoryPool::CDemand& demand) {
            return inRange(demand.peak) && inRange(demand.keptPeak);
        };
        const auto buffersInRange = [&](const CBlockBufferPool::CMade& made) {
            return inRange(made.counts) && made.largest >= 0 && made.largest <= int32_t(kMaxCount);
        };
        return demandInRange(measure.contents) && demandInRange(measure.pool) &&
               demandInRange(measure.layout) && buffersInRange(measure.contentsBuffers) &&
               buffersInRange(measure.buffers);
    }
};
// A pointer member would pass this check yet mean nothing to another process, so the measure has
// to hold plain values.
static_assert(std::is_trivially_copyable_v<CRehearsalMeasure>, "a measure is stored as its bytes");

} // namespace

// The file is read under the lock, so a second thread asking for the same key waits and then finds
// it listed. A hit does not move the entry: age counts from when it was kept, not from its last
// use.
std::shared_ptr<const CRehearsalMeasure> CRehearsalMeasures::find(const CKey& key) {
    std::lock_guard<std::mutex> guard(measuresLock());
    for (const CEntry& entry : entries())
        if (entry.key == key) return entry.measure;
    std::shared_ptr<const CRehearsalMeasure> stored = readStored(key);
    if (stored) keepLocked(key, stored);
    return stored;
}

void CRehearsalMeasures::keep(const CKey& key, std::shared_ptr<const CRehearsalMeasure> measure) {
    std::lock_guard<std::mutex> guard(measuresLock());
    // Comes before the move below, which empties the pointer. The measure must not be null. A
    // failed write goes unreported and the measure is still listed.
    writeStored(key, *measure);
    keepLocked(key, std::move(measure));
}

void CRehearsalMeasures::keepLocked(const CKey& key, std::shared_ptr<const CRehearsalMeasure> measure) {
    std::vector<CEntry>& kept = entries();
    // Taking out the old entry first makes a renewed key the newest, and frees its place so that a
    // full list loses no other entry.
    for (size_t i = 0; i < kept.size(); ++i) {
        if (kept[i].key == key) {
            kept.erase(kept.begin() + std::ptrdiff_t(i));
            break;
        }
    }
    if (kept.size() >= size_t(kKept)) kept.erase(kept.begin());
    kept.push_back({key, std::move(measure)});
}

// Empties the list alone: with a folder set, find can still bring a measure back from its file.
void CRehearsalMeasures::clear() {
    std::lock_guard<std::mutex> guard(measuresLock());
    entries().clear();
}

void CRehearsalMeasures::setStoreFolder(const std::string& folder) {
    std::lock_guard<std::mutex> guard(measuresLock());
    storeFolder() = folder;
}

std::string CRehearsalMeasures::storedPath(const CKey& key) {
    const std::string& folder = storeFolder();
    if (folder.empty()) return {};
    uint64_t hash = kFnv1aSeed;
    // Gives each library build its own files, so that two in use side by side do not overwrite
    // each other's.
    fnv1aMixValue(hash, libraryIdentity());
    mixKey(hash, key);
    char name[40];
    std::snprintf(name, sizeof name, "/rehearsal-%016llx", static_cast<unsigned long long>(hash));
    return folder + name;
}

std::shared_ptr<const CRehearsalMeasure> CRehearsalMeasures::readStored(const CKey& key) {
    const std::string path = storedPath(key);
    if (path.empty()) return nullptr;
    CStoredMeasure stored;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return nullptr;
    const size_t got = std::fread(&stored, 1, sizeof stored, file);
    // fread stops at the record's size, so one more byte is tried to refuse a file that runs on
    // past it.
    const bool longer = std::fgetc(file) != EOF;
    std::fclose(file);
    if (got != sizeof stored || longer || !stored.isFor(key)) return nullptr;
    return std::make_shared<CRehearsalMeasure>(stored.measure);
}

void CRehearsalMeasures::writeStored(const CKey& key, const CRehearsalMeasure& measure) {
    const std::string path = storedPath(key);
    if (path.empty()) return;
    // The folder and its parent (a cache folder may not exist yet on a fresh account).
    const std::string& folder = storeFolder();
    const size_t slash = folder.find_last_of('/');
    // Makes one parent level at most: for "/a/b/c" it makes "/a/b" but not "/a". Results are
    // ignored, as the folders usually exist; a real failure shows when fopen fails.
    if (slash != std::string::npos && slash > 0) ::mkdir(folder.substr(0, slash).c_str(), 0755);
    ::mkdir(folder.c_str(), 0755);
    CStoredMeasure stored;
    stored.pack(key, measure);
    // Written aside and renamed over the name, so that another process never reads half a file.
    const std::string aside = path + ".tmp" + std::to_string(::getpid());
    FILE* file = std::fopen(aside.c_str(), "wb");
    if (!file) return;
    const bool written = std::fwrite(&stored, 1, sizeof stored, file) == sizeof stored;
    // fclose is tested first, so the file is closed whatever fwrite did and a failed flush is
    // noticed. The rename runs only after a complete write.
    if (std::fclose(file) != 0 || !written || std::rename(aside.c_str(), path.c_str()) != 0)
        std::remove(aside.c_str());
}

// A null root yields the bare seed.
uint64_t CRehearsalMeasures::definitionShape(const CObject* root) {
    uint64_t hash = kFnv1aSeed;
    if (root) mixObject(hash, root);
    return hash;
}

} // namespace kel
