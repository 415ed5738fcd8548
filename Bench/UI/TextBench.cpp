// The text engine's costs on the synthetic test font: a full update of one paragraph of 1,000 to
// 100,000 characters (plain, tag-heavy, "[" without "]", one unbroken word; wrapped and not),
// re-laying out a 1,000-paragraph list after a scale change, one keystroke in a 50-character
// paragraph, and a caption of 40 characters with outline measured and prepared at scale 2.
// Targets: 1,000 plain characters within 50 us; every 100,000-character case within 20 ms (the
// cost grows linearly); a keystroke within 5 us; the caption within 20 us.
#include "GlyphDrawBench.h"

#include "Core/App/CClipboard.h"
#include "Other/CColor.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CLinearBitmap.h"
#include "Other/CPreparedImage.h"
#include "Support/SyntheticFont.h"
#include "UI/Text/CCaptionText.h"
#include "UI/Text/CTextWrapper.h"

#include <vector>

#include <benchmark/benchmark.h>

#include <string>

namespace textbench {

namespace {

using kel::CString;
using kel::CTextWrapper;

texttest::SyntheticShared& shared() {
    static texttest::SyntheticShared s;
    return s;
}

std::string makeText(int kind, int n) {
    std::string s;
    s.reserve(size_t(n));
    const char* pattern = kind == 0   ? "lorem ipsum dolor sit amet "
                          : kind == 1 ? "[B]ab[/B] [C1]cd[/C1][I]e[/I] "
                          : kind == 2 ? "["
                                      : "w";
    while (int(s.size()) < n) s += pattern;
    s.resize(size_t(n));
    return s;
}

void BM_TextUpdate(benchmark::State& state) {
    const int kind = int(state.range(0));
    const int n = int(state.range(1));
    const bool wrapped = state.range(2) != 0;
    const CString text(makeText(kind, n).c_str());
    CTextWrapper w;
    kel::CError::destroy(w.setFontObject(shared().font()));
    w.setTextAlignment(CTextWrapper::kAlignLeft);
    w.setAvailableWidth(300);
    w.setTextWrapped(wrapped);
    w.appendParagraph(text);
    for (auto _ : state) {
        w.markFontsChanged();
        w.update();
        benchmark::DoNotOptimize(w.totalHeight());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
// kind: 0 plain, 1 tag-heavy, 2 "[" without "]", 3 one unbroken word
BENCHMARK(BM_TextUpdate)
    ->ArgsProduct({{0, 1, 2, 3}, {1000, 10000, 100000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

void BM_TextListScaleChange(benchmark::State& state) {
    CTextWrapper w;
    kel::CError::destroy(w.setFontObject(shared().font()));
    w.setTextAlignment(CTextWrapper::kAlignLeft);
    w.setAvailableWidth(300);
    for (int i = 0; i < 1000; ++i) w.appendParagraph(CString(("Preset number " + std::to_string(i)).c_str()));
    w.update();
    double scale = 1;
    for (auto _ : state) {
        scale = scale == 1 ? 2 : 1;
        w.setStandaloneScale(scale);
        w.update();
        benchmark::DoNotOptimize(w.totalHeight());
    }
}
BENCHMARK(BM_TextListScaleChange)->Unit(benchmark::kMicrosecond);

void BM_TextKeystroke(benchmark::State& state) {
    CTextWrapper w;
    kel::CError::destroy(w.setFontObject(shared().font()));
    w.setReadOnly(false);
    w.setTextAlignment(CTextWrapper::kAlignLeft);
    w.setAvailableWidth(500);
    w.appendParagraph(CString(makeText(0, 50).c_str()));
    w.update();
    w.beginEditing(false, false);
    w.onMousePress(100, 1, false);
    bool end = false;
    for (auto _ : state) {
        w.handleKey('x', false, false, end);                         // one character in
        w.handleKey(CTextWrapper::kKeyBackspace, false, false, end); // and out again
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_TextKeystroke)->Unit(benchmark::kMicrosecond);

// A paste of 100,000 characters into an editable, unlimited paragraph: "[" without "]", one
// unbroken word, or 50,000 short lines. Target: within 20 ms, as the update of such a text.
void BM_TextPaste(benchmark::State& state) {
    const int kind = int(state.range(0));
    std::string clip;
    if (kind == 2) {
        for (int i = 0; i < 50000; ++i) clip += "a\n";
    } else {
        clip = makeText(kind == 0 ? 2 : 3, 100000);
    }
    kel::setClipboardText(CString(clip.c_str()));
    for (auto _ : state) {
        CTextWrapper w;
        kel::CError::destroy(w.setFontObject(shared().font()));
        w.setReadOnly(false);
        w.setTextAlignment(CTextWrapper::kAlignLeft);
        w.setAvailableWidth(300);
        w.setTextWrapped(true);
        w.appendParagraph(CString("ab"));
        w.update();
        w.beginEditing(false, false);
        w.onMousePress(3, 1, false);
        bool end = false;
        w.handleKey(CTextWrapper::kKeyPaste, false, false, end);
        w.update();
        benchmark::DoNotOptimize(w.totalHeight());
    }
}
BENCHMARK(BM_TextPaste)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_CaptionMeasurePrepare(benchmark::State& state) {
    kel::CCaptionText t;
    t.font = shared().font();
    t.scale = 2;
    t.outlineColorIndex = 1;
    t.availableWidth = 400;
    t.availableHeight = 30;
    t.text = CString(makeText(0, 40).c_str());
    for (auto _ : state) {
        t.measure(t.textWidth, t.textHeight, false);
        t.prepareGlyphs();
        benchmark::DoNotOptimize(t.glyphs().count());
    }
}
BENCHMARK(BM_CaptionMeasurePrepare)->Unit(benchmark::kMicrosecond);

// 1,000 laid-out glyphs (a wrapped paragraph, prepared once as a text view prepares its runs)
// blitted into one bitmap that holds them all. Target: within 250 us.
void BM_TextDrawGlyphs(benchmark::State& state) {
    uibench::timeGlyphDraw(state, shared().font(), makeText(0, 1250), SIZE_MAX);
}
BENCHMARK(BM_TextDrawGlyphs)->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace textbench
