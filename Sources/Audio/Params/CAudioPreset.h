// A named snapshot of an instance's stored parameters: one opaque byte block per parameter,
// keyed by the parameter's name. Registries fill and activate presets; the editor reads and
// writes them as preset files. Plain data without a lock, used on the main thread by its owner.
//
// Preset record (int32 little-endian, strings as stream strings, byte blocks as an int32 count
// and the bytes): name, item count N, then N times key and byte block in ascending key order, so
// that saving the same preset twice gives the same bytes. A preset file or resource is one zlib
// block tagged 'aprs' holding one record.
#pragma once

#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CMap.h"
#include "Core/Base/CString.h"

#include <cstdint>

namespace kel {

class CError;
class CInputStream;
class COutputStream;

class CAudioPreset {
public:
    using CItemMap = CMap<CString, CByteBuffer>;

    // The block tag of preset files and resources: the bytes a, p, r, s in file order.
    static const uint32_t kBlockTag;

    // Empty name, no items. [main thread]
    CAudioPreset() = default;
    // Deep copy of name and items. [main thread]
    CAudioPreset(const CAudioPreset& other) = default;
    CAudioPreset& operator=(const CAudioPreset& other) = default;
    // [main thread]
    ~CAudioPreset() = default;

    // Longest title a preset name keeps after its first ':', and longest registry id before it,
    // in characters: the title is the program's "preset-name" text, bounded as every text
    // parameter is (CAudioParamData::kMaxTextLength), so the name and its copy in the parameter
    // agree and both read back from every preset, bank and state that stores them.
    static constexpr int32_t kMaxTitleLength = 4096;

    const CString& name() const { return m_name; } // [main thread]
    // Sets the name, each part of it cut after kMaxTitleLength characters (a name without ':'
    // is all title). Every name a preset is given arrives here: composed by a registry, typed in
    // a rename, taken from a file. False when the name was cut. [main thread]
    bool setName(const CString& name);
    // The items by parameter name, in key order. [main thread]
    CItemMap& items() { return m_items; }
    const CItemMap& items() const { return m_items; }

    // Writes the preset record. [main thread]
    CError* save(COutputStream& stream) const;
    // Replaces name and items by a stored record. An item count below 1 gives no items; a count
    // the bytes left cannot hold fails before anything is allocated; a key met twice keeps the
    // later bytes. On a read error the items read so far stay. [main thread]
    CError* load(CInputStream& stream);
    // Loads the record from an embedded resource or, failing that, a file of that name (one zlib
    // block tagged 'aprs'). [main thread]
    CError* loadResource(const CString& resourceName);

    // Whether a routing preset's items fit an instance with the given capabilities. "ms-pairs"
    // with any pair set needs mid/side; "sidechain" that is not the identity (element i holding i)
    // or "sidechain-mute" with any channel muted needs a side-chain. Values are read from group 0
    // rounded half away from zero; an item that is absent, does not decode as real values or holds
    // no element in group 0 is not in use. [any thread, not audio]
    static bool isRoutingCompatible(const CItemMap& items, bool midSideAvailable, bool sideChainAvailable);

private:
    CString m_name;
    CItemMap m_items;
};

// Cuts a preset name at its first ':' into the registry id before it and the title after it;
// without a ':' the prefix is empty and the title the whole name. [any thread, not audio]
void splitPresetName(const CString& name, CString& prefix, CString& title);

// A name as the user sees it everywhere: without the C0 controls, DEL and the C1 controls, which
// no list, title bar or host program list can draw. Every name the user gives (a rename of a
// program, a bank's preset or a bank) and every program name a preset or state brings goes
// through this one cleaning, so that a name reads the same wherever it is read; a clean name
// comes back unchanged. [any thread, not audio]
CString cleanPresetName(const CString& name);

} // namespace kel
