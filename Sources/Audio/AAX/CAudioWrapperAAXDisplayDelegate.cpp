#include "Audio/AAX/CAudioWrapperAAXDisplayDelegate.h"

#include "Audio/AAXLibrary/AAX_CString.h"

namespace kel {

namespace {
// The host's texts are 8-bit: a wider character keeps its low byte.
void appendNarrowed(const CString& source, int32_t maxLength, AAX_CString* text) {
    const int32_t count = maxLength >= 0 && maxLength < source.length() ? maxLength : source.length();
    std::string& out = text->Storage();
    out.reserve(out.size() + size_t(count));
    for (int32_t i = 0; i < count; ++i) out.push_back(char(uint8_t(source.charAt(i) & 0xFF)));
}
} // namespace

bool CAudioWrapperAAXDisplayDelegate::textOfValue(float value, AAX_CString* text) const {
    if (!m_source) return false;
    appendNarrowed(m_source->getValueText(double(value)), -1, text);
    return true;
}

bool CAudioWrapperAAXDisplayDelegate::textOfValueToFit(float value, int32_t length, AAX_CString* text) const {
    if (!m_source) return false;
    appendNarrowed(m_source->getValueText(double(value)), length < 0 ? 0 : length, text);
    return true;
}

bool CAudioWrapperAAXDisplayDelegate::valueOfText(const AAX_CString& text, float* value) const {
    if (!m_source) return false;
    // Text the parameter does not understand is a failed conversion for the host, never its
    // current value passed off as the text's meaning.
    bool ok = false;
    const double parsed = m_source->parseValueText(CString(text.Text()), &ok);
    if (!ok) return false;
    *value = float(parsed);
    return true;
}

} // namespace kel
