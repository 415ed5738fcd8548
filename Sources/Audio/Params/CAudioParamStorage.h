// A parameter's typed values: groups, each a run of elements, each element a fixed number of
// double components (or, for string and raw data, one id of an item in the storage's own table).
// The same class holds a parameter's main-side values, its audio-side copy (written by
// applyUpdate on the audio thread), the defaults of an info record and editor-side copies.
// No lock: each copy is used by one thread at a time under its owner's rules.
//
// Items: every element owns its item (writes clone, overwritten and dropped elements release
// theirs). Default rows own theirs too, except that the rows made from group 0 (parseDefValues,
// setDefaultsFromFirstGroup) share group 0's items; an item a default row refers to is kept when
// its element lets go of it, so default rows never dangle.
//
// Stored form of a data set, version 1 (int32 and float64, little-endian): version, element size
// e, data type, group count G; real data: per group its element count n and n * e doubles; string
// and raw data: an item table, then per group n and n item ids (renumbered 1..total on writing).
#pragma once

#include "Audio/Params/CAudioParamData.h"
#include "Core/Base/CArray.h"
#include "Core/Base/CPtrArray.h"

#include <cstdint>

namespace kel {

class CAudioParamInfo;
class CAudioParamUpdate;
class CError;
class CInputStream;
class COutputStream;
class CString;

class CAudioParamStorage {
public:
    static constexpr int32_t kDataReal = 0;
    static constexpr int32_t kDataString = 1;
    static constexpr int32_t kDataRaw = 2;
    // Data sets read from stored data hold at most this many groups and element sizes 1..16.
    static constexpr int32_t kMaxGroups = 32;
    static constexpr int32_t kMaxElementSize = 16;

    // Empty, format not defined. [audio thread]
    CAudioParamStorage() = default;
    // [audio thread]
    ~CAudioParamStorage() = default;
    CAudioParamStorage(const CAudioParamStorage&) = delete;
    CAudioParamStorage& operator=(const CAudioParamStorage&) = delete;

    // Empties the storage as clear does, takes the format and marks it defined. elementSize is at
    // least 1. [audio thread]
    void setFormat(int32_t elementSize, int32_t dataType, bool isSingleGroup, bool isSingleElement);
    // Frees every group, every item and the default rows; the format stays. [audio thread]
    void clear();
    // Replaces the default values by count doubles (rows of element-size values). For string and
    // raw data each value is an id in source, whose item is cloned into the own table.
    // source is not this storage's own table. [audio thread]
    void setDefaults(const double* values, int32_t count, const CAudioParamData* source);
    // Appends empty groups up to n or removes groups from the last one down to n, releasing the
    // items of the removed elements. [audio thread]
    void setGroupCount(int32_t n);
    // Applies one write. A 9999 update resets the storage: its format, its values as default rows
    // and as group 0. Any other update is ignored, silently, while the format is undefined or
    // differs from the update's, or when one of its ids is missing from its table. A gap before
    // the first element is filled with default rows (row i, or row 0 past the rows; zeros or an
    // empty item when there are none). Allocates from the pool only when a group grows or items
    // are cloned. The update's group, first element and count are not negative, and its table is
    // not this storage's own. [audio thread]
    void applyUpdate(const CAudioParamUpdate& update);

    // Writes a data set of all groups (group -1) or of one existing group. [any thread, not audio]
    CError* save(COutputStream& stream, int32_t group) const;
    // Replaces the groups by a stored data set of this storage's element size and data type. The
    // data set is read completely into a scratch storage first: on any failure (version, format,
    // a count the data cannot hold, an id missing from its table, a read error) this storage is
    // unchanged. Format, its flag and the default rows stay. A stored text longer than a text
    // parameter keeps reads back as its beginning; with cutLengths, the length each such text had
    // is appended to it (CAudioParamData::load). [any thread, not audio]
    CError* load(CInputStream& stream, CArray<int32_t>* cutLengths = nullptr);
    // Takes the format from info (marking it defined) and fills the groups from a default-values
    // text: ';' between groups, ',' between elements, a blank between components when the element
    // size is above 1. Real components go through the info's converters; string cells become
    // string items, raw cells empty raw items. The default rows become group 0's cells. Stops at
    // the first error, keeping the cells stored before it. [main thread]
    CError* parseDefValues(const CString& text, const CAudioParamInfo& info);
    // Limits every component to the info's range for that component (either bound may be the
    // larger). A component that is NaN or infinite becomes the element's default: its default row
    // (row 0 beyond the rows), else the info's, else the component's minimum. [any thread, not audio]
    void clampToRange(const CAudioParamInfo& info);
    // The default rows become a copy of group 0's cells (none without groups); for string and raw
    // data they share group 0's items. [any thread, not audio]
    void setDefaultsFromFirstGroup();

    // Whether the update's four format values equal this storage's. [any thread]
    bool hasSameFormat(const CAudioParamUpdate& update) const;

    int32_t elementSize() const { return m_elementSize; }      // [any thread]
    int32_t dataType() const { return m_dataType; }            // [any thread]
    bool isSingleGroup() const { return m_isSingleGroup; }     // [any thread]
    bool isSingleElement() const { return m_isSingleElement; } // [any thread]
    bool isFormatDefined() const { return m_formatDefined; }   // [any thread]
    int32_t groupCount() const { return m_groups.count(); }    // [any thread]
    // Elements in group g (0 <= g < groupCount). [any thread]
    int32_t elementCount(int32_t g) const;
    // The element-size * elementCount values of group g, or null when it has none. [any thread]
    const double* groupValues(int32_t g) const;
    // Component c of element i of group g, all inside their ranges. [any thread]
    double value(int32_t g, int32_t i, int32_t c = 0) const;
    // Item id held by element i of group g of string or raw data. [any thread]
    int32_t itemId(int32_t g, int32_t i) const;
    const CAudioParamData& items() const { return m_items; }          // [any thread]
    int32_t defaultCount() const { return m_defaults.count(); }       // [any thread]
    const double* defaultValues() const { return m_defaults.data(); } // [any thread]

    // Whole-number item id of a stored value, rounded half away from zero (0 for values that are
    // no id). [any thread]
    static int32_t toItemId(double value);

private:
    using CGroup = CArray<double>;

    bool isDataTyped() const { return m_dataType != kDataReal; }
    bool isDefaultItem(int32_t id) const;
    // Releases the items of elements [from, to) of group g, keeping those of default rows.
    void releaseElementItems(CGroup& group, int32_t from, int32_t to);
    // Releases the items of old default rows that neither an element nor a current row uses.
    void releaseUnusedDefaultItems(const CArray<double>& oldDefaults);
    bool isElementItem(int32_t id) const;
    // A new item of this storage's type for an element with no default row to copy.
    int32_t addEmptyItem();
    void exchangeContent(CAudioParamStorage& other);

    int32_t m_elementSize = 1;
    int32_t m_dataType = kDataReal;
    bool m_isSingleGroup = false;
    bool m_isSingleElement = false;
    CAudioParamData m_items;
    CPtrArray<CGroup> m_groups;
    bool m_formatDefined = false;
    CArray<double> m_defaults;
};

} // namespace kel
