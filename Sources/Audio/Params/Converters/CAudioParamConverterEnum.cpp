/*
 * Maps whole-number values to state names and back. The attribute handlers build the converter's
 * own name lists, which are consulted before those in the parameter's info. Typed text is tried as
 * an integer, then as a name, then as the word shown for unnamed values; definition text skips
 * that last step and counts from 0 instead of the rounded minimum. Showing a value runs the same
 * index arithmetic backwards, so both directions have to agree on the base and on the order of the
 * lists.
 */
#include "Audio/Params/Converters/CAudioParamConverterEnum.h"

#include "Audio/Params/CAudioParamInfo.h"
#include "Core/Objects/CObjectTypeRecord.h"

#include <algorithm>

#define KEL_SOURCE "Audio/Converters/CAudioParamConverterEnum.cpp"

namespace kel {

namespace {

// Used both to cut the stored short names and to cut typed text before it is compared with them;
// the two cuts have to stay equal for a longer entry to match.
constexpr int32_t kShortNameLength = 7;

// Index of the first name that equals text (already in lower case), ignoring the names' case;
// -1 when none does.
int32_t findLowerCase(const CStringArray& names, const CString& text) {
    // With duplicate names the first one wins, so a later duplicate cannot be reached by its name.
    for (int32_t i = 0; i < names.count(); ++i)
        if (CString::initLowerCase(names[i]).equals(text)) return i;
    return -1;
}

// The text shown for a state: the long name, the short name in host mode, the first three
// characters of the short name in short mode.
CString stateText(const CStringArray& longNames, const CStringArray& shortNames, int32_t i, int32_t mode) {
    if (mode == CAudioParamConverter::kModeHost || mode == CAudioParamConverter::kModeShort) {
        // The short list may be shorter than the long one; the check keeps the index inside it.
        // The long name at i is not checked here, so callers pass an index below
        // longNames.count().
        const CString& shortName = i < shortNames.count() ? shortNames[i] : CString::emptyString;
        return mode == CAudioParamConverter::kModeShort ? CString::substring(shortName, 0, 3) : shortName;
    }
    return longNames[i];
}

} // namespace

void CAudioParamConverterEnum::registerTypeEvents(CObjectTypeRecord& record) {
    CObject::registerTypeEvents(record);
    // The handlers call virtual methods, so a derived kind can override the attribute handling
    // without registering again.
    record.setAttrHandler("is-boolean", [](CObject* object, CAttrValue& value) {
        return handlerResult(static_cast<CAudioParamConverterEnum*>(object)->attrIsBoolean(value),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setAttrHandler("state-names", [](CObject* object, CAttrValue& value) {
        return handlerResult(static_cast<CAudioParamConverterEnum*>(object)->attrStateNames(value),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
}

CError* CAudioParamConverterEnum::attrIsBoolean(CAttrValue& value) {
    bool flag = false;
    // A value that cannot be read as a boolean counts as false instead of raising an error.
    m_isBoolean = value.readBool(flag) && flag;
    return nullptr;
}

CError* CAudioParamConverterEnum::attrStateNames(CAttrValue& value) {
    const CString* text = value.readText();
    // Both lists are emptied before the text is checked, so an attribute without text leaves no
    // names behind.
    m_stateNames.clear();
    m_stateShortNames.clear();
    if (!text) return nullptr;
    text->split(U';', m_stateNames, true, true);
    // Each pass adds exactly one short name, which keeps the two lists parallel. "Low
    // Pass|LP;Notch Filter" gives the long names "Low Pass" and "Notch Filter" with the short
    // names "LP" and "Notch F".
    for (CString& name : m_stateNames) {
        CStringArray pieces;
        name.split(U'|', pieces, true, true);
        if (pieces.count() >= 2) {
            name = pieces[0];
            m_stateShortNames.add(CString::substring(pieces[1], 0, kShortNameLength));
        } else {
            m_stateShortNames.add(CString::substring(name, 0, kShortNameLength));
        }
    }
    return nullptr;
}

bool CAudioParamConverterEnum::matchName(const CAudioParamInfo& info, const CString& text, int32_t base,
                                         double& value) const {
    const CString t = CString::initLowerCase(CString::initTrimmed(text));
    // The boolean words give 0 and 1 directly, without adding base, and take precedence over state
    // names.
    if (m_isBoolean) {
        if (t.equals("false") || t.equals("0")) {
            value = 0;
            return true;
        }
        if (t.equals("true") || t.equals("1")) {
            value = 1;
            return true;
        }
    }
    // Full names in both lists are tried before any short name, so an exact long name is not lost
    // to a shortened match. With base 1, the third name has index 2 and gives 3.
    int32_t index = findLowerCase(m_stateNames, t);
    if (index < 0) index = findLowerCase(info.stateNames, t);
    if (index < 0) {
        const CString t7 = CString::substring(t, 0, kShortNameLength);
        index = findLowerCase(m_stateShortNames, t7);
        if (index < 0) index = findLowerCase(info.stateShortNames, t7);
    }
    if (index < 0) return false;
    value = double(base) + double(index);
    return true;
}

bool CAudioParamConverterEnum::matchSpare(const CAudioParamInfo& info, int32_t component, const CString& text,
                                          int32_t base, double& value) const {
    const CString t = CString::initLowerCase(CString::initTrimmed(text));
    if (!t.equals("reserve") && !t.equals("rsv")) return false;
    // Without names valueToText shows plain numbers, so the word stands for no value here.
    if (m_stateNames.isEmpty() && info.stateNames.isEmpty()) return false;
    // The first value past every name, the one valueToText shows so, when the range has one.
    const int64_t spare = int64_t(base) + std::max<int64_t>(m_stateNames.count(), info.stateNames.count());
    // With base 0, 3 own names and 4 in the info, the spare value is 4, accepted only if the
    // maximum is at least 4.
    if (double(spare) > info.maxValues[component]) return false;
    value = double(spare);
    return true;
}

double CAudioParamConverterEnum::textToValue(const CAudioParamInfo& info, int32_t component,
                                             const CString& text, bool* ok) const {
    const int32_t base = roundToInt32(info.minValues[component]);
    bool isInteger = false;
    const int32_t n = text.toInt(0, &isInteger);
    double value = double(base);
    bool understood = true;
    // An integer wins over names, so a state called "2" cannot be picked by that text unless its
    // value is 2. matchName runs before matchSpare, so a state really named "Reserve" keeps its
    // own value.
    if (isInteger)
        value = double(n);
    else
        understood = matchName(info, text, base, value) || matchSpare(info, component, text, base, value);
    setOk(ok, understood);
    // The fallback is limited too, because rounding can leave the range: a minimum of 0.4 rounds
    // to 0 and comes back as 0.4.
    return limit(info, component, understood ? value : double(base));
}

double CAudioParamConverterEnum::parseText(const CAudioParamInfo& info, int32_t, const CString& text,
                                           bool* ok) const {
    bool isInteger = false;
    const int32_t n = text.toInt(0, &isInteger);
    if (isInteger) {
        setOk(ok, true);
        return double(n);
    }
    double value = 0.0;
    // Base 0 makes the third name read as 2 whatever the parameter's minimum is.
    const bool understood = matchName(info, text, 0, value);
    setOk(ok, understood);
    return understood ? value : 0.0;
}

CString CAudioParamConverterEnum::valueToText(const CAudioParamInfo& info, int32_t component,
                                              const CAudioParamData*, int32_t mode, double value) const {
    if (m_stateNames.isEmpty() && info.stateNames.isEmpty()) return CString::fromInt(roundToInt32(value));
    // Subtracting in 64 bits avoids overflow when value and minimum lie at opposite ends of int32.
    // With minimum 1, value 3 gives index 2.
    const int64_t i = int64_t(roundToInt32(value)) - int64_t(roundToInt32(info.minValues[component]));
    if (i >= 0 && i < m_stateNames.count())
        return stateText(m_stateNames, m_stateShortNames, int32_t(i), mode);
    // The info's list also covers indexes past the end of the own list: with 2 own names and 4 in
    // the info, index 3 shows the info's fourth name. That is why matchSpare starts after the
    // longer list.
    if (i >= 0 && i < info.stateNames.count())
        return stateText(info.stateNames, info.stateShortNames, int32_t(i), mode);
    return CString(mode == kModeShort ? "Rsv" : "Reserve");
}

} // namespace kel
