// A drag through a UI parameter and its bridge on the main thread while the host's render thread
// runs the instance through the binding's render callback (the stand-in host's contexts, the
// wrapper's process and its hand-over of parameter updates), block after block: meant to run
// clean under ThreadSanitizer. The audio side, the editor's copy and the host's record of the
// gesture all end where the drag did.
#include "UI/Support/HostedEditorSupport.h"

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace bindingrenderthreadtest {

namespace {

using namespace hostedtest;

using BindingRenderThread = HostedEditorTest;

TEST_F(BindingRenderThread, DragThroughTheBridgeWhileTheHostRenders) {
    HostedOwner* owner = addOwner("owner");
    CUIParam* p = addParam(owner, "p", 1);
    host.log().clear();

    std::atomic<bool> rendering{true};
    std::atomic<int64_t> blocks{0};
    std::thread render([&] {
        int32_t frames = 129; // odd host blocks
        std::vector<float> in[2], out[2];
        float* inPtr[2];
        float* outPtr[2];
        for (int c = 0; c < 2; ++c) {
            in[c].resize(size_t(frames));
            out[c].resize(size_t(frames));
            for (int32_t i = 0; i < frames; ++i) in[c][size_t(i)] = float(std::sin(0.01 * i + c));
            inPtr[c] = in[c].data();
            outPtr[c] = out[c].data();
        }
        // The slot is filled on this thread, as a host fills its contexts before rendering.
        void* slot = wrapper;
        AAX_AlgorithmContext context{inPtr, outPtr, &frames, nullptr, &slot, nullptr};
        AAX_AlgorithmContext* batch[] = {&context};
        while (rendering.load()) {
            CAudioWrapperAAX::renderCallback(batch, batch + 1);
            blocks.fetch_add(1);
        }
    });

    const int steps = 300;
    p->beginEdit();
    for (int i = 1; i <= steps; ++i) {
        CUIValue v;
        v.v[0] = double(i % 100) / 100.0;
        p->setNormValue(0, -1, v);
        if (i % 50 == 0) wrapper->runMainThreadTasks(); // the host's side of the edits
    }
    p->endEdit();
    // A few blocks after the last write, so that the render thread took it over.
    const int64_t after = blocks.load();
    while (blocks.load() < after + 3) std::this_thread::yield();
    rendering = false;
    render.join();
    wrapper->runMainThreadTasks();

    // The last step: 300 % 100 = 0, the range's lower end.
    EXPECT_EQ(gain->values().value(1, 0), 0.0);
    EXPECT_EQ(gain->audioValues().value(1, 0), 0.0);
    double local = -1;
    bridge->getValues(1, 0, &local);
    EXPECT_EQ(local, 0.0);
    EXPECT_GE(owner->changes.load(), steps);
    // The host saw one gesture on the edited element, from the undo entry's first change to its
    // submission.
    const std::vector<std::string> lines = automation();
    const GestureSpan span = gestureSpan(lines, "2Gain1");
    EXPECT_EQ(span.opened, 1);
    EXPECT_EQ(span.depth, 0);
    EXPECT_FALSE(span.unbalanced);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Automation.BeginGesture 2Gain1");
    EXPECT_EQ(lines.back(), "Automation.EndGesture 2Gain1");
}

} // namespace

} // namespace bindingrenderthreadtest
