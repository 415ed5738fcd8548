// Forward and inverse real transforms in the Perm layout against the long-double
// reference, in every variant this processor runs, with the entries' argument checks and
// work-buffer handling.
#include "FftReference.h"
#include "FftTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace kel::test::ffttransformtest {
namespace {

// A record of one variant with its own storage.
class Record {
public:
    // The sizes come first because init writes into caller storage of exactly those sizes. EXPECT
    // does not stop a constructor, so a failed step is reported here and the test carries on with
    // whatever m_record holds. The default flag 8 scales neither direction.
    Record(const VecVariantTable& t, int order, std::int32_t flag = 8) {
        std::int32_t s = 0, i = 0, w = 0;
        EXPECT_EQ(t.getSizeReal64(order, flag, 1, &s, &i, &w), vecOk);
        m_spec.resize(static_cast<std::size_t>(s));
        m_init.resize(static_cast<std::size_t>(i));
        m_work.resize(static_cast<std::size_t>(w));
        // An order that reports no init bytes gets an explicit null, because data() of an empty
        // vector may be null or not.
        EXPECT_EQ(t.initReal64(&m_record, order, flag, 1, m_spec.data(), i ? m_init.data() : nullptr), vecOk);
    }
    const FftSpecReal64* get() const { return m_record; }
    // Null for an order that needs no work buffer, which the entries accept for such orders.
    std::uint8_t* work() { return m_work.empty() ? nullptr : m_work.data(); }

private:
    // m_spec backs the record, so a Record must outlive every call that uses get().
    std::vector<std::uint8_t> m_spec, m_init, m_work;
    FftSpecReal64* m_record = nullptr;
};

// The seed fixes the engine's sequence, so a failure repeats from run to run. Values lie in [-1,
// 1), which lets the round-trip test use an absolute error bound.
std::vector<double> randomSignal(std::size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> x(n);
    for (double& v : x) v = dist(rng);
    return x;
}

// Largest difference relative to the largest reference value.
double relativeError(const std::vector<double>& got, const std::vector<long double>& want) {
    // The loop runs over got, so want must be at least as long.
    long double err = 0, scale = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        err = std::max(err, fabsl(static_cast<long double>(got[i]) - want[i]));
        scale = std::max(scale, fabsl(want[i]));
    }
    // An all-zero reference would divide by zero, so the absolute error is returned then.
    return static_cast<double>(scale > 0 ? err / scale : err);
}

// Expected scale of the forward result: flag 1 puts 1/n here, flag 4 splits it as 1/sqrt(n) per
// direction, and flags 2 and 8 leave the forward transform unscaled. For n = 1024 and flag 4 each
// direction multiplies by 1/32, together 1/1024.
double forwardFactor(std::int32_t flag, std::size_t n) {
    return flag == 1 ? 1.0 / n : flag == 4 ? 1.0 / std::sqrt(static_cast<double>(n)) : 1.0;
}
// Mirror of forwardFactor: flag 2 moves the whole 1/n to the inverse, and flag 1 leaves the
// inverse unscaled.
double inverseFactor(std::int32_t flag, std::size_t n) {
    return flag == 2 ? 1.0 / n : flag == 4 ? 1.0 / std::sqrt(static_cast<double>(n)) : 1.0;
}

TEST(FftTransform, MatchesTheReferenceForEveryOrderAndFlag) {
    const auto variants = runnableVariants();
    for (int order = 0; order <= 20; ++order) {
        const std::size_t n = std::size_t(1) << order;
        const std::vector<double> x = randomSignal(n, 100 + order);
        const std::vector<long double> xl(x.begin(), x.end());
        // The reference is unscaled and computed once per order, then shared by all variants and
        // flags; only copies of it are multiplied by the flag's factor.
        const std::vector<long double> X = referenceRealForward(xl);
        const std::vector<long double> back = referenceRealInverse(X);
        // The bound grows with the number of butterfly stages: 4e-16 at order 0 and 4.4e-15 at
        // order 20, where double epsilon is about 2.2e-16.
        const double tolerance = 2e-16 * (order + 2);
        for (const VecVariantTable* t : variants) {
            SCOPED_TRACE(t->name);
            for (std::int32_t flag : {8, 1, 2, 4}) {
                // Above order 14 only flags 8 and 4 run, which still covers an unscaled and a
                // scaled result in both directions while halving the work at the large sizes.
                if (order > 14 && flag != 8 && flag != 4) continue;
                Record rec(*t, order, flag);
                std::vector<double> y(n);
                ASSERT_EQ(t->forwardRealToPerm64(x.data(), y.data(), rec.get(), rec.work()), vecOk);
                std::vector<long double> want(X);
                for (long double& v : want) v *= forwardFactor(flag, n);
                EXPECT_LE(relativeError(y, want), tolerance) << "forward order " << order << " flag " << flag;

                // The inverse starts from the reference spectrum rounded to double, not from y, so
                // a forward error cannot hide or cause an inverse failure.
                std::vector<double> Xd(X.begin(), X.end()), z(n);
                ASSERT_EQ(t->inversePermToReal64(Xd.data(), z.data(), rec.get(), rec.work()), vecOk);
                std::vector<long double> wantBack(back);
                for (long double& v : wantBack) v *= inverseFactor(flag, n);
                EXPECT_LE(relativeError(z, wantBack), tolerance)
                    << "inverse order " << order << " flag " << flag;
            }
        }
    }
}

TEST(FftTransform, SmallestOrdersAreExact) {
    for (const VecVariantTable* t : runnableVariants()) {
        // Orders 0 and 1 are called with a null work buffer throughout.
        Record r0(*t, 0), r1(*t, 1);
        double a[1] = {3.5};
        ASSERT_EQ(t->forwardRealToPerm64(a, a, r0.get(), nullptr), vecOk);
        EXPECT_EQ(a[0], 3.5);
        // Two points reduce to a sum and a difference: 3 + 5 = 8 and 3 - 5 = -2. The unscaled
        // inverse then gives 8 - 2 = 6 and 8 + 2 = 10, twice the input. These small integers are
        // exact in double, so no tolerance is needed.
        double b[2] = {3.0, 5.0};
        ASSERT_EQ(t->forwardRealToPerm64(b, b, r1.get(), nullptr), vecOk);
        EXPECT_EQ(b[0], 8.0);
        EXPECT_EQ(b[1], -2.0);
        ASSERT_EQ(t->inversePermToReal64(b, b, r1.get(), nullptr), vecOk);
        EXPECT_EQ(b[0], 6.0);
        EXPECT_EQ(b[1], 10.0);
    }
}

TEST(FftTransform, InPlaceAndOutOfPlaceGiveTheSameBits) {
    for (const VecVariantTable* t : runnableVariants()) {
        // The comparison has no tolerance: both calls must do the same arithmetic in the same
        // order, whichever buffers they go through.
        for (int order : {3, 6, 7, 11, 17}) {
            const std::size_t n = std::size_t(1) << order;
            Record rec(*t, order);
            const std::vector<double> x = randomSignal(n, 7);
            std::vector<double> out(n), inPlace(x);
            ASSERT_EQ(t->forwardRealToPerm64(x.data(), out.data(), rec.get(), rec.work()), vecOk);
            ASSERT_EQ(t->forwardRealToPerm64(inPlace.data(), inPlace.data(), rec.get(), rec.work()), vecOk);
            EXPECT_EQ(out, inPlace) << t->name << " order " << order;

            // A copy of the forward result feeds the inverse, so comparing it with out afterwards
            // shows whether the inverse wrote to its source.
            const std::vector<double> spectrum = out;
            std::vector<double> back(n), backInPlace(spectrum);
            ASSERT_EQ(t->inversePermToReal64(spectrum.data(), back.data(), rec.get(), rec.work()), vecOk);
            ASSERT_EQ(t->inversePermToReal64(backInPlace.data(), backInPlace.data(), rec.get(), rec.work()),
                      vecOk);
            EXPECT_EQ(back, backInPlace) << t->name << " order " << order;
            EXPECT_EQ(spectrum, out) << "the inverse leaves a separate source unchanged";
        }
    }
}

TEST(FftTransform, RoundTripReturnsTheInputTimesN) {
    for (const VecVariantTable* t : runnableVariants()) {
        for (int order : {2, 5, 6, 9, 12, 16, 18}) {
            const std::size_t n = std::size_t(1) << order;
            const std::vector<double> x = randomSignal(n, 11);
            // Flag 8 leaves the round trip multiplied by n, while flag 2 has the inverse divide by
            // n, so only flag 8 needs the division below.
            for (std::int32_t flag : {8, 2}) {
                Record rec(*t, order, flag);
                std::vector<double> y(x);
                t->forwardRealToPerm64(y.data(), y.data(), rec.get(), rec.work());
                t->inversePermToReal64(y.data(), y.data(), rec.get(), rec.work());
                const double scale = flag == 8 ? static_cast<double>(n) : 1.0;
                double err = 0;
                for (std::size_t i = 0; i < n; ++i) err = std::max(err, std::fabs(y[i] / scale - x[i]));
                // The error is absolute because the input stays within [-1, 1). At order 18 the
                // bound is 1.9e-14.
                EXPECT_LE(err, 1e-15 * (order + 1)) << t->name << " order " << order << " flag " << flag;
            }
        }
    }
}

TEST(FftTransform, EntriesCheckTheRecordFirst) {
    for (const VecVariantTable* t : runnableVariants()) {
        SCOPED_TRACE(t->name);
        Record rec(*t, 8);
        std::vector<double> x(256, 1.0);
        for (auto entry : {t->forwardRealToPerm64, t->inversePermToReal64}) {
            // The order of the checks shows in the status: a null record gives vecNullPointer with
            // or without data pointers.
            EXPECT_EQ(entry(nullptr, nullptr, nullptr, nullptr), vecNullPointer);
            EXPECT_EQ(entry(x.data(), x.data(), nullptr, nullptr), vecNullPointer);
            EXPECT_EQ(entry(nullptr, x.data(), rec.get(), nullptr), vecNullPointer);
            EXPECT_EQ(entry(x.data(), nullptr, rec.get(), nullptr), vecNullPointer);
            // Both data pointers are null here too, yet the answer is vecBadSpec, so the record's
            // contents are examined before the data pointers.
            FftSpecReal64 zeroed{};
            EXPECT_EQ(entry(nullptr, nullptr, &zeroed, nullptr), vecBadSpec);
        }
        // A record built for another variant's layout is refused.
        for (const VecVariantTable* other : runnableVariants()) {
            // With only Baseline available this loop checks nothing, since there is no other
            // variant to borrow a record from.
            if (other == t) continue;
            Record foreign(*other, 8);
            EXPECT_EQ(t->forwardRealToPerm64(x.data(), x.data(), foreign.get(), nullptr), vecBadSpec)
                << other->name;
            EXPECT_EQ(t->inversePermToReal64(x.data(), x.data(), foreign.get(), nullptr), vecBadSpec)
                << other->name;
        }
        // The refused calls had valid data pointers, so this shows they returned before writing to
        // them.
        EXPECT_EQ(x, std::vector<double>(256, 1.0));
    }
}

// Imitates exhausted memory, so the entries' own allocation fails on demand.
void* failingAlloc(std::size_t) {
    return nullptr;
}

TEST(FftTransform, WorkBufferIsAlignedAllocatedOrReportedMissing) {
    for (const VecVariantTable* t : runnableVariants()) {
        SCOPED_TRACE(t->name);
        const int order = 10;
        const std::size_t n = 1024;
        Record rec(*t, order);
        // The rest of the test depends on this order needing a work buffer; otherwise a null
        // buffer would never lead to an allocation.
        ASSERT_GT(rec.get()->workBytes, 0);
        const std::vector<double> x = randomSignal(n, 5);
        std::vector<double> expected(n);
        ASSERT_EQ(t->forwardRealToPerm64(x.data(), expected.data(), rec.get(), rec.work()), vecOk);

        // A caller buffer at an odd offset is used from its next 64-byte boundary.
        std::int32_t s, i, w;
        t->getSizeReal64(order, 8, 1, &s, &i, &w);
        // Offset 1 puts the buffer one byte past a 64-byte boundary, so the entry skips 63 bytes.
        // The reported size must include that slack, or the transform would run into the rear
        // guard.
        GuardedBlock work(static_cast<std::size_t>(w), 1);
        std::vector<double> y(n);
        ASSERT_EQ(t->forwardRealToPerm64(x.data(), y.data(), rec.get(), work.data()), vecOk);
        EXPECT_EQ(y, expected);
        EXPECT_TRUE(work.guardsIntact());

        // Without a buffer the call allocates its own; if that fails, nothing is written.
        ASSERT_EQ(t->forwardRealToPerm64(x.data(), y.data(), rec.get(), nullptr), vecOk);
        EXPECT_EQ(y, expected);
        // The checks up to the reset are EXPECT, not ASSERT: an early return would leave the
        // failing allocator installed for every later test.
        vecSetMemoryFunctions(&failingAlloc, &std::free);
        std::vector<double> untouched(n, 42.0);
        EXPECT_EQ(t->forwardRealToPerm64(x.data(), untouched.data(), rec.get(), nullptr), vecNoMemory);
        EXPECT_EQ(t->inversePermToReal64(x.data(), untouched.data(), rec.get(), nullptr), vecNoMemory);
        // Null for both restores the default functions, which the next variant needs when it calls
        // without a buffer.
        vecSetMemoryFunctions(nullptr, nullptr);
        EXPECT_EQ(untouched, std::vector<double>(n, 42.0));
        // Orders without a work buffer never allocate.
        Record small(*t, 4);
        // The record is built before the allocator is replaced, so only the transform itself runs
        // with allocation failing.
        vecSetMemoryFunctions(&failingAlloc, &std::free);
        double s16[16] = {1};
        EXPECT_EQ(t->forwardRealToPerm64(s16, s16, small.get(), nullptr), vecOk);
        vecSetMemoryFunctions(nullptr, nullptr);
    }
}

// The inverse of a medium order merges into the work buffer when the destination can be
// the working area: a buffer of exactly the reported size, at an odd address, is enough and
// nothing around it is written; the bits equal those of the paths that merge into the
// destination (a destination off the vector alignment, and in place), and of a call
// that allocates its own buffer; the source stays as it was.
TEST(FftTransform, InverseStaysInsideTheReportedWorkBuffer) {
    for (const VecVariantTable* t : runnableVariants()) {
        for (int order : {7, 8, 11, 12, 15, 16, 17, 18}) {
            SCOPED_TRACE(::testing::Message() << t->name << " order " << order);
            const std::size_t n = std::size_t(1) << order, bytes = 8 * n;
            Record rec(*t, order);
            std::int32_t s, i, w;
            ASSERT_EQ(t->getSizeReal64(order, 8, 1, &s, &i, &w), vecOk);
            const std::vector<double> x = randomSignal(n, 31 + order);
            // The source sits on a 64-byte boundary, and the work buffer is exactly the reported
            // size at an odd address, so any overrun lands in the guards.
            GuardedBlock src(bytes, 0), work(static_cast<std::size_t>(w), 1);
            std::memcpy(src.data(), x.data(), bytes);
            auto* in = reinterpret_cast<double*>(src.data());

            // The result in this aligned destination is the one every other path below is compared
            // with, byte for byte.
            GuardedBlock aligned(bytes, 0);
            ASSERT_EQ(
                t->inversePermToReal64(in, reinterpret_cast<double*>(aligned.data()), rec.get(), work.data()),
                vecOk);
            EXPECT_TRUE(work.guardsIntact());
            EXPECT_TRUE(aligned.guardsIntact());
            EXPECT_EQ(std::memcmp(src.data(), x.data(), bytes), 0) << "source changed";

            // Offset 8 breaks 16-byte alignment, 16 keeps it but breaks 32-byte alignment, and 24
            // breaks both, so each vector width meets a destination it cannot treat as aligned.
            for (std::size_t off : {8u, 16u, 24u}) {
                GuardedBlock offset(bytes, off);
                ASSERT_EQ(t->inversePermToReal64(in, reinterpret_cast<double*>(offset.data()), rec.get(),
                                                 work.data()),
                          vecOk);
                EXPECT_EQ(std::memcmp(offset.data(), aligned.data(), bytes), 0) << "destination at " << off;
            }
            GuardedBlock own(bytes, 0);
            ASSERT_EQ(t->inversePermToReal64(in, reinterpret_cast<double*>(own.data()), rec.get(), nullptr),
                      vecOk);
            // The in-place call works on its own copy of x, because it overwrites its source.
            std::vector<double> inPlace(x);
            ASSERT_EQ(t->inversePermToReal64(inPlace.data(), inPlace.data(), rec.get(), work.data()), vecOk);
            EXPECT_TRUE(work.guardsIntact());
            EXPECT_EQ(std::memcmp(own.data(), aligned.data(), bytes), 0) << "allocated work buffer";
            EXPECT_EQ(std::memcmp(inPlace.data(), aligned.data(), bytes), 0) << "in place";
        }
    }
}

TEST(FftTransform, DispatchedEntriesUseTheCurrentVariant) {
    initVectorLibrary();
    std::int32_t s, i, w;
    ASSERT_EQ(fftGetSizeReal64(9, 8, 1, &s, &i, &w), vecOk);
    std::vector<std::uint8_t> block(static_cast<std::size_t>(s)), work(static_cast<std::size_t>(w));
    FftSpecReal64* spec = nullptr;
    // Order 9 is initialised without an init buffer, so this call relies on the order needing
    // none.
    ASSERT_EQ(fftInitReal64(&spec, 9, 8, 1, block.data(), nullptr), vecOk);
    EXPECT_EQ(spec->variant, static_cast<std::int32_t>(vecCurrentVariant()));
    std::vector<double> x(512, 0.0);
    x[1] = 1.0; // impulse at 1: X(k) = e^(-2*pi*i*k/512)
    ASSERT_EQ(fftForwardRealToPerm64(x.data(), x.data(), spec, work.data()), vecOk);
    // Perm keeps the two purely real bins first: X(0) = 1, then X(256) = e^(-i*pi) = -1 in the
    // slot that would hold the zero imaginary part of X(0).
    EXPECT_NEAR(x[0], 1.0, 1e-15);
    EXPECT_NEAR(x[1], -1.0, 1e-15);
    // Bin k lies at 2k and 2k + 1. For k = 128 the angle is -2*pi*128/512 = -pi/2, so the value is
    // 0 - i.
    EXPECT_NEAR(x[2 * 128], 0.0, 1e-15);
    EXPECT_NEAR(x[2 * 128 + 1], -1.0, 1e-15);
    ASSERT_EQ(fftInversePermToReal64(x.data(), x.data(), spec, work.data()), vecOk);
    // Flag 8 does not scale, so the impulse comes back multiplied by 512, and the tolerance is
    // wider to match.
    EXPECT_NEAR(x[1], 512.0, 1e-12);
    EXPECT_NEAR(x[0], 0.0, 1e-12);
}

} // namespace
} // namespace kel::test::ffttransformtest
