// A persistent table giving every profiler name a stable numeric id, kept in one text file that
// several processes may share ("id;name" lines, UTF-8). A process opens the file under a
// whole-file lock, reads the table, asks for ids (new names get the next free id) and writes the
// table back before the lock is released. One object is used by one thread, normally the main
// thread; the lock serialises processes.
#pragma once

#include "Core/Base/CMap.h"
#include "Core/Base/CString.h"

#include <cstdint>

namespace kel {

class CError;
class CFileReader;

class CProfilerList {
public:
    // The list file; on this platform a path relative to the current folder.
    static constexpr const char* kListPath = "d:/rodozo/Obj/profiler.lst";
    // Milliseconds between lock attempts while open waits.
    static constexpr int32_t kLockPollInterval = 10;

    // Empty, no file held. [main thread]
    CProfilerList() = default;
    // Deletes a held reader, which closes the file and releases its lock. [main thread]
    ~CProfilerList();
    CProfilerList(const CProfilerList&) = delete;
    CProfilerList& operator=(const CProfilerList&) = delete;

    // Loads the table from the list file (created empty when missing) under the whole-file lock,
    // waiting timeoutMs for it: 0 one attempt, negative without end, positive at most that long.
    // With a timeout of 0 or more the file stays open and locked for save; with a negative one it
    // is closed once read. [main thread]
    CError* open(int32_t timeoutMs);
    // The id of name; a new name gets the highest id + 1. [main thread]
    int32_t getId(const CString& name);
    // Writes the table back in ascending id order, into the held file (cut after the last line)
    // or, without one, by rewriting the file; releases the file and its lock. [main thread]
    CError* save();

    // The largest id in the table, -1 when it is empty. [main thread]
    int32_t highestId() const { return m_highestId; }
    // Entries by id and ids by name. [main thread]
    const CMap<int32_t, const CString*>& namesById() const { return m_namesById; }
    const CMap<CString, int32_t>& idsByName() const { return m_idsByName; }
    // Whether this object holds the file open and locked. [main thread]
    bool holdsFile() const { return m_file != nullptr; }

private:
    void addEntry(int32_t id, const CString& name);
    void dropFile();

    int32_t m_highestId = -1;
    CFileReader* m_file = nullptr;             // owned
    CMap<int32_t, const CString*> m_namesById; // points at the keys of m_idsByName
    CMap<CString, int32_t> m_idsByName;
};

} // namespace kel
