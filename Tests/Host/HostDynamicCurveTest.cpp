// halmira-host editor --demo, headless: a band whose dynamics work shows its momentary effect. A
// +9 dB peak at 1 kHz, one octave wide, is selected with a click on its point while the demo plays,
// and the editor's pictures at frames 20, 60 and 100 are read. With 100 % dynamics the drawn
// dynamic curve says, at the band's centre, the gain that the render of the same demo through the
// same band applies over the tenth of a second before that frame, and it moves as the demo does;
// the area between it and the static curve is filled in its colour. With 0 % dynamics the drawn
// curve stays the static one.
//
// The gain heard: a dynamic band renders dry + E (filtered - dry), E its envelope, where dry is the
// demo through no band and filtered the demo through the band without dynamics (whose envelope is
// exactly 1). E is the least-squares factor of the two differences over the window, and the gain at
// the centre is 20 log10(E G + 1 - E), G the peak's gain as a factor (a peak's response at its
// centre is its gain).
//
// The drawn curve: the band's point covers the centre column, so the curve is read in the columns
// 16 to 22 pixels to either side. There the static curve is the summed curve (the only band), the
// white line of a run without the band selected; the dynamic curve is the lowest line that the
// run with the band selected adds below it (the same demo on the virtual clock, so the spectrum and
// everything else draw the same pixels). Each column's two heights s and d (dB) give
// E = (10^(d/20) - 1) / (10^(s/20) - 1), and E the curve's value at the centre.
#include "Support/EditorViewDump.h"
#include "Support/FloatWaveFile.h"
#include "Support/KelTestSupport.h"
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"

#include "Platform/PngFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace hostdynamiccurvetest {

namespace {

using kel::test::runProgram;
using kel::test::viewRects;

constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 512;      // the demo player's block
constexpr double kTick = 1.0 / 40.0; // a render tick of the headless editor
constexpr double kCentre = 1000.0;   // the band: a peak at 1 kHz, +9 dB, one octave wide
constexpr double kGainDb = 9.0;
constexpr double kHeardWindow = 0.1; // seconds of render before a frame
constexpr int32_t kFrames[] = {20, 60, 100};
constexpr const char* kSurface = "ui.main-window.display-panel.control-surface";

struct Picture {
    std::vector<uint8_t> px; // RGBA
    int32_t width = 0, height = 0;
    int red(int32_t x, int32_t y) const { return px[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
    int minChannel(int32_t x, int32_t y) const {
        const uint8_t* p = &px[(size_t(y) * size_t(width) + size_t(x)) * 4];
        return std::min({p[0], p[1], p[2]});
    }
    int redOverGreenBlue(int32_t x, int32_t y) const {
        const uint8_t* p = &px[(size_t(y) * size_t(width) + size_t(x)) * 4];
        return int(p[0]) - std::max(p[1], p[2]);
    }
};

Picture readPicture(const std::string& path) {
    Picture picture;
    std::string error;
    EXPECT_TRUE(kel::platform::readPngFile(path, picture.px, picture.width, picture.height, &error)) << error;
    return picture;
}

// The centre's gain for an envelope E.
double centreGainDb(double envelope) {
    const double g = std::pow(10.0, kGainDb / 20.0);
    return 20.0 * std::log10(envelope * g + 1.0 - envelope);
}

// What the render applies at the centre over the window before a frame: the audio a frame has
// is everything the player rendered by then, whole blocks up to the frame's time.
double heardDb(const std::vector<float>& dry, const std::vector<float>& filtered,
               const std::vector<float>& rendered, int32_t frame) {
    const int64_t blocks = int64_t(std::ceil(frame * kTick * kRate / kBlock));
    const size_t end = size_t(blocks * kBlock) * 2, begin = end - size_t(kHeardWindow * kRate) * 2;
    double dd = 0.0, de = 0.0;
    for (size_t i = begin; i < end && i < rendered.size(); ++i) {
        const double d = double(filtered[i]) - dry[i], e = double(rendered[i]) - dry[i];
        dd += d * d;
        de += d * e;
    }
    return centreGainDb(de / dd);
}

class HostDynamicCurve : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new kel::test::CTempFolder("host-dynamic-curve");
        s_env = new kel::test::CEnvironment();
        s_env->set("XDG_CONFIG_HOME", file("config"));
        const auto band = [](const char* dyn, const std::string& n = "1") {
            return std::vector<std::string>{"--set", "1Mode" + n + "=Peaking", "--set", "1Freq" + n + "=1000",
                                            "--set", "1Gain" + n + "=9",       "--set", "1BW" + n + "=1",
                                            "--set", "1Dyn" + n + "=" + dyn};
        };
        const auto relaxed = [](std::vector<std::string> settings) {
            settings.insert(settings.end(), {"--set", "1Dynmod=Relaxed"});
            return settings;
        };
        // At 1X the band runs at the demo's rate with no latency: the renders line up sample for
        // sample, and with the editor's audio.
        const auto render = [](const std::string& name, std::vector<std::string> settings) {
            std::vector<std::string> args{"render", "--demo", file(name + ".wav"), "--set", "Oversmp=1X"};
            args.insert(args.end(), settings.begin(), settings.end());
            args.insert(args.end(), {"--state-out", file(name + ".state")});
            const auto made = runProgram(HALMIRA_HOST_PATH, args);
            EXPECT_EQ(made.status, 0) << made.err;
            return kel::test::readFloatWave(file(name + ".wav")).samples;
        };
        s_dry = new std::vector<float>(render("dry", {}));
        s_filtered = new std::vector<float>(render("static", band("0")));
        s_dynamic = new std::vector<float>(render("dynamic", band("100")));
        // The group's "Relaxed" mode, for the same peak as band 1 and as band 5.
        s_relaxed = new std::vector<float>(render("relaxed", relaxed(band("100"))));
        EXPECT_EQ(render("relaxed5", relaxed(band("100", "5"))), *s_relaxed)
            << "band 5 is heard apart from band 1";
        const auto dumped = runProgram(HALMIRA_HOST_PATH, {"editor", "--headless", "--state-in",
                                                           file("dynamic.state"), "--frames", "2", "--dump"});
        EXPECT_EQ(dumped.status, 0) << dumped.err;
        s_rects = new std::map<std::string, std::vector<double>>(viewRects(dumped.err));
    }
    static void TearDownTestSuite() {
        for (std::vector<float>** samples : {&s_dry, &s_filtered, &s_dynamic, &s_relaxed}) {
            delete *samples;
            *samples = nullptr;
        }
        delete s_rects;
        s_rects = nullptr;
        delete s_env;
        s_env = nullptr;
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(s_rects, nullptr);
        ASSERT_EQ(s_rects->count(kSurface), 1u);
        ASSERT_FALSE(s_dry->empty());
        ASSERT_EQ(s_dry->size(), s_filtered->size());
        ASSERT_EQ(s_dry->size(), s_dynamic->size());
        ASSERT_EQ(s_dry->size(), s_relaxed->size());
    }
    static std::string file(const std::string& name) { return s_dir->file(name); }

    // The surface's rectangle: the product's axes run 20 Hz .. 20 kHz on a logarithmic scale and
    // -12 .. +12 dB over the whole of it, as the graph's do.
    static const std::vector<double>& surface() { return s_rects->at(kSurface); }
    static double rowToDb(double y) { return 12.0 - 24.0 * (y - surface()[1]) / surface()[3]; }

    // The editor on a state with the demo playing, its pictures at kFrames; with select, the band
    // is selected by a click on its point first. The pointer then rests away from the curve.
    std::vector<Picture> run(const std::string& state, bool select, const std::string& name) {
        const std::vector<double>& r = surface();
        std::ostringstream script;
        script.precision(10);
        if (select)
            script << "move " << r[0] + r[2] * std::log10(kCentre / 20.0) / 3.0 << " "
                   << r[1] + r[3] * (1.0 - (kGainDb + 12.0) / 24.0) << "\npress left\nrelease left\n";
        script << "move 10 620\n";
        int32_t at = 4;
        for (int32_t frame : kFrames) {
            script << "wait " << (frame - at) * kTick << "\npng "
                   << file(name + std::to_string(frame) + ".png") << "\n";
            at = frame;
        }
        std::ofstream(file(name + ".txt")) << script.str();
        const auto ran =
            runProgram(HALMIRA_HOST_PATH, {"editor", "--headless", "--demo", "--state-in", file(state),
                                           "--frames", "4", "--script", file(name + ".txt")});
        EXPECT_EQ(ran.status, 0) << ran.err;
        std::vector<Picture> pictures;
        for (int32_t frame : kFrames)
            pictures.push_back(readPicture(file(name + std::to_string(frame) + ".png")));
        return pictures;
    }

    // The centre, in window rows, of the first run of rows from first (towards end, by step) whose
    // value exceeds threshold, each row weighted by its value less base. One row inside the run
    // that does not exceed it (a level line of the spectrum drawn across the curves) does not end
    // the run. NaN when there is none.
    template <typename Value>
    static double runCentre(const Value& value, int32_t first, int32_t end, int32_t step, int threshold,
                            int base) {
        int32_t y = first;
        while (y != end && value(y) <= threshold) y += step;
        double sum = 0.0, weight = 0.0;
        for (; y != end; y += step) {
            const int v = value(y);
            if (v > threshold) {
                sum += (y + 0.5) * (v - base);
                weight += v - base;
            } else if (y + step == end || value(y + step) <= threshold) {
                break;
            }
        }
        return weight > 0.0 ? sum / weight : NAN;
    }

    // The white line of the summed curve in column x: its first run of rows from the top.
    static double staticRow(const Picture& plain, int32_t x) {
        const int32_t top = int32_t(surface()[1]), bottom = int32_t(surface()[1] + surface()[3]);
        return runCentre([&](int32_t y) { return plain.minChannel(x, y); }, top, bottom, 1, 200, 150);
    }

    // The dynamic curve in column x: the lowest run of rows, below the static line, where the
    // selected picture's red differs from the plain one's by more than half the largest difference
    // (the line over the fill); the static line itself when nothing differs there.
    static double dynamicRow(const Picture& selected, const Picture& plain, int32_t x, double staticY) {
        const int32_t from = int32_t(std::ceil(staticY + 2.0)), bottom = int32_t(surface()[1] + surface()[3]);
        const auto difference = [&](int32_t y) { return std::abs(selected.red(x, y) - plain.red(x, y)); };
        int largest = 0;
        for (int32_t y = from; y < bottom; ++y) largest = std::max(largest, difference(y));
        if (largest < 40) return staticY;
        return runCentre(difference, bottom - 1, from - 1, -1, largest / 2, 0);
    }

    // The columns read: 16 to 22 pixels either side of the band's centre.
    static std::vector<int32_t> columns() {
        const std::vector<double>& r = surface();
        const int32_t centre = int32_t(std::lround(r[0] + (r[2] - 1.0) * std::log10(kCentre / 20.0) / 3.0));
        std::vector<int32_t> out;
        for (int32_t k = 16; k <= 22; ++k) {
            out.push_back(centre - k);
            out.push_back(centre + k);
        }
        return out;
    }

    // The drawn curve's value at the band's centre, from the columns either side.
    static double drawnDb(const Picture& selected, const Picture& plain) {
        double sum = 0.0;
        for (int32_t x : columns()) {
            const double sy = staticRow(plain, x);
            const double s = rowToDb(sy), d = rowToDb(dynamicRow(selected, plain, x, sy));
            sum += centreGainDb((std::pow(10.0, d / 20.0) - 1.0) / (std::pow(10.0, s / 20.0) - 1.0));
        }
        return sum / double(columns().size());
    }

    static kel::test::CTempFolder* s_dir;
    static kel::test::CEnvironment* s_env;
    static std::vector<float>* s_dry;
    static std::vector<float>* s_filtered;
    static std::vector<float>* s_dynamic;
    static std::vector<float>* s_relaxed;
    static std::map<std::string, std::vector<double>>* s_rects;
};

kel::test::CTempFolder* HostDynamicCurve::s_dir = nullptr;
kel::test::CEnvironment* HostDynamicCurve::s_env = nullptr;
std::vector<float>* HostDynamicCurve::s_dry = nullptr;
std::vector<float>* HostDynamicCurve::s_filtered = nullptr;
std::vector<float>* HostDynamicCurve::s_dynamic = nullptr;
std::vector<float>* HostDynamicCurve::s_relaxed = nullptr;
std::map<std::string, std::vector<double>>* HostDynamicCurve::s_rects = nullptr;

TEST_F(HostDynamicCurve, ADynamicBandsCurveShowsTheGainHeardAndMovesWithTheDemo) {
    const std::vector<Picture> selected = run("dynamic.state", true, "dynamic-selected-");
    const std::vector<Picture> plain = run("dynamic.state", false, "dynamic-plain-");
    ASSERT_FALSE(HasFailure());
    double lowest = 1e9, highest = -1e9;
    for (size_t i = 0; i < std::size(kFrames); ++i) {
        SCOPED_TRACE("frame " + std::to_string(kFrames[i]));
        const double drawn = drawnDb(selected[i], plain[i]);
        const double heard = heardDb(*s_dry, *s_filtered, *s_dynamic, kFrames[i]);
        EXPECT_NEAR(drawn, heard, 0.5);
        lowest = std::min(lowest, drawn);
        highest = std::max(highest, drawn);
    }
    // Noise, then a sweep far below the band: the band gives up about 2 dB, then nearly nothing.
    EXPECT_GT(highest - lowest, 1.0) << "the dynamic curve stays where it is";

    // Frame 20, where the dynamics take some 2.5 dB: between the static line and the dynamic one
    // the area is filled in the dynamic curve's colour, a red that its line shows at full strength
    // (save the rows where the spectrum's level lines cross).
    const int32_t x = columns().front();
    const double sy = staticRow(plain[0], x), dy = dynamicRow(selected[0], plain[0], x, sy);
    ASSERT_GT(dy - sy, 10.0) << "the lines lie apart";
    int32_t rows = 0, filled = 0;
    for (int32_t y = int32_t(sy) + 3; y < int32_t(dy) - 2; ++y, ++rows)
        if (selected[0].red(x, y) - plain[0].red(x, y) > 20 &&
            selected[0].redOverGreenBlue(x, y) > plain[0].redOverGreenBlue(x, y))
            ++filled;
    EXPECT_GE(4 * filled, 3 * rows) << filled << " of " << rows << " rows filled";
    EXPECT_GT(selected[0].redOverGreenBlue(x, int32_t(dy)), 80);
}

// The group's dynamics mode governs every band's curve as it governs what every band is heard to
// do: the peak as band 5 under the "Relaxed" mode draws the dynamic curve that the same peak as
// band 1 draws under that mode (and is heard to apply), which at some frame lies apart from the
// one it draws under the default mode.
TEST_F(HostDynamicCurve, ALaterBandsCurveFollowsTheGroupsDynamicsMode) {
    std::map<std::string, std::vector<double>> drawn;
    for (const char* state : {"relaxed5", "relaxed", "dynamic"}) {
        const std::vector<Picture> selected =
            run(std::string(state) + ".state", true, std::string(state) + "-s-");
        const std::vector<Picture> plain =
            run(std::string(state) + ".state", false, std::string(state) + "-p-");
        ASSERT_FALSE(HasFailure());
        for (size_t i = 0; i < std::size(kFrames); ++i)
            drawn[state].push_back(drawnDb(selected[i], plain[i]));
    }
    double apart = 0.0;
    for (size_t i = 0; i < std::size(kFrames); ++i) {
        SCOPED_TRACE("frame " + std::to_string(kFrames[i]));
        EXPECT_NEAR(drawn["relaxed5"][i], drawn["relaxed"][i], 0.02);
        EXPECT_NEAR(drawn["relaxed"][i], heardDb(*s_dry, *s_filtered, *s_relaxed, kFrames[i]), 0.5);
        apart = std::max(apart, std::fabs(drawn["relaxed"][i] - drawn["dynamic"][i]));
    }
    EXPECT_GT(apart, 0.2) << "the modes draw alike here: the case shows nothing";
}

// Without dynamics the envelope is 1 and the band is heard as its static peak: the drawn curve is
// the static one at every frame, with nothing drawn below it.
TEST_F(HostDynamicCurve, ABandWithoutDynamicsKeepsItsStaticCurve) {
    const std::vector<Picture> selected = run("static.state", true, "static-selected-");
    const std::vector<Picture> plain = run("static.state", false, "static-plain-");
    ASSERT_FALSE(HasFailure());
    for (size_t i = 0; i < std::size(kFrames); ++i) {
        SCOPED_TRACE("frame " + std::to_string(kFrames[i]));
        EXPECT_NEAR(drawnDb(selected[i], plain[i]), kGainDb, 0.05);
        for (int32_t x : columns()) {
            const double sy = staticRow(plain[i], x);
            EXPECT_DOUBLE_EQ(dynamicRow(selected[i], plain[i], x, sy), sy) << "column " << x;
        }
    }
}

} // namespace

} // namespace hostdynamiccurvetest
