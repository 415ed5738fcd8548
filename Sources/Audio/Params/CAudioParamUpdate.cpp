/*
 * Turns one parameter write into its stored form and reads it back. Both directions keep the same
 * order: eight int32 fields, then either doubles or item ids followed by their table. Reading
 * checks the fields, the size and the ids before it fills in the update. The result points into
 * the caller's buffer, so that buffer must outlive it, and another load into the same buffer
 * invalidates it.
 */
#include "Audio/Params/CAudioParamUpdate.h"

#include "Audio/Params/AudioStreamValues.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Core/Base/CError.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputStream.h"

#define KEL_SOURCE "Audio/CAudioParamUpdate.cpp"

namespace kel {

namespace {

constexpr const char* kFieldError =
    "@kelstr_CAudioParamUpdate_load_FieldError Invalid update record: %1 %2 is out of range.";
constexpr const char* kAudioParamUpdateCountError =
    "@kelstr_CAudioParamUpdate_load_CountError Value count %1 exceeds the %2 bytes left in the data.";
constexpr const char* kItemIdError =
    "@kelstr_CAudioParamUpdate_load_ItemIdError Item id %1 not found in the update's item table.";
constexpr const char* kSaveItemError =
    "@kelstr_CAudioParamUpdate_save_ItemIdError Item id %1 not found in the update's item table.";

// The caller passes its own __LINE__, since the macro used in here would report this helper's line
// for every field.
CError* fieldError(int32_t line, const char* field, int64_t value) {
    return chainError(nullptr, KEL_LOC(KEL_SOURCE, line), CString::emptyString, kFieldError, CString(field),
                      CString::fromInt64(value));
}

} // namespace

CError* CAudioParamUpdate::save(const CAudioParamUpdate& update, COutputStream& stream) {
    // load picks the fields by index, so the order here must match it. The flags convert to 1 or
    // 0.
    const int32_t fields[8] = {update.group,         update.firstElement,   update.elementCount,
                               update.replace,       update.elementSize,    update.dataType,
                               update.isSingleGroup, update.isSingleElement};
    for (int32_t field : fields) KEL_TRY(writeInt32(stream, field));

    if (update.dataType == CAudioParamStorage::kDataReal) {
        KEL_TRY(writeFloat64Array(stream, update.values, update.elementCount * update.elementSize));
        return nullptr;
    }
    // Renumbered: the table written holds exactly the n items, as ids 1..n in element order.
    CAudioParamData table;
    for (int32_t i = 0; i < update.elementCount; ++i) {
        const int32_t id = CAudioParamStorage::toItemId(update.values[i * update.elementSize]);
        const int32_t copy = update.items ? table.copyItem(*update.items, id) : 0;
        // An id of 0 means no item was copied, also when there is no table at all. The fields and
        // earlier ids are already in the stream by then, so a failed save leaves a partial record.
        if (copy == 0)
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kSaveItemError,
                              CString::fromInt(id));
        KEL_TRY(writeInt32(stream, copy));
    }
    KEL_TRY(table.save(stream));
    return nullptr;
}

CError* CAudioParamUpdate::load(CAudioParamUpdateBuffer& buffer, CInputStream& stream,
                                CAudioParamUpdate& update, const void* sender) {
    // Cleared before the first read, so that an early return cannot leave pointers into a buffer
    // that has been emptied.
    update.values = nullptr;
    update.items = nullptr;
    update.elementCount = 0;
    update.sender = sender;
    buffer.values.clear();
    buffer.items.clear();

    int32_t fields[8];
    for (int32_t& field : fields) KEL_TRY(readInt32(stream, field));
    const int32_t group = fields[0];
    const int32_t first = fields[1];
    const int32_t count = fields[2];
    const int32_t elementSize = fields[4];
    const int32_t dataType = fields[5];

    if ((group < 0 || group >= kMaxGroups) && group != kFormatGroup)
        return fieldError(__LINE__, "group", group);
    if (first < 0 || first > kMaxElements) return fieldError(__LINE__, "first element", first);
    // The sum is taken in 64 bits because a huge count would overflow int32. From element 4000, a
    // count of 96 passes and 97 fails.
    if (count < 0 || int64_t(first) + count > kMaxElements)
        return fieldError(__LINE__, "element count", count);
    if (dataType < CAudioParamStorage::kDataReal || dataType > CAudioParamStorage::kDataRaw)
        return fieldError(__LINE__, "data type", dataType);
    if (elementSize < 1 || elementSize > kMaxElementSize ||
        (dataType != CAudioParamStorage::kDataReal && elementSize != 1))
        return fieldError(__LINE__, "element size", elementSize);

    const bool real = dataType == CAudioParamStorage::kDataReal;
    // Cannot overflow after the checks above: at most 4096 * 16 = 65536.
    const int32_t valueCount = count * elementSize;
    // Runs before the buffer grows, so a count the stream cannot back costs no memory. 3 elements
    // of size 2 are 6 values, or 48 bytes as doubles; item ids take 4 bytes each.
    if (CError* error = checkStoredCount(stream, valueCount, real ? 8 : 4, KEL_LOC(KEL_SOURCE, __LINE__),
                                         kAudioParamUpdateCountError))
        return error;
    // Exactly what is needed when it grows: up to 8 values stay in the inline room (the growth
    // step from an empty array would pass it at 8).
    if (buffer.values.capacity() < valueCount) buffer.values.setCapacity(valueCount);
    buffer.values.setCount(valueCount);
    if (real) {
        KEL_TRY(readFloat64Array(stream, buffer.values.data(), valueCount));
    } else {
        for (int32_t i = 0; i < count; ++i) {
            int32_t id = 0;
            KEL_TRY(readInt32(stream, id));
            buffer.values[i] = id;
        }
        KEL_TRY(buffer.items.load(stream));
        for (int32_t i = 0; i < count; ++i) {
            // A double holds every int32 exactly, so the id comes back unchanged. The check needs
            // a second pass because the table is stored after the ids.
            const int32_t id = int32_t(buffer.values[i]);
            if (!buffer.items.hasItem(id))
                return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kItemIdError,
                                  CString::fromInt(id));
        }
    }

    update.group = group;
    update.firstElement = first;
    update.elementCount = count;
    update.replace = fields[3] != 0;
    update.elementSize = elementSize;
    update.dataType = dataType;
    update.isSingleGroup = fields[6] != 0;
    update.isSingleElement = fields[7] != 0;
    // A run of 0 elements is valid and gets null values. The items pointer is set even for real
    // data, where the table is empty.
    update.values = buffer.values.isEmpty() ? nullptr : buffer.values.data();
    update.items = &buffer.items;
    return nullptr;
}

} // namespace kel
