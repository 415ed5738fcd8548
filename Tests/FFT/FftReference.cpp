#include "FftReference.h"

#include <cmath>

namespace kel::test {

namespace {
constexpr long double kPi = 3.141592653589793238462643383279502884L;
}

ComplexL unitRoot(std::int64_t k, std::int64_t n, int sign) {
    k %= n;
    if (k < 0) k += n;
    // Reduce to 0 <= k8 <= n/8 by the symmetries of the circle, exactly, in integers.
    // cos and sin of 2*pi*k/n = angle a; work with 8k compared to n.
    const std::int64_t k8 = 8 * k;
    long double c, s;
    auto cs = [&](std::int64_t num, long double& cc, long double& ss) { // angle 2*pi*num/(8n)
        const long double a = 2.0L * kPi * static_cast<long double>(num) / static_cast<long double>(8 * n);
        cc = cosl(a), ss = sinl(a);
    };
    // Quadrant and octant.
    const std::int64_t q = k8 / (2 * n);   // quadrant 0..3 (each quadrant is 2n in units of 1/(8n) turns)
    const std::int64_t r = k8 - q * 2 * n; // 0 .. 2n-1
    long double qc, qs;
    if (r <= n) {
        cs(r, qc, qs);
    } else {
        long double cc, ss;
        cs(2 * n - r, cc, ss); // angle pi/2 - b: cos = sin b, sin = cos b
        qc = ss, qs = cc;
    }
    switch (q) {
    case 0:
        c = qc, s = qs;
        break;
    case 1:
        c = -qs, s = qc;
        break;
    case 2:
        c = -qc, s = -qs;
        break;
    default:
        c = qs, s = -qc;
        break;
    }
    return {c, sign * s};
}

void referenceFft(std::vector<ComplexL>& z, int sign) {
    const std::int64_t n = static_cast<std::int64_t>(z.size());
    for (std::int64_t i = 1, j = 0; i < n; ++i) {
        std::int64_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(z[i], z[j]);
    }
    for (std::int64_t len = 2; len <= n; len <<= 1) {
        for (std::int64_t j = 0; j < len / 2; ++j) {
            const ComplexL w = unitRoot(j, len, sign);
            for (std::int64_t g = 0; g < n; g += len) {
                const ComplexL t = z[g + j + len / 2] * w;
                z[g + j + len / 2] = z[g + j] - t;
                z[g + j] += t;
            }
        }
    }
}

std::vector<ComplexL> directDft(const std::vector<ComplexL>& x, int sign) {
    const std::int64_t n = static_cast<std::int64_t>(x.size());
    std::vector<ComplexL> out(x.size());
    for (std::int64_t k = 0; k < n; ++k) {
        ComplexL sum = 0;
        for (std::int64_t j = 0; j < n; ++j) sum += x[j] * unitRoot((k * j) % n, n, sign);
        out[k] = sum;
    }
    return out;
}

std::vector<long double> referenceRealForward(const std::vector<long double>& x) {
    const std::size_t n = x.size();
    std::vector<ComplexL> z(x.begin(), x.end());
    referenceFft(z, -1);
    std::vector<long double> perm(n);
    perm[0] = z[0].real();
    if (n > 1) perm[1] = z[n / 2].real();
    for (std::size_t k = 1; k < n / 2; ++k) perm[2 * k] = z[k].real(), perm[2 * k + 1] = z[k].imag();
    return perm;
}

std::vector<long double> referenceRealInverse(const std::vector<long double>& perm) {
    const std::size_t n = perm.size();
    std::vector<ComplexL> z(n);
    z[0] = perm[0];
    if (n > 1) z[n / 2] = perm[1];
    for (std::size_t k = 1; k < n / 2; ++k) {
        z[k] = ComplexL(perm[2 * k], perm[2 * k + 1]);
        z[n - k] = std::conj(z[k]);
    }
    referenceFft(z, +1);
    std::vector<long double> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = z[i].real();
    return x;
}

} // namespace kel::test
