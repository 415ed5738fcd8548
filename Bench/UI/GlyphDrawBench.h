#pragma once

// Times the drawing of a paragraph's glyphs into a tile, each glyph an image prepared once with
// the ink, as a text view draws a tile of text. Main thread (the benchmark's own).

#include "Core/Base/CError.h"
#include "Core/Base/CString.h"
#include "Other/CColor.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CLinearBitmap.h"
#include "Other/CPreparedImage.h"
#include "UI/Text/CTextWrapper.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace uibench {

// Lays out `text` with `font` 470 pixels wide and draws at most `limit` of its glyphs per round.
inline void timeGlyphDraw(benchmark::State& state, kel::CFontObject* font, const std::string& text,
                          size_t limit) {
    kel::CTextWrapper w;
    kel::CError::destroy(w.setFontObject(font));
    w.setTextAlignment(kel::CTextWrapper::kAlignLeft);
    w.setAvailableWidth(470);
    w.setTextWrapped(true);
    w.appendParagraph(kel::CString(text.c_str()));
    w.update();
    kel::CColor ink;
    ink.buildLinearRamp(20, 30, 40);
    struct Placed {
        kel::CPreparedImage image;
        int32_t x, y;
    };
    std::vector<Placed> placed;
    for (int32_t li = 0; li < w.lineCount() && placed.size() < limit; ++li) {
        const kel::CTextLine* line = w.lineAt(li);
        double x = line->x;
        for (const kel::CTextRun& r : line->runs) {
            if (!r.isSpace && placed.size() < limit) {
                Placed p;
                p.image.setup(r.image->layer(0)->getScaledCopy(1.0), &ink, false, 1.0);
                p.x = int32_t(x);
                p.y = int32_t(line->top + line->textShift + r.offsetY);
                placed.push_back(p);
            }
            x += r.advance;
        }
    }
    kel::CLinearBitmap tile;
    tile.resize(480, int32_t(w.totalHeight()) + 4, true);
    const kel::CRasterRect clip{0, 0, tile.width, tile.height};
    for (auto _ : state) {
        for (const Placed& p : placed) tile.drawPreparedImage(p.image, p.x, p.y, clip);
        benchmark::ClobberMemory();
    }
    state.counters["glyphs"] = double(placed.size());
}

} // namespace uibench
