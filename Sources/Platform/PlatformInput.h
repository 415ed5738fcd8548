// What platform input becomes before it reaches a window object: event parameter sets (ordered
// name/value lists with an explicit kind), the private key codes of keys without a character,
// the click counter X lacks, and the strict readers of bytes other programs hand us (dropped
// uri-lists, selection text). Both the X11 and the headless surfaces feed the same translator, so
// the translation is written once and tested headless. Main thread only, except the pure
// functions marked otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kel::platform {

// One value of an event parameter set. Flags are ints 0 or 1.
struct CEventParam {
    enum Kind : uint8_t { kInt, kDouble, kText };
    std::string name;
    Kind kind = kInt;
    int32_t intValue = 0;
    double doubleValue = 0.0;
    std::string text; // UTF-8

    bool operator==(const CEventParam&) const = default;
};

// The values in the order they were added; receivers may rely on the order.
class CEventParams {
public:
    void addInt(const char* name, int32_t v) { m_params.push_back({name, CEventParam::kInt, v, 0.0, {}}); }
    void addDouble(const char* name, double v) { m_params.push_back({name, CEventParam::kDouble, 0, v, {}}); }
    void addText(const std::string& name, std::string v) {
        m_params.push_back({name, CEventParam::kText, 0, 0.0, std::move(v)});
    }
    const std::vector<CEventParam>& values() const { return m_params; }
    const CEventParam* find(const std::string& name) const;
    bool empty() const { return m_params.empty(); }

private:
    std::vector<CEventParam> m_params;
};

// Who receives a surface's events: the window object, or a test's recorder. [main thread]
class CSurfaceClient {
public:
    virtual ~CSurfaceClient() = default;
    virtual void surfaceEvent(const char* name, const CEventParams& params) = 0;
};

// Modifier and button bits of a pointer or key state, with the values X gives them on the wire.
enum : uint32_t {
    kStateShift = 1u << 0,
    kStateLock = 1u << 1,
    kStateControl = 1u << 2,
    kStateAlt = 1u << 3, // Mod1
    kStateButton1 = 1u << 8,
    kStateButton2 = 1u << 9,
    kStateButton3 = 1u << 10,
};

// The live pointer: root position in X pixels, buttons and modifiers as state bits.
struct CPointerState {
    double rootX = 0.0;
    double rootY = 0.0;
    uint32_t state = 0;
};

// A pointer event as the backends report it, in X terms: button numbers 1 to 9 (4 and 5 the
// wheel, 6 and 7 horizontal scroll, 8 and 9 back and forward), positions in X pixels.
struct CPointerInput {
    enum Type : uint8_t { kPress, kRelease, kMotion, kScroll };
    Type type = kMotion;
    int32_t button = 0;
    double rootX = 0.0;
    double rootY = 0.0;
    uint32_t state = 0;   // modifiers at the time of the event
    double timeMs = 0.0;  // server time of the event
    double scrollX = 0.0; // kScroll: fractional deltas, positive up and right
    double scrollY = 0.0;
};

// A key press as the backends report it: the keysym and the text the keyboard would type with
// Control cleared (so that Control+A still reads 'a').
struct CKeyInput {
    uint32_t keysym = 0;
    std::string text; // UTF-8
    uint32_t state = 0;
};

// Keysyms of the key table (values of the X keysym encoding).
enum : uint32_t {
    kKeysymBackSpace = 0xFF08,
    kKeysymTab = 0xFF09,
    kKeysymReturn = 0xFF0D,
    kKeysymEscape = 0xFF1B,
    kKeysymHome = 0xFF50,
    kKeysymLeft = 0xFF51,
    kKeysymUp = 0xFF52,
    kKeysymRight = 0xFF53,
    kKeysymDown = 0xFF54,
    kKeysymPrior = 0xFF55,
    kKeysymNext = 0xFF56,
    kKeysymEnd = 0xFF57,
    kKeysymKPEnter = 0xFF8D,
    kKeysymDelete = 0xFFFF,
    kKeysymISOLeftTab = 0xFE20,
};

// The private code replacing a key's character, or 0 when the keysym is not in the key table.
// [any thread]
uint16_t privateKeyCode(uint32_t keysym);

// The private codes that keys without a character are delivered as (0xE001 Escape to 0xE019
// redo). Their whole block from 0xE000 is kept for keys: a character of that block in a key's
// text is dropped rather than read as a key. [any thread]
inline constexpr int32_t kFirstPrivateKeyCode = 0xE000;
inline constexpr int32_t kLastPrivateKeyCode = 0xE019;

// Whether a "keycode", or a code point of a text, is a character that typing enters: 1 to
// U+10FFFF, without the surrogate halves (no characters on their own) and without the private
// key codes' block. A character beyond U+FFFF is one code. [any thread]
constexpr bool isTypedCharacter(int32_t code) {
    return code >= 1 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF) &&
           (code < kFirstPrivateKeyCode || code > kLastPrivateKeyCode);
}

// The code points of a UTF-8 text in order; a byte that begins no well-formed sequence is
// dropped and decoding goes on after it. [any thread]
std::vector<char32_t> utf8CodePoints(const std::string& utf8);

// Whether bytes are well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
// [any thread]
bool isValidUtf8(const uint8_t* bytes, size_t size);

// Bounds on what a drop may carry.
inline constexpr size_t kMaxUriListBytes = 1u << 20;
inline constexpr size_t kMaxDroppedFiles = 4096;
inline constexpr size_t kMaxPathBytes = 4096;

// Reads a text/uri-list (RFC 2483): lines separated by CR LF (a lone LF is accepted), '#' lines
// are comments. Every other line must be a "file:" URI with an empty or "localhost" authority and
// an absolute path; percent-escapes must be two hex digits; the decoded path must be valid UTF-8
// without NUL and at most kMaxPathBytes. Any bad line, too many files or too many bytes refuses
// the whole list (nullopt): a drop is taken whole or not at all. [any thread]
std::optional<std::vector<std::string>> parseUriList(const uint8_t* bytes, size_t size);

// Selection bytes of another client as text, by the target they came in: UTF8_STRING and
// text/plain;charset=utf-8 must be valid UTF-8; STRING is Latin-1 and is converted. A trailing
// NUL is dropped, an inner NUL refuses, as does more than kMaxSelectionBytes. [any thread]
inline constexpr size_t kMaxSelectionBytes = 16u << 20;
enum class CSelectionEncoding : uint8_t { kUtf8, kLatin1 };
std::optional<std::string> decodeSelectionText(const uint8_t* bytes, size_t size,
                                               CSelectionEncoding encoding);

// Turns backend input into parameter sets: button codes, click counting, modifiers, points.
// One per surface (click series do not cross windows). [main thread]
class CInputTranslator {
public:
    // Clicks of one series: the same button within this time and distance (X pixels), and no
    // press of the series moved farther than that before its release.
    static constexpr double kDoubleClickMs = 400.0;
    static constexpr double kDoubleClickPixels = 4.0;

    // Pointer input plus the live pointer at handling time; scale is the backing scale b.
    // Returns the event name (null when the input produces nothing) and fills params.
    const char* translatePointer(const CPointerInput& in, const CPointerState& live, double scale,
                                 CEventParams& params);
    // A key press: one "key-press" for a key of the table. Otherwise the characters of its text
    // that typing enters, in order: NUL, the private codes' block and the bytes of a malformed
    // sequence are dropped, and a character's code point is its "keycode", so one beyond U+FFFF
    // stays one character. One character is one "key-press"; several (an input method commits
    // whole words in one key event) are one "key-press" whose "keycode" is the first and whose
    // "text" holds them all as UTF-8, so that a field takes a commit in one insert. With Control
    // held each character is a "key-press" of its own, as each is a shortcut. Appends the
    // parameter sets to events, in order.
    static void translateKey(const CKeyInput& in, std::vector<CEventParams>& events);
    // A drop of files at the live pointer. [main thread]
    static const char* translateDrop(const std::vector<std::string>& files, const CPointerState& live,
                                     double scale, CEventParams& params);

private:
    // Ends the click series when the pointer, with the series' button held, has left the press.
    void breakSeriesOnDrag(const CPointerInput& in);

    int32_t m_lastButton = 0;
    double m_lastTime = 0.0;
    double m_lastX = 0.0;
    double m_lastY = 0.0;
    int32_t m_clickCount = 0;
    bool m_isSeriesButtonHeld = false;
};

} // namespace kel::platform
