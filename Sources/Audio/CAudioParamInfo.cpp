/*
 * Stores the definition of an audio parameter in a stream and reads it back: flags, names, value
 * format, per-element converters and ranges, state names, switches and default values. The stream
 * carries no field tags, so save and load must keep exactly the same order and widths. Converters
 * travel as names, and load turns them back into objects through the shared object tree. Errors
 * are passed up with the source location added, and loadNew is the entry that also makes the
 * object and discards it on failure.
 */
#include "Audio/CAudioParamInfo.h"

#include "Audio/AudioStreamValues.h"
#include "Audio/Converters/CAudioParamConverter.h"
#include "Core/Base/CError.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Base/StorageFailure.h"
#include "Core/Objects/CObject.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputStream.h"

#include <cmath>

namespace kel {

namespace {

constexpr const char* kSource = "Audio/CAudioParamInfo.cpp";

// In these messages %1 and %2 are filled from the arguments passed along with the text, so their
// number and order must match the calls below.
constexpr const char* kVersionError =
    "@kelstr_CAudioParamInfo_load_VersionError Unsupported data set version %1.";
constexpr const char* kElementSizeError =
    "@kelstr_CAudioParamInfo_load_ElementSizeError Invalid element size %1 in parameter info.";
constexpr const char* kDataTypeError =
    "@kelstr_CAudioParamInfo_load_DataTypeError Invalid data type %1 in parameter info.";
constexpr const char* kStateCountError =
    "@kelstr_CAudioParamInfo_load_StateCountError State count %1 exceeds the %2 bytes left in the data.";
constexpr const char* kSwitchCountError =
    "@kelstr_CAudioParamInfo_load_SwitchCountError Switch count %1 exceeds the %2 bytes left in the data.";
constexpr const char* kConverterNotFound =
    "@kelstr_CAudioParamInfo_parseConverterNames_ConverterNotFound Audio parameter converter '%1' not found.";
constexpr const char* kNotEnoughConverters =
    "@kelstr_CAudioParamInfo_parseConverterNames_NotEnoughConverters Not enough converters defined %1 "
    "(should be %2).";

// Written first by save, and load refuses any other value. A change to the stream layout needs a
// new number here and a decision on how load treats the old one.
constexpr int32_t kInfoVersion = 1;

// Flags are stored as 32-bit integers, and any value other than 0 reads as true. On a read error
// flag keeps its old value.
CError* readFlag(CInputStream& stream, bool& flag) {
    int32_t v = 0;
    if (CError* error = readInt32(stream, v)) return error;
    flag = v != 0;
    return nullptr;
}

} // namespace

// Stops at the first write error, which leaves the fields already written in the stream.
CError* CAudioParamInfo::save(COutputStream& stream) const {
    const int32_t head[4] = {kInfoVersion, isGlobal, isStorable, isPersistent};
    for (int32_t v : head)
        if (CError* error = writeInt32(stream, v)) return chainError(error, KEL_LOC(kSource, __LINE__));
    for (const CString* text : {&visualName, &name, &registryName})
        if (CError* error = stream.writeString(*text)) return chainError(error, KEL_LOC(kSource, __LINE__));
    const int32_t format[4] = {elementSize, dataType, isSingleGroup, isSingleElement};
    for (int32_t v : format)
        if (CError* error = writeInt32(stream, v)) return chainError(error, KEL_LOC(kSource, __LINE__));
    // The loop runs to elementSize and not to the length of the lists, because load reads exactly
    // that many entries. With elementSize 2 and one converter name, the second entry still gets an
    // empty name.
    for (int32_t i = 0; i < elementSize; ++i) {
        // Lists shorter than the element size (an info still being built) write empty and 0.
        const CString& converter = i < converterNames.count() ? converterNames[i] : CString::emptyString;
        if (CError* error = stream.writeString(converter))
            return chainError(error, KEL_LOC(kSource, __LINE__));
        if (CError* error = writeFloat64(stream, i < minValues.count() ? minValues[i] : 0.0))
            return chainError(error, KEL_LOC(kSource, __LINE__));
        if (CError* error = writeFloat64(stream, i < maxValues.count() ? maxValues[i] : 0.0))
            return chainError(error, KEL_LOC(kSource, __LINE__));
    }
    // The count comes from stateNames alone. Missing short names are written as empty strings, so
    // that each state has the two strings load expects.
    if (CError* error = writeInt32(stream, stateNames.count()))
        return chainError(error, KEL_LOC(kSource, __LINE__));
    for (int32_t k = 0; k < stateNames.count(); ++k) {
        const CString& shortName = k < stateShortNames.count() ? stateShortNames[k] : CString::emptyString;
        if (CError* error = stream.writeString(stateNames[k]))
            return chainError(error, KEL_LOC(kSource, __LINE__));
        if (CError* error = stream.writeString(shortName))
            return chainError(error, KEL_LOC(kSource, __LINE__));
    }
    // Here switchValues sets the count, and a value without a name gets an empty one.
    if (CError* error = writeInt32(stream, switchValues.count()))
        return chainError(error, KEL_LOC(kSource, __LINE__));
    for (int32_t k = 0; k < switchValues.count(); ++k) {
        const CString& switchName = k < switchNames.count() ? switchNames[k] : CString::emptyString;
        if (CError* error = writeFloat64(stream, switchValues[k]))
            return chainError(error, KEL_LOC(kSource, __LINE__));
        if (CError* error = stream.writeString(switchName))
            return chainError(error, KEL_LOC(kSource, __LINE__));
    }
    // The defaults go last, since load must know the element size, data type and both single flags
    // before it can set their format.
    if (CError* error = defaultValues.save(stream, -1)) return chainError(error, KEL_LOC(kSource, __LINE__));
    return nullptr;
}

// Fills the members as it reads, so after an error the object holds a mix of new and old values
// and should not be used. loadNew deals with this by destroying it.
CError* CAudioParamInfo::load(CInputStream& stream) {
    int32_t version = 0;
    if (CError* error = readInt32(stream, version)) return chainError(error, KEL_LOC(kSource, __LINE__));
    if (version != kInfoVersion)
        return chainError(nullptr, KEL_LOC(kSource, __LINE__), CString::emptyString, kVersionError,
                          CString::fromInt(version));
    for (bool* flag : {&isGlobal, &isStorable, &isPersistent})
        if (CError* error = readFlag(stream, *flag)) return chainError(error, KEL_LOC(kSource, __LINE__));
    for (CString* text : {&visualName, &name, &registryName})
        if (CError* error = stream.readString(*text)) return chainError(error, KEL_LOC(kSource, __LINE__));
    if (CError* error = readInt32(stream, elementSize)) return chainError(error, KEL_LOC(kSource, __LINE__));
    if (CError* error = readInt32(stream, dataType)) return chainError(error, KEL_LOC(kSource, __LINE__));
    if (elementSize > CAudioParamStorage::kMaxElementSize)
        return chainError(nullptr, KEL_LOC(kSource, __LINE__), CString::emptyString, kElementSizeError,
                          CString::fromInt(elementSize));
    // Both ends of the range are valid types. The check comes before the type reaches
    // defaultValues.setFormat.
    if (dataType < CAudioParamStorage::kDataReal || dataType > CAudioParamStorage::kDataRaw)
        return chainError(nullptr, KEL_LOC(kSource, __LINE__), CString::emptyString, kDataTypeError,
                          CString::fromInt(dataType));
    if (CError* error = readFlag(stream, isSingleGroup)) return chainError(error, KEL_LOC(kSource, __LINE__));
    if (CError* error = readFlag(stream, isSingleElement))
        return chainError(error, KEL_LOC(kSource, __LINE__));

    // The loop below appends, so entries from an earlier load have to go first or they would keep
    // the low indices.
    converterNames.clear();
    minValues.clear();
    maxValues.clear();
    for (int32_t i = 0; i < elementSize; ++i) {
        double minimum = 0.0;
        double maximum = 0.0;
        if (CError* error = stream.readString(converterNames.addNew()))
            return chainError(error, KEL_LOC(kSource, __LINE__));
        if (CError* error = readFloat64(stream, minimum))
            return chainError(error, KEL_LOC(kSource, __LINE__));
        minValues.add(minimum);
        if (CError* error = readFloat64(stream, maximum))
            return chainError(error, KEL_LOC(kSource, __LINE__));
        maxValues.add(maximum);
    }
    // parseConverterNames appends as well. Without this, a second load with elementSize 2 would
    // leave four converters, with the old ones at indices 0 and 1.
    converters.clear();
    if (CError* error = parseConverterNames()) return chainError(error, KEL_LOC(kSource, __LINE__));

    stateNames.clear();
    stateShortNames.clear();
    int32_t states = 0;
    if (CError* error = readInt32(stream, states)) return chainError(error, KEL_LOC(kSource, __LINE__));
    // The count is checked against the remaining data before any string is added, so a damaged
    // count cannot drive the loop: 100 states need at least 800 bytes. A count of 0 leaves both
    // lists empty.
    if (states > 0) {
        // Two stream strings per state, each at least its byte count.
        if (CError* error = checkStoredCount(stream, states, 8, KEL_LOC(kSource, __LINE__), kStateCountError))
            return error;
        for (int32_t k = 0; k < states; ++k) {
            if (CError* error = stream.readString(stateNames.addNew()))
                return chainError(error, KEL_LOC(kSource, __LINE__));
            if (CError* error = stream.readString(stateShortNames.addNew()))
                return chainError(error, KEL_LOC(kSource, __LINE__));
        }
    }

    switchValues.clear();
    switchNames.clear();
    int32_t switches = 0;
    if (CError* error = readInt32(stream, switches)) return chainError(error, KEL_LOC(kSource, __LINE__));
    // The 12 bytes are 8 for the value and at least 4 for the string, so 10 switches need 120
    // bytes or more. The error is returned as it is, because the location was already passed to
    // the check.
    if (switches > 0) {
        // A value and a stream string per switch.
        if (CError* error =
                checkStoredCount(stream, switches, 12, KEL_LOC(kSource, __LINE__), kSwitchCountError))
            return error;
        for (int32_t k = 0; k < switches; ++k) {
            double value = 0.0;
            if (CError* error = readFloat64(stream, value))
                return chainError(error, KEL_LOC(kSource, __LINE__));
            switchValues.add(value);
            if (CError* error = stream.readString(switchNames.addNew()))
                return chainError(error, KEL_LOC(kSource, __LINE__));
        }
    }

    // The format must be set before the values are read, and the defaults can be taken from the
    // first group only once that group is loaded.
    defaultValues.setFormat(elementSize, dataType, isSingleGroup, isSingleElement);
    if (CError* error = defaultValues.load(stream)) return chainError(error, KEL_LOC(kSource, __LINE__));
    defaultValues.setDefaultsFromFirstGroup();
    return nullptr;
}

// Loads into the object in holder, or into a new one if holder is null. On failure the object is
// destroyed and holder set to null even if it existed before the call, so no other pointer to it
// may be used afterwards.
CError* CAudioParamInfo::loadNew(CAudioParamInfo*& holder, CInputStream& stream) {
    if (!holder) {
        holder = poolNew<CAudioParamInfo>();
        if (!holder) storageExhausted(sizeof(CAudioParamInfo));
    }
    if (CError* error = holder->load(stream)) {
        destroy(holder);
        return chainError(error, KEL_LOC(kSource, __LINE__));
    }
    return nullptr;
}

// Objects from loadNew come from the pool and must go back through here, not through delete.
// Clearing holder lets a later loadNew start afresh.
void CAudioParamInfo::destroy(CAudioParamInfo*& holder) {
    poolDelete(holder);
    holder = nullptr;
}

// Looks up each name in the shared object tree and appends the result, so converters keeps the
// order of converterNames. An empty name, a missing root, an unknown name and an object of another
// type all end in the same error, as the cast of a null pointer is null too.
CError* CAudioParamInfo::parseConverterNames() {
    CObject* root = CObject::sharedRoot();
    for (const CString& converterName : converterNames) {
        CObject* found = converterName.isEmpty() || !root ? nullptr : root->findObject(converterName);
        CAudioParamConverter* converter = dynamic_cast<CAudioParamConverter*>(found);
        if (!converter)
            return chainError(nullptr, KEL_LOC(kSource, __LINE__), CString::emptyString, kConverterNotFound,
                              converterName);
        converters.add(converter);
    }
    // After load read the names there is one for each element. The check matters when the list was
    // filled in another way, such as one name for an elementSize of 2.
    if (converters.count() < elementSize)
        return chainError(nullptr, KEL_LOC(kSource, __LINE__), CString::emptyString, kNotEnoughConverters,
                          CString::fromInt(converters.count()), CString::fromInt(elementSize));
    return nullptr;
}

// Compares text with the name of the first switch only, and leaves value untouched when it answers
// false. The empty checks protect the access to index 0.
bool CAudioParamInfo::findSwitchValue(const CString& text, double& value) const {
    if (switchValues.isEmpty() || switchNames.isEmpty() || !text.equals(switchNames[0])) return false;
    value = switchValues[0];
    return true;
}

bool CAudioParamInfo::findSwitchName(CString& text, double value) const {
    if (switchValues.isEmpty()) return false;
    const double s = switchValues[0];
    const double d = std::fabs(value - s);
    // A match needs a distance under 0.5 percent of the switch value or under 0.005. For a switch
    // at 100 the limit is 0.5, so 100.4 matches and 100.6 does not; for a switch at 0 only the
    // fixed limit applies, and 0.004 matches. The negated form also turns away NaN, for which both
    // comparisons are false.
    if (!(s * 0.005 > d || d < 0.005)) return false;
    text = switchNames.isEmpty() ? CString::emptyString : switchNames[0];
    return true;
}

} // namespace kel
