// A line-based script of input for an editor on the headless display, so that input is
// reproducible: the events go in at the surface (through the same translator as real input) and
// the time between them passes on the run loop's clock, which a virtual clock makes exact.
//
//   move X Y [ctrl] [alt] [shift]    pointer to (X, Y), points from the surface's top-left corner
//   move-by DX DY [ctrl] [alt] [shift]
//                                    pointer moved by (DX, DY) points from where it is (a drag
//                                    that carries its target along, a grip's, stays exact)
//   move-to VIEW FX FY [ctrl] [alt] [shift]
//                                    pointer to the point (FX, FY) of the view VIEW of the
//                                    window the lines go to, as fractions of its rectangle
//                                    (0 0 its top-left corner, 0.5 0.5 its centre); the caller
//                                    finds the view (the run's view hook), so a script follows
//                                    the layout instead of repeating its numbers; the editor's
//                                    hook takes "LIST[N]" for row N (from 0) of a text view,
//                                    "LIST[=TEXT]" for its row showing TEXT (blanks and tags left
//                                    out), and a name starting with "." below that window's root
//                                    view; a row the list holds but has scrolled out of view, or
//                                    a point of the row (fractions 0 to 1) in its hidden part,
//                                    fails the line with the rows shown, and the list is left as
//                                    it is (a "wheel" over it scrolls it); a point outside the
//                                    row (a fraction below 0 or above 1) is taken as asked while
//                                    some of the row shows; a view's own point (fractions 0 to
//                                    1) that the view does not show (a scrolled list's rectangle
//                                    is its whole text) fails the line the same way
//   press BUTTON [ctrl] [alt] [shift] / release BUTTON [...]
//                                    left, middle, right, back, forward, or 1 to 9; the named
//                                    modifiers are held during that event
//   wheel DELTA                      DELTA steps, positive up (a fraction: one step its way)
//   key NAME [ctrl] [alt] [shift]    one character, or BackSpace, Tab, Return, Escape, Delete,
//                                    Home, End, PageUp, PageDown, Left, Right, Up, Down, KP_Enter,
//                                    space
//   text STRING                      the rest of the line typed character by character
//   commit STRING                    the rest of the line as the text of one key event, as an
//                                    input method commits a word (each character reaches the
//                                    window in order, from that one event)
//   wait SECONDS                     runs the loop for that time (at most an hour)
//   png FILE                         writes the surface's pixels (a relative name: in the base
//                                    folder given to run), then calls the run's PNG hook, if any,
//                                    with the full path (for the caller's other windows)
//   answer PATH...                   the next file dialog confirms these paths (relative names:
//                                    in the base folder); handed to the run's dialog hook
//   cancel                           the next file dialog is cancelled; likewise
//   window N                         the following lines go to the caller's window N (0 the
//                                    surface given to run; the caller numbers the others, as
//                                    the window hook resolves them); positions are then that
//                                    window's
//   open ID                          asks the caller to open the tool window ID as its button
//                                    does (the run's open hook)
//   dump                             the view dump of the window the lines go to, to the
//                                    caller's log (the run's dump hook): the names and
//                                    rectangles a "move-to" line can use
//   mark NAME                        hands NAME to the run's mark hook (the caller records what
//                                    it needs at that point of the script)
//
// Blank lines and lines starting with '#' are skipped. Main thread only.
#pragma once

#include "Platform/PlatformInput.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kel {
class CMainRunLoop;
}

namespace kel::platform {

class CHeadlessDisplay;
class CSurface;

class CInputScript {
public:
    struct CStep {
        enum Kind : uint8_t {
            kMove,
            kPress,
            kRelease,
            kWheel,
            kKey,
            kText,
            kCommit,
            kWait,
            kPng,
            kAnswer,
            kCancel,
            kWindow,
            kMark,
            kOpen,
            kMoveTo,
            kMoveBy,
            kDump
        };
        Kind kind = kMove;
        int32_t line = 0;
        double x = 0.0, y = 0.0;        // move: position; move-to: fractions; move-by: distance;
                                        // wheel: x steps;
                                        // wait: x seconds
        int32_t button = 0;             // X button number
        CKeyInput key;                  // key; its state also holds the modifiers of move, press, release
        std::string text;               // text (UTF-8), png path, mark name, tool window id, view
        int32_t window = 0;             // window: the caller's window number
        std::vector<std::string> paths; // answer: the paths as written
    };

    // Reads the whole script; on the first bad line returns false with "line N: ..." in *error
    // (may be null) and keeps no step. [any thread, not audio]
    bool parse(const std::string& text, std::string* error);
    const std::vector<CStep>& steps() const { return m_steps; }

    // Called after each "png" step wrote the surface, with the path it wrote; false (and a
    // message) fails the step.
    using CPngHook = std::function<bool(const std::string& path, std::string* error)>;
    // Called by each "answer" (confirm, the full paths) and "cancel" (not confirm, no paths)
    // step: the answer is queued for the next dialog, which the following steps open.
    using CDialogHook = std::function<void(bool confirm, const std::vector<std::string>& paths)>;
    // Called by each "window N" step: the surface the following steps go to, or null (and a
    // message) when the caller has no such window, which fails the step.
    using CWindowHook = std::function<CSurface*(int32_t number, std::string* error)>;
    // Called by each "mark NAME" step after the steps before it have run to idle; false (and a
    // message) fails the step.
    using CMarkHook = std::function<bool(const std::string& name, std::string* error)>;
    // Called by each "open ID" step; false (and a message) fails the step.
    using COpenHook = std::function<bool(const std::string& id, std::string* error)>;
    // Called by each "move-to VIEW FX FY" step with the surface the lines go to: the point
    // (fx, fy) of the view's rectangle in that surface's points, or false (and a message) when
    // the surface shows no such view, which fails the step.
    using CViewHook = std::function<bool(const std::string& view, CSurface& surface, double fx, double fy,
                                         double& x, double& y, std::string* error)>;
    // Called by each "dump" step with the surface the lines go to; false (and a message) fails
    // the step.
    using CDumpHook = std::function<bool(CSurface& surface, std::string* error)>;
    struct CHooks {
        CPngHook afterPng;
        CDialogHook onDialog;
        CWindowHook selectWindow;
        CMarkHook onMark;
        COpenHook openTool;
        CViewHook locateView;
        CDumpHook dumpWindow;
    };

    // Runs the steps on surface; waits run loop for their time. The pointer starts at the
    // display's current position. Stops at the first failing step (a surface gone, a PNG not
    // written, the PNG hook failing, a dialog answer without a dialog hook, a window or mark
    // line without its hook or refused by it) with "line N: ..." in *error. [main thread]
    bool run(CHeadlessDisplay& display, CSurface& surface, CMainRunLoop& loop, const std::string& baseDir,
             std::string* error, const CPngHook& afterPng = {}, const CDialogHook& onDialog = {});
    bool run(CHeadlessDisplay& display, CSurface& surface, CMainRunLoop& loop, const std::string& baseDir,
             std::string* error, const CHooks& hooks);

private:
    std::vector<CStep> m_steps;
};

} // namespace kel::platform
