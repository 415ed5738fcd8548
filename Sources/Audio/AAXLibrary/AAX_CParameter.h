// The host-side copy of one float parameter: names, current and default value in real units,
// step count and kind, a cloned taper and display delegate, and the host automation it talks to.
// In this system a host parameter's real value is itself normalised (linear taper 0 … 1 or the
// two-state taper) and its text comes from the plug-in's exposed parameter. No locking: the host
// uses it on its main thread and on the thread that delivers its value changes; the value is a
// single float.
#pragma once

#include "Audio/AAXLibrary/AAX_IDisplayDelegate.h"
#include "Audio/AAXLibrary/AAX_IParameter.h"
#include "Audio/AAXLibrary/AAX_ITaperDelegate.h"

#include <atomic>
#include <map>
#include <memory>

namespace kel {

template <typename T>
class AAX_CParameter;

template <>
class AAX_CParameter<float> final : public AAX_IParameter {
public:
    enum Kind : int32_t { kDiscrete = 0, kContinuous = 1 };

    // Clones taper and display (the caller keeps its own), starts with 128 steps, continuous, and
    // stores the default without a report. [main thread]
    AAX_CParameter(const char* identifier, const AAX_CString& name, float defaultValue,
                   const AAX_ITaperDelegate<float>& taper, const AAX_IDisplayDelegate<float>& display,
                   bool automatable);
    // Detaches the identifier from the host automation. [main thread]
    ~AAX_CParameter() override;

    AAX_IParameterValue* copyValueObject() const override;
    const char* identifier() const override { return m_value.identifier(); }
    void setName(const AAX_CString& name) override { m_name = name; }
    const AAX_CString& name() const override { return m_name; }
    void addShortName(const AAX_CString& name) override;
    const AAX_CString& shortName(int32_t length) const override;
    void clearShortNames() override { m_shortNames.clear(); }
    bool isAutomatable() const override { return m_automatable; }
    void attachAutomation(AAX_IAutomationDelegate* delegate) override;
    void touch() override;
    void release() override;
    void changeNormalised(double normalised) override;
    double normalisedValue() const override { return m_taper->normalisedOfReal(m_value.value()); }
    void changeNormalisedDefault(double normalised) override;
    double normalisedDefault() const override { return m_taper->normalisedOfReal(m_default); }
    void restoreDefault() override;
    void changeStepCount(uint32_t steps) override;
    uint32_t stepCount() const override { return m_stepCount; }
    uint32_t stepIndex() const override;
    void changeStepIndex(uint32_t index) override;
    bool valueText(AAX_CString* text) const override;
    bool valueTextToFit(int32_t length, AAX_CString* text) const override;
    bool normalisedOfText(const AAX_CString& text, double* normalised) const override;
    bool textOfNormalised(double normalised, AAX_CString* text) const override;
    bool textOfNormalisedToFit(double normalised, int32_t length, AAX_CString* text) const override;
    bool changeValueFromText(const AAX_CString& text) override;
    bool readBool(bool*) const override { return false; }
    bool readInt32(int32_t*) const override { return false; }
    bool readFloat(float* value) const override { return m_value.readFloat(value); }
    bool readDouble(double*) const override { return false; }
    bool readText(AAX_CString*) const override { return false; }
    bool writeBool(bool) override { return false; }
    bool writeInt32(int32_t) override { return false; }
    bool writeFloat(float value) override;
    bool writeDouble(double) override { return false; }
    bool writeText(const char*) override { return false; }
    void changeKind(int32_t kind) override { m_kind = kind; }
    int32_t kind() const override { return m_kind; }
    void changeLayout(int32_t layout) override { m_layout = layout; }
    int32_t layout() const override { return m_layout; }
    void replaceTaper(const AAX_ITaperDelegateBase& taper, bool keepRealValue) override;
    void replaceDisplay(const AAX_IDisplayDelegateBase& display) override;
    void storeNormalised(double normalised) override;
    // Takes normalised as the value without a word to the host: for a value the host gave the
    // plug-in itself (a state it restored), which it neither needs to be asked for nor told of.
    // [any thread]
    void adoptNormalised(double normalised) { m_value.exchangeValue(m_taper->realOfNormalised(normalised)); }

    // The stored real value and default. [any thread]
    float value() const { return m_value.value(); }
    float defaultValue() const { return m_default; }
    // What a request of normalised sends to the host: the value snapped to what the taper can
    // represent. [any thread]
    double snappedNormalised(double normalised) const {
        return m_taper->normalisedOfReal(m_taper->realOfNormalised(normalised));
    }
    // The attached host automation, or null. [any thread]
    AAX_IAutomationDelegate* automation() const { return m_automation; }

private:
    // Step 2 or 3 of the request path with an already snapped value.
    void requestNormalised(double normalised);
    bool inTaperRange(float real) const { return m_taper->minimum() <= real && real <= m_taper->maximum(); }

    AAX_CString m_name;
    std::map<uint32_t, AAX_CString> m_shortNames;
    bool m_automatable;
    uint32_t m_stepCount = 0;
    int32_t m_kind = kContinuous;
    int32_t m_layout = 0;
    std::unique_ptr<AAX_ITaperDelegate<float>> m_taper;
    std::unique_ptr<AAX_IDisplayDelegate<float>> m_display;
    AAX_IAutomationDelegate* m_automation = nullptr;
    // Written by the host's automation thread (storeNormalised) and the main thread.
    std::atomic<bool> m_needsReport{true};
    // Open touches: an edit's gesture on the main thread and a request from another thread
    // may overlap.
    std::atomic<int32_t> m_touchDepth{0};
    AAX_CParameterValue<float> m_value;
    float m_default;
};

} // namespace kel
