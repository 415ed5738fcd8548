// The description of one audio parameter: format, flags, names, converters, per-component ranges,
// state and switch names and default values. A definition of the shared tree holds one and every
// instance reads it; an editor receives a copy in the stored form below and owns it through one
// pointer (loadNew, destroy). Main thread; an info inside a definition is read-only after init.
//
// Stored form, version 1 (int32 and float64 little-endian, strings as stream strings): version,
// is-global, is-storable, is-persistent, visual name, name, registry name, element size, data
// type, is-single-group, is-single-element, per component converter name, minimum, maximum; state
// count and per state long and short name; switch count and per switch value and name; the
// default values as a storage data set of all groups.
#pragma once

#include "Audio/Params/CAudioParamStorage.h"
#include "Core/Base/CArray.h"
#include "Core/Base/CString.h"
#include "Core/Base/CStringArray.h"

#include <cstdint>

namespace kel {

class CAudioParamConverter;
class CAudioParamDef;
class CError;
class CInputStream;
class COutputStream;

class CAudioParamInfo {
public:
    // Everything empty, default storage without format; the numbers are set by the first load or
    // by the definition. [main thread]
    CAudioParamInfo() = default;
    // [main thread]
    ~CAudioParamInfo() = default;
    CAudioParamInfo(const CAudioParamInfo&) = delete;
    CAudioParamInfo& operator=(const CAudioParamInfo&) = delete;

    int32_t elementSize = 0;
    int32_t dataType = 0; // 0 real, 1 string, 2 raw
    bool isSingleGroup = false;
    bool isSingleElement = false;
    bool isGlobal = false;
    bool isStorable = false;
    bool isPersistent = false;
    CString visualName;
    CString name;
    CString registryName;
    CStringArray converterNames;
    CArray<CAudioParamConverter*> converters; // objects of the shared tree, not owned
    CArray<double> maxValues;
    CArray<double> minValues;
    CStringArray stateNames;
    CStringArray stateShortNames;
    CArray<double> switchValues;
    CStringArray switchNames;
    CAudioParamStorage defaultValues;

    // Writes the stored form; stops at the first failing write. [main thread]
    CError* save(COutputStream& stream) const;
    // Reads the stored form over this info, replacing every list. A version other than 1, an
    // element size above 16, a data type outside 0..2, a count the bytes left cannot hold, an
    // unknown converter name and a default data set of another format fail; negative state and
    // switch counts read as none, and an element size of 0 or below reads no component. What was
    // read before a failure stays. [main thread]
    CError* load(CInputStream& stream);
    // Reads into the info held by holder, making a new one (from the pool) when holder is null.
    // On failure the held info is destroyed and holder set to null. [main thread]
    static CError* loadNew(CAudioParamInfo*& holder, CInputStream& stream);
    // Destroys a held info and returns its memory to the pool; holder becomes null. [main thread]
    static void destroy(CAudioParamInfo*& holder);

    // Resolves converterNames, in order, as object paths from the shared tree's root into
    // converters (appended to). An empty name, a missing object or one that is no converter
    // fails, as do fewer converters than components. [main thread]
    CError* parseConverterNames();
    // Fills minValues and maxValues, one entry per component. String and raw data get 0 and
    // 8388608 (the range of item ids) without reading the texts. Real data: each text holds one
    // number per component separated by blanks, read by the component's converter (parseText);
    // fewer numbers than components, a number the converter does not understand, and a component
    // whose minimum equals its maximum fail. The converters are resolved. [main thread]
    CError* parseMinMaxValues(const CString& minText, const CString& maxText);
    // Fills stateNames and stateShortNames from a "state-names" text: names separated by ';',
    // each "long|short" or "long" (the short name is then its first 7 characters), trimmed.
    // A text "@key" ("@/key": the global store) takes the names from the titles of the presets in
    // the first bank of the application-data preset list of that key; a missing or empty item
    // fails, a damaged one is read from its embedded default instead (and gives no names when the
    // default is unusable too), so a damaged settings file never stops the start. definition gives
    // the context of errors and log lines. [main thread]
    CError* parseStateNames(const CAudioParamDef& definition, const CString& text);

    // True when there is a switch value and text equals the first switch name exactly; value is
    // then the first switch value. [any thread]
    bool findSwitchValue(const CString& text, double& value) const;
    // True when there is a switch value s and value lies within 0.5 % of s or 0.005 of it; text
    // is then the first switch name. [any thread, not audio]
    bool findSwitchName(CString& text, double value) const;
};

} // namespace kel
