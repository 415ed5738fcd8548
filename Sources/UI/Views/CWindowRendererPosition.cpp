// Where a tool window reopens: its position is written to the application data when it goes
// and read back when its native window opens or its scale changes. A window opened from another
// window keeps its offset from that parent (in the parent's layout units, so that it follows the
// parent and its scale); a top-level window keeps its screen position. Main thread only.
#include "Core/App/AppDataString.h"
#include "Core/App/CAppDataGlobal.h"
#include "Core/App/CAppDataLocal.h"
#include "Core/App/CApplication.h"
#include "Core/Base/KelLog.h"
#include "Core/Base/KelMath.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowRenderer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#define KEL_SOURCE "UI/CWindowRenderer"

namespace kel {

namespace {

const char* const kMsgNoWinPosId =
    "@kelstr_CWindowRenderer_restoreWindowPosition_NoWinPosId Window position ID is empty.";

// A piece that is not a whole number reads as 0.
int32_t readWholeNumber(const std::string& piece) {
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(piece.c_str(), &end, 10);
    if (errno != 0 || end == piece.c_str() || *end != '\0') return 0;
    return int32_t(std::clamp<long>(value, INT32_MIN, INT32_MAX));
}

std::vector<std::string> splitAtBlanks(const CString& text) {
    std::vector<std::string> pieces;
    std::string piece;
    const CString narrow = narrowForLog(text); // holds the characters while they are read
    for (const char* c = narrow.narrowData(); c && *c; ++c) {
        if (*c == ' ') {
            if (!piece.empty()) pieces.push_back(piece);
            piece.clear();
        } else {
            piece += *c;
        }
    }
    if (!piece.empty()) pieces.push_back(piece);
    return pieces;
}

// The visual scale of a window: total scale over pixel scale.
double visualScaleOf(const CWindowRenderer& window) {
    const double pixel = window.pixelScale();
    const double total = window.totalScale();
    return pixel > 0.0 && total > 0.0 ? total / pixel : 1.0;
}

CAppData* s_globalStore = nullptr;
CAppData* s_localStore = nullptr;

} // namespace

void CWindowRenderer::setPositionStores(CAppData* global, CAppData* local) {
    s_globalStore = global;
    s_localStore = local;
}

CAppData* CWindowRenderer::positionStore() const {
    if (m_isPositionStoredGlobally) return s_globalStore ? s_globalStore : appDataGlobal();
    return s_localStore ? s_localStore : appDataLocal();
}

bool CWindowRenderer::positionItemName(CWindowRenderer* parent, CString& name) {
    CView* root = rootView();
    if (!root) return false;
    std::string item = "winpos-";
    if (parent) {
        CView* parentRoot = parent->rootView();
        const CString parentId = parentRoot ? parentRoot->getAttrString("window-position-id") : CString();
        if (parentId.isEmpty()) return false;
        item += narrowForLog(parentId).narrowData();
        item += "-";
    }
    const CString ownId = root->getAttrString("window-position-id");
    if (ownId.isEmpty()) return false;
    item += narrowForLog(ownId).narrowData();
    name = CString(item.c_str());
    return true;
}

CError* CWindowRenderer::restoreWindowPosition() {
    CView* root = rootView();
    if (!m_isPositionStored || !root) return nullptr;
    // The editor-wide setting "winpos-store" (true unless the user switched it off) reaches the
    // root view as "is-window-position-storing-enabled".
    const bool enabled = root->getAttrBool("is-window-position-storing-enabled");
    if (!enabled) return nullptr;

    CWindowRenderer* parent = getParentWindow();
    if (parent) {
        CView* parentRoot = parent->rootView();
        if (!parentRoot || parentRoot->getAttrString("window-position-id").isEmpty()) {
            const CString& fullName = getFullName();
            if (fullName.isEmpty())
                logLine("Parent window position ID is empty.");
            else
                logLine("Parent window position ID is empty. // %s", narrowForLog(fullName).narrowData());
            return nullptr;
        }
    }
    if (root->getAttrString("window-position-id").isEmpty())
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), CString(kMsgNoWinPosId));
    CString name;
    CAppData* store = positionStore();
    if (!store || !positionItemName(parent, name)) return nullptr;
    const CString text = readAppDataString(*store, name, CString());
    if (text.isEmpty()) return nullptr;

    platform::CRectD workArea;
    COrigin origin;
    if (parent) {
        // An offset from a parent that is not on the screen yet has nothing to be relative to.
        if (!parent->hasNativeWindow()) return nullptr;
        origin = parent->getWindowOrigin();
        if (!findScreenWorkArea(origin.x, origin.y, workArea)) return nullptr;
    }
    const std::vector<std::string> pieces = splitAtBlanks(text);
    if (pieces.size() != 2) return nullptr;
    double px = readWholeNumber(pieces[0]);
    double py = readWholeNumber(pieces[1]);
    if (parent) {
        const double v = visualScaleOf(*parent);
        px = px * v + origin.x;
        py = py * v + origin.y;
    } else if (!findScreenWorkArea(px, py, workArea)) {
        return nullptr;
    }
    const double e = pixelScale() > 0.0 ? pixelScale() : 1.0;
    const CLayoutRect size = root->area() ? root->area()->totalRect() : CLayoutRect();
    const double w = size.width / e, h = size.height / e;
    // The whole window inside the work area; one larger than it keeps its left and top edges in.
    const double x = std::max(workArea.x, std::min(px, workArea.x + workArea.width - w));
    const double y = std::max(workArea.y, std::min(py, workArea.y + workArea.height - h));
    KEL_TRY_IN(setAttrDouble(CString("x"), x, false), getFullName());
    KEL_TRY_IN(setAttrDouble(CString("y"), y, true), getFullName());
    return nullptr;
}

void CWindowRenderer::storeWindowPosition() {
    // A window closed before its content was ready has never been where the user put it.
    if (!m_isPositionStored || !m_hasMouseMoved) return;
    CWindowRenderer* parent = getParentWindow();
    CString name;
    CAppData* store = positionStore();
    // An item that restoring would never read (an empty id of its own or of the parent) would
    // only pile up in the user's settings: nothing is stored then.
    if (!store || !positionItemName(parent, name)) return;
    COrigin p = getWindowOrigin();
    if (parent) {
        const COrigin origin = parent->getWindowOrigin();
        const double v = visualScaleOf(*parent);
        p.x = (p.x - origin.x) / v;
        p.y = (p.y - origin.y) / v;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%d %d", roundHalfAway(p.x), roundHalfAway(p.y));
    writeAppDataString(*store, name, CString(text), this);
}

} // namespace kel
