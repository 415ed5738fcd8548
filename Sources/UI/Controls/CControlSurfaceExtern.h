// What a value-editing controller asks of the equaliser's control surface: whether an element of
// a UI parameter belongs to the points the user selected, so that scaling a curve touches only
// those. The surface also carries the integer attribute "update-fps", whose rate a controller
// bound to it takes over. Implemented by the control surface; tests supply their own.
// Main thread only.
#pragma once

#include <cstdint>

namespace kel {

class CUIParam;

class CControlSurfaceExtern {
public:
    virtual ~CControlSurfaceExtern() = default;

    // True when the surface has no selected points, or when element of uiParam belongs to a
    // selected point. [main thread]
    virtual bool isElementSelected(CUIParam* uiParam, int32_t element) = 0;
};

} // namespace kel
