// The sample rates an instance serves. Below the lowest, the product's fixed-length designs (the
// oversampling filters, the analyser's lengths, the meters' ballistics) stop meaning what they
// say; above the highest no host offers a rate, and a header that claims one (2^31 Hz from a
// damaged file) would only make the set-up build and rehearse a graph for it. A host's rate
// outside the range is refused at set-up with an error, not clamped: audio at another rate than
// the one the host plays would be wrong without a word. Header-only, so that the host harness
// can tell a file's rate apart before it loads the plug-in.
#pragma once

namespace kel {

inline constexpr double kMinSampleRate = 8000.0;
inline constexpr double kMaxSampleRate = 768000.0;

// Whether rate (Hz) is one the instance serves; false for NaN and infinities. [any thread]
constexpr bool isServedSampleRate(double rate) {
    return rate >= kMinSampleRate && rate <= kMaxSampleRate;
}

} // namespace kel
