// The element-wise kernels against the plain loop written out here, on separate arrays, on one
// array shared at every offset from -5 to 5 (where the vector steps must give way to the
// sequential result), and the edge cases of clip, the two-gain mix and n <= 0.
#include "Audio/DCDAW/CDCDAWContext.h"
#include "Audio/DCDAW/DCDAWVectorKernels.h"

#include "DcdawTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace vectorkerneltest {

using namespace kel;
using dcdawtest::KernelRig;

namespace {

// The plain loop of one kernel, element i, reading the arrays as they stand at that moment.
using Reference = double (*)(const double* out, const double* const* in, int32_t i, double c);

// Pairs a kernel entry with the formula it must reproduce. The table-driven tests walk kCases, so
// a kernel without a row there is not reached by them.
struct KernelCase {
    const CDCDAWKernelEntry* entry;
    int32_t inputs; // arrays a, b, d, e read element by element
    // Receives out as well as the inputs because accumulating and in-place kernels read the old
    // out[i] before replacing it.
    Reference ref;
};

// The operand order matters: on a tie or a NaN the comparison is false and y comes back. mx(0.0,
// -0.0) is -0.0 and mx(1, NaN) is NaN, while mx(NaN, 1) is 1. Since results are compared bit by
// bit, swapping x and y would change what is expected.
double mx(double x, double y) {
    return x > y ? x : y;
}
// Same rule as mx: y is returned on a tie or a NaN, so mn(-0.0, 0.0) is 0.0.
double mn(double x, double y) {
    return x < y ? x : y;
}

// v[0] is the first array after out, in the order of the call arguments. The lambdas capture
// nothing, which lets them convert to the plain function pointer. Each expression also fixes the
// order of operations, because a different grouping may round differently and fail the bitwise
// comparison.
const KernelCase kCases[] = {
    {&kDCDAWVecCopy, 1, [](const double*, const double* const* v, int32_t i, double) { return v[0][i]; }},
    {&kDCDAWVecAddScalar, 1,
     [](const double*, const double* const* v, int32_t i, double c) { return v[0][i] + c; }},
    {&kDCDAWVecAddFirstInPlace, 1,
     [](const double* o, const double* const* v, int32_t i, double) { return o[i] + v[0][0]; }},
    {&kDCDAWVecAdd2, 2,
     [](const double*, const double* const* v, int32_t i, double) { return v[0][i] + v[1][i]; }},
    {&kDCDAWVecAddInPlace, 1,
     [](const double* o, const double* const* v, int32_t i, double) { return o[i] + v[0][i]; }},
    {&kDCDAWVecAdd3, 3,
     [](const double*, const double* const* v, int32_t i, double) { return v[0][i] + v[1][i] + v[2][i]; }},
    {&kDCDAWVecAdd4, 4,
     [](const double*, const double* const* v, int32_t i, double) {
         // Summed from left to right. For 1e16, -1e16, 1, 0 this gives 1, whereas adding the
         // second and third first would lose the 1 and give 0.
         return v[0][i] + v[1][i] + v[2][i] + v[3][i];
     }},
    {&kDCDAWVecScaleAdd, 2,
     [](const double*, const double* const* v, int32_t i, double c) { return v[0][i] * c + v[1][i]; }},
    {&kDCDAWVecScaleAccumulate, 1,
     [](const double* o, const double* const* v, int32_t i, double c) { return o[i] + v[0][i] * c; }},
    {&kDCDAWVecSubtract, 2,
     [](const double*, const double* const* v, int32_t i, double) { return v[0][i] - v[1][i]; }},
    {&kDCDAWVecMax2, 2,
     [](const double*, const double* const* v, int32_t i, double) { return mx(v[0][i], v[1][i]); }},
    {&kDCDAWVecMaxInPlace, 1,
     [](const double* o, const double* const* v, int32_t i, double) { return mx(o[i], v[0][i]); }},
    {&kDCDAWVecMax3, 3,
     [](const double*, const double* const* v, int32_t i, double) {
         return mx(mx(v[0][i], v[1][i]), v[2][i]);
     }},
    {&kDCDAWVecMax4, 4,
     [](const double*, const double* const* v, int32_t i, double) {
         // Folded from the left, so each later array is the y of mx and wins ties against the
         // maximum so far.
         return mx(mx(mx(v[0][i], v[1][i]), v[2][i]), v[3][i]);
     }},
    {&kDCDAWVecMin2, 2,
     [](const double*, const double* const* v, int32_t i, double) { return mn(v[0][i], v[1][i]); }},
    {&kDCDAWVecMin3, 3,
     [](const double*, const double* const* v, int32_t i, double) {
         return mn(mn(v[0][i], v[1][i]), v[2][i]);
     }},
    {&kDCDAWVecMin4, 4,
     [](const double*, const double* const* v, int32_t i, double) {
         return mn(mn(mn(v[0][i], v[1][i]), v[2][i]), v[3][i]);
     }},
    {&kDCDAWVecLerpScalar, 2,
     [](const double*, const double* const* v, int32_t i, double c) {
         // With c = 0 this is exactly the second input; for 2 and 1 with c = 0.75 it gives 1 *
         // 0.75 + 1 = 1.75.
         return (v[0][i] - v[1][i]) * c + v[1][i];
     }},
    {&kDCDAWVecMixTwoGains, 2, // d is read at [0] and [1] only: passed as the third array
     [](const double*, const double* const* v, int32_t i, double) {
         // The gains are read again for every element. When out overlaps them, a write to out
         // changes the gain that later elements use, and the kernel has to show the same effect.
         return v[0][i] * v[2][0] + v[1][i] * v[2][1];
     }},
    {&kDCDAWVecLerp, 3,
     [](const double*, const double* const* v, int32_t i, double) {
         return (v[0][i] - v[1][i]) * v[2][i] + v[1][i];
     }},
    {&kDCDAWVecLerpScale, 3,
     [](const double*, const double* const* v, int32_t i, double c) {
         return ((v[0][i] - v[1][i]) * v[2][i] + v[1][i]) * c;
     }},
    {&kDCDAWVecAdd2Scale, 2,
     [](const double*, const double* const* v, int32_t i, double c) { return (v[0][i] + v[1][i]) * c; }},
    {&kDCDAWVecAdd3Scale, 3,
     [](const double*, const double* const* v, int32_t i, double c) {
         return (v[0][i] + v[1][i] + v[2][i]) * c;
     }},
    {&kDCDAWVecScale, 1,
     [](const double*, const double* const* v, int32_t i, double c) { return v[0][i] * c; }},
    {&kDCDAWVecScaleInPlace, 0,
     [](const double* o, const double* const*, int32_t i, double c) { return o[i] * c; }},
    {&kDCDAWVecMultiply, 2,
     [](const double*, const double* const* v, int32_t i, double) { return v[0][i] * v[1][i]; }},
    {&kDCDAWVecMultiplyInPlace, 1,
     [](const double* o, const double* const* v, int32_t i, double) { return o[i] * v[0][i]; }},
    {&kDCDAWVecMultiplyAccumulate, 2,
     [](const double* o, const double* const* v, int32_t i, double) { return o[i] + v[0][i] * v[1][i]; }},
    {&kDCDAWVecDivide, 2,
     [](const double*, const double* const* v, int32_t i, double) { return v[0][i] / v[1][i]; }},
    {&kDCDAWVecAbs, 1,
     [](const double*, const double* const* v, int32_t i, double) { return std::fabs(v[0][i]); }},
    {&kDCDAWVecSqrt, 1,
     [](const double*, const double* const* v, int32_t i, double) { return std::sqrt(v[0][i]); }},
    {&kDCDAWVecZero, 0, [](const double*, const double* const*, int32_t, double) { return 0.0; }},
    {&kDCDAWVecFill, 0, [](const double*, const double* const*, int32_t, double c) { return c; }},
    {&kDCDAWVecFillFirst, 1, [](const double*, const double* const* v, int32_t, double) { return v[0][0]; }},
    {&kDCDAWVecClip, 1,
     [](const double*, const double* const* v, int32_t i, double c) {
         // Values equal to a limit pass unchanged, and so does a NaN, since both comparisons are
         // false for it.
         return v[0][i] > c ? c : (v[0][i] < -c ? -c : v[0][i]);
     }},
};

// Arrays a kernel takes after out: its element-wise inputs, plus the mix's gain pair.
int32_t arrayCount(const KernelCase& k) {
    // bufferCount includes out, hence the minus one: a kernel with four buffers takes three arrays
    // here.
    return k.entry->bufferCount - 1;
}

// Runs a kernel directly on a frame (arrays at any offset, not block-buffer starts).
void runDirect(const CDCDAWKernelEntry* e, int32_t n, double c, double* out, const std::vector<double*>& in) {
    // Slot 0 holds out and the inputs follow from slot 1; the scalar c travels in the frame's rate
    // field.
    CDCDAWCallFrame f;
    f.entry = e;
    f.count = n;
    f.rate = c;
    f.args[0] = out;
    for (size_t i = 0; i < in.size(); ++i) f.args[i + 1] = in[i];
    e->function(f);
}

// The sequential result of the reference over the same memory.
void runReference(const KernelCase& k, int32_t n, double c, double* out, const std::vector<double*>& in) {
    // Room for four inputs, so in must not hold more; unused slots stay null.
    const double* ins[4] = {};
    for (size_t i = 0; i < in.size(); ++i) ins[i] = in[i];
    // Each write lands before the next element is read. Copying {1, 2, 3, 4} with out one element
    // after the input and n = 3 therefore spreads the first value and leaves {1, 1, 1, 1}.
    for (int32_t i = 0; i < n; ++i) out[i] = k.ref(out, ins, i, c);
}

// The same arguments give the same numbers within a run. The positive range starts at 0.25, which
// keeps square roots real and divisors away from zero.
std::vector<double> values(int32_t n, uint32_t seed, bool positive) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(positive ? 0.25 : -2.0, 2.0);
    std::vector<double> v(static_cast<size_t>(n));
    for (double& x : v) x = dist(gen);
    return v;
}

// Stricter than ==: 0.0 and -0.0 differ, while NaNs with identical bits match.
bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

} // namespace

// Separate arrays, every length around the four-element step, through the calling protocol.
TEST(VectorKernels, EachKernelGivesThePlainLoopsResult) {
    for (const KernelCase& k : kCases) {
        const bool positive = k.entry == &kDCDAWVecSqrt || k.entry == &kDCDAWVecDivide;
        // 1 to 3 stay below one step of four, 4 and 8 fill whole steps, 5, 7 and 9 leave a
        // remainder, and 63 to 65 do the same around sixteen steps.
        for (int32_t n : {1, 2, 3, 4, 5, 7, 8, 9, 63, 64, 65}) {
            KernelRig rig;
            const double c = 0.75;
            std::vector<double*> in;
            std::vector<double*> inRef;
            for (int32_t j = 0; j < arrayCount(k); ++j) {
                // The seed differs for each input, and both sides get their own buffer with the
                // same values, so nothing the kernel writes can reach the reference.
                const std::vector<double> v = values(n, uint32_t(10 * j + n), positive);
                in.push_back(rig.buffer(v));
                inRef.push_back(rig.buffer(v));
            }
            // out starts with known nonzero values: in-place kernels need them as input, and an
            // element left unwritten shows up as a difference.
            const std::vector<double> start = values(n, 99, positive);
            double* out = rig.buffer(start);
            double* outRef = rig.buffer(start);
            double* buffers[5] = {out};
            for (size_t j = 0; j < in.size(); ++j) buffers[j + 1] = in[j];
            rig.context.runKernel(k.entry, n, c, buffers);
            runReference(k, n, c, outRef, inRef);
            EXPECT_TRUE(sameBits(std::vector<double>(out, out + n), std::vector<double>(outRef, outRef + n)))
                << k.entry->name << " n=" << n;
            // A reference the call took on an input and did not give back would leave the count
            // above one.
            for (double* b : in) EXPECT_EQ(CBlockBufferPool::refCount(b), 1);
        }
    }
}

// Output and every input in one array, the output at offsets -5..5 from the inputs: the result is
// always the sequential loop's, also where the output starts one to three elements after an input.
TEST(VectorKernels, OverlappingArraysGiveTheSequentialResult) {
    // Nine steps of four and one element left over.
    const int32_t n = 37;
    for (const KernelCase& k : kCases) {
        const bool positive = k.entry == &kDCDAWVecSqrt || k.entry == &kDCDAWVecDivide;
        for (int32_t shift = -5; shift <= 5; ++shift) {
            std::vector<double> mem = values(n + 20, uint32_t(shift + 50), positive);
            std::vector<double> ref = mem;
            auto layout = [&](std::vector<double>& m, double*& out, std::vector<double*>& in) {
                // The margin of 8 keeps every offset inside the n + 20 = 57 elements: out begins
                // between index 3 and 13 and ends at 49 at the latest.
                double* base = m.data() + 8;
                out = base + shift;
                in.clear();
                // Inputs alternate between base and base + 1, so in one call out lies at two
                // different distances from them.
                for (int32_t j = 0; j < arrayCount(k); ++j) in.push_back(base + (j == 0 ? 0 : j % 2));
            };
            double* out;
            std::vector<double*> in;
            layout(mem, out, in);
            runDirect(k.entry, n, 0.75, out, in);
            double* outRef;
            std::vector<double*> inRef;
            layout(ref, outRef, inRef);
            runReference(k, n, 0.75, outRef, inRef);
            // Compares the whole memory, not only out, so a write before or after the output range
            // fails too.
            EXPECT_TRUE(sameBits(mem, ref)) << k.entry->name << " shift=" << shift;
        }
    }
}

// A negative count must act like zero. The scalar 0.75 differs from the 5.0 in memory, so a single
// element written by a fill would show.
TEST(VectorKernels, NothingHappensForNoElements) {
    for (const KernelCase& k : kCases) {
        for (int32_t n : {0, -3}) {
            std::vector<double> mem(16, 5.0);
            std::vector<double*> in;
            for (int32_t j = 0; j < arrayCount(k); ++j) in.push_back(mem.data() + 8);
            runDirect(k.entry, n, 0.75, mem.data(), in);
            EXPECT_EQ(mem, std::vector<double>(16, 5.0)) << k.entry->name;
        }
    }
}

TEST(VectorKernels, ClipLimitsToPlusMinusTheScalar) {
    std::vector<double> a = {2, -3, 0.5, 1, -1, -0.0};
    std::vector<double> out(a.size());
    runDirect(&kDCDAWVecClip, int32_t(a.size()), 1.0, out.data(), {a.data()});
    EXPECT_EQ(out, (std::vector<double>{1, -1, 0.5, 1, -1, 0}));
    // The vector comparison treats -0.0 and 0 as equal, so the kept sign needs its own check.
    EXPECT_TRUE(std::signbit(out[5]));
}

TEST(VectorKernels, TheTwoGainMixReadsOnlyTheFirstTwoGains) {
    const int32_t n = 9;
    std::vector<double> a = values(n, 1, false), b = values(n, 2, false);
    // The NaNs are a trap: used in any sum, they would make the result NaN, which equals nothing.
    std::vector<double> gains = {0.5, -2.0, std::nan(""), std::nan("")};
    std::vector<double> out(n);
    runDirect(&kDCDAWVecMixTwoGains, n, 0.0, out.data(), {a.data(), b.data(), gains.data()});
    // Exact equality holds because scaling these values by 0.5 and -2.0 does not round; only the
    // addition does.
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(out[size_t(i)], a[size_t(i)] * 0.5 + b[size_t(i)] * -2.0);
}

TEST(VectorKernels, AbsoluteValueClearsTheSignBit) {
    // -0.0 is the telling input: negating only values below zero would leave its sign set, as -0.0
    // < 0 is false.
    std::vector<double> a = {-0.0, -1.5, 2.0, -INFINITY, 0.0};
    std::vector<double> out(a.size());
    runDirect(&kDCDAWVecAbs, int32_t(a.size()), 0.0, out.data(), {a.data()});
    EXPECT_EQ(out, (std::vector<double>{0.0, 1.5, 2.0, INFINITY, 0.0}));
    EXPECT_FALSE(std::signbit(out[0]));
}

// In place, the first element added to every element is the one the loop has just changed.
TEST(VectorKernels, AddingTheFirstElementInPlaceUsesItsNewValue) {
    // Element 0 becomes 1 + 1 = 2, and the rest add that 2, from 2 + 2 = 4 to 6 + 2 = 8. A kernel
    // that kept the original 1 would give 3 to 7 instead.
    std::vector<double> v = {1, 2, 3, 4, 5, 6};
    runDirect(&kDCDAWVecAddFirstInPlace, 6, 0.0, v.data(), {v.data()});
    EXPECT_EQ(v, (std::vector<double>{2, 4, 5, 6, 7, 8}));
}

} // namespace vectorkerneltest
