// A scripted drag on the product's curve reaches the rendered audio: band 1, a 6 dB peak, dragged
// from 1 kHz to 2 kHz. At its centre a peaking filter's gain is its band gain whatever its width,
// so a 2 kHz tone comes out 6 dB louder than through the flat curve; before the drag, and after
// one undo, it does not.
#include "ControlSurfaceSupport.h"

#include "UI/CViewArea.h"
#include "UI/CWindowSharedData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace cstest {
namespace {

class ControlSurfaceDragAudio : public ControlSurfaceRig {
protected:
    // The steady amplitude of a 2 kHz tone through the instance (the last quarter of a second).
    double toneGain() {
        const double rate = wrapper->getSampleRate();
        const int32_t frames = 480;
        std::vector<float> in(frames), left(frames), right(frames);
        float* inputs[2] = {in.data(), in.data()};
        float* outputs[2] = {left.data(), right.data()};
        int32_t count = frames;
        void* slot = wrapper;
        AAX_AlgorithmContext context{inputs, outputs, &count, nullptr, &slot, nullptr};
        AAX_AlgorithmContext* batch[] = {&context};
        const int32_t blocks = int32_t(rate / frames); // one second
        double sum = 0.0;
        int64_t measured = 0;
        for (int32_t b = 0; b < blocks; ++b) {
            for (int32_t i = 0; i < frames; ++i)
                in[size_t(i)] =
                    float(0.1 * std::sin(2.0 * std::numbers::pi * 2000.0 * double(phase++) / rate));
            CAudioWrapperAAX::renderCallback(batch, batch + 1);
            if (b >= blocks * 3 / 4)
                for (float v : left) {
                    sum += double(v) * double(v);
                    ++measured;
                }
        }
        wrapper->runMainThreadTasks();
        return std::sqrt(2.0 * sum / double(measured)) / 0.1;
    }
    int64_t phase = 0;
};

TEST_F(ControlSurfaceDragAudio, DraggingAPeakOntoATonesFrequencyRaisesItByTheBandGain) {
    CControlSurface* s = product();
    automate("band-count", 0, 5);
    for (int32_t b = 0; b < 5; ++b) automate("mode", b, 1);
    automate("gain", 3, 1.0);
    automate("freq", 3, 8000.0); // no other band near 2 kHz
    automate("freq", 1, 1000.0);
    automate("dyn", 1, 0.0); // a static peak
    const double flat = toneGain();
    ASSERT_GT(flat, 0.5);
    automate("gain", 1, dB(6.0));
    ASSERT_EQ(layout(), "");
    const double before = toneGain() / flat;
    EXPECT_LT(20.0 * std::log10(before), 5.5) << "1 kHz is off the tone";

    // The drag: 1 kHz -> 2 kHz is log10(2) / 3 of the plot's width.
    CInputState& input = s->windowSharedData()->inputState();
    const CLayoutRect o = s->area()->totalRect();
    const double x0 = s->plotOrigin[0] + s->getPointState({0, 1})->x * s->plotSize[0];
    const double y0 = s->plotOrigin[1] + (1.0 - s->getPointState({0, 1})->y) * s->plotSize[1];
    const double dx = std::log10(2.0) / 3.0 * s->plotSize[0];
    auto event = [&](CError* (CControlSurface::*handler)(CAttrMap&), double x, bool down) {
        input.x = input.lastX = o.x + x;
        input.y = input.lastY = o.y + y0;
        CAttrMap m;
        m.findOrInsertCStr("x")->value.setDouble(x);
        m.findOrInsertCStr("y")->value.setDouble(y0);
        m.findOrInsertCStr("button")->value.setInt('L');
        m.findOrInsertCStr("is-button-l")->value.setInt(down ? 1 : 0);
        return takeMessage((s->*handler)(m));
    };
    ASSERT_EQ(event(&CControlSurface::onMousePress, x0, true), "");
    ASSERT_EQ(event(&CControlSurface::onMouseMove, x0 + dx / 2, true), "");
    ASSERT_EQ(event(&CControlSurface::onMouseMove, x0 + dx, true), "");
    ASSERT_EQ(event(&CControlSurface::onMouseRelease, x0 + dx, false), "");
    poll();
    ASSERT_NEAR(audioValue("freq", 1), 2000.0, 1e-6);
    const double after = toneGain() / flat;
    EXPECT_NEAR(20.0 * std::log10(after), 6.0, 0.05);

    CStringArray titles;
    int32_t position = 0;
    base->getHistory(titles, position);
    base->setHistoryPosition(position - 1, true);
    poll();
    EXPECT_NEAR(audioValue("freq", 1), 1000.0, 1e-6);
    EXPECT_NEAR(toneGain() / flat, before, 1e-3) << "one undo restores the sound";
}

} // namespace
} // namespace cstest
