// A parameter as the host sees it: identifier and names, its value on the host's normalised
// scale, steps and kind, text conversions, and its link to the host's automation. The parameter
// set of the parameters object owns every one (AAX_CParameterSet). Used on the host's main
// thread and on the thread that delivers the host's value changes; no locking.
#pragma once

#include "Audio/AAXLibrary/AAX_CString.h"
#include "Audio/AAXLibrary/AAX_IParameterValue.h"

#include <cstdint>

namespace kel {

class AAX_IAutomationDelegate;
class AAX_ITaperDelegateBase;
class AAX_IDisplayDelegateBase;

class AAX_IParameter {
public:
    virtual ~AAX_IParameter() = default;

    // [any thread, not audio] for every operation.
    // The identifier and current value, owned by the caller.
    virtual AAX_IParameterValue* copyValueObject() const = 0;
    virtual const char* identifier() const = 0;
    virtual void setName(const AAX_CString& name) = 0;
    virtual const AAX_CString& name() const = 0;
    // Files the name under its length, replacing one of the same length.
    virtual void addShortName(const AAX_CString& name) = 0;
    // The longest short name that fits length (or the shortest one); the full name when it fits.
    virtual const AAX_CString& shortName(int32_t length) const = 0;
    virtual void clearShortNames() = 0;
    virtual bool isAutomatable() const = 0;
    // Detaches the identifier from the previous delegate, registers it with the new one (may be
    // null). The delegate is not owned.
    virtual void attachAutomation(AAX_IAutomationDelegate* delegate) = 0;
    // Begin and end a host gesture (nothing without a delegate). Touches nest: the host sees
    // the outermost pair only, and a request made inside it opens no gesture of its own.
    virtual void touch() = 0;
    virtual void release() = 0;
    // The request path: with a delegate the host is asked and answers through storeNormalised;
    // without one the value is stored directly.
    virtual void changeNormalised(double normalised) = 0;
    virtual double normalisedValue() const = 0;
    virtual void changeNormalisedDefault(double normalised) = 0;
    virtual double normalisedDefault() const = 0;
    virtual void restoreDefault() = 0;
    // 0 is ignored.
    virtual void changeStepCount(uint32_t steps) = 0;
    virtual uint32_t stepCount() const = 0;
    virtual uint32_t stepIndex() const = 0;
    virtual void changeStepIndex(uint32_t index) = 0;
    virtual bool valueText(AAX_CString* text) const = 0;
    virtual bool valueTextToFit(int32_t length, AAX_CString* text) const = 0;
    // normalised is written whenever the text converts; the result is false when the value lies
    // outside the taper's range.
    virtual bool normalisedOfText(const AAX_CString& text, double* normalised) const = 0;
    virtual bool textOfNormalised(double normalised, AAX_CString* text) const = 0;
    virtual bool textOfNormalisedToFit(double normalised, int32_t length, AAX_CString* text) const = 0;
    virtual bool changeValueFromText(const AAX_CString& text) = 0;
    // Typed access: false for a type the parameter does not hold.
    virtual bool readBool(bool* value) const = 0;
    virtual bool readInt32(int32_t* value) const = 0;
    virtual bool readFloat(float* value) const = 0;
    virtual bool readDouble(double* value) const = 0;
    virtual bool readText(AAX_CString* value) const = 0;
    virtual bool writeBool(bool value) = 0;
    virtual bool writeInt32(int32_t value) = 0;
    virtual bool writeFloat(float value) = 0;
    virtual bool writeDouble(double value) = 0;
    virtual bool writeText(const char* value) = 0;
    // 0 discrete, 1 continuous.
    virtual void changeKind(int32_t kind) = 0;
    virtual int32_t kind() const = 0;
    virtual void changeLayout(int32_t layout) = 0;
    virtual int32_t layout() const = 0;
    // A taper or display delegate of another value type than the parameter's is ignored.
    virtual void replaceTaper(const AAX_ITaperDelegateBase& taper, bool keepRealValue) = 0;
    virtual void replaceDisplay(const AAX_IDisplayDelegateBase& display) = 0;
    // The host's answer: stores and reports the value when it changed or a report is due.
    virtual void storeNormalised(double normalised) = 0;
};

} // namespace kel
