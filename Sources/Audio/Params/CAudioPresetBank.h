// A named, ordered list of presets ("Factory ROM", "Session Bank", a bank file), and the preset
// lists that store several banks as one application-data item. The bank owns its presets; they
// stay in the order in which they were added or read. Plain data without a lock, used on the main
// thread by its owner.
//
// Bank record: name (stream string), preset count M (int32 little-endian), M preset records. A
// bank file or resource is one zlib block tagged 'abnk' holding one record. A preset list: bank
// count K (int32), K bank records.
//
// Banks arrive from outside (bank files, the host's state, stored preset lists), and a few
// megabytes of file can inflate to a gigabyte of identical presets. Every bank read is held to
// kMaxPresets presets and every bank block to kMaxRecordBytes of record, both refused before
// anything is built, with a message a user can read (isOverBounds). A bank the user grows or
// renames is held to the same two bounds before the change is made (checkChange, checkName), so
// that every bank saved reads back.
#pragma once

#include "Audio/Params/CAudioPreset.h"
#include "Core/Base/CPtrArray.h"
#include "Core/Base/CString.h"

#include <cstdint>

namespace kel {

class CByteBuffer;
class CError;
class CInputStream;
class COutputStream;
struct CCompressedBlockEnd;

class CAudioPresetBank {
public:
    // The block tag of bank files and resources: the bytes a, b, n, k in file order.
    static const uint32_t kBlockTag;

    // The most presets a bank may hold: the factory bank has 11 and a user bank grows one preset
    // per click in the preset manager (which stops there); a bank near this takes a few hundred
    // megabytes and some seconds to show.
    static constexpr int32_t kMaxPresets = 2048;
    // The most record bytes a bank block may declare: kMaxPresets presets of four times the
    // factory presets' size (under 9 kB each), with room for long names and texts.
    static constexpr int32_t kMaxRecordBytes = int32_t(72) << 20;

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
    // Whether the bank, with candidate in place of preset replaceIndex or, when replaceIndex is
    // -1, added as one more preset, would still read back: null when its preset count stays within
    // kMaxPresets and its record within kMaxRecordBytes, the bounds every bank read is held to;
    // otherwise the refusal, in words fit for the user ("The bank would hold ..."), or the error
    // of a record that could not be written at all. Nothing is changed or copied. [main thread]
    CError* checkChange(const CAudioPreset& candidate, int32_t replaceIndex) const;
    // The same for the bank renamed name (its name is part of its record). [main thread]
    CError* checkName(const CString& name) const;
    // Reads a bank record: the name, then the presets in place, reusing the existing preset
    // objects and deleting the surplus. A preset count below 1 gives no presets; a count the bytes
    // left cannot hold, or above kMaxPresets, fails before anything is allocated and leaves the
    // bank as it was. On a later read error the presets read so far stay and the later ones keep
    // their previous content or stay empty. [main thread]
    CError* load(CInputStream& stream);
    // Loads the record from an embedded resource or, failing that, a file of that name (one zlib
    // block tagged 'abnk', read by readBlock). [main thread]
    CError* loadResource(const CString& resourceName);

    // Reads one bank block (tag 'abnk') into record: a block that declares more than
    // kMaxRecordBytes is refused before anything is inflated. With end, the zlib stream is
    // followed to its end as readCompressedDataToEnd does. Every reader of a bank block comes
    // through here. [any thread, not audio]
    static CError* readBlock(CInputStream& stream, CByteBuffer& record, CCompressedBlockEnd* end = nullptr);
    // Whether error (the innermost message of a chain) is the refusal of a bank above kMaxPresets
    // or kMaxRecordBytes; its message line then says so in words fit for the user.
    // [any thread, not audio]
    static bool isOverBounds(const CError* error);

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
    // Writes the record; with candidate, as checkChange describes the changed bank, and with name,
    // under that name.
    CError* write(COutputStream& stream, const CAudioPreset* candidate, int32_t replaceIndex,
                  const CString* name = nullptr) const;
    // Null when the record write gives (with the same arguments) stays within kMaxRecordBytes,
    // else checkChange's refusal.
    CError* checkBytes(const CAudioPreset* candidate, int32_t replaceIndex, const CString* name) const;

    CString m_name;
    CPtrArray<CAudioPreset> m_presets;
};

} // namespace kel
