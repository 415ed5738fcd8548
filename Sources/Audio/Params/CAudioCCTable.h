// The controller-number table of an instance ("audio:cctable"): controller numbers 0 … 127 mapped
// to parameters, loaded from the product's application-data item "ccmap" when the instance's tree
// is built. Nothing writes the item or reacts to controllers yet: the table is loaded and passive.
// Main thread.
#pragma once

#include "Core/Base/CByteBuffer.h"
#include "Core/Objects/CObject.h"

#include <array>
#include <cstdint>
#include <mutex>

namespace kel {

class CAudioParam;

class CAudioCCTable : public CObject {
public:
    static constexpr int32_t kEntryCount = 128;

    // Empty table. [main thread]
    CAudioCCTable() { m_entries.fill(nullptr); }

    // Base initChilds, then load; a load error is logged and initialisation succeeds.
    // [main thread]
    CError* initChilds() override;
    // Reads the stored item into the table. [main thread]
    CError* load();
    // Reads item bytes (int32 count, then count times int32 number and a stream string naming a
    // parameter by its full name). Numbers outside 0 … 127 are skipped; a truncated item returns
    // its read error and keeps the entries read before. [main thread]
    CError* loadFrom(const CByteBuffer& bytes);
    // Empty hook for subclasses. [main thread]
    virtual void onTableChanged() {}

    // The parameter of a controller number, or null. [main thread]
    CAudioParam* entry(int32_t number);

private:
    std::recursive_mutex m_tableMutex;
    std::array<CAudioParam*, kEntryCount> m_entries;
};

} // namespace kel
