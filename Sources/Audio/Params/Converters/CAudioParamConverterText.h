// "audio:cvt-text": text and raw-data parameters, whose stored value is the id of an item in the
// storage's item table. It shows the item's text and never parses: such parameters are written as
// data items by their callers. Read-only after init; any thread converts.
#pragma once

#include "Audio/Params/Converters/CAudioParamConverter.h"

namespace kel {

class CAudioParamConverterText : public CAudioParamConverter {
public:
    // [main thread]
    CAudioParamConverterText() = default;
    ~CAudioParamConverterText() override = default;

    // 0 with *ok true: a text is never a value. [any thread, not audio]
    double textToValue(const CAudioParamInfo& info, int32_t component, const CString& text,
                       bool* ok) const override;
    // 0 with *ok true. [any thread, not audio]
    double parseText(const CAudioParamInfo& info, int32_t component, const CString& text,
                     bool* ok) const override;
    // The text of the string item whose id is round(value) in items; empty when there is no such
    // item, it is raw, or items is null. [any thread, not audio]
    CString valueToText(const CAudioParamInfo& info, int32_t component, const CAudioParamData* items,
                        int32_t mode, double value) const override;
};

} // namespace kel
