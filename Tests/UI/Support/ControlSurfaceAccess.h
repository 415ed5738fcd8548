// Write access to the control surface's shared records for test and benchmark fixtures, which set
// up a hit map, a hover or a gesture directly instead of driving the pointer there. The surface's
// own levels write each record through the level that owns it; fixtures are the one exception.
// Test code only; main thread.
#pragma once

#include "UI/ControlSurface/CControlSurfaceBase.h"

namespace kel {

struct CControlSurfaceTestAccess {
    static CControlSurfaceModelState& modelState(CControlSurfaceBase& s) { return s.m_state; }
    static CControlSurfaceHover& hover(CControlSurfaceBase& s) { return s.m_hover; }
    static CControlSurfaceHitMap& hitMap(CControlSurfaceBase& s) { return s.m_hitMap; }
    static CControlSurfaceGesture& gesture(CControlSurfaceBase& s) { return s.m_gesture; }
    static CControlSurfaceDrawState& drawState(CControlSurfaceBase& s) { return s.m_drawState; }
};

namespace test {

inline CControlSurfaceModelState& fixtureModelState(CControlSurfaceBase* s) {
    return CControlSurfaceTestAccess::modelState(*s);
}
inline CControlSurfaceHover& fixtureHover(CControlSurfaceBase* s) {
    return CControlSurfaceTestAccess::hover(*s);
}
inline CControlSurfaceHitMap& fixtureHitMap(CControlSurfaceBase* s) {
    return CControlSurfaceTestAccess::hitMap(*s);
}
inline CControlSurfaceGesture& fixtureGesture(CControlSurfaceBase* s) {
    return CControlSurfaceTestAccess::gesture(*s);
}
inline CControlSurfaceDrawState& fixtureDrawState(CControlSurfaceBase* s) {
    return CControlSurfaceTestAccess::drawState(*s);
}

} // namespace test
} // namespace kel
