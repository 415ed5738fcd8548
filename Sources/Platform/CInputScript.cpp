/*
 * Turns a text script of user input into a list of steps and plays that list against the in-memory
 * display. Parsing checks the whole text first and hands over its list only when no line failed,
 * so a run starts from commands whose words and numbers are already known to be sound. The run
 * then takes the steps in order, looks up the addressed window for each, injects pointer or key
 * input or calls one of the caller's hooks, and drains the run loop before going on. Both halves
 * stop at the first failure and report it with the script's line number. Parse first: the steps
 * kept between the two calls are their only shared state.
 */
#include "Platform/CInputScript.h"

#include "Platform/CHeadlessDisplay.h"
#include "Platform/CMainRunLoop.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace kel::platform {

namespace {

// A script waits at most this long in one step: a typo such as "wait 1e9" must not hang a run.
constexpr double kMaxWaitSeconds = 3600.0;
// Coordinates beyond this are typos too; X positions are 16-bit anyway.
constexpr double kMaxCoordinate = 100000.0;

struct CNamedKey {
    const char* name;
    uint32_t keysym;
};
// Matched exactly, case included. These keys carry a keysym and no text; "space" is not here
// because it must also type a blank, so parse handles it apart.
constexpr CNamedKey kNamedKeys[] = {
    {"BackSpace", kKeysymBackSpace},
    {"Tab", kKeysymTab},
    {"Return", kKeysymReturn},
    {"Escape", kKeysymEscape},
    {"Delete", kKeysymDelete},
    {"Home", kKeysymHome},
    {"End", kKeysymEnd},
    {"PageUp", kKeysymPrior},
    {"PageDown", kKeysymNext},
    {"Left", kKeysymLeft},
    {"Right", kKeysymRight},
    {"Up", kKeysymUp},
    {"Down", kKeysymDown},
    {"KP_Enter", kKeysymKPEnter},
};

struct CNamedButton {
    const char* name;
    int32_t button;
};
// Names for the common buttons only. Numbers 4 to 7 have no name and are reached by writing the
// digit.
constexpr CNamedButton kNamedButtons[] = {
    {"left", 1}, {"middle", 2}, {"right", 3}, {"back", 8}, {"forward", 9},
};

// The whole word must be a number: "12px" fails because strtod stops before the end, and "inf" and
// "nan" fail the finite test. The limit is inclusive and applies to both signs, so callers that
// refuse negatives test for that themselves. On failure out keeps its old value.
bool readNumber(const std::string& word, double limit, double& out) {
    if (word.empty()) return false;
    char* end = nullptr;
    const double value = std::strtod(word.c_str(), &end);
    if (end != word.c_str() + word.size() || !std::isfinite(value) || std::fabs(value) > limit) return false;
    out = value;
    return true;
}

// The length of the UTF-8 sequence at the start of text, 0 when malformed.
size_t firstCharLength(const std::string& text) {
    // Tries prefixes from the shortest up, so the first valid one is exactly one character: for
    // "é" (C3 A9) one byte alone is malformed and two are valid, which gives 2. Empty text gives
    // 0.
    for (size_t len = 1; len <= 4 && len <= text.size(); ++len)
        if (isValidUtf8(reinterpret_cast<const uint8_t*>(text.data()), len)) return len;
    return 0;
}

// The X keysym of a character: Latin-1 code points are their own keysyms, others are offset.
uint32_t keysymOfChar(const std::string& character) {
    // Only the first code point counts, and an empty string gives 0. "é" is U+00E9 and stays 0xE9;
    // "€" is U+20AC and becomes 0x010020AC.
    const std::vector<char32_t> cps = utf8CodePoints(character);
    const uint32_t cp = cps.empty() ? 0 : uint32_t(cps[0]);
    return cp < 0x100 ? cp : 0x01000000u + cp;
}

std::string lineError(int32_t line, const std::string& message) {
    return "line " + std::to_string(line) + ": " + message;
}

} // namespace

bool CInputScript::parse(const std::string& text, std::string* error) {
    // Steps gather here and reach m_steps only after the last line. A failure also drops the steps
    // of an earlier successful parse.
    std::vector<CStep> steps;
    std::istringstream lines(text);
    std::string raw;
    int32_t number = 0;
    // Captures number by reference, so the message names the line being read when it is called. It
    // returns false so that each check can end with "return fail(...)".
    auto fail = [&](const std::string& message) {
        m_steps.clear(); // half a script is never run
        if (error) *error = lineError(number, message);
        return false;
    };
    while (std::getline(lines, raw)) {
        // Counted before blank and comment lines are skipped, so reported numbers match those of a
        // text editor.
        ++number;
        // A file with CRLF line ends leaves the carriage return here. It would otherwise become
        // part of what "text" and "commit" send, since they cut their string from raw.
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        size_t start = raw.find_first_not_of(" \t");
        // A '#' opens a comment only as the first non-blank character; later in a line it is an
        // ordinary word, so "move 1 2 # x" fails on the modifier '#'. Comments are skipped before
        // the UTF-8 check and may hold any bytes.
        if (start == std::string::npos || raw[start] == '#') continue;
        if (!isValidUtf8(reinterpret_cast<const uint8_t*>(raw.data()), raw.size()))
            return fail("not UTF-8 text");
        // Words split at white space without quoting, so a file name or path given to a command
        // cannot contain a blank.
        std::istringstream words(raw.substr(start));
        std::string command;
        words >> command;
        std::vector<std::string> args;
        for (std::string w; words >> w;) args.push_back(w);
        CStep step;
        step.line = number;
        // Modifier names after the first `from` words: held during that event.
        std::string badModifier;
        // No words left means no modifiers and succeeds. The bits are combined with OR, so naming
        // one twice changes nothing.
        auto readModifiers = [&](size_t from, uint32_t& state) {
            for (size_t i = from; i < args.size(); ++i) {
                if (args[i] == "ctrl")
                    state |= kStateControl;
                else if (args[i] == "alt")
                    state |= kStateAlt;
                else if (args[i] == "shift")
                    state |= kStateShift;
                else {
                    // Kept for the caller's message, which shows the first word that was not
                    // understood.
                    badModifier = args[i];
                    return false;
                }
            }
            return true;
        };
        if (command == "move") {
            step.kind = CStep::kMove;
            if (args.size() < 2 || !readNumber(args[0], kMaxCoordinate, step.x) ||
                !readNumber(args[1], kMaxCoordinate, step.y))
                return fail("move needs two numbers X Y");
            // Pointer steps borrow the key's state field for their modifiers; run merges it into
            // the pointer state.
            if (!readModifiers(2, step.key.state)) return fail("unknown modifier '" + badModifier + "'");
        } else if (command == "move-by") {
            step.kind = CStep::kMoveBy;
            if (args.size() < 2 || !readNumber(args[0], kMaxCoordinate, step.x) ||
                !readNumber(args[1], kMaxCoordinate, step.y))
                return fail("move-by needs two numbers DX DY");
            if (!readModifiers(2, step.key.state)) return fail("unknown modifier '" + badModifier + "'");
        } else if (command == "move-to") {
            step.kind = CStep::kMoveTo;
            // A fraction a little past the rectangle reaches a view's edge from outside.
            if (args.size() < 3 || !readNumber(args[1], 10.0, step.x) || !readNumber(args[2], 10.0, step.y))
                return fail("move-to needs a view and two fractions FX FY");
            // Only the name is stored. Whether such a view exists is known when the step runs and
            // the locateView hook searches for it.
            step.text = args[0];
            if (!readModifiers(3, step.key.state)) return fail("unknown modifier '" + badModifier + "'");
        } else if (command == "press" || command == "release") {
            step.kind = command == "press" ? CStep::kPress : CStep::kRelease;
            if (args.empty()) return fail(command + " needs one button");
            if (!readModifiers(1, step.key.state)) return fail("unknown modifier '" + badModifier + "'");
            // Button 0 means "not found yet". Names are tried first, then a single digit from 1 to
            // 9, so "back" and "8" both give 8, while "0" and "10" are refused.
            for (const CNamedButton& b : kNamedButtons)
                if (args[0] == b.name) step.button = b.button;
            if (step.button == 0 && args[0].size() == 1 && args[0][0] >= '1' && args[0][0] <= '9')
                step.button = args[0][0] - '0';
            if (step.button == 0) return fail("unknown button '" + args[0] + "'");
        } else if (command == "wheel") {
            step.kind = CStep::kWheel;
            // Fractions are accepted and the sign gives the direction. Exactly one word is
            // allowed, so a wheel line takes no modifiers.
            if (args.size() != 1 || !readNumber(args[0], 1000.0, step.x) || step.x == 0.0)
                return fail("wheel needs a number of steps other than 0");
        } else if (command == "key") {
            step.kind = CStep::kKey;
            if (args.empty()) return fail("key needs a name");
            const std::string& name = args[0];
            for (const CNamedKey& k : kNamedKeys)
                if (name == k.name) step.key.keysym = k.keysym;
            if (name == "space") {
                step.key.keysym = ' ';
                step.key.text = " ";
            }
            // Not a named key, so the word must be exactly one character, which becomes both
            // keysym and text: "a" gives 0x61 and "a". A longer word such as "Foo" fails because
            // its first character is 1 byte of 3.
            if (step.key.keysym == 0) {
                if (firstCharLength(name) != name.size()) return fail("unknown key '" + name + "'");
                step.key.keysym = keysymOfChar(name);
                step.key.text = name;
            }
            if (!readModifiers(1, step.key.state)) return fail("unknown modifier '" + badModifier + "'");
        } else if (command == "text" || command == "commit") {
            step.kind = command == "text" ? CStep::kText : CStep::kCommit;
            // Everything after one blank is the text, blanks included.
            const size_t at = start + command.size();
            // Cut from raw rather than from args, which would lose repeated blanks. For "  text
            // hi", start is 2 and at is 6, the first blank after the command, so the text is " hi"
            // with its own leading blank kept.
            step.text = at < raw.size() ? raw.substr(at + 1) : std::string();
            if (step.text.empty()) return fail(command + " needs a string");
        } else if (command == "wait") {
            step.kind = CStep::kWait;
            if (args.size() != 1 || !readNumber(args[0], kMaxWaitSeconds, step.x) || step.x < 0.0)
                return fail("wait needs seconds from 0 to 3600");
        } else if (command == "png") {
            step.kind = CStep::kPng;
            if (args.size() != 1) return fail("png needs one file name");
            step.text = args[0];
        } else if (command == "answer") {
            step.kind = CStep::kAnswer;
            if (args.empty()) return fail("answer needs at least one path");
            step.paths = args;
        } else if (command == "window") {
            step.kind = CStep::kWindow;
            double n = 0.0;
            // Window numbers are whole, and 0 is the run's own window. The limit of 1000 keeps the
            // value well inside int32_t for the cast below.
            if (args.size() != 1 || !readNumber(args[0], 1000.0, n) || n < 0.0 || n != std::floor(n))
                return fail("window needs a window number from 0");
            step.window = int32_t(n);
        } else if (command == "open") {
            step.kind = CStep::kOpen;
            if (args.size() != 1) return fail("open needs one window id");
            step.text = args[0];
        } else if (command == "mark") {
            step.kind = CStep::kMark;
            if (args.size() != 1) return fail("mark needs one name");
            step.text = args[0];
        } else if (command == "dump") {
            step.kind = CStep::kDump;
            if (!args.empty()) return fail("dump takes nothing after it");
        } else if (command == "cancel") {
            step.kind = CStep::kCancel;
            if (!args.empty()) return fail("cancel takes nothing after it");
        } else {
            return fail("unknown command '" + command + "'");
        }
        steps.push_back(std::move(step));
    }
    m_steps = std::move(steps);
    return true;
}

// The short form for callers with only these two hooks; the others keep the defaults of CHooks.
bool CInputScript::run(CHeadlessDisplay& display, CSurface& surface, CMainRunLoop& loop,
                       const std::string& baseDir, std::string* error, const CPngHook& afterPng,
                       const CDialogHook& onDialog) {
    CHooks hooks;
    hooks.afterPng = afterPng;
    hooks.onDialog = onDialog;
    return run(display, surface, loop, baseDir, error, hooks);
}

bool CInputScript::run(CHeadlessDisplay& display, CSurface& mainSurface, CMainRunLoop& loop,
                       const std::string& baseDir, std::string* error, const CHooks& hooks) {
    const CPngHook& afterPng = hooks.afterPng;
    const CDialogHook& onDialog = hooks.onDialog;
    // The window the steps go to, by the caller's number; "window N" changes it. Another window
    // may close under a step (a click on its close button), so it is looked up again for each
    // step that needs it, never kept.
    int32_t targetNumber = 0;
    // Joins relative paths to the base directory: "a.png" under "out" becomes "out/a.png".
    // Absolute paths, empty paths and an empty base leave the path as it is.
    auto inBase = [&](const std::string& path) {
        return !path.empty() && path[0] != '/' && !baseDir.empty() ? baseDir + "/" + path : path;
    };
    // Number 0 gives the run's own surface without testing whether it is gone; the check before
    // each step does that. Other numbers give null when there is no hook, the hook finds nothing
    // or the surface is gone. The message keeps the caller's preset text unless the hook replaces
    // it.
    auto resolve = [&](int32_t number, std::string* message) -> CSurface* {
        if (number == 0) return &mainSurface;
        CSurface* found = hooks.selectWindow ? hooks.selectWindow(number, message) : nullptr;
        return found && !found->isGone() ? found : nullptr;
    };
    for (const CStep& step : m_steps) {
        if (step.kind == CStep::kWindow) {
            std::string message =
                hooks.selectWindow ? "the window is gone" : "no other windows to address here";
            if (!resolve(step.window, &message)) {
                if (error) *error = lineError(step.line, message);
                return false;
            }
            // Changed only once the window has been found, so later steps never start out
            // addressed to a number that failed.
            targetNumber = step.window;
            continue;
        }
        // Waits, marks and the rest that touch no window run while another window addressed is
        // gone; the run's own window gone stops every line.
        const bool touchesWindow =
            step.kind == CStep::kMove || step.kind == CStep::kMoveTo || step.kind == CStep::kMoveBy ||
            step.kind == CStep::kPress || step.kind == CStep::kRelease || step.kind == CStep::kWheel ||
            step.kind == CStep::kKey || step.kind == CStep::kText || step.kind == CStep::kCommit ||
            step.kind == CStep::kPng || step.kind == CStep::kDump;
        std::string gone = "the window is gone";
        CSurface* target = resolve(targetNumber, &gone);
        // With window 2 addressed and gone, "wait 1" still runs but "key a" ends the script. Past
        // this test, target is not null for the step kinds listed above, which is why their cases
        // dereference it freely.
        if ((touchesWindow || targetNumber == 0) && (!target || target->isGone())) {
            if (error) *error = lineError(step.line, gone);
            return false;
        }
        // A step that touches no window still needs a surface to name below; the run's own.
        CSurface& surface = target && !target->isGone() ? *target : mainSurface;
        // The same fallback to 1 as injectPointer uses, so both convert between points and pixels
        // alike.
        const double scale = display.backingScale() > 0.0 ? display.backingScale() : 1.0;
        // Presses, releases and wheel steps name no position: they happen where the last move left
        // the virtual pointer.
        const CPointerState live = display.pointer();
        CPointerInput pointer;
        pointer.rootX = live.rootX;
        pointer.rootY = live.rootY;
        // The buttons stay as the display holds them; modifiers are only those the line names.
        pointer.state = live.state & ~uint32_t(kStateControl | kStateAlt | kStateShift);
        // Server time from the loop's clock: double clicks come out the same on every run.
        pointer.timeMs = loop.now() * 1000.0;
        switch (step.kind) {
        case CStep::kMove:
        case CStep::kMoveTo:
        case CStep::kMoveBy: {
            double x = step.x, y = step.y;
            if (step.kind == CStep::kMoveTo) {
                std::string message = "no views to find here";
                // The hook receives the two fractions and writes x and y, which are then used like
                // the coordinates of a plain "move", relative to the window's frame.
                if (!hooks.locateView ||
                    !hooks.locateView(step.text, *target, step.x, step.y, x, y, &message)) {
                    if (error) *error = lineError(step.line, message);
                    return false;
                }
            }
            // Pointer positions are the screen's: an embedded surface sits where its host view is.
            const CRectD frame = target->screenFrame();
            pointer.type = CPointerInput::kMotion;
            // Script distances and frames are in points, root positions in pixels. At scale 2,
            // "move-by 10 0" from root x 300 gives 320, while "move 10 0" in a window at x 100
            // gives (100 + 10) * 2 = 220.
            pointer.rootX = step.kind == CStep::kMoveBy ? live.rootX + x * scale : (frame.x + x) * scale;
            pointer.rootY = step.kind == CStep::kMoveBy ? live.rootY + y * scale : (frame.y + y) * scale;
            // injectPointer replaces the display's modifiers with the ones passed here, so a
            // modifier lasts for this event only and must be named again on the next line.
            pointer.state |= step.key.state;
            // A move outside the window arrives as "mouse-exit", and as motion only while button
            // 1, 2 or 3 is down. A drag is therefore a press, moves and a release on separate
            // lines.
            display.injectPointer(*target, pointer);
            break;
        }
        case CStep::kPress:
        case CStep::kRelease:
            pointer.type = step.kind == CStep::kPress ? CPointerInput::kPress : CPointerInput::kRelease;
            pointer.button = step.button;
            pointer.state |= step.key.state;
            display.injectPointer(*target, pointer);
            break;
        case CStep::kWheel: {
            pointer.type = CPointerInput::kScroll;
            // Whole steps are sent one event at a time and smaller ones as a single fractional
            // event: "wheel 3" sends 1 three times, "wheel -2.4" sends -1 twice, "wheel 0.25"
            // sends 0.25 once.
            const double steps = std::fabs(step.x) < 1.0 ? 1.0 : std::round(std::fabs(step.x));
            const double one = std::fabs(step.x) < 1.0 ? step.x : (step.x > 0 ? 1.0 : -1.0);
            for (int32_t i = 0; i < int32_t(steps); ++i) {
                pointer.scrollY = one;
                display.injectPointer(*target, pointer);
            }
            break;
        }
        case CStep::kKey:
            display.injectKey(*target, step.key);
            break;
        case CStep::kText:
            for (size_t at = 0; at < step.text.size();) {
                // Four bytes are enough for any UTF-8 character. Each character is its own key
                // event without modifiers, and the loop is drained only after the last one.
                const size_t len = firstCharLength(step.text.substr(at, 4));
                if (len == 0) break; // checked at parse time
                CKeyInput key;
                key.text = step.text.substr(at, len);
                key.keysym = keysymOfChar(key.text);
                display.injectKey(*target, key);
                at += len;
            }
            break;
        case CStep::kCommit: {
            // No key of the keyboard: an input method hands over its text alone.
            CKeyInput key;
            key.text = step.text;
            display.injectKey(*target, key);
            break;
        }
        case CStep::kWait:
            loop.runFor(step.x);
            loop.runUntilIdle();
            break;
        case CStep::kPng: {
            // Delivers pending damage first, so the picture includes what the earlier steps
            // changed.
            display.pump();
            const std::string path = inBase(step.text);
            std::string message;
            // The hook runs only after the file has been written, and its refusal stops the script
            // like a failed write.
            if (!display.snapshotPng(surface, path, &message) || (afterPng && !afterPng(path, &message))) {
                if (error) *error = lineError(step.line, message);
                return false;
            }
            break;
        }
        case CStep::kAnswer:
        case CStep::kCancel: {
            if (!onDialog) {
                if (error) *error = lineError(step.line, "no file dialogs to answer here");
                return false;
            }
            std::vector<std::string> paths;
            for (const std::string& p : step.paths) paths.push_back(inBase(p));
            // The first argument tells an answer from a cancel; a cancel passes no paths, since
            // parse accepts none for it.
            onDialog(step.kind == CStep::kAnswer, paths);
            break;
        }
        case CStep::kMark: {
            std::string message = "nothing records marks here";
            // Work already queued finishes before the mark is recorded, even when the mark is the
            // script's first line and no step has drained the loop yet.
            loop.runUntilIdle();
            if (!hooks.onMark || !hooks.onMark(step.text, &message)) {
                if (error) *error = lineError(step.line, message);
                return false;
            }
            break;
        }
        case CStep::kOpen: {
            std::string message = "no tool windows to open here";
            if (!hooks.openTool || !hooks.openTool(step.text, &message)) {
                if (error) *error = lineError(step.line, message);
                return false;
            }
            break;
        }
        case CStep::kDump: {
            std::string message = "no view dumps here";
            if (!hooks.dumpWindow || !hooks.dumpWindow(*target, &message)) {
                if (error) *error = lineError(step.line, message);
                return false;
            }
            break;
        }
        case CStep::kWindow:
            break; // handled above
        }
        // Lets the effects of this step settle before the next one. If a click closed a window,
        // the next lookup sees it gone.
        loop.runUntilIdle();
    }
    return true;
}

} // namespace kel::platform
