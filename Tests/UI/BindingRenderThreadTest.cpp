// A drag through a UI parameter and its bridge on the main thread while a render thread takes the
// parameter updates over, block after block, as the audio callback does: meant to run clean under
// ThreadSanitizer, and the audio side ends on the last value dragged to.
#include "ParamBindingSupport.h"

#include <atomic>
#include <thread>

using namespace bindtest;

namespace {

class BindingRenderThread : public BindingWorld {};

TEST_F(BindingRenderThread, DragWhileRendering) {
    Owner* o = owner("test-owner-band");
    CUIParam* p = o->param("p");
    CAudioParam* band = param("band");
    std::atomic<bool> dragging{true};
    std::atomic<int64_t> blocks{0};
    std::thread render([&] {
        while (dragging.load()) {
            collector->handOverPendingUpdates();
            const CAudioParamStorage& values = band->audioValues();
            if (values.groupCount() > 1 && values.elementCount(1) > 0) (void)values.value(1, 0);
            blocks.fetch_add(1);
        }
        collector->handOverPendingUpdates();
    });
    const int steps = 300;
    p->beginEdit();
    for (int i = 1; i <= steps; ++i) {
        CUIValue v;
        v.v[0] = double(i % 100) / 100.0;
        p->setNormValue(0, -1, v);
    }
    p->endEdit();
    while (blocks.load() < 3) std::this_thread::yield();
    dragging = false;
    render.join();
    // steps % 100 = 0: the last value is 0.
    ASSERT_GT(band->audioValues().groupCount(), 1);
    EXPECT_EQ(band->audioValues().value(1, 0), 0.0);
    EXPECT_EQ(band->values().value(1, 0), 0.0);
    double local = -1;
    bridge("b-band")->getValues(1, 0, &local);
    EXPECT_EQ(local, 0.0);
}

} // namespace
