#include "Platform/PlatformInput.h"

#include <cmath>

namespace kel::platform {

const CEventParam* CEventParams::find(const std::string& name) const {
    for (const CEventParam& p : m_params)
        if (p.name == name) return &p;
    return nullptr;
}

namespace {

struct CKeyEntry {
    uint32_t keysym;
    uint16_t code;
};

// Searched in this order, first match wins. X sends Shift+Tab as ISO_Left_Tab; the Tab key maps
// whatever the modifiers, so both keysyms are here.
constexpr CKeyEntry kKeyTable[] = {
    {kKeysymBackSpace, 0xE004}, {kKeysymTab, 0xE005},    {kKeysymISOLeftTab, 0xE005}, {kKeysymReturn, 0xE006},
    {kKeysymKPEnter, 0xE006},   {kKeysymEscape, 0xE001}, {kKeysymDelete, 0xE003},     {kKeysymHome, 0xE007},
    {kKeysymEnd, 0xE008},       {kKeysymPrior, 0xE009},  {kKeysymNext, 0xE00A},       {kKeysymLeft, 0xE00B},
    {kKeysymRight, 0xE00C},     {kKeysymUp, 0xE00D},     {kKeysymDown, 0xE00E},
};

// Decodes one UTF-8 sequence at bytes[i]; returns its length, 0 when malformed.
size_t decodeUtf8(const uint8_t* s, size_t size, size_t i, uint32_t& cp) {
    uint8_t b = s[i];
    if (b < 0x80) {
        cp = b;
        return 1;
    }
    size_t len;
    uint32_t min;
    if ((b & 0xE0) == 0xC0) {
        len = 2, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        len = 3, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        len = 4, cp = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (size - i < len) return 0;
    for (size_t k = 1; k < len; ++k) {
        uint8_t c = s[i + k];
        if ((c & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

int hexValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool startsWithNoCase(const std::string& s, const char* prefix) {
    size_t i = 0;
    for (; prefix[i]; ++i) {
        if (i >= s.size()) return false;
        char a = s[i];
        if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
        if (a != prefix[i]) return false;
    }
    return true;
}

// One line of the list as a local path, or nullopt.
std::optional<std::string> fileUriToPath(const std::string& line) {
    if (!startsWithNoCase(line, "file:")) return std::nullopt;
    std::string rest = line.substr(5);
    if (rest.rfind("//", 0) == 0) {
        size_t slash = rest.find('/', 2);
        if (slash == std::string::npos) return std::nullopt;
        std::string authority = rest.substr(2, slash - 2);
        // Another host's file is not a file we can open.
        if (!authority.empty() && !startsWithNoCase(authority, "localhost")) return std::nullopt;
        if (!authority.empty() && authority.size() != 9) return std::nullopt;
        rest = rest.substr(slash);
    }
    if (rest.empty() || rest[0] != '/') return std::nullopt;
    std::string path;
    path.reserve(rest.size());
    for (size_t i = 0; i < rest.size(); ++i) {
        uint8_t c = uint8_t(rest[i]);
        // Only printable ASCII may appear raw; a query or fragment has no meaning for a file.
        if (c <= 0x20 || c >= 0x7F || c == '?' || c == '#') return std::nullopt;
        if (c == '%') {
            if (i + 2 >= rest.size()) return std::nullopt;
            int hi = hexValue(uint8_t(rest[i + 1]));
            int lo = hexValue(uint8_t(rest[i + 2]));
            if (hi < 0 || lo < 0) return std::nullopt;
            c = uint8_t(hi * 16 + lo);
            if (c == 0) return std::nullopt;
            i += 2;
        }
        path.push_back(char(c));
        if (path.size() > kMaxPathBytes) return std::nullopt;
    }
    if (!isValidUtf8(reinterpret_cast<const uint8_t*>(path.data()), path.size())) return std::nullopt;
    return path;
}

} // namespace

uint16_t privateKeyCode(uint32_t keysym) {
    for (const CKeyEntry& e : kKeyTable)
        if (e.keysym == keysym) return e.code;
    return 0;
}

bool isValidUtf8(const uint8_t* bytes, size_t size) {
    for (size_t i = 0; i < size;) {
        uint32_t cp;
        size_t len = decodeUtf8(bytes, size, i, cp);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::vector<char32_t> utf8CodePoints(const std::string& utf8) {
    std::vector<char32_t> out;
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    for (size_t i = 0; i < utf8.size();) {
        uint32_t cp = 0;
        const size_t len = decodeUtf8(bytes, utf8.size(), i, cp);
        if (len == 0) {
            ++i; // a byte that begins no well-formed sequence is dropped alone
            continue;
        }
        out.push_back(char32_t(cp));
        i += len;
    }
    return out;
}

std::optional<std::vector<std::string>> parseUriList(const uint8_t* bytes, size_t size) {
    if (!bytes || size == 0 || size > kMaxUriListBytes) return std::nullopt;
    std::vector<std::string> files;
    size_t start = 0;
    while (start < size) {
        size_t end = start;
        while (end < size && bytes[end] != '\n') ++end;
        size_t lineEnd = end;
        if (lineEnd > start && bytes[lineEnd - 1] == '\r') --lineEnd;
        std::string line(reinterpret_cast<const char*>(bytes) + start, lineEnd - start);
        start = end + 1;
        if (line.empty() || line[0] == '#') continue;
        std::optional<std::string> path = fileUriToPath(line);
        if (!path) return std::nullopt;
        if (files.size() == kMaxDroppedFiles) return std::nullopt;
        files.push_back(std::move(*path));
    }
    if (files.empty()) return std::nullopt;
    return files;
}

std::optional<std::string> decodeSelectionText(const uint8_t* bytes, size_t size,
                                               CSelectionEncoding encoding) {
    if (size > kMaxSelectionBytes) return std::nullopt;
    if (size == 0 || !bytes) return std::string();
    if (bytes[size - 1] == 0) --size;
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] == 0) return std::nullopt;
    if (encoding == CSelectionEncoding::kUtf8) {
        if (!isValidUtf8(bytes, size)) return std::nullopt;
        return std::string(reinterpret_cast<const char*>(bytes), size);
    }
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        uint8_t c = bytes[i];
        if (c < 0x80) {
            out.push_back(char(c));
        } else {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

namespace {

void addCommonMouse(const CPointerState& live, uint32_t eventState, double scale, CEventParams& p) {
    p.addInt("is-button-l", (live.state & kStateButton1) ? 1 : 0);
    p.addInt("is-button-r", (live.state & kStateButton3) ? 1 : 0);
    p.addInt("is-alt", (eventState & kStateAlt) ? 1 : 0);
    p.addInt("is-ctrl", (eventState & kStateControl) ? 1 : 0);
    p.addInt("is-shift", (eventState & kStateShift) ? 1 : 0);
    p.addDouble("x", live.rootX / scale);
    p.addDouble("y", live.rootY / scale);
}

} // namespace

const char* CInputTranslator::translatePointer(const CPointerInput& in, const CPointerState& live,
                                               double scale, CEventParams& params) {
    if (!(scale > 0.0)) scale = 1.0;
    switch (in.type) {
    case CPointerInput::kMotion:
        breakSeriesOnDrag(in);
        addCommonMouse(live, in.state, scale, params);
        return "mouse-move";
    case CPointerInput::kScroll:
        if (std::fabs(in.scrollY) < 0.01) return nullptr;
        params.addInt("delta", in.scrollY > 0.0 ? 1 : -1);
        addCommonMouse(live, in.state, scale, params);
        return "mouse-wheel";
    case CPointerInput::kPress:
    case CPointerInput::kRelease:
        break;
    }
    // X reports wheel steps as presses of buttons 4 and 5 (and horizontal ones as 6 and 7).
    if (in.button >= 4 && in.button <= 7) {
        if (in.type != CPointerInput::kPress || in.button >= 6) return nullptr;
        CPointerInput wheel = in;
        wheel.type = CPointerInput::kScroll;
        wheel.scrollY = in.button == 4 ? 1.0 : -1.0;
        return translatePointer(wheel, live, scale, params);
    }
    int32_t code;
    int32_t xbutton = 0;
    switch (in.button) {
    case 1:
        code = 76;
        break;
    case 2:
        code = 2;
        break;
    case 3:
        code = 82;
        break;
    case 8:
        code = 3, xbutton = 2;
        break;
    case 9:
        code = 4, xbutton = 1;
        break;
    default:
        return nullptr;
    }
    bool down = in.type == CPointerInput::kPress;
    if (down) {
        // X has no click count: a series is the same button pressed again soon and close by.
        bool sameSeries = m_clickCount > 0 && in.button == m_lastButton &&
                          in.timeMs - m_lastTime <= kDoubleClickMs && in.timeMs >= m_lastTime &&
                          std::fabs(in.rootX - m_lastX) <= kDoubleClickPixels &&
                          std::fabs(in.rootY - m_lastY) <= kDoubleClickPixels;
        m_clickCount = sameSeries ? m_clickCount + 1 : 1;
        m_lastButton = in.button;
        m_lastTime = in.timeMs;
        m_lastX = in.rootX;
        m_lastY = in.rootY;
        m_isSeriesButtonHeld = true;
    } else if (in.button == m_lastButton) {
        breakSeriesOnDrag(in);
        m_isSeriesButtonHeld = false;
    }
    int32_t count = in.button == m_lastButton ? m_clickCount : 1;
    params.addInt("button", code);
    params.addInt("is-button-down", down ? 1 : 0);
    params.addInt("is-double-click", (count > 0 && count % 2 == 0) ? 1 : 0);
    addCommonMouse(live, in.state, scale, params);
    if (xbutton) {
        params.addInt("xbutton", xbutton);
        return "mouse-xbutton";
    }
    return "mouse-button";
}

void CInputTranslator::breakSeriesOnDrag(const CPointerInput& in) {
    // A press that dragged is a gesture of its own: grabbing the control again at once, where the
    // pointer was put back, must not count as its second click.
    if (m_isSeriesButtonHeld && (std::fabs(in.rootX - m_lastX) > kDoubleClickPixels ||
                                 std::fabs(in.rootY - m_lastY) > kDoubleClickPixels))
        m_clickCount = 0;
}

void CInputTranslator::translateKey(const CKeyInput& in, std::vector<CEventParams>& events) {
    auto add = [&](int32_t code) -> CEventParams& {
        CEventParams& params = events.emplace_back();
        params.addInt("is-alt", (in.state & kStateAlt) ? 1 : 0);
        params.addInt("is-ctrl", (in.state & kStateControl) ? 1 : 0);
        params.addInt("is-shift", (in.state & kStateShift) ? 1 : 0);
        params.addInt("keycode", code);
        return params;
    };
    // The table first: the arrows, Home, End, Prior and Next type no text but have codes, and
    // Return or BackSpace type a control character that is not what the key means.
    if (const uint16_t code = privateKeyCode(in.keysym)) {
        add(code);
        return;
    }
    // The characters typing enters, in order, read past any byte that begins no well-formed
    // sequence, as a paste reads its text.
    const auto* bytes = reinterpret_cast<const uint8_t*>(in.text.data());
    const size_t size = in.text.size();
    std::string typed;
    int32_t first = 0;
    size_t count = 0;
    for (size_t i = 0; i < size;) {
        uint32_t cp = 0;
        const size_t len = decodeUtf8(bytes, size, i, cp);
        if (len == 0) {
            ++i;
            continue;
        }
        if (isTypedCharacter(int32_t(cp))) {
            if (in.state & kStateControl) {
                add(int32_t(cp)); // each character is a shortcut of its own
            } else {
                if (count == 0) first = int32_t(cp);
                typed.append(in.text, i, len);
                ++count;
            }
        }
        i += len;
    }
    if (count == 0) return;
    // Several characters in one key event are an input method's commit: they travel as one text,
    // so that the field takes them in one insert and one layout, whatever their number.
    CEventParams& params = add(first);
    if (count > 1) params.addText("text", std::move(typed));
}

const char* CInputTranslator::translateDrop(const std::vector<std::string>& files, const CPointerState& live,
                                            double scale, CEventParams& params) {
    if (files.empty()) return nullptr;
    if (!(scale > 0.0)) scale = 1.0;
    for (size_t i = 0; i < files.size(); ++i) params.addText(std::to_string(i), files[i]);
    params.addInt("count", int32_t(files.size()));
    params.addDouble("x", live.rootX / scale);
    params.addDouble("y", live.rootY / scale);
    return "drop-files";
}

} // namespace kel::platform
