// Helpers of the filter response suites: a band's values as generators read them, a generator of
// the cookbook family built from its attributes, and the spectrum of a measured impulse response
// by a plain DFT in long double (independent of the response code under test).
#pragma once

#include "Audio/Filters/CAudioFilterGen.h"
#include "Audio/Filters/CAudioFilterRBJGen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

namespace filtertest {

using namespace kel;

constexpr long double kPiL = 3.14159265358979323846L;

// (freq, gain, bw) in the product's order; the gain given in dB, stored as a linear ratio.
struct BandValues {
    CMap<CString, int32_t> names;
    double v[3] = {};
    BandValues(double f, double gainDb, double bw) {
        names.findOrInsert(CString("freq"))->value = 0;
        names.findOrInsert(CString("gain"))->value = 1;
        names.findOrInsert(CString("bw"))->value = 2;
        v[0] = f, v[1] = std::pow(10.0, gainDb / 20.0), v[2] = bw;
    }
    CAudioFilterGenParams params() const { return {&names, v, 3, nullptr}; }
};

// How a cookbook design takes its quality: "bw" in octaves as it stands ("is-type2"), in octaves
// widened by the bilinear correction, "bw" as Q ("is-q"), or "gain" as Q ("is-gain-q").
enum class BwMode { kOctaves, kOctavesCorrected, kQ, kGainQ };

inline const char* modeName(BwMode mode) {
    switch (mode) {
    case BwMode::kOctaves:
        return "octaves";
    case BwMode::kOctavesCorrected:
        return "octaves, corrected";
    case BwMode::kQ:
        return "Q";
    case BwMode::kGainQ:
        return "gain as Q";
    }
    return "";
}

// A cookbook generator made the way a definition makes it: the stored type number and the flags.
inline CAudioFilterRBJGen* makeRbj(int type, BwMode mode, bool inverted = false) {
    auto* gen = new CAudioFilterRBJGen();
    const auto set = [&](const char* name, const char* value) {
        EXPECT_EQ(gen->setAttr(CString(name), CString(value), true), nullptr);
    };
    set("type", std::to_string(type).c_str());
    set("is-type2", mode == BwMode::kOctaves ? "true" : "false");
    set("is-q", mode == BwMode::kQ ? "true" : "false");
    set("is-gain-q", mode == BwMode::kGainQ ? "true" : "false");
    set("is-inverted", inverted ? "true" : "false");
    EXPECT_EQ(gen->init(), nullptr);
    return gen;
}

// sum h[n] e^(-j w n) at w = 2 pi f / rate: the spectrum of an impulse response that has died away.
inline std::complex<long double> dft(const std::vector<double>& h, double f, double rate) {
    const long double w = 2 * kPiL * f / rate;
    const std::complex<long double> step = std::polar(1.0L, -w);
    std::complex<long double> sum = 0, turn = 1;
    for (size_t n = 0; n < h.size(); ++n) {
        // The rotating phasor, taken afresh every 64 samples so its rounding cannot build up.
        if (n % 64 == 0) turn = std::polar(1.0L, -std::fmod(w * (long double)n, 2 * kPiL));
        sum += (long double)h[n] * turn;
        turn *= step;
    }
    return sum;
}

} // namespace filtertest
