// The display delegate of every host parameter: the host's value texts and typed texts go to the
// plug-in's own exposed parameter, so the host shows exactly what the editor shows. Host values
// are normalised already, so they pass through unchanged. Host main and automation threads.
#pragma once

#include "Audio/AAX/CAudioHostParamText.h"
#include "Audio/AAXLibrary/AAX_IDisplayDelegate.h"

namespace kel {

class CAudioWrapperAAXDisplayDelegate final : public AAX_IDisplayDelegate<float> {
public:
    // source is not owned and must outlive every clone; without one every conversion fails.
    // [main thread]
    explicit CAudioWrapperAAXDisplayDelegate(CAudioHostParamText* source) : m_source(source) {}

    // Bound to the same parameter. [any thread, not audio]
    AAX_IDisplayDelegate<float>* clone() const override { return new CAudioWrapperAAXDisplayDelegate(*this); }
    // Appends the parameter's text, each character narrowed to its low byte. True (false only without a
    // source). [any thread, not audio]
    bool textOfValue(float value, AAX_CString* text) const override;
    // The same, cut to length characters first. True (false only without a source). [any thread, not audio]
    bool textOfValueToFit(float value, int32_t length, AAX_CString* text) const override;
    // The parameter's reading of the text; false (value untouched) for text it does not
    // understand or without a source. [any thread, not audio]
    bool valueOfText(const AAX_CString& text, float* value) const override;

    CAudioHostParamText* source() const { return m_source; } // [any thread]

private:
    CAudioHostParamText* m_source;
};

} // namespace kel
