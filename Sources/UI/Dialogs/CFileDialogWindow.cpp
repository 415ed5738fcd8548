/*
 * Shows a file dialog as a modal window and blocks its caller in a nested run loop until the user
 * accepts or cancels. Surface events arrive by name and become calls on the browser object, which
 * holds the folder, selection and typed path; this code adds scroll position, keyboard focus and
 * the button held by the mouse. Input that changes something asks for a repaint, and the paint
 * event draws the whole dialog into a bitmap and copies it to the surface. Ending the dialog only
 * sets flags, which the loop reads before it tears the window down and hands over the chosen
 * paths.
 */
#include "UI/Dialogs/CFileDialogWindow.h"

#include "Core/Base/CError.h"
#include "Core/Base/KelLog.h"
#include "Other/CColor.h"
#include "Other/CFont.h"
#include "Other/CImageLayer.h"
#include "Other/CLinearBitmap.h"
#include "Other/CPathFill.h"
#include "Other/CPreparedImage.h"
#include "Platform/CMainRunLoop.h"

#include <algorithm>
#include <cmath>

namespace kel {

namespace {

// Key codes of the keys without a character (the platform's key table).
constexpr int32_t kKeyEscape = 0xE001;
constexpr int32_t kKeyBackSpace = 0xE004;
constexpr int32_t kKeyTab = 0xE005;
constexpr int32_t kKeyReturn = 0xE006;
constexpr int32_t kKeyPageUp = 0xE009;
constexpr int32_t kKeyPageDown = 0xE00A;
constexpr int32_t kKeyUp = 0xE00D;
constexpr int32_t kKeyDown = 0xE00E;
constexpr int32_t kLeftButton = 76;

// How long one pass of the nested loop may wait for something to do, in seconds.
constexpr double kLoopSlice = 0.02;

// A parameter that is missing or of another kind reads as 0, so an event without "is-ctrl" or
// "is-double-click" counts as a plain one.
int32_t intParam(const platform::CEventParams& params, const char* name) {
    const platform::CEventParam* p = params.find(name);
    return p && p->kind == platform::CEventParam::kInt ? p->intValue : 0;
}

// Coordinates may come as doubles or integers: a parameter that is not a double is read through
// its integer value, a missing one gives 0.
double doubleParam(const platform::CEventParams& params, const char* name) {
    const platform::CEventParam* p = params.find(name);
    if (!p) return 0.0;
    return p->kind == platform::CEventParam::kDouble ? p->doubleValue : double(p->intValue);
}

// The colours of the dialog, each built from three components. They are built together so that
// painting can pass plain references to them.
struct CPalette {
    CColor background, list, selection, border, text, dim, warning, button, buttonPressed, defaultPressed,
        focusRing;
    CPalette() {
        background.buildLinearRamp(44, 46, 52);
        list.buildLinearRamp(28, 30, 34);
        selection.buildLinearRamp(64, 104, 168);
        border.buildLinearRamp(96, 98, 110);
        text.buildLinearRamp(232, 232, 232);
        dim.buildLinearRamp(150, 152, 160);
        warning.buildLinearRamp(240, 128, 104);
        button.buildLinearRamp(66, 68, 78);
        buttonPressed.buildLinearRamp(36, 38, 44);
        defaultPressed.buildLinearRamp(44, 74, 124);
        focusRing.buildLinearRamp(150, 186, 240);
    }
};

// Built on the first call and shared afterwards, so the references paint takes from it stay valid
// between paints.
const CPalette& palette() {
    static const CPalette p;
    return p;
}

// Serves both as the window's title and as the start of the heading painted inside it. A mode that
// is neither save nor folder reads as open.
const char* titleOf(int32_t mode) {
    switch (mode) {
    case CFileDialogRequest::kModeSave:
        return "Save";
    case CFileDialogRequest::kModeFolder:
        return "Choose a folder";
    default:
        return "Open";
    }
}

// Text drawing with a bitmap font at a pixel scale: glyphs on a baseline, advancing the pen.
class CTextPen {
public:
    // The pen keeps a reference to the bitmap and a pointer to the font and owns neither, so both
    // must outlive it. A null font is allowed: nothing is drawn and widths are 0.
    CTextPen(CLinearBitmap& bitmap, const CFont* font, double scale)
        : m_bitmap(bitmap), m_font(font), m_scale(scale) {}

    // Characters the font cannot show sensibly (control characters) are drawn as '?'.
    static int32_t shown(char32_t c) {
        // Measuring and drawing both go through this, so a name containing a tab takes the same
        // room in width() as in draw(). The name itself is not changed.
        return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) ? '?' : int32_t(c);
    }

    // The pen step in pixels, computed by the same product draw() uses. A glyph advance of 10 with
    // invScale 0.5 at scale 2 moves the pen 10 pixels; a character without a glyph moves it by 0.
    double advance(char32_t c) const {
        const CImageLayer* g = m_font ? m_font->glyph(shown(c)) : nullptr;
        return g ? g->advance * g->invScale * m_scale : 0.0;
    }
    // Measures the tail that starts at from, which lets paint drop leading characters until the
    // rest fits.
    double width(const CString& text, int32_t from = 0) const {
        double w = 0.0;
        for (int32_t i = from; i < text.length(); ++i) w += advance(text.charAt(i));
        return w;
    }
    // Draws text from character from with its pen at x (pixels) on the baseline y, clipped.
    double draw(const CString& text, int32_t from, double x, int32_t baseline, const CColor& color,
                const CRasterRect& clip) {
        if (!m_font) return x;
        for (int32_t i = from; i < text.length(); ++i) {
            const CImageLayer* g = m_font->glyph(shown(text.charAt(i)));
            // A character without a glyph leaves the pen where it is, matching the 0 that
            // advance() reports for it.
            if (!g) continue;
            // Nothing further right can show. The returned position is then where drawing stopped,
            // not the full width of the text.
            if (x > clip.x + clip.width) break;
            CImageLayer* copy = const_cast<CImageLayer*>(g)->getScaledCopy(m_scale);
            CPreparedImage prepared;
            prepared.setup(copy, &color, false, 1.0);
            // Only the drawn position is rounded while x keeps its fraction, so errors do not add
            // up: steps of 7.4 from 0 draw at 0, 7, 15 and 22, where rounded steps would reach
            // only 21.
            m_bitmap.drawPreparedImage(prepared, roundHalfAway(x), baseline, clip);
            x += g->advance * g->invScale * m_scale;
        }
        return x;
    }

private:
    CLinearBitmap& m_bitmap;
    const CFont* m_font;
    double m_scale;
};

} // namespace

// The browser lists the request's folder during construction, so entries are ready before run()
// opens the window. The bitmap gets its size at the first paint.
CFileDialogWindow::CFileDialogWindow(platform::CDisplay& display, platform::CSurface* owner,
                                     const CFont* font, const CFileDialogRequest& request)
    : m_display(display), m_owner(owner), m_font(font), m_browser(request),
      m_bitmap(std::make_unique<CLinearBitmap>()) {
    // An owner that has gone since it was named is no owner.
    const auto& live = m_display.surfaces();
    // The pointer is looked up among the live surfaces before isGone() is called through it. The
    // order matters, because a pointer to a destroyed surface must not be dereferenced.
    if (m_owner && (std::find(live.begin(), live.end(), m_owner) == live.end() || m_owner->isGone()))
        m_owner = nullptr;
}

// After a completed run() the surface is already released and this does nothing. It covers a
// surface that is still held when the window object goes away.
CFileDialogWindow::~CFileDialogWindow() {
    if (m_surface) {
        m_surface->setDontNeedDestroy();
        m_surface.reset();
    }
}

// Returns true and replaces paths only when the dialog was accepted. After a cancel, a wrong
// thread or a window that could not be opened it returns false and leaves paths as it was, so the
// caller sees all three alike.
bool CFileDialogWindow::run(CMainRunLoop& loop, CStringArray& paths,
                            const std::function<void(CFileDialogWindow&)>& opened) {
    if (!loop.isLoopThread()) {
        logLine("File dialog: the dialog window runs only on its loop's thread; the dialog is cancelled");
        return false;
    }
    platform::CSurfaceDesc desc;
    // Events of the surface come back to this object, which therefore has to outlive it; run() and
    // the destructor both release the surface first.
    desc.client = this;
    desc.kind = platform::CWindowKind::kModal;
    desc.owner = m_owner;
    desc.takesFocus = true;
    // The editor's keyboard holder decides for the editor's windows; this one is typed into.
    desc.takesOwnKeys = true;
    desc.title = titleOf(m_browser.request().mode);
    // Centred over the editor's window, or over the first screen's work area.
    platform::CRectD around = m_owner ? m_owner->frame() : m_display.screens().front().workArea;
    // Half of the spare room goes on each side: over an owner at x 100 that is 1000 wide, a dialog
    // 600 wide would start at 100 + 400 / 2 = 300.
    desc.frame = {std::round(around.x + (around.width - kWidth) / 2.0),
                  std::round(around.y + (around.height - kHeight) / 2.0), kWidth, kHeight};
    // An owner smaller than the dialog and close to the left or top edge would give a negative
    // origin, which is moved back to 0.
    desc.frame.x = std::max(0.0, desc.frame.x);
    desc.frame.y = std::max(0.0, desc.frame.y);
    std::string error;
    m_surface = m_display.createSurface(desc, &error);
    if (!m_surface) {
        logLine("File dialog: the dialog window cannot be opened (%s); the dialog is cancelled",
                error.c_str());
        return false;
    }
    m_surface->show();
    m_surface->takeFocus();
    invalidate();
    // The callback gets a window that is already shown but runs before the loop. If it ends the
    // dialog, the loop below is not entered.
    if (opened) opened(*this);
    while (!m_finished) {
        // A surface can go without a "close-window" event reaching done(). Without this check the
        // loop would wait forever for an event that cannot come.
        if (!m_surface || m_surface->isGone()) {
            done(false);
            break;
        }
        // Events are handled inside this call, and done() called from there ends the loop at its
        // next check. The short slice also limits how late a vanished surface is noticed.
        loop.runFor(kLoopSlice);
    }
    if (m_surface) {
        // The keyboard goes back where it was before the dialog took it (the host's window), not
        // to whatever the platform picks once the window is gone: the display's next pump, run by
        // one more pass of the loop, hands it over while the window still stands.
        if (!m_surface->isGone() && m_surface->releaseFocus()) loop.runFor(kLoopSlice);
        m_surface->setDontNeedDestroy();
        m_surface.reset();
    }
    if (m_accepted) paths = m_browser.chosen();
    return m_accepted;
}

// Sets flags only. It is called from within the surface's own event handling, so the surface must
// stay alive here; run() releases it once the loop has returned.
void CFileDialogWindow::done(bool accepted) {
    m_finished = true;
    m_accepted = accepted;
}

void CFileDialogWindow::surfaceEvent(const char* name, const platform::CEventParams& params) {
    // The loop runs once more after the end to hand back the keyboard, and input arriving in that
    // pass must not change the result.
    if (m_finished) return;
    // Made a string so that the comparisons below compare the text and not the pointer.
    const std::string event(name);
    if (event == "paint") {
        paint();
    } else if (event == "key-press") {
        onKey(intParam(params, "keycode"), intParam(params, "is-ctrl") != 0,
              intParam(params, "is-shift") != 0);
    } else if (event == "mouse-button") {
        onButton(params);
    } else if (event == "mouse-wheel") {
        onWheel(intParam(params, "delta"));
    } else if (event == "close-window") {
        done(false);
    }
}

// Counts whole rows only: 300 points of list with rows of 18 would give 16, the remainder staying
// unused. The minimum of 1 keeps paging and scrolling meaningful.
int32_t CFileDialogWindow::visibleRows() const {
    return std::max(1, int32_t((kHeight - kListBottomGap - kListTop) / kRowHeight));
}

// Scrolls by the least amount that shows the cursor. With 10 rows, m_top 0 and the cursor on entry
// 10, m_top becomes 1 and entries 1 to 10 show. Without a cursor (-1) the scroll position stays.
void CFileDialogWindow::keepCursorVisible() {
    const int32_t c = m_browser.cursor();
    if (c < 0) return;
    if (c < m_top) m_top = c;
    if (c >= m_top + visibleRows()) m_top = c - visibleRows() + 1;
}

// Keys that change the browser leave the switch by break and reach afterBrowse(); those that
// return have done their own repaint, ended the dialog or mean nothing here.
void CFileDialogWindow::onKey(int32_t code, bool isCtrl, bool isShift) {
    // A copy, not a reference: the browser overwrites its folder in place, and a reference would
    // always compare equal afterwards.
    const CString folderBefore = m_browser.folder();
    switch (code) {
    case kKeyEscape:
        done(false);
        return;
    case kKeyReturn:
        // Return presses the button that has the keyboard, and the accept button otherwise.
        press(m_focus == CFocus::kCancel ? CButton::kCancel : CButton::kAccept);
        return;
    case kKeyTab: {
        static constexpr CFocus kOrder[] = {CFocus::kName, CFocus::kAccept, CFocus::kCancel};
        // The focus value is used as an index into kOrder, so the CFocus enumerators must keep the
        // values 0, 1 and 2 in that same order. Shift adds 2, which modulo 3 is one step back:
        // from the name (0) to Cancel (2).
        const int32_t at = int32_t(m_focus);
        m_focus = kOrder[(at + (isShift ? 2 : 1)) % 3];
        invalidate();
        return;
    }
    case kKeyBackSpace: {
        m_focus = CFocus::kName;
        // On an empty line this goes to the parent folder instead, which is why the folder is
        // compared afterwards.
        m_browser.erase();
        break;
    }
    case kKeyUp:
        // The browser clamps the move at both ends and selects the entry it lands on. With no
        // cursor yet, Up and Page Up start at the last entry, Down and Page Down at the first.
        m_browser.moveCursor(-1);
        break;
    case kKeyDown:
        m_browser.moveCursor(1);
        break;
    case kKeyPageUp:
        m_browser.moveCursor(-visibleRows());
        break;
    case kKeyPageDown:
        m_browser.moveCursor(visibleRows());
        break;
    default:
        // Keys of the table without a meaning here, halves of characters beyond the first plane
        // (the key event carries one UTF-16 unit) and Control shortcuts type nothing.
        if (isCtrl || code <= 0 || (code >= 0xD800 && code <= 0xDFFF) || (code >= 0xE000 && code <= 0xF8FF))
            return;
        // On a button, Space presses it as Return does; in the name it is an ordinary character.
        // Control+Space has already returned above.
        if (code == U' ' && m_focus != CFocus::kName) {
            press(m_focus == CFocus::kCancel ? CButton::kCancel : CButton::kAccept);
            return;
        }
        // Typing goes to the name, wherever the keyboard was.
        m_focus = CFocus::kName;
        // The browser drops control characters such as 0x7F itself and stops adding at its maximum
        // length.
        m_browser.typeCharacter(char32_t(code));
        break;
    }
    afterBrowse(folderBefore);
}

// Shared by the keyboard and the mouse. A press of kNone does nothing.
void CFileDialogWindow::press(CButton button) {
    if (button == CButton::kCancel) {
        done(false);
        return;
    }
    if (button != CButton::kAccept) return;
    const CString folderBefore = m_browser.folder();
    // False does not have to mean failure: accepting may have entered a folder, or left a message
    // such as the replace question. Either way the dialog stays open and has to be redrawn.
    if (m_browser.accept()) {
        done(true);
        return;
    }
    afterBrowse(folderBefore);
}

void CFileDialogWindow::afterBrowse(const CString& folderBefore) {
    // Another folder is shown from its top; in the same one the cursor stays in view.
    if (!m_browser.folder().equals(folderBefore)) m_top = 0;
    // Opening a folder clears the browser's cursor, so after a change of folder this leaves the
    // list at its top.
    keepCursorVisible();
    invalidate();
}

void CFileDialogWindow::onButton(const platform::CEventParams& params) {
    if (intParam(params, "button") != kLeftButton || !m_surface) return;
    const platform::CRectD frame = m_surface->frame();
    // The event's position and the frame share one coordinate system; the difference is relative
    // to the window, which is what buttonAt() and entryAt() expect.
    const double x = doubleParam(params, "x") - frame.x, y = doubleParam(params, "y") - frame.y;
    if (intParam(params, "is-button-down") == 0) {
        // A button acts when released over itself, as a platform's buttons do.
        const CButton armed = m_armed;
        // Disarmed wherever the release happens, so letting go outside the button cancels the
        // press, and the repaint below removes its darker look.
        m_armed = CButton::kNone;
        if (armed == CButton::kNone) return;
        invalidate();
        if (buttonAt(x, y) == armed) press(armed);
        return;
    }
    if (const CButton button = buttonAt(x, y); button != CButton::kNone) {
        // Pressing only arms the button. Returning here keeps the press away from the list and its
        // selection.
        m_armed = button;
        invalidate();
        return;
    }
    const int32_t index = entryAt(x, y);
    if (index < 0) return;
    const CString folderBefore = m_browser.folder();
    // List entries act on the press, unlike the buttons. True from doubleClick() means paths were
    // chosen; entering a folder or asking about a replacement returns false.
    if (intParam(params, "is-double-click") != 0) {
        if (m_browser.doubleClick(index)) {
            done(true);
            return;
        }
    } else {
        m_browser.click(index, intParam(params, "is-ctrl") != 0);
    }
    afterBrowse(folderBefore);
}

// A positive delta scrolls up, three rows a unit. With 50 entries and 10 rows the last top row is
// 40, so from 39 a delta of -1 gives 42, clamped to 40. The cursor does not follow, so it may
// leave the view until the next key or click.
void CFileDialogWindow::onWheel(int32_t delta) {
    const int32_t last = std::max(0, int32_t(m_browser.entries().size()) - visibleRows());
    m_top = std::clamp(m_top - 3 * delta, 0, last);
    invalidate();
}

const char* CFileDialogWindow::acceptTitle(int32_t mode) {
    switch (mode) {
    case CFileDialogRequest::kModeSave:
        return "Save";
    case CFileDialogRequest::kModeFolder:
        return "Choose";
    default:
        return "Open";
    }
}

// In points relative to the window. Painting and hit testing both use it, so a button is hit
// exactly where it is laid out; other values give an empty rectangle.
platform::CRectD CFileDialogWindow::buttonRect(CButton button) {
    // The accept button at the bottom-right corner, Cancel to its left.
    const double acceptX = kWidth - kMargin - kButtonWidth;
    const double y = kHeight - kMargin - kButtonHeight;
    switch (button) {
    case CButton::kAccept:
        return {acceptX, y, kButtonWidth, kButtonHeight};
    case CButton::kCancel:
        return {acceptX - kButtonGap - kButtonWidth, y, kButtonWidth, kButtonHeight};
    default:
        return {};
    }
}

CFileDialogWindow::CButton CFileDialogWindow::buttonAt(double x, double y) {
    for (CButton b : {CButton::kAccept, CButton::kCancel}) {
        const platform::CRectD r = buttonRect(b);
        // The right and bottom edges do not belong to the button, so an empty rectangle is never
        // hit.
        if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return b;
    }
    return CButton::kNone;
}

int32_t CFileDialogWindow::entryAt(double x, double y) const {
    const double listBottom = kListTop + visibleRows() * kRowHeight;
    // The check for y above the list must come before the division: truncation towards zero would
    // otherwise turn a point just above the list into its first row.
    if (x < kMargin || x >= kWidth - kMargin || y < kListTop || y >= listBottom) return -1;
    // With m_top 5, a point two and a half rows down gives 5 + 2 = 7. Rows below the last entry
    // give -1.
    const int32_t index = m_top + int32_t((y - kListTop) / kRowHeight);
    return index < int32_t(m_browser.entries().size()) ? index : -1;
}

// The reverse of entryAt(): the top-left corner of a row, relative to the window. False for an
// entry scrolled out of view or past the end, and x and y are then not written.
bool CFileDialogWindow::entryPoint(int32_t index, double& x, double& y) const {
    if (index < m_top || index >= m_top + visibleRows() || index >= int32_t(m_browser.entries().size()))
        return false;
    x = kMargin;
    y = kListTop + (index - m_top) * kRowHeight;
    return true;
}

// Asks for the whole dialog to be redrawn, and does nothing while there is no surface.
void CFileDialogWindow::invalidate() {
    if (m_surface) m_surface->invalidate(platform::CRectD{0, 0, kWidth, kHeight});
}

void CFileDialogWindow::paint() {
    if (!m_surface) return;
    const int32_t w = m_surface->pixelWidth(), h = m_surface->pixelHeight();
    if (w <= 0 || h <= 0) return;
    // The bitmap is kept between paints and resized only when the surface's pixel size differs.
    if (m_bitmap->width != w || m_bitmap->height != h) {
        // The returned error belongs to the caller and is destroyed after logging. This paint is
        // given up, but the dialog goes on.
        if (CError* error = m_bitmap->resize(w, h, true)) {
            CError::log(error);
            CError::destroy(error);
            return;
        }
    }
    ++m_paints;
    // The layout is in points at the display's scale; a window manager that made the window
    // larger only adds background, a smaller one clips.
    const double b = m_display.backingScale() > 0.0 ? m_display.backingScale() : 1.0;
    auto px = [b](double v) { return roundHalfAway(v * b); };
    auto rect = [&](double x, double y, double rw, double rh) {
        // Width and height are differences of rounded edges, so neighbouring rows meet without
        // gaps or overlap. At scale 1.3, rows of 18 points starting at 0 have edges at 0, 23 and
        // 47, making them 23 and 24 pixels high.
        CRasterRect r{px(x), px(y), px(x + rw) - px(x), px(y + rh) - px(y)};
        // The origin is clamped first because the size limits depend on it. A rectangle wholly
        // outside the bitmap ends up with no area.
        r.x = std::clamp(r.x, 0, w);
        r.y = std::clamp(r.y, 0, h);
        r.width = std::clamp(r.width, 0, w - r.x);
        r.height = std::clamp(r.height, 0, h - r.y);
        return r;
    };
    const CPalette& c = palette();
    CLinearBitmap& bm = *m_bitmap;
    CTextPen pen(bm, m_font, b);
    bm.fillRect(CRasterRect{0, 0, w, h}, c.background, 255, 1.0);

    // Title: what the dialog does and where it is.
    const CRasterRect titleClip = rect(kMargin, 4, kWidth - 2 * kMargin, 26);
    CString title(titleOf(m_browser.request().mode));
    title.append(":  ");
    double x = pen.draw(title, 0, px(kMargin), px(24), c.dim, titleClip);
    const CString& folder = m_browser.folder();
    int32_t from = 0;
    // Leading characters are dropped until the rest of the path fits, so the innermost folder
    // stays readable.
    const double room = titleClip.x + titleClip.width - x;
    while (from < folder.length() && pen.width(folder, from) > room) ++from;
    pen.draw(folder, from, x, px(24), c.text, titleClip);

    // The entries.
    const int32_t rows = visibleRows();
    const CRasterRect listRect = rect(kMargin, kListTop, kWidth - 2 * kMargin, rows * kRowHeight);
    bm.fillRect(listRect, c.list, 255, 1.0);
    const auto& entries = m_browser.entries();
    for (int32_t row = 0; row < rows; ++row) {
        const int32_t index = m_top + row;
        if (index >= int32_t(entries.size())) break;
        const double y = kListTop + row * kRowHeight;
        const CRasterRect rowRect = rect(kMargin, y, kWidth - 2 * kMargin, kRowHeight);
        if (m_browser.isSelected(index)) bm.fillRect(rowRect, c.selection, 255, 1.0);
        // A copy, so the slash that marks a folder is only drawn and never becomes part of the
        // entry's name.
        CString label = entries[size_t(index)].name;
        if (entries[size_t(index)].isFolder) label.appendChar(U'/');
        pen.draw(label, 0, px(kMargin + 6), px(y + 13.5), entries[size_t(index)].isFolder ? c.text : c.dim,
                 rowRect);
    }
    if (entries.empty()) {
        pen.draw(CString("(nothing to choose here)"), 0, px(kMargin + 6), px(kListTop + 13.5), c.dim,
                 listRect);
    }

    // The path line, its end kept in view, with a caret while it has the keyboard.
    const double lineTop = kNameTop;
    const CRasterRect labelClip = rect(kMargin, lineTop, 60, 22);
    pen.draw(CString(m_browser.request().mode == CFileDialogRequest::kModeFolder ? "Folder:" : "Name:"), 0,
             px(kMargin), px(lineTop + 15), c.dim, labelClip);
    const CRasterRect box = rect(kMargin + 60, lineTop, kWidth - 2 * kMargin - 60, 22);
    bm.fillRect(box, m_focus == CFocus::kName ? c.focusRing : c.border, 255, 1.0);
    const CRasterRect inner{box.x + 1, box.y + 1, std::max(0, box.width - 2), std::max(0, box.height - 2)};
    bm.fillRect(inner, c.list, 255, 1.0);
    const CString& line = m_browser.pathLine();
    int32_t first = 0;
    // The text starts 4 points inside the box; the rest of the 12 points held back leaves space
    // for the caret after it.
    const double lineRoom = inner.width - px(12);
    while (first < line.length() && pen.width(line, first) > lineRoom) ++first;
    // The pen's end position is the caret's place, since the path line is edited only at its end.
    const double caretX = pen.draw(line, first, inner.x + px(4), px(lineTop + 15), c.text, inner);
    // The caret is kept inside the box. The inner max keeps the upper bound from falling below the
    // lower one when the box has no width, which std::clamp requires.
    const CRasterRect caret{
        std::clamp(roundHalfAway(caretX) + 1, inner.x, std::max(inner.x, inner.x + inner.width - 1)),
        inner.y + px(3), std::max(1, px(1)), std::max(0, inner.height - px(6))};
    // This rectangle is not built by rect(), so it is checked against the bitmap's size here
    // before it is filled.
    if (m_focus == CFocus::kName && caret.x + caret.width <= w && caret.y + caret.height <= h)
        bm.fillRect(caret, c.text, 255, 1.0);

    // What went wrong (and what confirms), or what the keys do.
    const double hintTop = kNameTop + 26;
    const CRasterRect hintClip = rect(kMargin, hintTop, kWidth - 2 * kMargin, 22);
    if (!m_browser.message().isEmpty())
        pen.draw(m_browser.message(), 0, px(kMargin), px(hintTop + 15), c.warning, hintClip);
    else
        pen.draw(CString("Return: OK     Escape: Cancel     Double click: open"), 0, px(kMargin),
                 px(hintTop + 15), c.dim, hintClip);

    // The buttons: accept is the default one (what Return presses), drawn in the selection's
    // colour; the one the keyboard is on has a ring, the one held down by the mouse is darker.
    const int32_t edge = std::max(1, px(1));
    for (CButton button : {CButton::kCancel, CButton::kAccept}) {
        const platform::CRectD r = buttonRect(button);
        const CRasterRect outer = rect(r.x, r.y, r.width, r.height);
        const bool isDefault = button == CButton::kAccept;
        const bool hasFocus = (button == CButton::kAccept && m_focus == CFocus::kAccept) ||
                              (button == CButton::kCancel && m_focus == CFocus::kCancel);
        const bool held = m_armed == button;
        // The border is what remains of this fill once the smaller face is drawn over it. At scale
        // 2 edge is 2, so the face is inset by 2 pixels, or by 4 with the focus ring.
        bm.fillRect(outer, hasFocus ? c.focusRing : c.border, 255, 1.0);
        const int32_t ring = hasFocus ? 2 * edge : edge;
        const CRasterRect face{outer.x + ring, outer.y + ring, std::max(0, outer.width - 2 * ring),
                               std::max(0, outer.height - 2 * ring)};
        const CColor& fill =
            isDefault ? (held ? c.defaultPressed : c.selection) : (held ? c.buttonPressed : c.button);
        bm.fillRect(face, fill, 255, 1.0);
        // Rounded off by a pixel at each corner.
        for (const CRasterRect& corner :
             {CRasterRect{outer.x, outer.y, edge, edge},
              CRasterRect{outer.x + outer.width - edge, outer.y, edge, edge},
              CRasterRect{outer.x, outer.y + outer.height - edge, edge, edge},
              CRasterRect{outer.x + outer.width - edge, outer.y + outer.height - edge, edge, edge}})
            bm.fillRect(corner, c.background, 255, 1.0);
        const CString title(button == CButton::kAccept ? acceptTitle(m_browser.request().mode) : "Cancel");
        const double textX = outer.x + (outer.width - pen.width(title)) / 2.0;
        pen.draw(title, 0, textX, px(r.y + r.height / 2.0 + 4.5), c.text, face);
    }

    // The finished picture is copied in one go, so the surface is never handed a half-drawn
    // dialog.
    m_surface->blit(bm.pixels, bm.stride, w, h, platform::CPixelRect{0, 0, w, h}, 0, 0);
}

// Blocks until the dialog ends. The window lives for this one call, so each dialog lists its
// folder afresh, and it runs on the calling thread's loop.
bool CFileDialogWindowBackend::runDialog(const CFileDialogRequest& request, CStringArray& paths) {
    CFileDialogWindow window(m_display, m_owner, m_font, request);
    return window.run(CMainRunLoop::forCurrentThread(), paths, m_opened);
}

} // namespace kel
