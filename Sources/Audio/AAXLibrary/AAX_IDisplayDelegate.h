// Display delegates of host parameters: a real value to text and back. The product's only one is
// CAudioWrapperAAXDisplayDelegate (Audio/AAX), which asks the plug-in's own exposed parameter.
#pragma once

#include <cstdint>

namespace kel {

class AAX_CString;

class AAX_IDisplayDelegateBase {
public:
    virtual ~AAX_IDisplayDelegateBase() = default;
};

template <typename T>
class AAX_IDisplayDelegate : public AAX_IDisplayDelegateBase {
public:
    // [any thread, not audio] for every operation.
    // A copy owned by the caller.
    virtual AAX_IDisplayDelegate* clone() const = 0;
    // Appends the value's text to text (callers hand it in empty); false on failure.
    virtual bool textOfValue(T value, AAX_CString* text) const = 0;
    // The same, cut to length characters.
    virtual bool textOfValueToFit(T value, int32_t length, AAX_CString* text) const = 0;
    // The value of a text; false on failure.
    virtual bool valueOfText(const AAX_CString& text, T* value) const = 0;
};

} // namespace kel
