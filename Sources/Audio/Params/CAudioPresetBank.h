// A named, ordered list of presets ("Factory ROM", "Session Bank", a bank file), and the preset
// lists that store several banks as one application-data item. The bank owns its presets; they
// stay in the order in which they were added or read. Plain data without a lock, used on the main
// thread by its owner.
//
// Bank record: name (stream string), preset count M (int32 little-endian), M preset records. A
// bank file or resource is one zlib block tagged 'abnk' holding one record. A preset list: bank
// count K (int32), K bank records.
#pragma once

#include "Audio/Params/CAudioPreset.h"
#include "Core/Base/CPtrArray.h"
#include "Core/Base/CString.h"

#include <cstdint>

namespace kel {

class CError;
class CInputStream;
class COutputStream;

class CAudioPresetBank {
public:
    // The block tag of bank files and resources: the bytes a, b, n, k in file order.
    static const uint32_t kBlockTag;

    // Empty name, no presets. [main thread]
    CAudioPresetBank() = default;
    // Deep copy of name and presets. [main thread]
    CAudioPresetBank(const CAudioPresetBank& other) = default;
    CAudioPresetBank& operator=(const CAudioPresetBank& other) = default;
    // Deletes the presets, last first. [main thread]
    ~CAudioPresetBank() = default;

    const CString& name() const { return m_name; }            // [main thread]
    void setName(const CString& name) { m_name = name; }      // [main thread]
    int32_t presetCount() const { return m_presets.count(); } // [main thread]
    // Preset i, 0 <= i < presetCount. [main thread]
    CAudioPreset& preset(int32_t i) { return m_presets[i]; }
    const CAudioPreset& preset(int32_t i) const { return m_presets[i]; }
    // The preset object at i (stable while it stays in the bank). [main thread]
    const CAudioPreset* presetAt(int32_t i) const { return m_presets.at(i); }

    // Writes the bank record. [main thread]
    CError* save(COutputStream& stream) const;
    // Reads a bank record: the name, then the presets in place, reusing the existing preset
    // objects and deleting the surplus. A preset count below 1 gives no presets; a count the bytes
    // left cannot hold fails before anything is allocated. On a read error the presets read so far
    // stay and the later ones keep their previous content or stay empty. [main thread]
    CError* load(CInputStream& stream);
    // Loads the record from an embedded resource or, failing that, a file of that name (one zlib
    // block tagged 'abnk'). [main thread]
    CError* loadResource(const CString& resourceName);

    // Appends a new empty preset and returns it. [main thread]
    CAudioPreset& addPreset();
    // Appends empty presets up to n or deletes them from the last one down to index n.
    // [main thread]
    void setPresetCount(int32_t n);
    // Replaces the own presets by deep copies of other's, in order; the name stays. [main thread]
    void copyPresets(const CAudioPresetBank& other);
    // target takes this bank's name and deep copies of its presets ordered by name, ASCII letters
    // compared without case (the order of names equal that way is left open). This bank is not
    // changed; target is not this bank. [main thread]
    void copySorted(CAudioPresetBank& target) const;

    // Writes a preset list: the bank count, then every bank. [main thread]
    static CError* savePresetList(const CPtrArray<CAudioPresetBank>& banks, COutputStream& stream);
    // Reads a preset list into banks (emptied first), at most maxBanks of them when maxBanks is
    // not negative (readers that need only the first bank stop there). A bank count below 1 gives
    // no banks; a count the bytes left cannot hold fails. On failure the banks read so far stay.
    // [main thread]
    static CError* loadPresetList(CPtrArray<CAudioPresetBank>& banks, CInputStream& stream,
                                  int32_t maxBanks = -1);

private:
    CString m_name;
    CPtrArray<CAudioPreset> m_presets;
};

} // namespace kel
