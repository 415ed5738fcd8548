// A value converter of the shared tree: turns one component of a parameter value into text,
// normalised positions and display values and back. One converter serves every parameter that
// names it, in every instance and editor, and is read-only after init, so any thread may call it.
// The range of a value always comes from the caller's info record and component index.
#pragma once

#include "Core/Objects/CObject.h"

namespace kel {

class CAudioParamInfo;
class CString;

class CAudioParamConverter : public CObject {
public:
    ~CAudioParamConverter() override = default;

    // The user's entry of a value: a value inside the component's range; on text that is not
    // understood a fallback with *ok false. ok may be null. [any thread]
    virtual double textToValue(const CAudioParamInfo& info, int32_t component, const CString& text,
                               bool* ok) const = 0;
    // A number of a parameter definition, not limited to any range; on text that is not
    // understood the kind's fallback with *ok false. ok may be null. [any thread]
    virtual double parseText(const CAudioParamInfo& info, int32_t component, const CString& text,
                             bool* ok) const = 0;
};

} // namespace kel
