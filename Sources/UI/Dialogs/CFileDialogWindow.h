// The dialog window of the file dialogs where a display exists: a modal top-level window of ours
// over the editor, listing the entries of a folder (folders first, then the files of the offered
// types) with a path line to type into and the two buttons of a platform's panel: accept (named
// for the action) and Cancel. Return accepts, Escape cancels, Tab moves the keyboard between the
// name and the buttons (Space or Return presses the button that has it), a click selects, a double
// click enters a folder or chooses a file, Control+click adds files in multi-select mode. The
// window takes the keys typed in it itself, whoever holds the editor's keyboard. There is no
// control toolkit yet, so the window draws itself with our fonts and fills into its own bitmap.
// While it is open it runs a nested loop of the calling thread's run loop, so the editor's timers,
// paints and posted calls keep running. Main thread only.
#pragma once

#include "Platform/PlatformSurface.h"
#include "UI/Dialogs/CFileDialog.h"
#include "UI/Dialogs/CFileDialogBrowser.h"

#include <functional>
#include <memory>

namespace kel {

class CFont;
class CLinearBitmap;
class CMainRunLoop;

class CFileDialogWindow final : public platform::CSurfaceClient {
public:
    // Layout in points.
    static constexpr double kWidth = 560.0;
    static constexpr double kHeight = 440.0;
    static constexpr double kMargin = 10.0;
    static constexpr double kListTop = 36.0;
    static constexpr double kRowHeight = 18.0;
    static constexpr double kListBottomGap = 108.0; // from the list's end to the window's bottom
    static constexpr double kNameTop = kHeight - 98.0;
    static constexpr double kButtonWidth = 84.0;
    static constexpr double kButtonHeight = 24.0;
    static constexpr double kButtonGap = 10.0;

    enum class CButton : uint8_t { kNone, kAccept, kCancel };
    // What the keyboard works on besides the list, which the arrow keys always move.
    enum class CFocus : uint8_t { kName, kAccept, kCancel };

    // font may be null: the window then draws its boxes without text. owner may be null or gone.
    // [main thread]
    CFileDialogWindow(platform::CDisplay& display, platform::CSurface* owner, const CFont* font,
                      const CFileDialogRequest& request);
    ~CFileDialogWindow() override;
    CFileDialogWindow(const CFileDialogWindow&) = delete;
    CFileDialogWindow& operator=(const CFileDialogWindow&) = delete;

    // Opens the window and runs the loop until the user accepts or cancels, or the window is
    // closed or destroyed under us. True: accepted, paths holds the chosen full paths.
    // [main thread]
    // opened (may be empty) is called once the window is shown, before the loop runs.
    bool run(CMainRunLoop& loop, CStringArray& paths,
             const std::function<void(CFileDialogWindow&)>& opened = {});

    void surfaceEvent(const char* name, const platform::CEventParams& params) override; // [main thread]
    // Ends the dialog as Escape does, for whoever must take it down (a closing editor). [main thread]
    void cancel() { done(false); }

    CFileDialogBrowser& browser() { return m_browser; }             // [main thread]
    platform::CSurface* surface() const { return m_surface.get(); } // [main thread]
    int32_t paintCount() const { return m_paints; }                 // [main thread]
    // The entry under a point of the surface (points, relative to the surface), or -1.
    // [main thread]
    int32_t entryAt(double x, double y) const;
    // The top-left corner of entry index in surface points (for tests and scripted clicks).
    // [main thread]
    bool entryPoint(int32_t index, double& x, double& y) const;
    // A button's rectangle in surface points; the button under a point, or kNone. [any thread]
    static platform::CRectD buttonRect(CButton button);
    static CButton buttonAt(double x, double y);
    // The accept button's title for a mode: "Open", "Save" or "Choose". [any thread]
    static const char* acceptTitle(int32_t mode);
    CFocus focus() const { return m_focus; } // [main thread]

private:
    void onKey(int32_t code, bool isCtrl, bool isShift);
    void onButton(const platform::CEventParams& params);
    void press(CButton button);
    void afterBrowse(const CString& folderBefore);
    void onWheel(int32_t delta);
    void paint();
    void invalidate();
    int32_t visibleRows() const;
    void keepCursorVisible();
    void done(bool accepted);

    platform::CDisplay& m_display;
    platform::CSurface* m_owner;
    const CFont* m_font;
    CFileDialogBrowser m_browser;
    std::unique_ptr<platform::CSurface> m_surface;
    std::unique_ptr<CLinearBitmap> m_bitmap;
    int32_t m_top = 0; // first entry shown
    CFocus m_focus = CFocus::kName;
    CButton m_armed = CButton::kNone; // pressed with the mouse, acts when released over it
    int32_t m_paints = 0;
    bool m_finished = false;
    bool m_accepted = false;
};

// The back-end that runs dialogs in such windows on a display. [main thread]
class CFileDialogWindowBackend final : public CFileDialogBackend {
public:
    // The display must outlive the back-end; font may be null. [main thread]
    CFileDialogWindowBackend(platform::CDisplay& display, const CFont* font)
        : m_display(display), m_font(font) {}

    // The window the dialogs belong to (the editor's); null or a surface that has gone: none.
    // [main thread]
    void setOwner(platform::CSurface* owner) { m_owner = owner; }
    // Called with each window once it is open (tests and the harness drive it). [main thread]
    void setOpenedHook(std::function<void(CFileDialogWindow&)> hook) { m_opened = std::move(hook); }

    bool runDialog(const CFileDialogRequest& request, CStringArray& paths) override;

private:
    platform::CDisplay& m_display;
    const CFont* m_font;
    platform::CSurface* m_owner = nullptr;
    std::function<void(CFileDialogWindow&)> m_opened;
};

} // namespace kel
