// A drag through a UI parameter and its bridge, once under way, takes nothing from the memory
// pool: the request, the audio side's reply, the reply queue's record, the editor's inbox, the
// event that dispatches it and the copy handed to the render thread all reuse what the first
// writes made. The audio side still ends on the last value and the owner hears every step.
#include "UI/Support/ParamBindingSupport.h"

namespace bindingallocationtest {

using namespace bindtest;

namespace {

class BindingAllocation : public BindingWorld {};

TEST_F(BindingAllocation, ASteadyDragTakesNothingFromThePool) {
    Owner* o = owner("test-owner-band");
    CUIParam* p = o->param("p");
    CAudioParam* band = param("band");
    auto write = [&](int step) {
        CUIValue v;
        v.v[0] = double(step % 50) / 100.0; // 0 .. 0.49 of the range 0..100
        p->setNormValue(0, -1, v);
    };
    // The first writes make the blocks and records that the later ones reuse.
    for (int step = 0; step < 4; ++step) write(step);
    tap()->take();
    o->take();
    const uint64_t before = CMemoryPool::threadAllocCount();
    const int steps = 64;
    for (int step = 4; step < 4 + steps; ++step) write(step);
    const uint64_t taken = CMemoryPool::threadAllocCount() - before;
    EXPECT_EQ(taken, 0u);
    // Every step went out and came back: one "change-param" each, and two notifications each
    // (the local apply, then the audio side's answer).
    EXPECT_EQ(tap()->take().size(), size_t(steps));
    EXPECT_EQ(o->take().size(), size_t(2 * steps));
    // Last step 67: 67 % 50 = 17.
    EXPECT_EQ(band->values().value(1, 0), 17.0);
    double local = -1;
    bridge("b-band")->getValues(1, 0, &local);
    EXPECT_EQ(local, 17.0);
}

} // namespace

} // namespace bindingallocationtest
