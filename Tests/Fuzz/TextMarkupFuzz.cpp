// Fuzz target for paragraph texts with inline markup: arbitrary bytes (as UTF-8 text, split at
// 0xFF bytes into paragraphs) are laid out at a width, scale and wrap mode taken from the first
// bytes. Every layout must finish, keep each run's character index inside its parsed text and
// each line's paragraph number right, and answer line look-ups and the dump.
#include "Support/SyntheticFont.h"
#include "UI/Text/CTextWrapper.h"

#include <cstdlib>

using namespace kel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > (1u << 16)) return 0;
    static texttest::SyntheticShared shared;
    CTextWrapper w;
    CError::destroy(w.setFontObject(shared.font()));
    w.setAvailableWidth(double(data[0]) * 2.0);
    w.setStandaloneScale(0.5 + double(data[1] % 8) * 0.25);
    w.setTextWrapped(data[2] & 1);
    w.setTextAlignment(data[2] >> 1 & 3);
    w.setTextAlignmentV(data[2] >> 3 & 1);
    w.setLineHeightModifier(double(data[3] % 7));
    w.setPassword(data[3] & 0x80);
    size_t start = 4;
    for (size_t i = 4; i <= size; ++i) {
        if (i < size && data[i] != 0xFF) continue;
        CString text;
        text.setFromUtf8(data + start, int32_t(i - start));
        w.appendParagraph(text);
        start = i + 1;
    }
    w.update();
    for (int32_t p = 0; p < w.paragraphCount(); ++p) {
        const CTextParagraph& record = w.paragraph(p);
        const int32_t length = record.text.length();
        for (const CTextLine& line : record.lines) {
            if (line.paragraph != p) std::abort();
            for (const CTextRun& run : line.runs)
                if (!run.image || run.charIndex < 0 || run.charIndex >= length) std::abort();
        }
    }
    for (double y = -20; y < w.totalHeight() + 20; y += 7) (void)w.findLineAt(y, data[0] & 1);
    CStringArray dump;
    w.dumpLayout(dump);
    return 0;
}
