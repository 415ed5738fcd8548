// Edits made with the product's editor are heard. The editor runs headless on a preset with one
// static peaking band at 2 kHz and 0 dB and is driven through its real controls by a script, its
// state saved (halmira-host editor --headless --preset P --script S --state-out X); the state then
// renders a logarithmic sine sweep (halmira-host render IN OUT --state-in X). The band dragged to
// 4 kHz and +6 dB lifts the sweep as that peak does, "Hi-pass 12" chosen from the band's popup
// cuts it as that high-pass does (both evaluated here from the filters' designs and compared
// window by window, each window's expected level weighted by the sweep's own samples), and
// switching the band off, or one undo, gives the unedited render back. Where the editor's
// controls are comes from its view dump, where the popup's rows are from its picture.
#include "Support/EditorViewDump.h"
#include "Support/FloatWaveFile.h"
#include "Support/KelTestSupport.h"
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"

#include "Platform/PngFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace hosteditsheardtest {

namespace {

using kel::test::runProgram;
using kel::test::viewRects;

constexpr int kRate = 48000;
// The sweep: 4 s from 30 Hz to 20 kHz at -20 dBFS, the frequency rising exponentially.
constexpr double kSeconds = 4.0, kLow = 30.0, kHigh = 20000.0, kAmplitude = 0.1;
// Where the levels are compared: 20 ms of the sweep around each of these frequencies.
constexpr double kProbes[] = {500, 1000, 2000, 2828, 4000, 5657, 8000, 12000};

double sweepFrequency(double t) {
    return kLow * std::exp(t / kSeconds * std::log(kHigh / kLow));
}

std::vector<float> sweep() {
    const double k = std::log(kHigh / kLow);
    std::vector<float> out(size_t(kSeconds * kRate));
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / kRate;
        out[i] = float(kAmplitude * std::sin(2.0 * std::numbers::pi * kLow * kSeconds / k *
                                             (std::exp(t / kSeconds * k) - 1.0)));
    }
    return out;
}

// A stereo 32-bit float WAVE file with the same samples in both channels.
void writeStereo(const std::string& path, const std::vector<float>& samples) {
    std::vector<float> frames(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i) frames[2 * i] = frames[2 * i + 1] = samples[i];
    kel::test::writeFloatWave(path, frames, 2, kRate);
}

// The first channel of a 32-bit float WAVE file, the render's left output.
std::vector<float> readLeft(const std::string& path) {
    return kel::test::readFloatWave(path).channel(0);
}

// One second-order stage: b0, b1, b2 over a0, a1, a2.
struct Biquad {
    long double b[3], a[3];
    long double magnitudeSquared(double f) const {
        const std::complex<long double> z =
            std::polar(1.0L, -2.0L * std::numbers::pi_v<long double> * f / kRate);
        return std::norm((b[0] + b[1] * z + b[2] * z * z) / (a[0] + a[1] * z + a[2] * z * z));
    }
};

// The product's "Peaking" band: the second-order peak matched to its analog prototype at DC, at
// its centre and at half and a quarter of the rate, written out from the design step by step.
// G is the gain as a factor, B the bandwidth in octaves; a gain within 0.001 of 1 is designed as
// 0.999, as the design divides by G^2 - G.
Biquad peaking(long double f0, long double G, long double B) {
    if (std::fabs(G - 1) < 0.001L) G = 0.999L;
    const long double f = f0 / kRate, em = std::exp2(-B / 2);
    long double x = std::min(2 * f, 0.99L), xb = std::min(2 * f * em, 0.98L);
    if (std::fabs(x - 0.5L) < 0.01L) x *= 0.99L, xb *= 0.99L;
    const long double X = x * x, Xb = xb * xb, g = G * G, gb = G, g0 = 1, G0 = 1;
    const long double P = (gb - g0) * (Xb * Xb + X * X), Qx = 2 * (g0 - g) * Xb * X;
    const long double R1 = (g - gb) * Xb * (X * X + 1), Rh = (g - gb) * Xb * (4 * X * X + 0.25L);
    const long double H1 = (g * P + gb * Qx + g0 * R1) / (P + Qx + R1);
    const long double Hh = (g * P + gb * Qx + g0 * Rh) / (P + Qx + Rh);
    const long double T = std::pow(std::tan(std::numbers::pi_v<long double> * x / 2), 2), S = std::sqrt(H1);
    const long double Pn = std::sqrt((g0 - g) / (H1 - g));
    const long double K = 2 * (H1 - g) * T, V = (g0 - Hh) * T * (H1 - g) * T + (H1 - Hh) * (g0 - g);
    const long double W = (g - g0) * K, Y = (Hh - g) * Pn * K, Dn = 1 / ((Hh - g) * (H1 - g));
    const long double Nb = Dn * (S * G0 * Y + g * V + Hh * W), Na = Dn * (Y + V + W);
    return {{G0 * T + S * Pn + std::sqrt(Nb), 2 * (G0 * T - S * Pn), G0 * T + S * Pn - std::sqrt(Nb)},
            {Pn + T + std::sqrt(Na), 2 * (T - Pn), Pn + T - std::sqrt(Na)}};
}

// The product's "Hi-pass 12": the bilinear-transform high-pass of the cookbook, its bandwidth of
// B octaves taken as it stands (without the bilinear bandwidth correction), alpha =
// sin(w0) sinh(ln 2 / 2 B).
Biquad highPass(long double f0, long double B) {
    const long double w0 = 2 * std::numbers::pi_v<long double> * f0 / kRate, s = std::sin(w0),
                      c = std::cos(w0);
    const long double alpha = s * std::sinh(std::log(2.0L) / 2 * B);
    return {{(1 + c) / 2, -(1 + c), (1 + c) / 2}, {1 + alpha, -2 * c, 1 - alpha}};
}

// The samples [first, end) of the 20 ms around the moment the sweep passes fc.
std::pair<size_t, size_t> probeWindow(double fc) {
    const double t = kSeconds * std::log(fc / kLow) / std::log(kHigh / kLow);
    return {size_t((t - 0.01) * kRate), size_t((t + 0.01) * kRate)};
}

// The level of out against in over 20 ms around the sweep's frequency fc, in dB.
double measuredDb(const std::vector<float>& in, const std::vector<float>& out, double fc) {
    const auto [a, b] = probeWindow(fc);
    double ein = 0.0, eout = 0.0;
    for (size_t i = a; i < b && i < in.size() && i < out.size(); ++i) {
        ein += double(in[i]) * in[i];
        eout += double(out[i]) * out[i];
    }
    return 10.0 * std::log10(eout / ein);
}

// What the filter makes of the same 20 ms: each sample's square weighted by the filter's power
// gain at the sweep's frequency at that sample.
double expectedDb(const std::vector<float>& in, const Biquad& filter, double fc) {
    const auto [a, b] = probeWindow(fc);
    long double ein = 0.0L, eout = 0.0L;
    for (size_t i = a; i < b; ++i) {
        const long double v = (long double)in[i] * in[i];
        ein += v;
        eout += v * filter.magnitudeSquared(sweepFrequency(double(i) / kRate));
    }
    return double(10.0L * std::log10(eout / ein));
}

// The rows of text of a picture: runs of pixel rows holding a bright pixel (the popup's light
// text on its dark ground), as (first, last) pairs.
std::vector<std::pair<int32_t, int32_t>> textRows(const std::string& png) {
    std::vector<uint8_t> pixels;
    int32_t width = 0, height = 0;
    std::vector<std::pair<int32_t, int32_t>> rows;
    if (!kel::platform::readPngFile(png, pixels, width, height, nullptr)) return rows;
    int32_t start = -1;
    for (int32_t y = 0; y <= height; ++y) {
        bool ink = false;
        for (int32_t x = 0; y < height && x < width && !ink; ++x) {
            const uint8_t* p = &pixels[(size_t(y) * size_t(width) + size_t(x)) * 4];
            ink = p[0] + p[1] + p[2] > 400;
        }
        if (ink && start < 0) start = y;
        if (!ink && start >= 0) {
            // A descender that the threshold leaves apart from its line by a pixel or two
            // belongs to that line; rows of text stand further apart.
            if (!rows.empty() && start - rows.back().second <= 3)
                rows.back().second = y - 1;
            else
                rows.emplace_back(start, y - 1);
            start = -1;
        }
    }
    return rows;
}

class HostEditsHeard : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new kel::test::CTempFolder("host-edits-heard");
        // The editor's settings in a folder of the test's own.
        s_env = new kel::test::CEnvironment();
        s_env->set("XDG_CONFIG_HOME", file("config"));
        s_input = sweep();
        writeStereo(file("in.wav"), s_input);
        // The preset: band 4 (2 kHz by default) a static one-octave peak at 0 dB, the others off;
        // its own render is the unedited one.
        const auto made = runProgram(
            HALMIRA_HOST_PATH, {"render", file("in.wav"), file("unedited.wav"), "--set", "1Mode4=Peaking",
                                "--set", "1Freq4=2000", "--set", "1Gain4=0", "--set", "1BW4=1", "--set",
                                "1Dyn4=0", "--set", "Oversmp=1X", "--state-out", file("preset.state")});
        ASSERT_EQ(made.status, 0) << made.err;
        s_unedited = readLeft(file("unedited.wav"));
        // Where the curve and the undo button are.
        const auto dumped = runProgram(HALMIRA_HOST_PATH, {"editor", "--headless", "--preset",
                                                           file("preset.state"), "--frames", "2", "--dump"});
        ASSERT_EQ(dumped.status, 0) << dumped.err;
        s_rects = new std::map<std::string, std::vector<double>>(viewRects(dumped.err));
    }
    static void TearDownTestSuite() {
        delete s_rects;
        s_rects = nullptr;
        delete s_env;
        s_env = nullptr;
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(s_rects, nullptr);
        ASSERT_EQ(s_input.size(), s_unedited.size());
        ASSERT_EQ(s_rects->count(kSurface), 1u);
        ASSERT_EQ(s_rects->count(kUndo), 1u);
    }
    static std::string file(const std::string& name) { return s_dir->file(name); }

    // A point of the curve in window points: the product's axes run 20 Hz .. 20 kHz on a
    // logarithmic scale and -12 .. +12 dB over the whole surface.
    static std::string at(double frequency, double gainDb) {
        const std::vector<double>& r = s_rects->at(kSurface);
        const double x = r[0] + r[2] * std::log10(frequency / 20.0) / 3.0;
        const double y = r[1] + r[3] * (1.0 - (gainDb + 12.0) / 24.0);
        std::ostringstream text;
        text.precision(10);
        text << x << " " << y;
        return text.str();
    }
    // The drag of band 4 from 2 kHz, 0 dB to 4 kHz, +6 dB, in steps, each given its frame.
    static std::string dragScript() {
        return "move " + at(2000, 0) + "\nwait 0.1\npress left\nwait 0.1\nmove " + at(2400, 1.5) +
               "\nwait 0.1\nmove " + at(3200, 4) + "\nwait 0.1\nmove " + at(4000, 6) +
               "\nwait 0.1\nrelease left\nwait 0.3\n";
    }
    // The band's popup opened by a right click on its point, written as popup.png's popup.
    static std::string popupScript() {
        return dragScript() + "move " + at(4000, 6) +
               "\nwait 0.1\npress right\nrelease right\nwait 0.3\npng " + file("popup.png") + "\n";
    }
    // Runs the editor on the preset with the script; the render of the state it saved.
    std::vector<float> editAndRender(const std::string& script, const std::string& name) {
        std::ofstream(file(name + ".txt")) << script;
        const auto edited = runProgram(
            HALMIRA_HOST_PATH, {"editor", "--headless", "--preset", file("preset.state"), "--frames", "4",
                                "--script", file(name + ".txt"), "--state-out", file(name + ".state")});
        EXPECT_EQ(edited.status, 0) << edited.err;
        const auto rendered = runProgram(HALMIRA_HOST_PATH, {"render", file("in.wav"), file(name + ".wav"),
                                                             "--state-in", file(name + ".state")});
        EXPECT_EQ(rendered.status, 0) << rendered.err;
        return readLeft(file(name + ".wav"));
    }
    // Every probe of out against the sweep as filter makes it, within tolerance dB.
    void expectHeardAs(const std::vector<float>& out, const Biquad& filter, double tolerance) {
        ASSERT_EQ(out.size(), s_input.size());
        for (double fc : kProbes)
            EXPECT_NEAR(measuredDb(s_input, out, fc), expectedDb(s_input, filter, fc), tolerance)
                << fc << " Hz";
    }

    static constexpr const char* kSurface = "ui.main-window.display-panel.control-surface";
    static constexpr const char* kUndo = "ui.main-window.title-bar.history.button-undo";
    static kel::test::CTempFolder* s_dir;
    static std::vector<float> s_input, s_unedited;
    static std::map<std::string, std::vector<double>>* s_rects;
    static kel::test::CEnvironment* s_env;
};

kel::test::CTempFolder* HostEditsHeard::s_dir = nullptr;
std::vector<float> HostEditsHeard::s_input, HostEditsHeard::s_unedited;
std::map<std::string, std::vector<double>>* HostEditsHeard::s_rects = nullptr;
kel::test::CEnvironment* HostEditsHeard::s_env = nullptr;

TEST_F(HostEditsHeard, TheUneditedPresetIsTheBandAtTwoKilohertzAndZeroDecibels) {
    // Designed at 0.999 (the peak's design cannot take exactly 1): about -0.009 dB at 2 kHz.
    expectHeardAs(s_unedited, peaking(2000, 1, 1), 0.01);
    EXPECT_LT(measuredDb(s_input, s_unedited, 2000), -0.005);
}

TEST_F(HostEditsHeard, ABandDraggedToFourKilohertzAndSixDecibelsIsHeardThere) {
    const std::vector<float> out = editAndRender(dragScript(), "dragged");
    EXPECT_NEAR(measuredDb(s_input, out, 4000), 6.0, 0.1);
    expectHeardAs(out, peaking(4000, std::pow(10.0L, 6.0L / 20), 1), 0.05);
}

TEST_F(HostEditsHeard, HiPassTwelveChosenFromTheBandsPopupCutsAsItsDesign) {
    // The popup's rows: "Remove filter", a separator (no text), then the filter types in order;
    // "Hi-pass 12" is type 8, the ninth row of text after the first.
    std::ofstream(file("open.txt")) << popupScript();
    const auto opened =
        runProgram(HALMIRA_HOST_PATH, {"editor", "--headless", "--preset", file("preset.state"), "--frames",
                                       "4", "--script", file("open.txt")});
    ASSERT_EQ(opened.status, 0) << opened.err;
    EXPECT_NE(opened.out.find("popup 1: ui.main-window.display-panel.control-surface.popup-1"),
              std::string::npos)
        << opened.out;
    const auto rows = textRows(file("popup-popup-1.png"));
    ASSERT_EQ(rows.size(), 20u) << "Remove filter, Off and the eighteen types";
    const double rowY = (rows[9].first + rows[9].second) / 2.0;
    const std::string choose = popupScript() + "window 1\nmove 30 " + std::to_string(rowY) +
                               "\nwait 0.1\npress left\nrelease left\nwait 0.3\nwindow 0\nwait 0.1\n";
    const std::vector<float> out = editAndRender(choose, "hipass");
    EXPECT_LT(measuredDb(s_input, out, 500), -30.0);
    expectHeardAs(out, highPass(4000, 1), 0.1);
}

TEST_F(HostEditsHeard, SwitchingTheBandOffOrOneUndoGivesTheUneditedRenderBack) {
    // A double click on a band that is on switches it off: the sweep passes untouched.
    const std::vector<float> off = editAndRender(dragScript() + "move " + at(4000, 6) +
                                                     "\nwait 0.1\npress left\nrelease left\nwait 0.05\n"
                                                     "press left\nrelease left\nwait 0.3\n",
                                                 "off");
    ASSERT_EQ(off.size(), s_input.size());
    EXPECT_TRUE(std::equal(off.begin(), off.end(), s_input.begin())) << "an Off band passes the sweep";
    for (double fc : kProbes)
        EXPECT_NEAR(measuredDb(s_input, off, fc), measuredDb(s_input, s_unedited, fc), 0.01) << fc << " Hz";

    // The title bar's Undo takes the drag back: the band at 2 kHz and 0 dB again, sample for sample.
    const std::vector<double>& undo = s_rects->at(kUndo);
    std::ostringstream click;
    click << "move " << undo[0] + undo[2] / 2 << " " << undo[1] + undo[3] / 2
          << "\nwait 0.1\npress left\nrelease left\nwait 0.3\n";
    const std::vector<float> undone = editAndRender(dragScript() + click.str(), "undone");
    ASSERT_EQ(undone.size(), s_unedited.size());
    EXPECT_TRUE(std::equal(undone.begin(), undone.end(), s_unedited.begin()));
}

} // namespace

} // namespace hosteditsheardtest
