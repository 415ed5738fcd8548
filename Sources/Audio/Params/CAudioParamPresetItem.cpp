// A parameter's preset item: the definition's name, then the values as a storage data set.
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamData.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamFilter.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioParamUndoData.h"
#include "Audio/Params/CAudioParamUpdateList.h"
#include "Core/Base/KelLog.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include <cstdio>
#include <vector>

#define KEL_SOURCE "Audio/CAudioParamPresetItem"

namespace kel {

namespace {

// An update addressed to this group carries the default rows built in loadData and
// applyDefaultElement, not the values of a numbered group.
constexpr int32_t kFormatGroup = CAudioParamUpdate::kFormatGroup;

// Describes a write by pointing at the caller's numbers and item table, so both must stay alive
// until applyUpdate has returned. The layout is taken from format, which means values must be
// arranged in that storage's element size and data type.
CAudioParamUpdate updateOf(const CAudioParamStorage& format, int32_t group, int32_t first, int32_t count,
                           bool replace, const void* sender, const double* values,
                           const CAudioParamData* items) {
    CAudioParamUpdate u;
    u.group = group;
    u.firstElement = first;
    u.elementCount = count;
    u.replace = replace;
    u.sender = sender;
    u.elementSize = format.elementSize();
    u.dataType = format.dataType();
    u.isSingleGroup = format.isSingleGroup();
    u.isSingleElement = format.isSingleElement();
    // A count of 0 means an emptied group, and callers may still pass a row pointer with it, so
    // the pointer is dropped here to keep the record consistent.
    u.values = count > 0 ? values : nullptr;
    u.items = items;
    return u;
}

// Logs line alone or with the parameter's name behind it. The text is passed as an argument of
// "%s", so a percent sign in it is printed and not read as a format.
void logWithName(const char* line, const CString& name) {
    if (name.isEmpty()) {
        logLine("%s", line);
        return;
    }
    // The "%s" of the log call needs narrow characters, so a wide name is converted first; the
    // copy is a local that lives until the line is written.
    const CString narrow = name.isWide() ? CString::initNarrowCopy(name) : name;
    logLine("%s // %s", line, narrow.narrowData());
}

// Reads the definition name and a data set in the info's format into target; with cutLengths,
// the lengths of the texts that were cut to the bound (CAudioParamStorage::load).
CError* decodeItem(const CByteBuffer& block, const CAudioParamInfo& info, CAudioParamStorage& target,
                   CArray<int32_t>* cutLengths = nullptr) {
    // Names are read in the order saveData writes them. The definition name is read only to move
    // the reader on to the data set; it is not compared with the info's name.
    CMemoryReader reader(block.data(), int32_t(block.size()));
    CString definitionName;
    KEL_TRY(reader.readString(definitionName));
    // The format comes from the info and is set before the load. An info whose element size is 0
    // or below is treated as having one number per element, so the storage does not get a zero
    // size.
    target.setFormat(info.elementSize > 0 ? info.elementSize : 1, info.dataType, info.isSingleGroup,
                     info.isSingleElement);
    KEL_TRY(target.load(reader, cutLengths));
    return nullptr;
}

} // namespace

// Writes the definition name and then the values, the layout decodeItem reads back. The group is
// handed on to the storage's save; storePreset passes -1 for the whole parameter or the number of
// one group. The lock nests in enclosing when the caller holds one already.
void CAudioParam::saveData(CByteBuffer& out, CAudioParamLock* enclosing, int32_t group) {
    CAudioParamLock lock(this, enclosing);
    KEL_ASSERT(m_info != nullptr);
    CWriteSeqBuffer buffer;
    // Writing into memory cannot fail; a group that does not exist writes what save makes of it.
    CError::destroy(buffer.writeString(m_info ? m_info->name : CString()));
    CError::destroy(m_values.save(buffer, group));
    buffer.moveTo(out);
}

// Trial decoding into a scratch storage, with no effect on the parameter. A caller can run it over
// a whole preset before the first loadData. A parameter without an info passes, since loadData
// ignores such an item as well.
CError* CAudioParam::checkData(const CByteBuffer& block, CAudioParamLock* enclosing) {
    CAudioParamLock lock(this, enclosing);
    if (!m_info) return nullptr;
    CAudioParamStorage scratch;
    KEL_TRY_IN(decodeItem(block, *m_info, scratch), name());
    return nullptr;
}

// Takes one of three paths after decoding: asDefault replaces the stored defaults, group -1
// replaces the whole storage, and any other group receives data from the item's group 0 through
// applyUpdate. Without an info the format is unknown, so the item is ignored without an error.
CError* CAudioParam::loadData(const CByteBuffer& block, CAudioParamLock* enclosing, bool asDefault,
                              const CAudioParamChangeContext& context, int32_t group, int32_t element,
                              bool replace) {
    CAudioParamLock lock(this, enclosing);
    if (!m_info) return nullptr;
    // Decoded completely before anything is touched, so a damaged item changes nothing.
    CAudioParamStorage loaded;
    // Collects the lengths of texts that were shortened while decoding, so that they can be logged
    // once the whole item has been accepted.
    CArray<int32_t> cut;
    KEL_TRY_IN(decodeItem(block, *m_info, loaded, &cut), name());
    loaded.clampToRange(*m_info);
    // A longer stored text is kept as its beginning, as a typed one is, and the log says so alike.
    for (int32_t length : cut) CAudioParamData::logTextCut(name(), length);

    // The defaults path reads the block a second time, straight into m_defaults. The current
    // values stay as they are, no undo is recorded and no update is sent.
    if (asDefault) {
        CMemoryReader reader(block.data(), int32_t(block.size()));
        CString definitionName;
        // The same bytes went through decodeItem a moment ago, so this read just skips the name
        // and its result can be dropped.
        CError::destroy(reader.readString(definitionName));
        KEL_TRY_IN(m_defaults.load(reader), name());
        m_defaults.clampToRange(*m_info);
        return nullptr;
    }

    // The whole storage is loaded directly and not through applyUpdate, so this branch has to
    // record the undo data, clamp the values and send the updates itself.
    if (group == -1) {
        const bool recordUndo = context.undoData && (m_info->isStorable || m_info->isPersistent);
        // The group count may differ after the load, and the undo records and updates below need
        // both numbers. The old values must be recorded before m_values.load overwrites them.
        const int32_t before = m_values.groupCount();
        if (recordUndo)
            for (int32_t g = 0; g < before; ++g) context.undoData->recordOld(name(), g, m_values, false);
        CMemoryReader reader(block.data(), int32_t(block.size()));
        CString definitionName;
        CError::destroy(reader.readString(definitionName));
        KEL_TRY_IN(m_values.load(reader), name());
        m_values.clampToRange(*m_info);
        const int32_t after = m_values.groupCount();
        // The last argument marks a group that is absent on that side of the step. Going from 2
        // groups to 3, group 2 is recorded as absent before and groups 0 to 2 as new values; going
        // from 3 to 1, groups 1 and 2 are recorded as absent afterwards.
        if (recordUndo) {
            for (int32_t g = before; g < after; ++g) context.undoData->recordOld(name(), g, m_values, true);
            for (int32_t g = 0; g < after; ++g) context.undoData->recordNew(name(), g, m_values, false);
            for (int32_t g = after; g < before; ++g) context.undoData->recordNew(name(), g, m_values, true);
        }
        // Each group now present is sent complete with the replace flag. The loop after it sends
        // an update of zero elements for each group that existed before and is gone, so receivers
        // drop it too.
        for (int32_t g = 0; g < after; ++g) {
            const CAudioParamUpdate u = updateOf(m_values, g, 0, m_values.elementCount(g), true, this,
                                                 m_values.groupValues(g), &m_values.items());
            propagateStored(u, lock, context);
        }
        for (int32_t g = after; g < before; ++g)
            propagateStored(updateOf(m_values, g, 0, 0, true, this, nullptr, nullptr), lock, context);
        return nullptr;
    }

    // An item that holds no element has nothing to copy, so the target falls back to its default
    // in the same group and element.
    if (loaded.groupCount() == 0 || loaded.elementCount(0) < 1) {
        applyDefaultElement(group, element, replace, &lock, context);
        return nullptr;
    }
    // From here on only the item's group 0 is used, whatever group is the target; further groups
    // of the item are not read.
    const double* first = loaded.groupValues(0);
    const int32_t size = loaded.elementSize();
    // Element -1 replaces the complete target group with the item's elements.
    if (element == -1) {
        applyUpdate(updateOf(loaded, group, 0, loaded.elementCount(0), true, this, first, &loaded.items()),
                    &lock, context);
    } else if (group != kFormatGroup) {
        applyUpdate(updateOf(loaded, group, element, 1, replace, this, first, &loaded.items()), &lock,
                    context);
    } else if (element < 1) {
        applyUpdate(updateOf(loaded, kFormatGroup, 0, 1, true, this, first, &loaded.items()), &lock, context);
    } else {
        // defaultCount counts numbers, not elements: 6 numbers at an element size of 2 are 3
        // elements. A size of 0 gives 0 and avoids the division.
        const int32_t held =
            m_values.elementSize() > 0 ? m_values.defaultCount() / m_values.elementSize() : 0;
        // Default rows can grow only at their end. With 3 elements held, element 3 is appended,
        // while 2 or 5 is logged and dropped without an error for the caller.
        if (element != held) {
            char line[96];
            snprintf(line, sizeof line, "Unexpected LoadElement %i (expected %i).", int(element), int(held));
            logWithName(line, name());
            return nullptr;
        }
        // The update replaces the default rows as a whole, so the present rows are copied and the
        // new element is added behind them; element + 1 is the resulting count.
        std::vector<double> values(m_values.defaultValues(),
                                   m_values.defaultValues() + m_values.defaultCount());
        CAudioParamData items;
        // For strings and raw data the numbers are ids into a table of their own storage. The old
        // rows and the new element come from two tables, so both are cloned into items and the ids
        // rewritten, giving the update a single table.
        if (loaded.dataType() != CAudioParamStorage::kDataReal) {
            for (double& v : values)
                v = double(items.copyItem(m_values.items(), CAudioParamStorage::toItemId(v)));
            values.push_back(double(items.copyItem(loaded.items(), CAudioParamStorage::toItemId(first[0]))));
        } else {
            values.insert(values.end(), first, first + size);
        }
        applyUpdate(updateOf(loaded, kFormatGroup, 0, element + 1, true, this, values.data(), &items), &lock,
                    context);
    }
    return nullptr;
}

// Writes defaults as ordinary updates, so undo and propagation follow the path of any other
// change. Numbered groups take the default rows held by m_values; the format group takes those of
// the info.
void CAudioParam::applyDefaultElement(int32_t group, int32_t element, bool replace,
                                      CAudioParamLock* enclosing, const CAudioParamChangeContext& context) {
    CAudioParamLock lock(this, enclosing);
    if (!m_info) return;
    const int32_t size = m_values.elementSize() > 0 ? m_values.elementSize() : 1;
    const int32_t defaultElements = m_values.defaultCount() / size;
    // The default rows with their items cloned: an update may not name the storage's own table.
    std::vector<double> rows(m_values.defaultValues(), m_values.defaultValues() + m_values.defaultCount());
    CAudioParamData rowItems;
    if (m_values.dataType() != CAudioParamStorage::kDataReal)
        for (double& v : rows)
            v = double(rowItems.copyItem(m_values.items(), CAudioParamStorage::toItemId(v)));
    // A negative group resets the whole parameter: group 0 gets the default rows and the others
    // are emptied. With 3 groups the updates go to 2, 1 and 0 with counts 0, 0 and
    // defaultElements.
    if (group < 0) {
        // At least one round runs, so a parameter that has no group yet still gets its defaults in
        // group 0.
        const int32_t n = m_values.groupCount() > 1 ? m_values.groupCount() : 1;
        // From the last group down, so that each emptied group is gone before group 0 is rewritten.
        for (int32_t g = n - 1; g >= 0; --g) {
            const int32_t count = g == 0 ? defaultElements : 0;
            applyUpdate(updateOf(m_values, g, 0, count, true, this, rows.data(), &rowItems), &lock, context);
        }
        return;
    }
    if (element == -1) {
        if (group == kFormatGroup) {
            const CAudioParamStorage& d = m_info->defaultValues;
            const int32_t count = d.groupCount() > 0 ? d.elementCount(0) : 0;
            applyUpdate(updateOf(d, kFormatGroup, 0, count, true, this, d.groupValues(0), &d.items()), &lock,
                        context);
        } else {
            // Defaults exist for group 0 alone, so resetting any other numbered group as a whole
            // empties it.
            const int32_t count = group == 0 ? defaultElements : 0;
            applyUpdate(updateOf(m_values, group, 0, count, true, this, rows.data(), &rowItems), &lock,
                        context);
        }
        return;
    }
    if (group == kFormatGroup) {
        const CAudioParamStorage& d = m_info->defaultValues;
        const int32_t infoElements = d.groupCount() > 0 ? d.elementCount(0) : 0;
        // Element 0 or below starts the default rows again with the info's first element; if the
        // info has none, the rows stay as they are.
        if (element < 1) {
            if (infoElements < 1) return;
            applyUpdate(updateOf(d, kFormatGroup, 0, 1, true, this, d.groupValues(0), &d.items()), &lock,
                        context);
            return;
        }
        // As in loadData, a default element may only be appended directly behind those already
        // held; any other position is logged and ignored.
        if (element != defaultElements) {
            char line[256];
            const CString narrow = name().isWide() ? CString::initNarrowCopy(name()) : name();
            snprintf(line, sizeof line, "Unexpected Element %i (expected %i), param '%s'.", int(element),
                     int(defaultElements), narrow.narrowData());
            logWithName(line, name());
            return;
        }
        if (infoElements < 1) return;
        // A position past the info's elements takes the info's first one. With 2 info elements of
        // size 2, element 1 reads from offset 2 and element 3 from offset 0.
        const double* row =
            d.groupValues(0) + size_t(element < infoElements ? element : 0) * size_t(d.elementSize());
        std::vector<double> values(m_values.defaultValues(),
                                   m_values.defaultValues() + m_values.defaultCount());
        CAudioParamData items;
        // The held rows and the info's row refer to different item tables, so both are cloned into
        // one before they are sent together.
        if (d.dataType() != CAudioParamStorage::kDataReal) {
            for (double& v : values)
                v = double(items.copyItem(m_values.items(), CAudioParamStorage::toItemId(v)));
            values.push_back(double(items.copyItem(d.items(), CAudioParamStorage::toItemId(row[0]))));
        } else {
            values.insert(values.end(), row, row + d.elementSize());
        }
        applyUpdate(updateOf(d, kFormatGroup, 0, element + 1, true, this, values.data(), &items), &lock,
                    context);
        return;
    }
    // Resetting one element of a numbered group writes the first default element, whatever the
    // element's position. Without any default element the value is left alone.
    if (defaultElements < 1) return;
    applyUpdate(updateOf(m_values, group, element, 1, replace, this, rows.data(), &rowItems), &lock, context);
}

// Finds a definition by replacing the start of the parameter's name. With the pair "a." and "b.",
// the name "a.gain" is looked up as "b.gain" in the shared tree. Returns true when an info is
// bound, including one bound earlier, which is kept.
bool CAudioParam::bindInfoFromDefs(const std::vector<std::pair<CString, CString>>& remaps,
                                   CAudioParamLock* enclosing, const CAudioParamChangeContext& context) {
    CAudioParamLock lock(this, enclosing);
    if (m_info) return true;
    CObject* root = CObject::sharedRoot();
    if (!root) return false;
    for (size_t i = 0; i < remaps.size(); ++i) {
        const CString& from = remaps[i].first;
        const int32_t n = from.length();
        // The length is tested first, so a name shorter than the prefix is skipped before a
        // substring is taken.
        if (name().length() < n || !CString::substring(name(), 0, n).equals(from)) continue;
        CString path = remaps[i].second;
        path.append(CString::substring(name(), n));
        auto* def = dynamic_cast<CAudioParamDef*>(root->findObject(path));
        // A matching prefix whose path leads to no definition does not end the search; later pairs
        // still get their turn, so the order of the remaps decides which definition wins.
        if (!def) continue;
        // The parameter is given the address of the definition's info, so the shared tree has to
        // outlive this binding.
        setInfo(&def->info(), &lock, context);
        return true;
    }
    return false;
}

} // namespace kel
