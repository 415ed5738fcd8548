#include "Core/App/CClipboard.h"

#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CString.h"
#include "Platform/PlatformClipboard.h"

#include <cstring>
#include <string>
#include <vector>

namespace kel {

namespace {

enum class CTextKind { kNone, kUTF16, kUTF8, kPlain };

CTextKind textKind(platform::CPasteboard& pasteboard, const std::string& flavor) {
    if (pasteboard.conformsTo(flavor, platform::kFlavorUTF16PlainText)) return CTextKind::kUTF16;
    if (pasteboard.conformsTo(flavor, platform::kFlavorUTF8PlainText)) return CTextKind::kUTF8;
    if (pasteboard.conformsTo(flavor, platform::kFlavorPlainText)) return CTextKind::kPlain;
    return CTextKind::kNone;
}

// Native 16-bit units; the text is widened at the first character above 255. A high surrogate
// followed by a low one is the one character they encode (text copied from other programs holds
// such pairs for everything beyond the first 65,536 characters); a lone half is kept as it is.
void appendUTF16(CString& text, const std::vector<uint8_t>& data) {
    const size_t units = data.size() / 2;
    for (size_t i = 0; i < units; ++i) {
        uint16_t unit;
        std::memcpy(&unit, data.data() + i * 2, 2);
        char32_t c = unit;
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
            uint16_t low;
            std::memcpy(&low, data.data() + (i + 1) * 2, 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(low) - 0xDC00);
                ++i;
            }
        }
        text.appendChar(c);
    }
}

} // namespace

void getClipboardText(CString& text) {
    readClipboardText(text);
}

bool readClipboardText(CString& text) {
    text.assignCStr(nullptr);
    platform::CPasteboard* pasteboard = platform::generalPasteboard();
    if (!pasteboard) return false;
    if (!pasteboard->synchronize()) return false;
    int32_t count = 0;
    if (!pasteboard->getItemCount(count)) return false;
    for (int32_t index = 1; index <= count; ++index) {
        platform::CPasteboard::ItemId item = 0;
        std::vector<std::string> flavors;
        if (!pasteboard->getItemIdentifier(index, item) || !pasteboard->copyItemFlavors(item, flavors))
            continue;
        for (const std::string& flavor : flavors) {
            const CTextKind kind = textKind(*pasteboard, flavor);
            if (kind == CTextKind::kNone) continue;
            std::vector<uint8_t> data;
            if (!pasteboard->copyItemFlavorData(item, flavor, data)) continue;
            switch (kind) {
            case CTextKind::kUTF16:
                appendUTF16(text, data);
                break;
            case CTextKind::kUTF8:
                text.setFromUtf8(data.data(), int32_t(data.size()));
                break;
            default:
                for (uint8_t b : data) text.appendChar(b);
                break;
            }
            return true;
        }
    }
    return true;
}

void setClipboardText(const CString& text) {
    platform::CPasteboard* pasteboard = platform::generalPasteboard();
    if (!pasteboard) return;
    if (!pasteboard->clear()) return;
    pasteboard->synchronize();
    const CByteBuffer utf8 = CByteBuffer::initUtf8(text);
    // The encoding ends in a zero byte that is no part of the text.
    const int32_t size = utf8.size() > 0 ? utf8.size() - 1 : 0;
    pasteboard->putItemFlavor(1, platform::kFlavorUTF8PlainText, utf8.data(), size_t(size));
}

} // namespace kel
