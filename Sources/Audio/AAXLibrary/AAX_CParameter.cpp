#include "Audio/AAXLibrary/AAX_CParameter.h"

#include "Audio/AAXLibrary/AAX_VAutomationDelegate.h"

namespace kel {

AAX_CParameter<float>::AAX_CParameter(const char* identifier, const AAX_CString& name, float defaultValue,
                                      const AAX_ITaperDelegate<float>& taper,
                                      const AAX_IDisplayDelegate<float>& display, bool automatable)
    : m_name(name), m_automatable(automatable), m_taper(taper.clone()), m_display(display.clone()),
      m_value(identifier, 0.0f), m_default(defaultValue) {
    if (m_stepCount == 0) m_stepCount = m_kind == kDiscrete ? 2 : 128;
    // No automation yet: the default is stored, and the report stays due for the first answer.
    restoreDefault();
}

AAX_CParameter<float>::~AAX_CParameter() {
    if (m_automation) m_automation->DetachControl(identifier());
}

AAX_IParameterValue* AAX_CParameter<float>::copyValueObject() const {
    return new AAX_CParameterValue<float>(identifier(), m_value.value());
}

void AAX_CParameter<float>::addShortName(const AAX_CString& name) {
    m_shortNames[name.Length()] = name;
}

const AAX_CString& AAX_CParameter<float>::shortName(int32_t length) const {
    if (length < 0 || uint32_t(length) >= m_name.Length() || m_shortNames.empty()) return m_name;
    // The longest name that fits; when none fits, the shortest there is.
    auto above = m_shortNames.upper_bound(uint32_t(length));
    if (above == m_shortNames.begin()) return above->second;
    return std::prev(above)->second;
}

void AAX_CParameter<float>::attachAutomation(AAX_IAutomationDelegate* delegate) {
    if (m_automation) m_automation->DetachControl(identifier());
    m_automation = delegate;
    if (m_automation) m_automation->AttachControl(identifier());
}

void AAX_CParameter<float>::touch() {
    // Gestures nest: only the outermost touch begins one in the host, so that a request made
    // while an edit holds the parameter goes inside that edit's gesture, not one of its own.
    if (m_touchDepth.fetch_add(1) == 0 && m_automation) m_automation->BeginGesture(identifier());
}

void AAX_CParameter<float>::release() {
    int32_t depth = m_touchDepth.load();
    // A release without its touch ends nothing of another's.
    while (depth > 0 && !m_touchDepth.compare_exchange_weak(depth, depth - 1)) {
    }
    if (depth == 1 && m_automation) m_automation->EndGesture(identifier());
}

void AAX_CParameter<float>::requestNormalised(double normalised) {
    if (m_automation) {
        // The host answers through the parameters object, which stores the value.
        touch();
        m_automation->RequestValueChange(identifier(), normalised);
        release();
    } else {
        m_needsReport = true;
        storeNormalised(normalised);
    }
}

void AAX_CParameter<float>::changeNormalised(double normalised) {
    requestNormalised(snappedNormalised(normalised));
}

void AAX_CParameter<float>::changeNormalisedDefault(double normalised) {
    m_default = m_taper->clampReal(m_taper->realOfNormalised(normalised));
}

void AAX_CParameter<float>::restoreDefault() {
    requestNormalised(m_taper->normalisedOfReal(m_default));
}

void AAX_CParameter<float>::changeStepCount(uint32_t steps) {
    if (steps != 0) m_stepCount = steps;
}

uint32_t AAX_CParameter<float>::stepIndex() const {
    const uint32_t steps = stepCount();
    if (steps < 2) return 0;
    const double last = double(steps - 1);
    double position = normalisedValue() * last + 0.5;
    if (!(position > 0.0)) position = 0.0;
    if (position > last) position = last;
    return uint32_t(position);
}

void AAX_CParameter<float>::changeStepIndex(uint32_t index) {
    const uint32_t steps = stepCount();
    if (steps < 2) return;
    double normalised = double(index) * (1.0 / double(steps - 1));
    if (normalised > 1.0) normalised = 1.0;
    if (normalised < 0.0) normalised = 0.0;
    changeNormalised(normalised);
}

bool AAX_CParameter<float>::valueText(AAX_CString* text) const {
    return m_display->textOfValue(m_value.value(), text);
}

bool AAX_CParameter<float>::valueTextToFit(int32_t, AAX_CString* text) const {
    // The host's length is not applied here: the host cuts what it shows.
    return valueText(text);
}

bool AAX_CParameter<float>::normalisedOfText(const AAX_CString& text, double* normalised) const {
    float real = 0.0f;
    if (!m_display->valueOfText(text, &real)) return false;
    *normalised = m_taper->normalisedOfReal(real);
    return inTaperRange(real);
}

bool AAX_CParameter<float>::textOfNormalised(double normalised, AAX_CString* text) const {
    const float real = m_taper->realOfNormalised(normalised);
    if (!m_display->textOfValue(real, text)) return false;
    return inTaperRange(real);
}

bool AAX_CParameter<float>::textOfNormalisedToFit(double normalised, int32_t length,
                                                  AAX_CString* text) const {
    const float real = m_taper->realOfNormalised(normalised);
    if (!m_display->textOfValueToFit(real, length, text)) return false;
    return inTaperRange(real);
}

bool AAX_CParameter<float>::changeValueFromText(const AAX_CString& text) {
    float real = 0.0f;
    if (!m_display->valueOfText(text, &real)) return false;
    requestNormalised(m_taper->normalisedOfReal(real));
    return true;
}

bool AAX_CParameter<float>::writeFloat(float value) {
    requestNormalised(m_taper->normalisedOfReal(value));
    return true;
}

void AAX_CParameter<float>::replaceTaper(const AAX_ITaperDelegateBase& taper, bool keepRealValue) {
    const auto* typed = dynamic_cast<const AAX_ITaperDelegate<float>*>(&taper);
    if (!typed) return;
    const double oldNormalised = normalisedValue();
    m_taper.reset(typed->clone());
    m_needsReport = true;
    if (keepRealValue) {
        requestNormalised(m_taper->normalisedOfReal(m_value.value()));
    } else {
        // The position stays; the real value moves with the new taper.
        storeNormalised(oldNormalised);
    }
}

void AAX_CParameter<float>::replaceDisplay(const AAX_IDisplayDelegateBase& display) {
    const auto* typed = dynamic_cast<const AAX_IDisplayDelegate<float>*>(&display);
    if (!typed) return;
    m_display.reset(typed->clone());
    if (m_automation) m_automation->ReportValue(identifier(), normalisedValue());
}

void AAX_CParameter<float>::storeNormalised(double normalised) {
    const float real = m_taper->realOfNormalised(normalised);
    // The automation thread and the main thread may store at once: each store is one atomic
    // exchange, and each one that changed the value (or found a report due) reports its own.
    const bool due = m_needsReport.exchange(false, std::memory_order_acq_rel);
    const float previous = m_value.exchangeValue(real);
    if (!due && previous == real) return;
    if (m_automation) m_automation->ReportValue(identifier(), normalised);
}

} // namespace kel
