// The embedded resources of the library by name: definitions, fonts, image sets, the factory bank
// and the defaults of application data, compiled into the binary. Start-up registers the table
// the resource embedder generates; the resource reader serves names from here straight out of
// the library's memory. Registration happens on the main thread at start-up (and in tests);
// lookups may come from any thread, so the map is guarded by a mutex.
#pragma once

#include "Core/Base/CString.h"

#include <cstdint>

namespace kel {

// One row of a generated resource table; the table ends with a row whose data is null. The data
// of each resource is a little-endian uint32 byte length L followed by the L bytes.
struct CEmbeddedResource {
    const uint8_t* data;
    const char* name;
};

// Where a registered resource's bytes lie. They live as long as the process.
struct CResourceEntry {
    const uint8_t* data = nullptr;
    int32_t length = 0;
};

class CResourceMap {
public:
    // Enters (or replaces) a resource of length bytes at data. The bytes are not copied and must
    // outlive every reader, and every image set and font loaded from them (those decode their
    // block when first used). False, registering nothing, for a negative length or null data with
    // a positive length. [main thread]
    static bool registerResource(const CString& name, const void* data, int32_t length);
    // Registers every row of a generated table up to its closing row. Rows whose length does not
    // fit a stream of this system (2 GB and more) are skipped. Returns the rows registered.
    // [main thread]
    static int32_t registerTable(const CEmbeddedResource* table);
    // Removes one resource; false when it is not registered. [main thread]
    static bool unregisterResource(const CString& name);
    // Empties the map (library unload). [main thread]
    static void clear();

    // The entry of an exactly matching name; false when there is none. Takes the map's mutex.
    // [any thread, not audio]
    static bool find(const CString& name, CResourceEntry& entry);
};

} // namespace kel
