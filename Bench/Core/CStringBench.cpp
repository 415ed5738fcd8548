// Costs of the string operations that name lookups, attribute reads and message building use.
#include "Core/Base/CString.h"

#include <benchmark/benchmark.h>

#include <string>

namespace cstringbench {

using namespace kel;

namespace {

// Two equal-length narrow texts differing in the last character: one block comparison.
void BM_CompareEqualLength(benchmark::State& state) {
    // One character is appended to the base below, so the compared texts have 9, 25 and 201
    // characters.
    const std::string base(size_t(state.range(0)), 'n');
    const CString a((base + "a").c_str());
    const CString b((base + "b").c_str());
    for (auto _ : state) benchmark::DoNotOptimize(CString::compare(a, b));
}
BENCHMARK(BM_CompareEqualLength)->Arg(8)->Arg(24)->Arg(200);

void BM_CompareNarrowWide(benchmark::State& state) {
    const std::string base(size_t(state.range(0)), 'n');
    const CString a(base.c_str());
    // Widens the same characters one by one, so both texts are equal and no mismatch can end the
    // comparison early.
    std::u32string w(base.begin(), base.end());
    const CString b(w.c_str());
    for (auto _ : state) benchmark::DoNotOptimize(CString::compare(a, b));
}
BENCHMARK(BM_CompareNarrowWide)->Arg(8)->Arg(200);

void BM_EqualsCStr(benchmark::State& state) {
    const CString a("frames-per-second");
    // Both texts have 17 characters and differ only in the last one, so neither the length nor an
    // early character settles the answer.
    for (auto _ : state) benchmark::DoNotOptimize(a.equals("frames-per-secone"));
}
BENCHMARK(BM_EqualsCStr);

void BM_FindNarrow(benchmark::State& state) {
    std::string text(size_t(state.range(0)), 'k');
    // The match sits at the very end and 'k' does not occur in the pattern, so the search has to
    // pass the whole filler before it succeeds.
    text += "needle";
    const CString s(text.c_str());
    const CString pattern("needle");
    for (auto _ : state) benchmark::DoNotOptimize(s.find(pattern));
}
BENCHMARK(BM_FindNarrow)->Arg(16)->Arg(1000);

void BM_FindWide(benchmark::State& state) {
    // The euro sign does not fit in eight bits, so a wide text is searched for a pattern that is
    // plain ASCII.
    std::u32string text(size_t(state.range(0)), U'\u20AC');
    text += U"needle";
    const CString s(text.c_str());
    const CString pattern("needle");
    for (auto _ : state) benchmark::DoNotOptimize(s.find(pattern));
}
BENCHMARK(BM_FindWide)->Arg(16)->Arg(1000);

// Building a text by appending short pieces (a path, a message line).
void BM_AppendPieces(benchmark::State& state) {
    const CString piece("segment.");
    for (auto _ : state) {
        // Starts empty in every iteration, so growing the storage is part of the cost; 100 pieces
        // of 8 characters end at 800.
        CString s;
        for (int i = 0; i < state.range(0); ++i) s.append(piece);
        benchmark::DoNotOptimize(s.narrowData());
    }
}
BENCHMARK(BM_AppendPieces)->Arg(3)->Arg(100);

void BM_AppendChar(benchmark::State& state) {
    for (auto _ : state) {
        CString s;
        for (int i = 0; i < state.range(0); ++i) s.appendChar(U'x');
        benchmark::DoNotOptimize(s.narrowData());
    }
}
BENCHMARK(BM_AppendChar)->Arg(20)->Arg(1000);

void BM_CopyShort(benchmark::State& state) {
    const CString a("ui-param-frequency");
    for (auto _ : state) {
        CString b(a);
        benchmark::DoNotOptimize(b.narrowData());
    }
}
BENCHMARK(BM_CopyShort);

void BM_ToInt(benchmark::State& state) {
    const CString a("-1234567");
    for (auto _ : state) benchmark::DoNotOptimize(a.toInt());
}
BENCHMARK(BM_ToInt);

void BM_ParseReal(benchmark::State& state) {
    // Has a fraction and a negative exponent, so each part of the number syntax is parsed; the
    // value is 12.345678.
    const CString a("1234.5678e-2");
    for (auto _ : state) benchmark::DoNotOptimize(parseReal(a));
}
BENCHMARK(BM_ParseReal);

void BM_WildcardManyStars(benchmark::State& state) {
    const CString text(std::string(1000, 'a').c_str());
    std::string pattern;
    for (int i = 0; i < 20; ++i) pattern += "*a";
    // The text has no 'b', so the match must fail. With 20 earlier stars that can each stop at
    // many places, a matcher that retried every combination would take extremely long here.
    pattern += "*b";
    for (auto _ : state) benchmark::DoNotOptimize(CString::matchesWildcard(text, pattern.c_str()));
}
BENCHMARK(BM_WildcardManyStars);

} // namespace

} // namespace cstringbench
