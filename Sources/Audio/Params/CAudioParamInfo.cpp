/*
 * Writes a parameter's description to a stream, reads it back, and parses converter names, ranges
 * and state names into the same fields. The stream carries no field tags, so save and load must
 * keep the same order and widths. Converters are stored by name and looked up again in the shared
 * object tree, and they must be resolved before a real-valued range is parsed, because they turn
 * the bounds from text into numbers. State names come from literal text or from a preset list in
 * an application data store. Errors are chained and returned, except for damaged state data, which
 * is logged and replaced.
 */
#include "Audio/Params/CAudioParamInfo.h"

#include "Audio/Params/AudioStreamValues.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioPresetBank.h"
#include "Audio/Params/Converters/CAudioParamConverter.h"
#include "Core/App/CAppData.h"
#include "Core/App/CAppDataGlobal.h"
#include "Core/App/CAppDataLocal.h"
#include "Core/App/CApplication.h"
#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CError.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Base/KelAssert.h"
#include "Core/Base/StorageFailure.h"
#include "Core/Objects/CObject.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/COutputStream.h"
#include "Core/Streams/CResourceMap.h"

#include <cmath>

#define KEL_SOURCE "Audio/CAudioParamInfo.cpp"

namespace kel {

namespace {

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

constexpr const char* kNotEnoughMin = "@kelstr_CAudioParamInfo_parseMinMaxValues_NotEnoughMin Not enough "
                                      "minimum values defined %1 (should be %2).";
constexpr const char* kNotEnoughMax = "@kelstr_CAudioParamInfo_parseMinMaxValues_NotEnoughMax Not enough "
                                      "maximum values defined %1 (should be %2).";
constexpr const char* kInvalidRangeValue =
    "@kelstr_CAudioParamInfo_parseMinMaxValues_InvalidValue Invalid range value '%1' in element %2.";
constexpr const char* kZeroRange = "@kelstr_CAudioParamInfo_parseMinMaxValues_Zero Zero default min-max "
                                   "values difference detected in element %1.";
constexpr const char* kNoStateData =
    "@kelstr_CAudioParamInfo_parseStateNames_NoData No state names data available in '%1'.";
constexpr const char* kDamagedStateData =
    "@kelstr_CAudioParamInfo_parseStateNames_Damaged State names data in "
    "'%1' is damaged; its default is used instead.";
constexpr const char* kDamagedStateDefault =
    "@kelstr_CAudioParamInfo_parseStateNames_DamagedDefault No usable "
    "default of the state names data in '%1'; no state names.";

// load accepts this number alone, so a change to the stream layout needs a new one, and data saved
// with the old number is then refused.
constexpr int32_t kInfoVersion = 1;
constexpr int32_t kShortNameLength = 7;
// String and raw elements hold item ids: the range every such component gets.
constexpr double kMaxItemId = 8388608.0;

// Reads the first bank of a stored preset list (none when the list holds no bank).
CError* readFirstBank(const CByteBuffer& bytes, CPtrArray<CAudioPresetBank>& banks) {
    CMemoryReader reader(bytes.data(), bytes.size());
    KEL_TRY(CAudioPresetBank::loadPresetList(banks, reader, 1));
    return nullptr;
}

// The embedded default of a store's item, as getData would read it with no user file present.
CError* readEmbeddedDefault(const CAppData& store, const CString& key, CByteBuffer& out) {
    CResourceEntry entry;
    if (!CResourceMap::find(CString::concatStr(store.defaultPrefix(), key), entry))
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kNoStateData, key);
    CMemoryReader reader(entry.data, entry.length);
    KEL_TRY(reader.readCompressedData(out, CAppData::kTagList));
    return nullptr;
}

// Adds a state: the long name trimmed, the short name the first 7 characters of the trimmed
// short text.
void addState(CStringArray& names, CStringArray& shortNames, const CString& longText,
              const CString& shortText) {
    names.add(CString::initTrimmed(longText));
    // Trimming comes before the cut so that leading blanks do not use up the seven characters: "
    // Low Shelf" gives "Low She".
    shortNames.add(CString::substring(CString::initTrimmed(shortText), 0, kShortNameLength));
}

// Reads a flag stored as a full 32-bit integer, the way save writes it. Every value but 0 counts
// as true, and a failed read leaves the flag as it was.
CError* readFlag(CInputStream& stream, bool& flag) {
    int32_t v = 0;
    if (CError* error = readInt32(stream, v)) return error;
    flag = v != 0;
    return nullptr;
}

} // namespace

CError* CAudioParamInfo::save(COutputStream& stream) const {
    const int32_t head[4] = {kInfoVersion, isGlobal, isStorable, isPersistent};
    for (int32_t v : head) KEL_TRY(writeInt32(stream, v));
    for (const CString* text : {&visualName, &name, &registryName}) KEL_TRY(stream.writeString(*text));
    const int32_t format[4] = {elementSize, dataType, isSingleGroup, isSingleElement};
    for (int32_t v : format) KEL_TRY(writeInt32(stream, v));
    for (int32_t i = 0; i < elementSize; ++i) {
        // Lists shorter than the element size (an info still being built) write empty and 0.
        const CString& converter = i < converterNames.count() ? converterNames[i] : CString::emptyString;
        KEL_TRY(stream.writeString(converter));
        KEL_TRY(writeFloat64(stream, i < minValues.count() ? minValues[i] : 0.0));
        KEL_TRY(writeFloat64(stream, i < maxValues.count() ? maxValues[i] : 0.0));
    }
    // The long names set the count. A missing short name is written as an empty string, since load
    // expects two strings for each state.
    KEL_TRY(writeInt32(stream, stateNames.count()));
    for (int32_t k = 0; k < stateNames.count(); ++k) {
        const CString& shortName = k < stateShortNames.count() ? stateShortNames[k] : CString::emptyString;
        KEL_TRY(stream.writeString(stateNames[k]));
        KEL_TRY(stream.writeString(shortName));
    }
    // Here the values set the count: a value without a name gets an empty one, and names beyond
    // the last value are not written.
    KEL_TRY(writeInt32(stream, switchValues.count()));
    for (int32_t k = 0; k < switchValues.count(); ++k) {
        const CString& switchName = k < switchNames.count() ? switchNames[k] : CString::emptyString;
        KEL_TRY(writeFloat64(stream, switchValues[k]));
        KEL_TRY(stream.writeString(switchName));
    }
    KEL_TRY(defaultValues.save(stream, -1));
    return nullptr;
}

// Fills the object in place, field by field, so an error part way leaves a mix of new and old
// fields. The object should not be used after a failure; loadNew destroys it in that case.
CError* CAudioParamInfo::load(CInputStream& stream) {
    int32_t version = 0;
    KEL_TRY(readInt32(stream, version));
    if (version != kInfoVersion)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kVersionError,
                          CString::fromInt(version));
    for (bool* flag : {&isGlobal, &isStorable, &isPersistent}) KEL_TRY(readFlag(stream, *flag));
    for (CString* text : {&visualName, &name, &registryName}) KEL_TRY(stream.readString(*text));
    KEL_TRY(readInt32(stream, elementSize));
    KEL_TRY(readInt32(stream, dataType));
    if (elementSize > CAudioParamStorage::kMaxElementSize)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kElementSizeError,
                          CString::fromInt(elementSize));
    // The range test relies on the data type constants forming one unbroken run from kDataReal to
    // kDataRaw.
    if (dataType < CAudioParamStorage::kDataReal || dataType > CAudioParamStorage::kDataRaw)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kDataTypeError,
                          CString::fromInt(dataType));
    KEL_TRY(readFlag(stream, isSingleGroup));
    KEL_TRY(readFlag(stream, isSingleElement));

    converterNames.clear();
    minValues.clear();
    maxValues.clear();
    for (int32_t i = 0; i < elementSize; ++i) {
        double minimum = 0.0;
        double maximum = 0.0;
        KEL_TRY(stream.readString(converterNames.addNew()));
        KEL_TRY(readFloat64(stream, minimum));
        minValues.add(minimum);
        KEL_TRY(readFloat64(stream, maximum));
        maxValues.add(maximum);
    }
    // parseConverterNames only appends, so without this a second load into the same object would
    // keep the old converters in front and pair them with the wrong elements.
    converters.clear();
    KEL_TRY(parseConverterNames());

    stateNames.clear();
    stateShortNames.clear();
    int32_t states = 0;
    KEL_TRY(readInt32(stream, states));
    // A count of 0 leaves both lists empty. A larger one is checked against the bytes left before
    // the loop adds entries: 1000 states need at least 8000 bytes.
    if (states > 0) {
        // Two stream strings per state, each at least its byte count.
        if (CError* error =
                checkStoredCount(stream, states, 8, KEL_LOC(KEL_SOURCE, __LINE__), kStateCountError))
            return error;
        for (int32_t k = 0; k < states; ++k) {
            KEL_TRY(stream.readString(stateNames.addNew()));
            KEL_TRY(stream.readString(stateShortNames.addNew()));
        }
    }

    switchValues.clear();
    switchNames.clear();
    int32_t switches = 0;
    KEL_TRY(readInt32(stream, switches));
    // The least a switch can take is 12 bytes: 8 for the value and 4 for the byte count of an
    // empty name.
    if (switches > 0) {
        // A value and a stream string per switch.
        if (CError* error =
                checkStoredCount(stream, switches, 12, KEL_LOC(KEL_SOURCE, __LINE__), kSwitchCountError))
            return error;
        for (int32_t k = 0; k < switches; ++k) {
            double value = 0.0;
            KEL_TRY(readFloat64(stream, value));
            switchValues.add(value);
            KEL_TRY(stream.readString(switchNames.addNew()));
        }
    }

    // The format comes from the fields read above and is set before the stored values are loaded
    // into it.
    defaultValues.setFormat(elementSize, dataType, isSingleGroup, isSingleElement);
    KEL_TRY(defaultValues.load(stream));
    defaultValues.setDefaultsFromFirstGroup();
    return nullptr;
}

// Loads into the holder's object, or into a new one from the pool when the holder is null. On
// failure the object is destroyed and the holder set to null, even if the caller passed in an
// existing object, so other pointers to it must not be kept across this call.
CError* CAudioParamInfo::loadNew(CAudioParamInfo*& holder, CInputStream& stream) {
    if (!holder) {
        holder = poolNew<CAudioParamInfo>();
        if (!holder) storageExhausted(sizeof(CAudioParamInfo));
    }
    if (CError* error = holder->load(stream)) {
        destroy(holder);
        return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__));
    }
    return nullptr;
}

// Pairs with the poolNew in loadNew, so the object must come from the pool and not from plain new.
// The holder is taken by reference so that the caller's pointer is cleared too.
void CAudioParamInfo::destroy(CAudioParamInfo*& holder) {
    poolDelete(holder);
    holder = nullptr;
}

// Appends one converter per name, in order, so that converters[i] belongs to element i. The caller
// empties the converter list first. It stops at the first name that fails, with the earlier
// converters already added.
CError* CAudioParamInfo::parseConverterNames() {
    CObject* root = CObject::sharedRoot();
    for (const CString& converterName : converterNames) {
        CObject* found = converterName.isEmpty() || !root ? nullptr : root->findObject(converterName);
        // A dynamic_cast of null gives null, so an empty name, a missing root, an unknown name and
        // an object of another class all end in the one check below.
        CAudioParamConverter* converter = dynamic_cast<CAudioParamConverter*>(found);
        if (!converter)
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                              kConverterNotFound, converterName);
        converters.add(converter);
    }
    // Surplus converters are accepted, too few are not: one name for two elements fails. load
    // reads exactly one name per element, so this matters for lists filled in another way.
    if (converters.count() < elementSize)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kNotEnoughConverters,
                          CString::fromInt(converters.count()), CString::fromInt(elementSize));
    return nullptr;
}

CError* CAudioParamInfo::parseMinMaxValues(const CString& minText, const CString& maxText) {
    minValues.clear();
    maxValues.clear();
    // Elements that are not real numbers ignore both texts, which may therefore be empty, and need
    // no converters.
    if (dataType != CAudioParamStorage::kDataReal) {
        for (int32_t i = 0; i < elementSize; ++i) {
            minValues.add(0.0);
            maxValues.add(kMaxItemId);
        }
        return nullptr;
    }
    // The bounds are parsed by the elements' converters, so parseConverterNames must have
    // succeeded before this point.
    KEL_ASSERT(converters.count() >= elementSize);
    // Ties each text to the list it fills and the error it reports, so that one loop treats
    // minimum and maximum alike.
    struct CBound {
        const CString* text;
        CArray<double>* values;
        const char* notEnough;
    };
    const CBound bounds[2] = {{&minText, &minValues, kNotEnoughMin}, {&maxText, &maxValues, kNotEnoughMax}};
    for (const CBound& bound : bounds) {
        CStringArray pieces;
        // Empty pieces are dropped, so several blanks in a row separate like one. A bound cannot
        // contain a blank itself: "-60 dB" would count as two pieces. Pieces beyond the element
        // size are ignored.
        bound.text->split(U' ', pieces, true, true);
        if (pieces.count() < elementSize)
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, bound.notEnough,
                              CString::fromInt(pieces.count()), CString::fromInt(elementSize));
        for (int32_t i = 0; i < elementSize; ++i) {
            bool ok = false;
            const double value = converters[i]->parseText(*this, i, pieces[i], &ok);
            // A bound the converter does not understand would silently become its fallback and
            // give the parameter a range nobody wrote.
            if (!ok)
                return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                                  kInvalidRangeValue, pieces[i], CString::fromInt(i));
            bound.values->add(value);
        }
    }
    // Only exactly equal bounds are refused. A minimum above the maximum, such as 1 and 0, passes,
    // so users of the range must expect a negative difference.
    for (int32_t i = 0; i < elementSize; ++i)
        if (minValues[i] == maxValues[i])
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kZeroRange,
                              CString::fromInt(i));
    return nullptr;
}

CError* CAudioParamInfo::parseStateNames(const CAudioParamDef& definition, const CString& text) {
    // Returns before the lists are cleared, so empty text keeps the state names that are already
    // there.
    if (text.isEmpty()) return nullptr;
    stateNames.clear();
    stateShortNames.clear();

    // The first character alone selects the source, so a literal list cannot begin with '@'.
    if (text.charAt(0) != U'@') {
        // In literal text ';' separates states and '|' the long name from the short one: "Low
        // Cut|LC;Bandpass" gives the names "Low Cut" and "Bandpass" with the short names "LC" and
        // "Bandpas".
        text.split(U';', stateNames, true, true);
        // Entries are rewritten in place, and each branch adds exactly one short name, which keeps
        // both lists the same length and matched by index.
        for (CString& entry : stateNames) {
            CStringArray pieces;
            entry.split(U'|', pieces, true, true);
            if (pieces.count() == 0) {
                stateShortNames.addNew(); // only '|' characters: kept as written
            } else if (pieces.count() == 1) {
                entry = CString::initTrimmed(pieces[0]);
                stateShortNames.add(CString::substring(entry, 0, kShortNameLength));
            } else {
                entry = CString::initTrimmed(pieces[0]);
                stateShortNames.add(CString::substring(CString::initTrimmed(pieces[1]), 0, kShortNameLength));
            }
        }
        return nullptr;
    }

    // "@/key" reads the global store, "@key" the product's own.
    const bool isGlobal = text.length() > 1 && text.charAt(1) == U'/';
    const CString key = CString::substring(text, isGlobal ? 2 : 1);
    CAppData* store =
        isGlobal ? static_cast<CAppData*>(appDataGlobal()) : static_cast<CAppData*>(appDataLocal());
    CByteBuffer bytes;
    if (store) store->getData(key, bytes, CAppData::kTagList, false);
    // A missing store and missing data both end here, as an error for the caller. Data that is
    // present but unreadable is handled below without failing.
    if (bytes.size() == 0)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kNoStateData, text);

    CPtrArray<CAudioPresetBank> banks;
    if (CError* error = readFirstBank(bytes, banks)) {
        // A damaged settings file must not stop the start of every instance: the names come
        // from the item's embedded default, and the damage goes to the log.
        error = chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), definition.getFullName(), kDamagedStateData,
                           text);
        CError::log(error);
        CError::destroy(error);
        // The failed read may have added banks before it stopped; they must not mix with those of
        // the default.
        banks.clear();
        CByteBuffer fallback;
        // The store cannot be null here: without one, bytes would have stayed empty and the method
        // would have returned above.
        error = readEmbeddedDefault(*store, key, fallback);
        if (!error) error = readFirstBank(fallback, banks);
        if (error) {
            error = chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), definition.getFullName(),
                               kDamagedStateDefault, text);
            CError::log(error);
            CError::destroy(error);
            // With the default unusable too, the empty list leads to the return below: success,
            // with no state names.
            banks.clear();
        }
    }
    if (banks.isEmpty()) return nullptr;

    const CAudioPresetBank& bank = banks[0];
    // Each preset of the first bank becomes one state in the same order, so a state's index equals
    // its preset's index. A preset with an empty title still adds an empty state, because skipping
    // it would shift the later ones.
    for (int32_t i = 0; i < bank.presetCount(); ++i) {
        CString prefix;
        CString title;
        splitPresetName(bank.preset(i).name(), prefix, title);
        CStringArray pieces;
        // Inside a preset title ';' separates the long name from the short one, unlike in literal
        // text: "Low Cut;LC" gives "Low Cut" and "LC". The prefix split off above is not used.
        title.split(U';', pieces, true, true);
        if (pieces.count() == 0)
            addState(stateNames, stateShortNames, CString::emptyString, CString::emptyString);
        else if (pieces.count() == 1)
            addState(stateNames, stateShortNames, title, title);
        else
            addState(stateNames, stateShortNames, pieces[0], pieces[1]);
    }
    return nullptr;
}

// Compares with the first switch only, and the whole text must equal its name. When there is no
// match, value is left untouched, so the caller can set a fallback beforehand.
bool CAudioParamInfo::findSwitchValue(const CString& text, double& value) const {
    if (switchValues.isEmpty() || switchNames.isEmpty() || !text.equals(switchNames[0])) return false;
    value = switchValues[0];
    return true;
}

bool CAudioParamInfo::findSwitchName(CString& text, double value) const {
    if (switchValues.isEmpty()) return false;
    const double s = switchValues[0];
    const double d = std::fabs(value - s);
    // Matches within 0.5 percent of the switch value or within 0.005, whichever is wider. For 1000
    // the margin is 5, so 1004 matches and 1006 does not; for 0.1 the fixed margin applies and
    // 0.104 matches. A negative switch value makes the first term negative, leaving only the fixed
    // margin. NaN fails both comparisons and so never matches.
    if (!(s * 0.005 > d || d < 0.005)) return false;
    // A switch without a name still matches and yields empty text, so callers must go by the
    // result and not by the text.
    text = switchNames.isEmpty() ? CString::emptyString : switchNames[0];
    return true;
}

} // namespace kel
