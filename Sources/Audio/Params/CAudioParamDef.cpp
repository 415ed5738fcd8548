/*
 * Turns the attributes of a parameter definition into one info record, in an order that matters.
 * The element size comes first because it limits the allowed data types and sets how many
 * converters are read; the defaults come last because their parser is handed the info filled so
 * far. Most failures end init with an error carrying the full name, but an unreadable switch value
 * only drops the switch list.
 */
#include "Audio/Params/CAudioParamDef.h"

#include "Core/Base/CStringArray.h"

#define KEL_SOURCE "Audio/CAudioParamDef.cpp"

namespace kel {

namespace {

constexpr const char* kInvalidElementSize =
    "@kelstr_CAudioParamDef_init_InvalidElementSize Invalid element size %1 specified.";
constexpr const char* kElementSizeStr =
    "@kelstr_CAudioParamDef_init_ElementSizeStr Invalid element size %1 for non-float data specified.";
constexpr const char* kNoDefValues = "@kelstr_CAudioParamDef_init_NoDefValues No default values specified.";

} // namespace

CError* CAudioParamDef::init() {
    KEL_TRY_IN(CObject::init(), getFullName());
    CAudioParamInfo& info = m_info;

    info.elementSize = getAttrInt("element-size");
    if (info.elementSize < 1)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), kInvalidElementSize,
                          getAttrString("element-size"));

    // Any text other than "string" or "raw", a misspelt one included, selects real data.
    const CString& dataType = getAttrString("data-type");
    info.dataType = dataType.equals("string") ? CAudioParamStorage::kDataString
                    : dataType.equals("raw")  ? CAudioParamStorage::kDataRaw
                                              : CAudioParamStorage::kDataReal;
    // A string or raw element refers to its item by a single id, so it has one component: size 2
    // passes for real data and fails for "raw".
    if (info.dataType != CAudioParamStorage::kDataReal && info.elementSize != 1)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), kElementSizeStr,
                          CString::fromInt(info.elementSize));

    info.isSingleGroup = getAttrBool("is-single-group");
    info.isSingleElement = getAttrBool("is-single-element");
    // A persistent parameter keeps its value across presets, so presets never carry it.
    info.isPersistent = getAttrBool("is-persistent");
    info.isStorable = info.isPersistent ? false : getAttrBool("is-storable");
    // Depends on the two flags set above. With both "is-persistent" and "is-storable" set,
    // isStorable becomes false and isGlobal true, whatever "is-global" says.
    info.isGlobal = info.isPersistent || info.isStorable ? true : getAttrBool("is-global");

    info.visualName = getAttrString("visual-name");
    info.name = getFullName();
    info.registryName = getAttrString("param-registry");

    info.converterNames.clear();
    info.converters.clear();
    info.converterNames.add(getAttrString("converter"));
    // The first component's attribute has no number: element size 3 reads "converter",
    // "converter2" and "converter3", giving one entry per component in order.
    for (int32_t k = 2; k <= info.elementSize; ++k)
        info.converterNames.add(getAttrString(CString::initPrefixed("converter", CString::fromInt(k))));
    KEL_TRY_IN(info.parseConverterNames(), getFullName());

    KEL_TRY_IN(info.parseMinMaxValues(getAttrString("min-values"), getAttrString("max-values")),
               getFullName());

    KEL_TRY_IN(info.parseStateNames(*this, getAttrString("state-names")), getFullName());

    info.switchValues.clear();
    info.switchNames.clear();
    const CString& switchValues = getAttrString("switch-values");
    if (!switchValues.isEmpty()) {
        CStringArray pieces;
        switchValues.split(U',', pieces, true, true);
        for (const CString& piece : pieces) {
            bool ok = false;
            const double value = parseReal(piece, &ok);
            // For "0,1,x" the values 0 and 1 are already stored when x fails; they are cleared,
            // the names are skipped and init goes on without switch values.
            if (!ok) {
                // One unreadable piece discards the list: the names would no longer line up.
                info.switchValues.clear();
                break;
            }
            info.switchValues.add(value);
        }
        if (!info.switchValues.isEmpty()) {
            // Names match values by position. Three values with two names get one added entry, so
            // an index valid for switchValues is also valid for switchNames; surplus names stay.
            getAttrString("switch-names").split(U',', info.switchNames, true, true);
            while (info.switchNames.count() < info.switchValues.count()) info.switchNames.addNew();
        }
    }

    KEL_TRY_IN(info.defaultValues.parseDefValues(getAttrString("def-values"), info), getFullName());
    // Parsing can succeed without yielding a group, so the count is checked separately; a finished
    // definition has at least one group of defaults.
    if (info.defaultValues.groupCount() == 0)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), kNoDefValues);
    return nullptr;
}

} // namespace kel
