/*
 * Keeps the base state of the curve editor: its layers with their points and bound parameters, its
 * rulers, its settings and one selection per selection key. init binds the targets, copies the
 * attributes into members and publishes the starting readouts; initChilds then starts what needs
 * the built children and announces the surface. Afterwards layers are addressed by their index in
 * m_layers, which point ids carry as well, so the order of the layers matters. Changes to a
 * layer's activity end in requestViewAreaUpdate, while readout updates pass through a flag that
 * lets one event be pending at a time.
 */
#include "UI/ControlSurface/CControlSurfaceBase.h"

#include "Core/Base/CError.h"
#include "Core/Objects/CObjectTypeRecord.h"
#include "Core/Streams/COutputStream.h"
#include "UI/Binding/CColorSwatch.h"
#include "UI/Binding/CMinMax.h"
#include "UI/Binding/CParamBridge.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Colors/CDynamicPalette.h"
#include "UI/Colors/CViewColorTable.h"
#include "UI/ControlSurface/CControlSurfaceSweep.h"
#include "UI/Controls/CRuler.h"
#include "UI/Views/CGlobalSettings.h"
#include "UI/Views/CViewArea.h"

#include "Audio/Channel/CParamInterfaceClient.h"

#include <cmath>
#include <cstring>

#define KEL_SOURCE "UI/Controls/CControlSurfaceBase"

namespace kel {

namespace {

// Indexed by role: roleName reads a text at its role and roleOf returns the position it found, so
// the order has to follow the role constants that also index a layer's params. A role added
// without a text would leave a null pointer here.
const char* const kRoleNames[CControlSurfaceLayerSlot::kRoleCount] = {
    "ui-param-count",      "ui-param-xy",    "ui-param-x",           "ui-param-y",
    "ui-param-bw",         "ui-param-dyn",   "ui-param-filter-mode", "ui-param-prev-filter-mode",
    "ui-param-sel",        "ui-param-hover", "ui-param-reset",       "ui-param-freeform-drawing",
    "ui-param-hide-points"};

// Splits at a separator, dropping empty pieces; each piece trimmed of blanks.
std::vector<std::string> splitPieces(const std::string& text, char separator) {
    std::vector<std::string> out;
    size_t start = 0;
    // The bound includes text.size(), where find gives npos and substr an empty piece, which is
    // dropped; the step past the end then stops the loop. "a,, b" split at a comma gives "a" and
    // "b", so pieces do not keep their original positions.
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos) end = text.size();
        std::string piece = text.substr(start, end - start);
        const size_t a = piece.find_first_not_of(" \t\r\n");
        const size_t b = piece.find_last_not_of(" \t\r\n");
        if (a != std::string::npos) out.push_back(piece.substr(a, b - a + 1));
        start = end + 1;
    }
    return out;
}
} // namespace

// ----- Layer records -----------------------------------------------------------------------------

const char* CControlSurfaceLayerSlot::roleName(int32_t role) {
    return role >= 0 && role < kRoleCount ? kRoleNames[role] : nullptr;
}

int32_t CControlSurfaceLayerSlot::roleOf(const CString& name) {
    for (int32_t role = 0; role < kRoleCount; ++role)
        if (name == kRoleNames[role]) return role;
    return -1;
}

// Makes points on demand: pointAt(4) on an empty layer creates five copies of pointTemplate and
// returns the last. A later change of the template does not reach points already made. The points
// are held by pointer, so a returned address survives the growth of the vector. There is no upper
// limit here; the caller has to bound i.
CControlSurfacePoint* CControlSurfaceLayerSlot::pointAt(int32_t i) {
    if (i < 0) return nullptr;
    while (int32_t(points.size()) <= i)
        points.push_back(std::make_unique<CControlSurfacePoint>(pointTemplate));
    return points[size_t(i)].get();
}

// ----- Construction and lifecycle ----------------------------------------------------------------

CControlSurfaceBase::CControlSurfaceBase() = default;

CControlSurfaceBase::~CControlSurfaceBase() {
    // References stop listening before the records they belong to go.
    m_zoomLabel.reset();
    m_sweep.reset();
    for (auto& slot : m_layers) {
        slot->colorSwatch.reset();
        slot->minMaxX.reset();
        slot->minMaxY.reset();
        slot->minMaxYAlt.reset();
    }
}

CError* CControlSurfaceBase::init() {
    KEL_TRY_IN(CView::init(), getFullName());
    // The first call finds no previous selection, so it creates the one for the current key and
    // carries no marks over.
    KEL_TRY_IN(switchSelection(), getFullName());
    m_globalSettings.init(this, CString("ui.global-settings"), CString::emptyString, nullptr,
                          CString::emptyString);
    m_globalSettings.reportMissing = true;
    m_graph.init(this, CString::emptyString, CString::emptyString, nullptr, CString("graph"));
    m_interfaceClient.init(this, CString::emptyString, CString::emptyString, nullptr,
                           CString("interface-client"));
    m_colorSwatch.init(this, CString::emptyString, CString::emptyString, nullptr, CString("color-swatch"));
    m_colorSwatch.reportMissing = true;
    m_palette.init(this, CString("ui.palette"), CString::emptyString, nullptr, CString::emptyString);
    m_palette.addEvent(CString("dynamic-palette-updated"), CString("dynamic-palette-updated"));
    if (CParamInterfaceClient* client = m_interfaceClient.resolve()) m_undoGroup.init(client);
    // The attribute is a list of paths separated by spaces; each path gets a target of its own.
    for (const std::string& path : splitPieces(textOf(getAttrString("ruler")), ' ')) {
        CTarget<CRuler*>& ruler = addRulerTarget();
        ruler.init(this, CString(path.c_str()), CString::emptyString, nullptr, CString::emptyString);
    }
    KEL_TRY_IN(readConfiguration(), getFullName());
    requestRebuild();
    struct Published {
        const char* name;
        const char* text;
    };
    static const Published kReadouts[] = {{"curpos-active-color", "Default"}, {"curpos-alignment", "bottom"},
                                          {"curpos-band-sel", "-1"},          {"curpos-hide-labels", "1"},
                                          {"curpos-hide-spectrum", "1"},      {"curpos-hide-values", "1"},
                                          {"curpos-hide-td-values", "1"}};
    // The text decides the type that is written: the band selection becomes the integer -1, a "1"
    // the integer 1, and the others, such as "bottom", stay text.
    for (const Published& p : kReadouts) {
        if (std::strcmp(p.name, "curpos-band-sel") == 0) {
            KEL_TRY_IN(setAttrInt(CString(p.name), -1, true), getFullName());
        } else if (std::strcmp(p.text, "1") == 0) {
            KEL_TRY_IN(setAttrInt(CString(p.name), 1, true), getFullName());
        } else {
            KEL_TRY_IN(setAttr(CString(p.name), CString(p.text), true), getFullName());
        }
    }
    for (int32_t& index : m_drawRects) index = addDrawRect();
    m_crosshairShown = false;
    // A shared table is left alone, since writing slots 0 to 6 would replace names its other users
    // resolve. The leading "/" keeps the table's prefix off these names; the two taken from
    // attributes get the prefix unless they begin with "/" themselves.
    if (CViewColorTable* table = colorTable(); table && !isColorTableShared()) {
        const CString slots[7] = {CString("/CSSelectBG"),
                                  CString("/CSSelectLine"),
                                  CString("/CSSegment"),
                                  getAttrString("segment-underlay-color"),
                                  CString("/CrosshairLine"),
                                  CString("/GraphCurrentLines"),
                                  getAttrString("colorized-bands-color-modifier")};
        for (int32_t i = 0; i < 7; ++i) table->setSlotName(i, slots[i]);
    }
    m_autoTypes.clear();
    const std::vector<std::string> numbers = splitPieces(textOf(getAttrString("add-band-auto-types")), ',');
    // Three numbers make one rule: low frequency, high frequency, filter type. An incomplete group
    // at the end is ignored, so "20,100,3,500" gives a single rule. Adding 2 to i, not subtracting
    // it from the unsigned size, keeps the test right for an empty list.
    for (size_t i = 0; i + 2 < numbers.size(); i += 3) {
        CBandAutoType rule;
        rule.lowFreq = int32_t(std::lround(std::atof(numbers[i].c_str())));
        rule.highFreq = int32_t(std::lround(std::atof(numbers[i + 1].c_str())));
        rule.filterType = int32_t(std::lround(std::atof(numbers[i + 2].c_str())));
        m_autoTypes.push_back(rule);
    }
    m_scrollerBaseX.init(this, CString::emptyString, CString::emptyString, nullptr,
                         CString("scroller-base-view-x"));
    m_scrollerBaseY.init(this, CString::emptyString, CString::emptyString, nullptr,
                         CString("scroller-base-view-y"));
    m_scrollerBaseYAlt.init(this, CString::emptyString, CString::emptyString, nullptr,
                            CString("scroller-base-view-y-alt"));
    m_spectrumContainer.init(this, CString::emptyString, CString::emptyString, nullptr,
                             CString("spectrum-container"));
    listenObject(getFullName(), CString("on-csv-load"), CString("perform-csv-load"));
    listenObject(getFullName(), CString("on-csv-save"), CString("perform-csv-save"));
    return nullptr;
}

// Copies attributes into members, so a changed attribute does not reach them until this runs
// again. The override for the simple XY mode has to stay after both reads: it depends on
// m_isSimpleXYMode, and reading "is-freehand-mode-allowed" later would undo it.
CError* CControlSurfaceBase::readConfiguration() {
    m_brushSizeHorizonSegment = getAttrDouble("brush-size-horizon-segment");
    m_brushSizeHoveredSegment = getAttrDouble("brush-size-hovered-segment");
    m_brushSizeSegment = getAttrDouble("brush-size-segment");
    m_freehandRightButtonDelta = getAttrDouble("freehand-right-button-delta");
    m_copyFreqToClipboard = getAttrBool("copy-freq-to-clipboard");
    m_isDblclickAddPoint = getAttrBool("is-dblclick-add-point");
    m_isDrawSegments = getAttrBool("is-draw-segments");
    m_isExportX = getAttrBool("is-export-x");
    m_isExportY = getAttrBool("is-export-y");
    m_isExportBw = getAttrBool("is-export-bw");
    m_isExportDyn = getAttrBool("is-export-dyn");
    m_isFreehandModeAllowed = getAttrBool("is-freehand-mode-allowed");
    m_isGainShown = getAttrBool("is-gain-shown");
    m_isReadoutPositionFixed = getAttrBool("is-readout-position-fixed");
    m_isScaleMultiplePoints = getAttrBool("is-scale-multiple-points");
    m_isSelectionAreaEnabled = getAttrBool("is-selection-area-enabled");
    m_isSimpleXYIgnoreMinMax = getAttrBool("is-simple-xy-ignore-minmax");
    m_isSimpleXYMode = getAttrBool("is-simple-xy-param-mode");
    m_isSnapAddBand = getAttrBool("is-snap-add-band");
    m_isSnapAddBandToCurrent = getAttrBool("is-snap-add-band-to-current");
    m_isSweepingEnabled = getAttrBool("is-sweeping-enabled");
    m_isZoomingEnabled = getAttrBool("is-zooming-enabled");
    m_maxDistToSegment = getAttrDouble("max-dist-to-segment");
    m_maxPointNumberShown = getAttrInt("max-point-number-shown");
    m_maxPointNumberShownGroups = getAttrInt("max-point-number-shown-groups");
    m_minDistToSegmentVertex = getAttrDouble("min-dist-to-segment-vertex");
    // A curve editor draws its curve freehand; the bands of an equaliser only when allowed.
    if (m_isSimpleXYMode) m_isFreehandModeAllowed = true;
    return nullptr;
}

CError* CControlSurfaceBase::initChilds() {
    KEL_TRY_IN(CView::initChilds(), getFullName());
    listenWindowRender(CString("auto-scroll-timer"));
    // The sweep's layer is named by text and found once the layers exist.
    sweep().init(this);
    postUpdateExportedReadouts();
    // Relies on init having run readConfiguration; without zooming the label target is not bound
    // at all.
    if (m_isZoomingEnabled) {
        m_zoomLabel.init(this, CString::emptyString, CString::emptyString, nullptr, CString("zoom-in-label"));
        m_zoomLabel.reportMissing = true;
    }
    // Both events go out last, so their listeners find the sweep and the zoom label already set
    // up.
    KEL_TRY_IN(sendEventNoArgs(CString("control-surface-ready"), false), getFullName());
    KEL_TRY_IN(sendEventNoArgs(CString("colorized-bands-enable-changed"), false), getFullName());
    return nullptr;
}

// ----- Layers ------------------------------------------------------------------------------------

int32_t CControlSurfaceBase::addLayer(const CString& name) {
    auto slot = std::make_unique<CControlSurfaceLayerSlot>();
    slot->name = name;
    m_layers.push_back(std::move(slot));
    return int32_t(m_layers.size()) - 1;
}

CTarget<CRuler*>& CControlSurfaceBase::addRulerTarget() {
    // Held by pointer, so the reference returned here stays valid when further rulers are added.
    m_rulers.push_back(std::make_unique<CTarget<CRuler*>>());
    return *m_rulers.back();
}

CControlSurfaceLayerSlot* CControlSurfaceBase::layer(int32_t index) const {
    return index >= 0 && index < int32_t(m_layers.size()) ? m_layers[size_t(index)].get() : nullptr;
}

int32_t CControlSurfaceBase::findLinkedLayer(const CString& name) const {
    // An empty name means no link, even if a layer has an empty name; among layers of the same
    // name the first one wins.
    if (name.isEmpty()) return -1;
    for (size_t i = 0; i < m_layers.size(); ++i)
        if (m_layers[i]->name == name) return int32_t(i);
    return -1;
}

// Recomputes the flag from the bound parameters: one inactive parameter is enough to make the
// layer inactive, while a role without a parameter does not count. With only X and Y bound and
// both active, the layer is active. The selection, hover and remaining roles have no influence.
void CControlSurfaceBase::updateLayerActivity(int32_t index) {
    CControlSurfaceLayerSlot* slot = layer(index);
    if (!slot) return;
    bool inactive = false;
    for (int32_t role :
         {CControlSurfaceLayerSlot::kXY, CControlSurfaceLayerSlot::kX, CControlSurfaceLayerSlot::kY,
          CControlSurfaceLayerSlot::kBw, CControlSurfaceLayerSlot::kDyn,
          CControlSurfaceLayerSlot::kFilterMode, CControlSurfaceLayerSlot::kPrevFilterMode}) {
        CUIParam* p = slot->params[role];
        if (p && !p->isActive()) inactive = true;
    }
    slot->inactive = inactive;
    requestViewAreaUpdate();
}

void CControlSurfaceBase::markLayerInactive(int32_t index) {
    CControlSurfaceLayerSlot* slot = layer(index);
    if (!slot) return;
    // Holds until the next updateLayerActivity, which computes the flag afresh and may clear it.
    slot->inactive = true;
    requestViewAreaUpdate();
}

// Makes the selection of m_selectionKey current, so the key has to be set before the call.
// Selections stay in m_selections when another becomes current, and returning to a key finds its
// marks again, except in layers whose marks are carried over below.
CError* CControlSurfaceBase::switchSelection() {
    if (m_selection && m_currentSelectionKey == m_selectionKey) return nullptr;
    CControlSurfaceSelection* previous = m_selection;
    // An unknown key inserts an empty entry, which the next line fills through the reference. The
    // selections themselves are held by pointer, so previous stays valid across the insertion.
    std::unique_ptr<CControlSurfaceSelection>& found = m_selections[m_selectionKey];
    if (!found) found = std::make_unique<CControlSurfaceSelection>(this);
    m_currentSelectionKey = m_selectionKey;
    m_selection = found.get();
    if (previous && previous != m_selection) {
        // A band-selection parameter follows the group: its layer takes its marks along.
        for (int32_t i = 0; i < layerCount(); ++i) {
            CUIParam* sel = m_layers[size_t(i)]->params[CControlSurfaceLayerSlot::kSel];
            if (!sel || !sel->isActive() || !sel->bridge() || sel->bridge()->getAttrString("param").isEmpty())
                continue;
            // Replaces this layer's marks with those of the previous group. If the new group held
            // point 3 of layer 1 and point 4 of layer 0, and the old one points 2 and 5 of layer
            // 1, carrying layer 1 leaves 2 and 5 of layer 1 and 4 of layer 0. The ids are
            // collected first because remove changes the set being walked.
            std::vector<CPointId> drop;
            for (const CPointId& id : m_selection->selected())
                if (id.layer == i) drop.push_back(id);
            for (const CPointId& id : drop) m_selection->remove(id);
            for (const CPointId& id : previous->marked())
                if (id.layer == i) m_selection->add(id, true);
        }
    }
    // Comes after the carrying, so that marks just taken over are covered too.
    m_selection->purgeInvalid();
    return nullptr;
}

void CControlSurfaceBase::postUpdateExportedReadouts() {
    // Requests made while an event is pending are merged into it: three calls in a row post one
    // event.
    if (m_state.readoutsPosted) return;
    m_state.readoutsPosted = true;
    CAttrMap none;
    postBridgedEvent(getFullName(), CString("update-exported-readouts"), none);
}

CError* CControlSurfaceBase::onUpdateExportedReadouts() {
    // Until the flag is cleared here, postUpdateExportedReadouts posts nothing more.
    m_state.readoutsPosted = false;
    return nullptr;
}

CError* CControlSurfaceBase::togglePopupList() {
    // In these two modes the call does nothing and still reports success.
    if (getAttrBool("is-slider-mode") || m_isSimpleXYMode) return nullptr;
    CAttrMap args;
    args.findOrInsertCStr("popup-tag")->value.setText(getAttrString("popup-list-tag"));
    args.findOrInsertCStr("is-popup-toggle-always-close")->value.setInt(1);
    KEL_TRY_IN(runEvent(CString("popup-toggle"), args), getFullName());
    return nullptr;
}

// The result is counted in bytes and can be longer than text.length(). encodeWide returns how many
// bytes it wrote for a character, and the buffer has room for four.
std::string CControlSurfaceBase::textOf(const CString& text) {
    std::string out;
    uint8_t bytes[4];
    for (int32_t i = 0; i < text.length(); ++i) {
        const int32_t count = COutputStream::encodeWide(text.charAt(i), bytes);
        out.append(reinterpret_cast<const char*>(bytes), size_t(count));
    }
    return out;
}

void CControlSurfaceBase::requestViewAreaUpdate() {
    // Counted even when there is no area yet; the view is invalidated in either case.
    ++m_areaUpdates;
    if (area()) area()->requestOwnerUpdate();
    invalidate();
}

bool CControlSurfaceBase::isColorizedBands() {
    // Read from the attribute at each call, unlike the settings readConfiguration copies, so a
    // change shows at once.
    return getAttrBool("colorized-bands-enable");
}

bool CControlSurfaceBase::isElementSelected(CUIParam* uiParam, int32_t element) {
    // Without a selection, as before init, every element counts as selected.
    return !m_selection || m_selection->isParamSelected(uiParam, element);
}

void CControlSurfaceBase::registerTypeEvents(CObjectTypeRecord& record) {
    CView::registerTypeEvents(record);
}

} // namespace kel
