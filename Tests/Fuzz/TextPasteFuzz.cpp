// Fuzz target for paste: arbitrary clipboard text into an editable wrapper with a length limit
// and an accepted set taken from the first bytes. The paste must finish, leave no character
// outside what typing accepts, keep every paragraph within the limit, and undo must restore the
// text before it.
#include "Core/App/CClipboard.h"
#include "Platform/PlatformInput.h"
#include "Support/SyntheticFont.h"
#include "UI/Text/CTextWrapper.h"

#include <cstdlib>

using namespace kel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > (1u << 16)) return 0;
    static texttest::SyntheticShared shared;
    CTextWrapper w;
    CError::destroy(w.setFontObject(shared.font()));
    w.setReadOnly(false);
    w.setAvailableWidth(120);
    w.setTextWrapped(data[0] & 1);
    const int32_t limit = int32_t(data[1]) - 8; // 0 or less: unlimited
    w.setMaxParagraphLength(limit);
    if (data[0] & 2) w.setAcceptChars(CString("0123456789.-\n"));
    // A starting text that the accepted set (when there is one) accepts too.
    const CString initial(data[0] & 2 ? "123" : "abc");
    w.appendParagraph(initial);
    const CString before = w.paragraphText(0); // cut to the limit
    w.update();
    w.beginEditing(false, false);
    w.onMousePress(double(data[2] % 40), 1, false);
    CString clip;
    clip.setFromUtf8(data + 3, int32_t(size - 3));
    setClipboardText(clip);
    bool end = false;
    w.handleKey(CTextWrapper::kKeyPaste, false, false, end);
    for (int32_t p = 0; p < w.paragraphCount(); ++p) {
        const CString& text = w.paragraphText(p);
        if (limit > 0 && text.length() > limit) std::abort();
        for (int32_t i = 0; i < text.length(); ++i) {
            const char32_t c = text.charAt(i);
            if (c == 10) continue;
            if (c < 32 || !platform::isTypedCharacter(int32_t(c)) || !w.isCharAccepted(c)) std::abort();
        }
    }
    w.handleKey(CTextWrapper::kKeyUndo, false, false, end);
    if (w.paragraphCount() != 1 || !w.paragraphText(0).equals(before)) std::abort();
    return 0;
}
