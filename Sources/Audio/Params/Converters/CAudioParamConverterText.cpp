/*
 * Shows the text of a stored item and turns no text into a value. Both parsers report success with
 * 0, so their result says nothing about the text passed in.
 */
#include "Audio/Params/Converters/CAudioParamConverterText.h"

#include "Audio/Params/CAudioParamData.h"

namespace kel {

double CAudioParamConverterText::textToValue(const CAudioParamInfo&, int32_t, const CString&,
                                             bool* ok) const {
    setOk(ok, true);
    return 0.0;
}

double CAudioParamConverterText::parseText(const CAudioParamInfo&, int32_t, const CString&, bool* ok) const {
    setOk(ok, true);
    return 0.0;
}

CString CAudioParamConverterText::valueToText(const CAudioParamInfo&, int32_t, const CAudioParamData* items,
                                              int32_t, double value) const {
    if (!items) return CString();
    // The id is held as a double, so it is rounded back to an integer for the lookup.
    return items->getString(roundToInt32(value));
}

} // namespace kel
