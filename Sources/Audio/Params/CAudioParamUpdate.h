// One write to a parameter: a group, a run of elements and their new values, with the format the
// values are in. Parameters, the audio-thread hand-over, undo steps and the editor channel all
// pass writes in this form; the stored form below is the payload of the channel's parameter
// messages. A plain record that owns nothing: values and items belong to whoever filled it
// (usually a CAudioParamUpdateBuffer).
//
// Stored form (int32 and float64, little-endian): group, first element, element count n, replace
// flag, element size e, data type, is-single-group, is-single-element (flags as 1 or 0), then for
// real data n * e doubles, for string and raw data n item ids followed by an item table. The
// writer renumbers the items 1..n in element order, whatever their ids in memory.
#pragma once

#include "Audio/Params/CAudioParamData.h"
#include "Core/Base/CArray.h"

#include <cstdint>

namespace kel {

class CError;
class CInputStream;
class COutputStream;

// The memory an update read from stored data points into; owned by the reader's caller and reused
// from one update to the next.
class CAudioParamUpdateBuffer {
public:
    CArray<double> values; // element count * element size values; 8 inline
    CAudioParamData items; // the items the ids in values refer to
};

class CAudioParamUpdate {
public:
    // Group number that redefines the format and the default rows (see CAudioParamStorage).
    static constexpr int32_t kFormatGroup = 9999;
    // Limits of update records read from stored data: groups 0..31 (or kFormatGroup), element
    // sizes 1..16, and at most kMaxElements elements from element 0 to the end of the run.
    static constexpr int32_t kMaxGroups = 32;
    static constexpr int32_t kMaxElementSize = 16;
    static constexpr int32_t kMaxElements = 4096;

    int32_t group = 0;
    int32_t firstElement = 0;
    int32_t elementCount = 0;
    bool replace = false;         // the group's element count becomes firstElement + elementCount
    const void* sender = nullptr; // who wrote; never stored
    int32_t elementSize = 1;
    int32_t dataType = 0; // 0 real, 1 string, 2 raw
    bool isSingleGroup = false;
    bool isSingleElement = false;
    // elementCount * elementSize values, element-major; for string and raw data one item id per
    // element, an id of items.
    const double* values = nullptr;
    const CAudioParamData* items = nullptr;

    // Writes the stored form. For string and raw data every id must name an item of items.
    // [any thread, not audio]
    static CError* save(const CAudioParamUpdate& update, COutputStream& stream);
    // Reads the stored form into update, with its values and items in buffer and its sender set
    // to sender. Every field is checked before it is used: a group outside 0..31 other than 9999,
    // a negative first element or count, a run past kMaxElements, an element size outside 1..16
    // (exactly 1 for string and raw data), a data type outside 0..2, a count the bytes left
    // cannot hold and an id missing from the item table all fail. On failure update is left with
    // no values. [any thread, not audio]
    static CError* load(CAudioParamUpdateBuffer& buffer, CInputStream& stream, CAudioParamUpdate& update,
                        const void* sender);
};

} // namespace kel
