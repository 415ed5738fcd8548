// What a harness that stands in for the host reads back and drives through the view it handed the
// editor (CHostView::probe): the pixels and places of the editor's windows, and the few things a
// test run needs that no host offers (opening a window by hand, the view dump, scripted input, the
// run loop on its clock). The library implements it; the harness calls it through this header
// alone, so the harness links none of the editor's code and the editor it sees is the library's.
// Every call comes from the thread that pumps the library's main run loop. [main thread]
#pragma once

#include "Platform/PlatformSurface.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kel::platform {

// What opening a tool window came to (CHostViewProbe::openToolWindow).
struct CToolWindowOpened {
    int32_t window = -1;  // its number among the open windows, as windowCount numbers them
    bool wasOpen = false; // it was open already and was brought to the front
    // The editor's windows that closed as it opened (the editor puts one preset window in place
    // of another): their window position ids, or their full names where they have none.
    std::vector<std::string> replaced;
};

class CHostViewProbe {
public:
    // The editor's open windows: 0 is the one inside the host's view, then every other open,
    // visible window in the order the editor registered them (the order they opened).
    // [main thread]
    virtual int32_t windowCount() = 0;
    // The window's full object name and its frame in screen points; false past the end.
    // [main thread]
    virtual bool windowInfo(int32_t index, std::string& name, CRectD& frame) = 0;
    // Writes the window's pixels as a PNG; false with a message (a window past the end, one not
    // on the headless display, a file not written). [main thread]
    virtual bool writeWindowPng(int32_t index, const std::string& path, std::string* error) = 0;

    // The editor's visual scale, and the main window's size in layout units; both hold from the
    // next paint on. False with a message when the editor refused. [main thread]
    virtual bool setVisualScale(double scale, std::string* error) = 0;
    virtual bool setLayoutSize(int32_t width, int32_t height, std::string* error) = 0;
    // The host made its view width x height points after the editor asked for a size: the main
    // window takes that size as a grip's, laid out through its resizer (within its limits) and
    // stored; a size equal to the window's changes nothing. False with a message when the editor
    // refused. [main thread]
    virtual bool hostViewResized(double width, double height, std::string* error) = 0;
    // Opens the run-time template as the child "popup-N" of the view viewName (a full name) as a
    // view opens its popups: through the editor's shared window data, anchored at the view's
    // bottom-left corner on the screen, the host's view having its top-left corner at
    // (originX, originY) in screen points. False with a message when it did not open.
    // [main thread]
    virtual bool openWindow(const std::string& viewName, const std::string& templateName, int32_t number,
                            double originX, double originY, std::string* error) = 0;
    // Opens the editor's tool window stored under the window position id positionId (the id its
    // root view names in "window-position-id") as the editor opens it: through the main window's
    // command that opens it, or else from its template as the child "popup-N" of the main
    // window's root view, N the next value of the editor's popup counter (as its commands name
    // their windows). A window of that id already open is brought to the front instead, as a
    // host brings forward a window the user asks for again: nothing else happens to it (the
    // editor's button would toggle it closed), and no second copy opens. What came of it goes to
    // opened when given. False with a message naming the ids that exist when there is no such
    // window, or saying that it did not open. [main thread]
    virtual bool openToolWindow(const std::string& positionId, double originX, double originY,
                                CToolWindowOpened* opened, std::string* error) = 0;
    // Shows channel group group (0 for the first) as the editor's group selector does; false with
    // a message when the instance has no such group. [main thread]
    virtual bool selectGroup(int32_t group, std::string* error) = 0;
    // Calls call on the library's main run loop every period seconds of its clock, starting one
    // period from now, after the timers installed before it that are due at the same moment
    // (the editor's render timer among them), so a virtual clock runs both in a fixed order; an
    // empty call removes it. [main thread]
    virtual void setPeriodicCall(double period, std::function<void()> call) = 0;
    // The view dump of the editor's root view, to the library's log. [main thread]
    virtual void dump() = 0;

    // Marks the whole window inside the host's view for repainting, as a display server exposes
    // a window that was just shown. [main thread]
    virtual void exposeAll() = 0;
    // Runs the library's main run loop for seconds of its clock (a virtual clock moves from one
    // timer to the next and ends exactly there). [main thread]
    virtual void runFor(double seconds) = 0;
    // Runs an input script (Platform/CInputScript.h) against the window inside the host's view,
    // on the headless display only; relative "png" files go to baseDir, and afterPng runs after
    // each; its "window N" lines address the editor's open windows as windowCount numbers them,
    // its "open ID" lines open a tool window as openToolWindow does (onOpen, when given, hears
    // what each came to), its "move-to VIEW FX FY"
    // lines find the view by its full name in the window addressed, its "dump" lines write that
    // window's view dump to the log, and its "mark NAME" lines
    // call onMark (a script with marks fails without it). False with
    // "line N: ..." or another message. [main thread]
    virtual bool runScript(
        const std::string& text, const std::string& baseDir, std::string* error,
        const std::function<bool(const std::string& path, std::string* error)>& afterPng,
        const std::function<bool(const std::string& name, std::string* error)>& onMark = {},
        const std::function<void(const std::string& id, const CToolWindowOpened& opened)>& onOpen = {}) = 0;
    // The editor's copy of the instance's undo history: "Undo history start", then each step's
    // title, and the position of the current step in it. False when the editor has no link to the
    // instance. [main thread]
    virtual bool undoHistory(std::vector<std::string>& titles, int32_t& position) = 0;
    // The text of attribute attr of the editor's object objectName (a full name, "ui.groupsel");
    // false with a message when there is no such object or attribute. [main thread]
    virtual bool readAttribute(const std::string& objectName, const std::string& attr, std::string& value,
                               std::string* error) = 0;
    // The channel group the editor shows (0 for the first), as its group selector holds it; -1
    // without a selector. [main thread]
    virtual int32_t shownGroup() = 0;
    // The value of element element of channel group group (both from 0) of the parameter the
    // editor's bridge bridgeName (a full name) stands for, as the instance last sent it, and its
    // text; false with a message when there is no such bridge or it has no parameter yet.
    // [main thread]
    virtual bool readBridgeValue(const std::string& bridgeName, int32_t group, int32_t element, double& value,
                                 std::string& text, std::string* error) = 0;

protected:
    ~CHostViewProbe() = default;
};

} // namespace kel::platform
