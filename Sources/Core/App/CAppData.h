// A per-user store of named settings items that persist from one load of the library to the next:
// editor scale, window positions, palettes, preset lists, shared parameters. Each item is a byte
// block with a four-character tag, cached per process and kept in a file of its own (one zlib
// compressed block named after the item) in the store's folder below the user's Preferences
// folder, or in a "<vendor> Settings" folder beside the bundle when the user made one. An item
// never written reads from the embedded default resource "<prefix><item>". Writing an item
// notifies the listeners subscribed to it, on the writer's thread, after the store's lock is let go.
// A writer that writes the same item many times a second (a drag that recolours the palette at
// every tick) asks for a coalesced write: the cache and the listeners take the bytes at once, and
// the file is written at most once per kCoalesceSeconds on the main run loop, and at every flush.
// Any thread but the render thread may read and write (a recursive mutex guards the store, and
// reads and writes touch files); the three stores (global, group, local) are made at library load.
#pragma once

#include "Core/Base/ByteOrder.h"
#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CMap.h"
#include "Core/Base/CString.h"
#include "Core/Threads/CUpdateListener.h"
#include "Core/Threads/CUpdateNotifier.h"

#include <cstdint>
#include <mutex>

namespace kel {

class CError;
class CInputStream;

class CAppData : public CUpdateNotifier {
public:
    // The tags of the items of this system: a text (one serial string inside), bytes whose layout
    // the caller defines, a preset list, a stored preset. [any thread]
    static constexpr uint32_t kTagString = fourCC("dstr");
    static constexpr uint32_t kTagData = fourCC("adat");
    static constexpr uint32_t kTagList = fourCC("alst");
    static constexpr uint32_t kTagPreset = fourCC("aprs");

    // How setData reaches the disk: at once, or coalesced with the item's later writes.
    enum CWriteMode { kWriteNow, kWriteCoalesced };
    // Longest time in seconds a coalesced write waits for its file write (main run loop's clock).
    static constexpr double kCoalesceSeconds = 1.0;

    // relativeFolder: the store's folder below the Preferences folder, ending in '/';
    // bundleSideFolder: a folder beside the bundle that is read too ('/'-terminated) or empty;
    // defaultPrefix: the name prefix of the embedded defaults. Touches no file.
    // [any thread, not audio]
    CAppData(const CString& relativeFolder, const CString& bundleSideFolder, const CString& defaultPrefix);
    // Writes what is still pending (flushPendingWrites) and removes its flush timer.
    // [any thread, not audio]
    ~CAppData() override;

    // Fills out with the item's bytes, or leaves it empty when the item is found nowhere, when its
    // cached tag is not tag, or when nothing that was found reads as a block with that tag. Read
    // once from disk and then from the cache; reload reads the disk again (falling back to the
    // cached bytes when nothing readable is found). A damaged file counts as absent: the next
    // place is tried, down to the embedded default. While a coalesced write of the item is pending
    // the file is older than the cache, so a reload gives the cached bytes. Reports no error.
    // [any thread, not audio]
    void getData(const CString& itemName, CByteBuffer& out, uint32_t tag, bool reload);

    // Writes the item's file (a temporary file put in the old one's place only once complete; an
    // old file that does not read as a block of the tag is first kept as "<item>.bad", logged),
    // then caches the bytes and notifies the item's listeners with {sender, item id}. On any
    // failure (no usable folder, an unusable item name, the file could not be written) the old
    // file, the cache and the listeners stay untouched and the error is returned.
    // kWriteCoalesced checks the folder and the name the same way, then caches the bytes and
    // notifies at once, and leaves the file write to a one-shot timer of the main run loop
    // (kCoalesceSeconds after the first write not yet on the disk; the writes in between only
    // replace the cached bytes) or to an earlier flushPendingWrites. A file write that fails then
    // is logged; the cache keeps the new bytes. A write of kWriteNow replaces a pending one.
    // [any thread, not audio]
    CError* setData(const CString& itemName, const CByteBuffer& bytes, const void* sender, uint32_t tag,
                    CWriteMode mode = kWriteNow);
    // Writes the file of every item with a pending coalesced write, each as setData does (the old
    // file is replaced only by a complete new one). Returns the first failure (the others are
    // logged); a failed item is not retried. [any thread, not audio]
    CError* flushPendingWrites();
    // Whether a coalesced write waits for its file write. [any thread, not audio]
    bool hasPendingWrites();

    // The item's id for a listener subscribing with the item name (key: a const CString*); a new
    // name gets the next id, from 1. A null key gives 0. [any thread, not audio]
    uint64_t getSubscriptionId(const void* key) override;
    // The same for an item name. [any thread, not audio]
    uint64_t getSubscriptionId(const CString& itemName);

    // What the constructor was given. [any thread]
    const CString& relativeFolder() const { return m_relativeFolder; }
    const CString& bundleSideFolder() const { return m_bundleSideFolder; }
    const CString& defaultPrefix() const { return m_defaultPrefix; }

    // The folders as resolved by the first read or write (empty before it, or when unused): the
    // one written and read first, and the two read after it. [any thread, not audio]
    CString writeFolder();
    CString secondReadFolder();
    CString thirdReadFolder();

private:
    struct CCachedItem {
        uint32_t tag = 0;
        CByteBuffer bytes;
    };

    // Resolves the three folders from the bundle folder and the Preferences folder; false when no
    // write folder can be had. Caller holds the mutex.
    bool prepareFolders();
    // Resolves the folders on first use. Caller holds the mutex.
    void ensurePrepared();
    // Creates the write folder once per store; whether it is usable. Caller holds the mutex.
    bool ensureWriteFolder();
    // The id of a name, handing out the next one for a new name. Caller holds the mutex.
    int64_t idOfLocked(const CString& itemName);
    // Reads one block with tag from the named file or resource into out; an error when it cannot
    // be opened (opened false) or read (opened true).
    static CError* readItem(const CString& path, CByteBuffer& out, uint32_t tag, bool& opened);
    // Writes bytes as the item's file in the write folder. Caller holds the mutex.
    CError* writeItem(const CString& itemName, const CByteBuffer& bytes, uint32_t tag);

    CString m_relativeFolder;
    CString m_bundleSideFolder;
    CString m_defaultPrefix;
    CString m_writeFolder;
    CString m_secondReadFolder;
    CString m_thirdReadFolder;
    bool m_prepared = false;
    bool m_writeFolderChecked = false;
    bool m_writeFolderUsable = false;
    std::recursive_mutex m_mutex;
    int64_t m_lastId = 0;
    CMap<CString, int64_t> m_ids;
    CMap<int64_t, CCachedItem> m_cache;
    // Items whose cached bytes are not on the disk yet (id -> item name), and the main run loop's
    // timer that writes them (0: none installed).
    CMap<int64_t, CString> m_pendingWrites;
    uint64_t m_flushTimer = 0;
};

// A listener of one item of a store, held inside its owner T.
template <class T>
class CAppDataListener : public COwnedUpdateListener<T> {
public:
    // [any thread]
    explicit CAppDataListener(T* owner = nullptr) : COwnedUpdateListener<T>(owner) {}

    // Subscribes to the item of the store (null: detaches). Called by the owner's thread.
    // [any thread, not audio]
    void attach(CAppData* store, const CString& itemName) { this->setNotifier(store, &itemName); }
};

} // namespace kel
