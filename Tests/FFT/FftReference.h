// Long-double reference transforms for the FFT tests: an iterative radix-2 complex FFT
// with twiddles computed per index in long double, a direct DFT to check it, and the real
// transforms in the Perm layout built on them. Slow and simple on purpose.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace kel::test {

using ComplexL = std::complex<long double>;

// e^(sign * 2*pi*i * k / n) with the angle reduced to the first octant before sinl/cosl.
ComplexL unitRoot(std::int64_t k, std::int64_t n, int sign);

// In-place FFT of a power-of-two length; sign -1 forward, +1 inverse; no scaling.
void referenceFft(std::vector<ComplexL>& data, int sign);
// Direct O(n^2) DFT with exactly reduced angles.
std::vector<ComplexL> directDft(const std::vector<ComplexL>& data, int sign);

// Real forward transform of x (length N = 2^order) in the Perm layout, and the real
// inverse (unnormalised: x(n) = X(0) + (-1)^n X(N/2) + 2 sum Re(X(k) e^(+i...))).
std::vector<long double> referenceRealForward(const std::vector<long double>& x);
std::vector<long double> referenceRealInverse(const std::vector<long double>& perm);

} // namespace kel::test
