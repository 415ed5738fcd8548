// Text of one host-visible parameter, as the host shows and types it. The plug-in wrapper answers
// it from the exposed parameter behind each host parameter (getValueText and parseValueText of
// CAudioExtParam); the host parameters' display delegate asks through it. Called on the host's
// main thread and automation threads, never on the render thread.
#pragma once

#include "Core/Base/CString.h"

namespace kel {

class CAudioHostParamText {
public:
    virtual ~CAudioHostParamText() = default;
    // The text of a normalised value (limited to 0 … 1 by the answerer). [any thread, not audio]
    virtual CString getValueText(double normalised) = 0;
    // The normalised value of a typed text; *ok tells whether the text parsed (the current value
    // is answered when it did not). [any thread, not audio]
    virtual double parseValueText(const CString& text, bool* ok) = 0;
};

} // namespace kel
