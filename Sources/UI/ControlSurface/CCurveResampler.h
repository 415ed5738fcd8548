// Resamples a curve given by a few control points into a row of values evenly spaced along x,
// through a Catmull-Rom spline (or straight lines), and optionally reduces that row by averaging
// runs of values. The freeform drawing of the control surface makes its dense row of points with
// it. A plain object made on the stack for one conversion; any thread but the render thread (the
// weight table is allocated).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace kel {

class CCurveResampler {
public:
    CCurveResampler() = default;

    // Builds the weight table: steps rows, row k for the spline parameter t = k / steps; linear
    // gives straight segments. lengthFactor is the number of sub-steps per output value and unit of
    // segment length. A previous table is dropped; steps below 1 leave no table.
    // [any thread, not audio]
    void init(int32_t steps, bool linear, double lengthFactor);

    // Writes outCount values into out, value j standing for x = j / (outCount - 1); xs and ys hold
    // count source points with x in 0..1. The first point that reaches an output x writes it (a
    // curve bending back in x never overwrites); values no segment reaches become fill. With
    // reduction w >= 2 the row is then reduced to (outCount - 1) / w + 1 averaged values at the
    // front of out. Returns the number of values written; 0 (out untouched) when outCount is
    // below 2, as a row needs two ends. [any thread, not audio]
    int32_t resample(const double* xs, const double* ys, int32_t count, double* out, int32_t outCount,
                     double fill, int32_t reduction) const;

    int32_t steps() const { return m_steps; } // [any thread]

private:
    void reduce(double* out, int32_t last, int32_t w) const;

    int32_t m_steps = 0;
    double m_lengthFactor = 0.0;
    std::vector<std::array<double, 4>> m_weights; // row k - 1 for t = k / steps
};

} // namespace kel
