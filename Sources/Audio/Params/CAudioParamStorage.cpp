/*
 * Keeps parameter values as groups of flat double arrays and, for string and raw data, an item
 * table in which those doubles are ids. applyUpdate is the write path: it checks the update,
 * resets everything for a format update, fills a gap, releases the items about to be lost and then
 * stores the new cells. save and load turn groups into a data set and back, load by way of a
 * second storage whose content is exchanged at the end. Elements and default rows use the same
 * table, so before an item is removed the release helpers check whether the other side still uses
 * it.
 */
#include "Audio/Params/CAudioParamStorage.h"

#include "Audio/Params/AudioStreamValues.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Audio/Params/Converters/CAudioParamConverter.h"
#include "Core/Base/CError.h"
#include "Core/Base/CString.h"
#include "Core/Base/KelAssert.h"
#include "Core/Base/KelLog.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include <cmath>

#define KEL_SOURCE "Audio/CAudioParamStorage.cpp"

namespace kel {

namespace {

constexpr const char* kVersionError =
    "@kelstr_CAudioParamStorage_load_VersionError Unsupported data set version %1.";
constexpr const char* kFormatError = "@kelstr_CAudioParamStorage_load_FormatError Unsupported storage format "
                                     "(esize=%1, dtype=%2; should be: esize=%3, dtype=%4).";
constexpr const char* kElementSizeError =
    "@kelstr_CAudioParamStorage_load_ElementSizeError Invalid element size %1 in data set.";
constexpr const char* kGroupCountError =
    "@kelstr_CAudioParamStorage_load_GroupCountError Invalid group count %1 in data set.";
constexpr const char* kElementCountError =
    "@kelstr_CAudioParamStorage_load_ElementCountError Invalid element count %1 in group %2 of data set.";
constexpr const char* kAudioParamStorageCountError =
    "@kelstr_CAudioParamStorage_load_CountError Count %1 exceeds the %2 bytes left in the data.";
constexpr const char* kItemIdError =
    "@kelstr_CAudioParamStorage_load_ItemIdError Item id %1 not found in the data set's item table.";
constexpr const char* kParseError =
    "@kelstr_CAudioParamStorage_parseDefValues_Error Default values parsing error.";
constexpr const char* kNoElements =
    "@kelstr_CAudioParamStorage_parseDefValues_NoElements Not enough default elements at pos %1.";

// Written first by save and required exactly by load, so a change of the stored layout needs a new
// number here and a decision in load about the old one.
constexpr int32_t kDataSetVersion = 1;

} // namespace

// Rounds half away from zero on both sides: 2.5 gives 3 and -2.5 gives -floor(3.0) = -3. The range
// test is written as a negated "inside" so that NaN, which fails every comparison, also returns 0;
// it also keeps the conversion to int32_t within range, since converting a larger double is
// undefined.
int32_t CAudioParamStorage::toItemId(double value) {
    if (!(value > -2147483647.0 && value < 2147483647.0)) return 0; // NaN and beyond the ids
    return int32_t(value >= 0 ? std::floor(value + 0.5) : -std::floor(0.5 - value));
}

// --- Format and groups ------------------------------------------------------------------------

void CAudioParamStorage::setFormat(int32_t elementSize, int32_t dataType, bool isSingleGroup,
                                   bool isSingleElement) {
    // Cells are laid out by element size and mean values or ids depending on the data type, so
    // nothing stored under the previous format can be kept.
    clear();
    m_elementSize = elementSize;
    m_dataType = dataType;
    m_isSingleGroup = isSingleGroup;
    m_isSingleElement = isSingleElement;
    m_formatDefined = true;
}

// The three go together: a cell or default row that outlived the table would hold an id without an
// item.
void CAudioParamStorage::clear() {
    m_groups.clear();
    m_items.clear();
    m_defaults.clear();
}

// All four must match, since applyUpdate indexes the update's values with this storage's element
// size and reads them as values or ids by this storage's data type.
bool CAudioParamStorage::hasSameFormat(const CAudioParamUpdate& update) const {
    return update.elementSize == m_elementSize && update.dataType == m_dataType &&
           update.isSingleGroup == m_isSingleGroup && update.isSingleElement == m_isSingleElement;
}

// A group stores its cells in one flat run, so 6 cells of element size 2 are 3 elements.
int32_t CAudioParamStorage::elementCount(int32_t g) const {
    KEL_ASSERT(g >= 0 && g < m_groups.count());
    return m_elementSize > 0 ? m_groups[g].count() / m_elementSize : 0;
}

const double* CAudioParamStorage::groupValues(int32_t g) const {
    KEL_ASSERT(g >= 0 && g < m_groups.count());
    return m_groups[g].isEmpty() ? nullptr : m_groups[g].data();
}

// Component 1 of element 2 with element size 3 is cell 2 * 3 + 1 = 7.
double CAudioParamStorage::value(int32_t g, int32_t i, int32_t c) const {
    KEL_ASSERT(g >= 0 && g < m_groups.count() && i >= 0 && i < elementCount(g) && c >= 0 &&
               c < m_elementSize);
    return m_groups[g][i * m_elementSize + c];
}

int32_t CAudioParamStorage::itemId(int32_t g, int32_t i) const {
    return toItemId(value(g, i, 0));
}

bool CAudioParamStorage::isDefaultItem(int32_t id) const {
    for (double d : m_defaults)
        if (toItemId(d) == id) return true;
    return false;
}

bool CAudioParamStorage::isElementItem(int32_t id) const {
    for (const CGroup& group : m_groups)
        for (double v : group)
            if (toItemId(v) == id) return true;
    return false;
}

// Leaves the old ids in the cells, so the caller must overwrite or cut off the range afterwards.
// An item that a default row still refers to stays in the table; releaseUnusedDefaultItems removes
// it once the rows change and no element uses it.
void CAudioParamStorage::releaseElementItems(CGroup& group, int32_t from, int32_t to) {
    for (int32_t i = from; i < to; ++i) {
        const int32_t id = toItemId(group[i]);
        if (!isDefaultItem(id)) m_items.removeItem(id);
    }
}

// Call it only after m_defaults holds the new rows, because an id is judged against the current
// rows and elements. Rows made from group 0 share its items, which is why the elements are
// searched too.
void CAudioParamStorage::releaseUnusedDefaultItems(const CArray<double>& oldDefaults) {
    for (double d : oldDefaults) {
        const int32_t id = toItemId(d);
        if (!isDefaultItem(id) && !isElementItem(id)) m_items.removeItem(id);
    }
}

int32_t CAudioParamStorage::addEmptyItem() {
    return m_dataType == kDataString ? m_items.addString(CString::emptyString) : m_items.addEmptyRaw();
}

void CAudioParamStorage::setDefaults(const double* values, int32_t count, const CAudioParamData* source) {
    KEL_ASSERT(count >= 0 && (count == 0 || values != nullptr));
    KEL_ASSERT(!isDataTyped() || source != &m_items);
    if (!isDataTyped()) {
        m_defaults.setCount(count);
        for (int32_t i = 0; i < count; ++i) m_defaults[i] = values[i];
        return;
    }
    // The old rows are set aside rather than released at once, because the release compares them
    // with the finished new rows. Without a source there is nothing to clone and each typed cell
    // becomes 0, which is no id.
    CArray<double> old(static_cast<CArray<double>&&>(m_defaults));
    m_defaults.setCount(count);
    for (int32_t i = 0; i < count; ++i)
        m_defaults[i] = source ? m_items.copyItem(*source, toItemId(values[i])) : 0;
    releaseUnusedDefaultItems(old);
}

void CAudioParamStorage::setDefaultsFromFirstGroup() {
    CArray<double> old(static_cast<CArray<double>&&>(m_defaults));
    m_defaults.clear();
    // Copies the cells, ids included, without cloning items: group 0 and the default rows now
    // refer to the same items, and releaseElementItems keeps these when an element is overwritten.
    if (!m_groups.isEmpty()) m_defaults = m_groups[0];
    if (isDataTyped()) releaseUnusedDefaultItems(old);
}

// A negative count acts as 0. When shrinking typed data the items are released before the groups
// go, since their ids can't be found afterwards.
void CAudioParamStorage::setGroupCount(int32_t n) {
    if (n < 0) n = 0;
    const int32_t current = m_groups.count();
    if (n < current && isDataTyped()) {
        // Removed from the end, so that an item shared with a default row is checked against the
        // rows only (the rows never refer to a removed group's own clones).
        for (int32_t g = current - 1; g >= n; --g) releaseElementItems(m_groups[g], 0, m_groups[g].count());
    }
    m_groups.setCount(n);
}

// --- Writes -----------------------------------------------------------------------------------

void CAudioParamStorage::applyUpdate(const CAudioParamUpdate& update) {
    KEL_ASSERT(update.firstElement >= 0 && update.elementCount >= 0);
    KEL_ASSERT(update.elementCount == 0 || update.values != nullptr);
    KEL_ASSERT(update.dataType == kDataReal || update.items != &m_items);

    // A format update brings its own format and so skips the comparison; any other update has to
    // match what is already defined.
    const bool formatUpdate = update.group == CAudioParamUpdate::kFormatGroup;
    if (!formatUpdate && (!m_formatDefined || !hasSameFormat(update))) return;
    KEL_ASSERT(update.group >= 0);
    if (update.dataType != kDataReal) {
        // An update whose ids are not all in its table would leave elements without items.
        if (update.elementCount > 0 && !update.items) return;
        // Runs before the first change, so an update with one missing id leaves the storage as it
        // was, even if it is a format update that would have cleared it.
        for (int32_t i = 0; i < update.elementCount; ++i)
            if (!update.items->hasItem(toItemId(update.values[i * update.elementSize]))) return;
    }

    int32_t g = update.group;
    if (formatUpdate) {
        KEL_ASSERT(update.elementSize >= 1);
        // The order matters: setFormat empties the default rows, so they are set after it. For
        // typed data the rows get their own clones here, and group 0 gets separate ones below.
        setFormat(update.elementSize, update.dataType, update.isSingleGroup, update.isSingleElement);
        setDefaults(update.values, update.elementSize * update.elementCount, update.items);
        g = 0;
    }
    const int32_t e = m_elementSize;
    // Writing to group 3 of a storage with one group also creates groups 1 and 2, which stay
    // empty. The reference to the group is taken only after this.
    if (g >= m_groups.count()) setGroupCount(g + 1);
    CGroup& group = m_groups[g];

    const int32_t f = update.firstElement;
    int32_t n = group.count() / e;
    // Fills elements n up to f from the default rows. With n = 1, f = 4 and two rows, element 1
    // takes row 1 and elements 2 and 3 take row 0.
    if (f > n) {
        const int32_t rows = m_defaults.count() / e;
        group.setCount(f * e);
        for (int32_t i = n; i < f; ++i) {
            double* cell = group.data() + i * e;
            if (rows == 0) {
                // No default row to copy (a 9999 update without values): zeros, or a fresh empty
                // item so that every element still owns one.
                if (isDataTyped())
                    cell[0] = addEmptyItem();
                else
                    for (int32_t c = 0; c < e; ++c) cell[c] = 0.0;
                continue;
            }
            const double* row = m_defaults.data() + (i < rows ? i : 0) * e;
            // The item is cloned rather than shared, so that the new element owns one and can
            // later release it without touching the row's.
            if (isDataTyped())
                cell[0] = m_items.copyItem(m_items, toItemId(row[0]));
            else
                for (int32_t c = 0; c < e; ++c) cell[c] = row[c];
        }
        n = f;
    }

    const int32_t end = f + update.elementCount;
    if (isDataTyped()) {
        // With n = 5, f = 1 and two new elements, end is 3: a plain write releases the items of
        // elements 1 and 2 and keeps the rest, while a replacing write releases those of 1 to 4
        // and cuts the group to 3. This has to come before the resize and the copy, because
        // afterwards the old ids are gone.
        const int32_t m = update.replace ? n : (end < n ? end : n);
        if (f < m) releaseElementItems(group, f, m);
    }
    if (end > n || update.replace) group.setCount(end * e);

    if (!isDataTyped()) {
        // The pointer is taken after the resize, since growing an array can move its cells.
        double* dst = group.data() + f * e;
        const int32_t count = update.elementCount * e;
        for (int32_t i = 0; i < count; ++i) dst[i] = update.values[i];
    } else {
        for (int32_t i = 0; i < update.elementCount; ++i)
            group[f + i] = m_items.copyItem(*update.items, toItemId(update.values[i]));
    }
}

// --- Data sets --------------------------------------------------------------------------------

CError* CAudioParamStorage::save(COutputStream& stream, int32_t group) const {
    // As an example of the size, one group of 3 real elements with element size 2 takes 16 bytes
    // of header, 4 for the count and 3 * 2 * 8 = 48 for the values, 68 in total.
    KEL_ASSERT(group == -1 || (group >= 0 && group < m_groups.count()));
    const int32_t first = group < 0 ? 0 : group;
    const int32_t last = group < 0 ? m_groups.count() : group + 1;
    const int32_t e = m_elementSize;

    KEL_TRY(writeInt32(stream, kDataSetVersion));
    KEL_TRY(writeInt32(stream, e));
    KEL_TRY(writeInt32(stream, m_dataType));
    KEL_TRY(writeInt32(stream, last - first));

    if (!isDataTyped()) {
        for (int32_t g = first; g < last; ++g) {
            const CGroup& values = m_groups[g];
            KEL_TRY(writeInt32(stream, values.count() / e));
            KEL_TRY(writeFloat64Array(stream, values.data(), values.count()));
        }
        return nullptr;
    }

    // The ids are renumbered 1..total in group and element order: the table written first holds
    // exactly the items the groups after it refer to.
    CAudioParamData table;
    // The groups wait in memory because the table precedes them in the stream but is complete only
    // once every element has been visited.
    CWriteSeqBuffer groups;
    for (int32_t g = first; g < last; ++g) {
        const CGroup& values = m_groups[g];
        CError* error = writeInt32(groups, values.count());
        for (int32_t i = 0; !error && i < values.count(); ++i)
            error = writeInt32(groups, table.copyItem(m_items, toItemId(values[i])));
        if (error) {
            // A memory buffer does not fail; should it, the table below still tells the story.
            error = chainError(error, KEL_LOC(KEL_SOURCE, __LINE__));
            CError::log(error);
            CError::destroy(error);
        }
    }
    // The table must come first: load looks up each id in it as soon as the id is read.
    KEL_TRY(table.save(stream));
    KEL_TRY(groups.writeTo(&stream));
    return nullptr;
}

// Each count is checked before memory is sized from it, and this storage is touched only by the
// exchange at the end, so every early return leaves it unchanged.
CError* CAudioParamStorage::load(CInputStream& stream, CArray<int32_t>* cutLengths) {
    int32_t version = 0;
    KEL_TRY(readInt32(stream, version));
    if (version != kDataSetVersion)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kVersionError,
                          CString::fromInt64(version));
    int32_t e = 0;
    int32_t dataType = 0;
    KEL_TRY(readInt32(stream, e));
    KEL_TRY(readInt32(stream, dataType));
    if (e != m_elementSize || dataType != m_dataType)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kFormatError,
                          CString::fromInt64(e), CString::fromInt64(dataType),
                          CString::fromInt64(m_elementSize), CString::fromInt64(m_dataType));
    // The comparison above doesn't make this redundant: setFormat itself sets no upper limit, so a
    // storage with element size 20 could match its data set and still exceed the 16 allowed here.
    if (e < 1 || e > kMaxElementSize)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kElementSizeError,
                          CString::fromInt64(e));
    int32_t groupCount = 0;
    KEL_TRY(readInt32(stream, groupCount));
    if (groupCount < 0 || groupCount > kMaxGroups)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kGroupCountError,
                          CString::fromInt64(groupCount));

    // Everything is read into a scratch storage and swapped in only when all of it was there.
    CAudioParamStorage loaded;
    loaded.setFormat(m_elementSize, m_dataType, m_isSingleGroup, m_isSingleElement);
    CAudioParamData table;
    if (isDataTyped()) {
        KEL_TRY(table.load(stream, cutLengths));
    }
    // Every group needs at least its element count.
    if (CError* error = checkStoredCount(stream, groupCount, 4, KEL_LOC(KEL_SOURCE, __LINE__),
                                         kAudioParamStorageCountError))
        return error;
    loaded.setGroupCount(groupCount);
    for (int32_t g = 0; g < groupCount; ++g) {
        int32_t n = 0;
        KEL_TRY(readInt32(stream, n));
        if (n < 0)
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                              kElementCountError, CString::fromInt64(n), CString::fromInt64(g));
        // An element takes 4 bytes as a stored id, or 8 per component as real data: 16 bytes for
        // element size 2.
        const int64_t cellBytes = isDataTyped() ? 4 : 8 * int64_t(e);
        if (CError* error = checkStoredCount(stream, n, cellBytes, KEL_LOC(KEL_SOURCE, __LINE__),
                                             kAudioParamStorageCountError))
            return error;
        // The product is formed in 64 bits so that it can't overflow. The limit of 268435455 cells
        // keeps the size in memory, at 8 bytes a cell, below 2^31; it matters for ids too, as they
        // grow from 4 stored bytes to a double.
        if (int64_t(n) * e > INT32_MAX / 8)
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                              kElementCountError, CString::fromInt64(n), CString::fromInt64(g));
        CGroup& group = loaded.m_groups[g];
        if (!isDataTyped()) {
            group.setCount(n * e);
            KEL_TRY(readFloat64Array(stream, group.data(), n * e));
            continue;
        }
        for (int32_t i = 0; i < n; ++i) {
            int32_t id = 0;
            KEL_TRY(readInt32(stream, id));
            const int32_t copy = loaded.m_items.copyItem(table, id);
            // A zero from copyItem is taken as an id that the table doesn't hold, and the whole
            // load fails rather than leave an element without an item.
            if (copy == 0)
                return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kItemIdError,
                                  CString::fromInt64(id));
            group.add(double(copy));
        }
    }

    // The default rows stay this storage's: their items move into the loaded table.
    if (isDataTyped()) {
        // Has to happen before the exchange, while m_items is still the table that the rows' ids
        // refer to. The rows get fresh clones with new ids, so rows that shared items with group 0
        // no longer do so after a load.
        loaded.m_defaults.setCount(m_defaults.count());
        for (int32_t i = 0; i < m_defaults.count(); ++i)
            loaded.m_defaults[i] = loaded.m_items.copyItem(m_items, toItemId(m_defaults[i]));
    } else {
        loaded.m_defaults = m_defaults;
    }
    // The previous content ends up in the scratch storage and is freed with it on return.
    exchangeContent(loaded);
    return nullptr;
}

// Items, groups and default rows change sides together because the ids are valid only with their
// own table. The format fields are not exchanged, so both storages must already have the same
// format, as load ensures with setFormat.
void CAudioParamStorage::exchangeContent(CAudioParamStorage& other) {
    m_items.swap(other.m_items);
    CPtrArray<CGroup> groups(static_cast<CPtrArray<CGroup>&&>(m_groups));
    m_groups = static_cast<CPtrArray<CGroup>&&>(other.m_groups);
    other.m_groups = static_cast<CPtrArray<CGroup>&&>(groups);
    CArray<double> defaults(static_cast<CArray<double>&&>(m_defaults));
    m_defaults = static_cast<CArray<double>&&>(other.m_defaults);
    other.m_defaults = static_cast<CArray<double>&&>(defaults);
}

// --- Definitions ------------------------------------------------------------------------------

CError* CAudioParamStorage::parseDefValues(const CString& text, const CAudioParamInfo& info) {
    // With element size 2, "1 2,3 4;5 6" gives group 0 the elements (1, 2) and (3, 4) and group 1
    // the element (5, 6). g, k and c are the group, element and component of the next cell, and
    // start is where its text begins. The format reset also empties the default rows, which stay
    // empty if parsing fails.
    setFormat(info.elementSize, info.dataType, info.isSingleGroup, info.isSingleElement);
    const int32_t e = m_elementSize;
    const int32_t length = text.length();
    int32_t g = 0;
    int32_t k = 0;
    int32_t c = 0;
    int32_t start = 0;
    for (int32_t i = 0; i <= length; ++i) {
        // The end acts as a closing ';', so the last cell needs no code of its own. It also means
        // that an empty text still yields one cell with an empty token, and that "a;" as string
        // data gives two groups, the second holding an empty string.
        const char32_t ch = i == length ? U';' : text.charAt(i);
        // With element size 1 a blank belongs to the token, so a string such as "my file" stays
        // one cell.
        const bool blank = ch == U' ' && e > 1;
        if (ch != U';' && ch != U',' && !blank) continue;

        // Catches too many components: for "1 2 3" with element size 2 the second blank moves c to
        // 2, and the third token fails here.
        if (c >= e)
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kParseError);
        const CString token = CString::substring(text, start, i - start);
        double cell = 0.0;
        if (m_dataType == kDataString) {
            cell = m_items.addString(token);
        } else if (m_dataType == kDataRaw) {
            cell = m_items.addEmptyRaw();
        } else {
            // A real component without a converter can't be read; ok stays false and the parse
            // ends with an error.
            const CAudioParamConverter* converter =
                c < info.converters.count() ? info.converters[c] : nullptr;
            bool ok = false;
            if (converter) cell = converter->textToValue(info, c, token, &ok);
            if (!ok)
                return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kParseError);
        }
        if (g == m_groups.count()) setGroupCount(g + 1);
        CGroup& group = m_groups[g];
        // Grows by a whole element at its first component, so that the count stays a multiple of e
        // and the remaining components have their cells.
        if (k == group.count() / e) group.setCount((k + 1) * e);
        group[k * e + c] = cell;

        // ',' and ';' may only follow the last component: "1,2" with element size 2 fails at
        // position 1.
        if (!blank && c + 1 != e)
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kNoElements,
                              CString::fromInt64(i));
        if (i == length) {
            setDefaultsFromFirstGroup();
            return nullptr;
        }
        if (ch == U';') {
            ++g;
            k = 0;
            c = 0;
        } else if (ch == U',') {
            ++k;
            c = 0;
        } else {
            ++c;
        }
        start = i + 1;
    }
    return nullptr; // not reached: the end of the text always counts as a separator
}

namespace {

// Component c of default row i (row 0 beyond the rows) of rows holding count values of e
// components each; false when there is no such row or its value is not finite.
bool defaultComponent(const double* rows, int32_t count, int32_t e, int32_t i, int32_t c, double& out) {
    const int32_t rowCount = e > 0 ? count / e : 0;
    if (rowCount == 0) return false;
    const double v = rows[(i < rowCount ? i : 0) * e + c];
    // Refusing a non-finite default sends clampToRange on to its next source instead of replacing
    // one NaN with another.
    if (!std::isfinite(v)) return false;
    out = v;
    return true;
}

} // namespace

void CAudioParamStorage::clampToRange(const CAudioParamInfo& info) {
    const int32_t e = m_elementSize;
    // Only components with both a minimum and a maximum are processed; those beyond the shorter
    // list keep their values, even a NaN.
    int32_t components = e;
    if (info.minValues.count() < components) components = info.minValues.count();
    if (info.maxValues.count() < components) components = info.maxValues.count();
    const CAudioParamStorage& infoDefaults = info.defaultValues;
    for (CGroup& group : m_groups) {
        for (int32_t base = 0; base + e <= group.count(); base += e) {
            for (int32_t c = 0; c < components; ++c) {
                double lo = info.minValues[c];
                double hi = info.maxValues[c];
                // Swapping local copies leaves the info record as it is and makes a range given as
                // 10 to 0 work like 0 to 10.
                if (lo > hi) {
                    const double t = lo;
                    lo = hi;
                    hi = t;
                }
                double& v = group[base + c];
                if (!std::isfinite(v)) {
                    // A NaN or an infinity from damaged data would pass every comparison below
                    // or pin the value to an end; the element's default is what it stands for.
                    const int32_t i = base / e;
                    double d = 0.0;
                    // The sources are tried in order and the first finite one wins. The info's
                    // rows are used only if their element size is the same, because they are
                    // indexed with this storage's e.
                    if (!defaultComponent(m_defaults.data(), m_defaults.count(), e, i, c, d) &&
                        !(infoDefaults.elementSize() == e &&
                          defaultComponent(infoDefaults.defaultValues(), infoDefaults.defaultCount(), e, i, c,
                                           d)))
                        d = info.minValues[c];
                    v = d;
                }
                // A substituted default passes through the limits as well: with the range 0 to 1
                // and a default of 1.5, a NaN ends up as 1.
                if (v < lo)
                    v = lo;
                else if (v > hi)
                    v = hi;
            }
        }
    }
}

} // namespace kel
