/*
 * Shows coloured, captioned frequency areas whose data lives entirely in eight bound parameters. A
 * parameter change is copied into the area records and requests a layout; the layout places the
 * rectangles and captions, and painting then uses the rectangles and a list of colour slots taken
 * just before. Adding and removing go the other way: they write only to the parameters, under one
 * undo step, and leave the records to the change notifications. The area count decides which
 * records are live, and records beyond it are kept for reuse.
 */
#include "UI/ControlSurface/CEQAreas.h"

#include "Audio/Channel/CParamInterfaceClient.h"
#include "Core/Base/CError.h"
#include "Core/Base/KelMath.h"
#include "Core/Objects/CObjectTypeRecord.h"
#include "UI/Binding/CColorSwatch.h"
#include "UI/Binding/CMinMax.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Colors/CViewColorTable.h"
#include "UI/ControlSurface/CGraphScale.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Views/CViewArea.h"

#include <algorithm>
#include <cmath>

#define KEL_SOURCE "UI/Controls/CEQAreas"

namespace kel {

namespace {
constexpr const char* kEQAreasHeader = "UI/ControlSurface/CEQAreas.h";

// The UI parameters by their child names, in the order of CEQAreas::Param.
constexpr const char* kParamNames[CEQAreas::kParamCount] = {
    "ui-param-count",    "ui-param-color",   "ui-param-enable", "ui-param-height",
    "ui-param-highfreq", "ui-param-lowfreq", "ui-param-title",  "ui-param-vertpos"};

// The seven per-area parameters in the order an added area gets its defaults and a removal
// moves them.
constexpr CEQAreas::Param kAreaParams[] = {CEQAreas::kColor,    CEQAreas::kEnable,  CEQAreas::kHeight,
                                           CEQAreas::kHighFreq, CEQAreas::kLowFreq, CEQAreas::kTitle,
                                           CEQAreas::kVertPos};

CUIValue valueOf(double v) {
    CUIValue value;
    value.v[0] = v;
    return value;
}

// The fallback is returned again after a failed read, so a value the read may have left behind is
// never used.
int32_t intParam(CAttrMap& parameters, const char* key, int32_t fallback) {
    CAttrMap::CNode* node = parameters.findCStr(key);
    int32_t v = fallback;
    return node && node->value.readInt(v) ? v : fallback;
}
} // namespace

// The bindings are reset in the body, which runs before the members and the base class are
// destroyed.
CEQAreas::~CEQAreas() {
    m_colorSwatch.reset();
    m_interfaceClient.reset();
    m_minMaxFreq.reset();
}

// The base class registers first and the area events are added to the same record. The handlers
// capture nothing and cast the object without a check, so this record may only serve objects of
// this class.
void CEQAreas::registerTypeEvents(CObjectTypeRecord& record) {
    CView::registerTypeEvents(record);
    record.setEventHandler("add-area", [](CObject* o) {
        return handlerResult(static_cast<CEQAreas*>(o)->onAddArea(), KEL_LOC(kEQAreasHeader, __LINE__));
    });
    record.setEventHandler("csv-load", [](CObject* o) {
        return handlerResult(static_cast<CEQAreas*>(o)->onCsvLoad(), KEL_LOC(kEQAreasHeader, __LINE__));
    });
    record.setEventHandler("csv-save", [](CObject* o) {
        return handlerResult(static_cast<CEQAreas*>(o)->onCsvSave(), KEL_LOC(kEQAreasHeader, __LINE__));
    });
    record.setEventParamHandler("delete-area", [](CObject* o, CAttrMap& p) {
        return handlerResult(static_cast<CEQAreas*>(o)->onDeleteArea(p), KEL_LOC(kEQAreasHeader, __LINE__));
    });
    record.setEventHandler("min-max-update", [](CObject* o) {
        return handlerResult(static_cast<CEQAreas*>(o)->onMinMaxUpdate(), KEL_LOC(kEQAreasHeader, __LINE__));
    });
    record.setEventParamHandler("perform-csv-load", [](CObject* o, CAttrMap& p) {
        return handlerResult(static_cast<CEQAreas*>(o)->onPerformCsvLoad(p),
                             KEL_LOC(kEQAreasHeader, __LINE__));
    });
    record.setEventParamHandler("perform-csv-save", [](CObject* o, CAttrMap& p) {
        return handlerResult(static_cast<CEQAreas*>(o)->onPerformCsvSave(p),
                             KEL_LOC(kEQAreasHeader, __LINE__));
    });
}

// ---- Lifecycle ------------------------------------------------------------------------------------

CError* CEQAreas::init() {
    if (CError* error = CView::init()) return chainError(error, KEL_LOC(KEL_SOURCE, 11), getFullName());
    m_colorSwatch.init(this, CString(), CString(), nullptr, CString("color-swatch"));
    m_colorSwatch.reportMissing = true;
    m_interfaceClient.init(this, CString(), CString(), nullptr, CString("interface-client"));
    m_interfaceClient.reportMissing = true;
    // The undo group is set up only when the interface client resolves.
    if (CParamInterfaceClient* client = m_interfaceClient.resolve()) m_undoGroup.init(client);
    m_isEditor = getAttrBool("is-editor");
    // An absent attribute keeps the default opacity; reading it as a number regardless would lose
    // the difference between absent and 0. A value of 1.5 is taken as 1.
    if (!getAttrString("fill-opacity").isEmpty())
        m_fillOpacity = std::clamp(getAttrDouble("fill-opacity"), 0.0, 1.0);
    // The view listens to itself by its own full name: its two file events come back as the
    // perform handlers registered above.
    listenObject(getFullName(), CString("on-csv-load"), CString("perform-csv-load"));
    listenObject(getFullName(), CString("on-csv-save"), CString("perform-csv-save"));
    return nullptr;
}

CError* CEQAreas::initChilds() {
    if (CError* error = CView::initChilds()) return chainError(error, KEL_LOC(KEL_SOURCE, 35), getFullName());
    // An editor neither lays out nor paints areas, so it needs no frequency range and its absence
    // is not reported.
    if (!m_isEditor) {
        m_minMaxFreq.init(this, CString(), CString(), nullptr, CString("min-max-freq"));
        m_minMaxFreq.reportMissing = true;
        m_minMaxFreq.addEvent(CString("min-max-update"), CString("min-max-update"));
    }
    // The count is tested apart from the others to give it a message of its own. After a
    // successful return all eight entries are set.
    if (!m_params[kCount])
        return chainError(
            nullptr, KEL_LOC(KEL_SOURCE, 46), getFullName(),
            CString("@kelstr_CEQAreas_initChilds_NoUIParamCount Count UI parameter is missing."));
    for (CUIParam* p : m_params)
        if (!p)
            return chainError(
                nullptr, KEL_LOC(KEL_SOURCE, 56), getFullName(),
                CString("@kelstr_CEQAreas_initChilds_NoUIParams Some UI parameter is missing."));
    return nullptr;
}

// ---- Parameters -----------------------------------------------------------------------------------

void CEQAreas::onUIParamRegister(CUIParam* uiParam) {
    // The position of the matching name is the role of the parameter, so the name table must keep
    // the order of the enum. A parameter with another name is ignored.
    const CString name = uiParam->getShortName();
    for (int32_t i = 0; i < kParamCount; ++i)
        if (name.equals(kParamNames[i])) m_params[i] = uiParam;
}

// Entries that are not registered yet do not count against the result, except the count: without
// it the view stays disabled.
bool CEQAreas::allParamsActive() {
    for (CUIParam* p : m_params)
        if (p && !p->isActive()) return false;
    return m_params[kCount] != nullptr;
}

void CEQAreas::onUIParamActive(CUIParam*) {
    // This callback cannot pass an error on, so it is logged and destroyed here.
    CError* error = setDisabled(!allParamsActive());
    CError::log(error);
    CError::destroy(error);
}

void CEQAreas::onUIParamInactive(CUIParam*) {
    CError* error = setDisabled(true);
    CError::log(error);
    CError::destroy(error);
}

// Makes all records up to the index, each with its own draw rectangle; the index must not be
// negative. The records are held by pointer, so a reference to one stays valid when the list
// grows.
CEQArea& CEQAreas::record(int32_t index) {
    while (int32_t(m_areas.size()) <= index) {
        auto made = std::make_unique<CEQArea>();
        made->drawRect = addDrawRect();
        m_areas.push_back(std::move(made));
    }
    return *m_areas[size_t(index)];
}

void CEQAreas::refreshElement(int32_t role, int32_t i) {
    CUIParam* p = m_params[role];
    if (!p || i < 0) return;
    CEQArea& a = record(i);
    const double v = p->getValue(i).v[0];
    // The number of steps when values run from 0 to the maximum: with a maximum of 99 the divisor
    // is 100, and a value of 25 becomes 0.25 of the view. The tests for 0 below cover a maximum of
    // -1.
    const double divisor = std::round(p->getMaxValue(0)) + 1.0;
    switch (role) {
    case kColor: {
        CColorSwatch* swatch = m_colorSwatch.resolve();
        const CString name = swatch ? swatch->colorName(roundHalfAway(v)) : CString();
        if (name.isEmpty()) return; // an unknown number keeps the area's colour
        // The slot is the index of the area, not the colour number, so two areas of the same
        // colour still have separate entries in the table.
        a.colorSlot = i;
        a.colorName = CString::concatStr(CString("/"), name);
        if (CViewColorTable* table = colorTable()) table->setColorName(i, a.colorName);
        break;
    }
    case kEnable:
        a.enabled = v > 0.5;
        break;
    case kHeight:
        a.height = divisor != 0.0 ? v / divisor : 0.0;
        break;
    case kHighFreq:
        a.highFreq = v;
        break;
    case kLowFreq:
        a.lowFreq = v;
        break;
    case kTitle:
        p->getValueText(i, a.title, 0);
        break;
    case kVertPos:
        a.vertPos = divisor != 0.0 ? v / divisor : 0.0;
        break;
    default:
        break;
    }
}

void CEQAreas::refreshAll() {
    // Starts after the count, which is one number for the whole view and has no value per area.
    for (int32_t role = kColor; role < kParamCount; ++role)
        for (int32_t i = 0; i < m_areaCount; ++i) refreshElement(role, i);
}

void CEQAreas::requestLayout() {
    if (CViewArea* a = area()) a->requestOwnerUpdate();
    invalidate();
}

CError* CEQAreas::onUIParamChange(CUIParam* uiParam, int32_t first, int32_t count) {
    // An unknown parameter leaves the role at -1 and changes nothing, not even the layout.
    int32_t role = -1;
    for (int32_t i = 0; i < kParamCount; ++i)
        if (m_params[i] == uiParam) role = i;
    if (role < 0) return nullptr;
    if (role == kCount) {
        // Rounded because the parameter holds a double, and kept from going below 0 because the
        // layout turns it into an unsigned index.
        m_areaCount = std::max(0, roundHalfAway(uiParam->getValue(0).v[0]));
        // Values of areas that were beyond the count (an undone removal puts them back before
        // the count) were not taken then: take every area's values now.
        refreshAll();
    } else {
        // Without a count every element is read, even those beyond the current areas, so the
        // record list can become longer than the area count. A negative start, or a range past the
        // last area, reads all current areas: with 5 areas, first 3 and count 4 end at 7, so 0 to
        // 4 are read.
        int32_t from = first, to = first + count; // [from, to)
        if (count < 1) {
            from = 0;
            to = std::max(m_areaCount, uiParam->getElementCount(-1));
        } else if (first < 0) {
            from = 0;
            to = m_areaCount;
        } else if (to > m_areaCount) {
            from = 0;
            to = m_areaCount;
        }
        for (int32_t i = from; i < to; ++i) refreshElement(role, i);
    }
    requestLayout();
    return nullptr;
}

CError* CEQAreas::onMinMaxUpdate() {
    requestLayout();
    return nullptr;
}

// ---- Layout and paint -----------------------------------------------------------------------------

CError* CEQAreas::handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) {
    if (CError* error = CView::handleViewAreaUpdate(total, clip))
        return chainError(error, KEL_LOC(KEL_SOURCE, 629), getFullName());
    if (CError* error = layoutAreas()) return chainError(error, KEL_LOC(KEL_SOURCE, 631), getFullName());
    return nullptr;
}

CError* CEQAreas::layoutAreas() {
    if (m_isEditor) return nullptr;
    const CLayoutRect& view = appliedTotalRect();
    const double W = view.width, H = view.height;
    // Without a range both fractions are 0, and the areas get a width of 0 instead of a wrong
    // position.
    CMinMax* range = m_minMaxFreq.owner() ? m_minMaxFreq.resolve() : nullptr;
    for (int32_t i = 0; i < m_areaCount; ++i) {
        CEQArea& a = record(i);
        const double fl = range ? graphFraction(*range, a.lowFreq) : 0.0;
        const double fh = range ? graphFraction(*range, a.highFreq) : 0.0;
        // The smaller fraction is the left edge, so an area whose low and high frequencies are
        // swapped is still drawn correctly.
        const double x = std::fmin(fl, fh) * W;
        // Heights count upwards from the bottom while y counts downwards. With height 0.25,
        // position 0.5 and a view 400 high, y is 100 and the rectangle is 100 high.
        const double y = (1.0 - a.height - a.vertPos) * H;
        const double width = std::fabs(fh - fl) * W;
        setDrawRect(a.drawRect, x, y, width, a.height * H);
        // The caption is made at the first layout that needs it and kept for later ones, until the
        // area falls beyond the count.
        if (!a.caption) {
            CTextView* made = nullptr;
            if (CError* error =
                    createChild(made, getAttrString("eqareas-label-tag"), CString("label"), true, nullptr))
                return chainError(error, KEL_LOC(KEL_SOURCE, 681), getFullName());
            a.caption = made;
            if (!a.caption) continue;
        }
        if (CError* error = a.caption->setAttr(CString("text-color"), a.colorName, true))
            return chainError(error, KEL_LOC(KEL_SOURCE, 685), getFullName());
        // The title is written only when it differs, so a layout that only moves the area does not
        // set the text again.
        if (!a.caption->getAttrString("title").equals(a.title))
            if (CError* error = a.caption->setAttr(CString("title"), a.title, true))
                return chainError(error, KEL_LOC(KEL_SOURCE, 691), getFullName());
        if (CError* error = a.caption->setAttrInt(CString("is-hidden"), a.enabled ? 0 : 1, true))
            return chainError(error, KEL_LOC(KEL_SOURCE, 695), getFullName());
        // Measured after the title is set, so that the size belongs to the new text. Without a
        // text model both stay 0 and the caption starts at the centre of the area.
        double tw = 0.0, th = 0.0;
        if (CTextWrapper* text = a.caption->textModel()) text->getTextSize(tw, th);
        // A caption wider than its area starts at the area's left edge rather than reach out on
        // both sides; a narrower one is centred over it.
        const double left = tw > width ? x : x + width / 2.0 - tw / 2.0;
        if (CViewArea* captionArea = a.caption->area()) {
            captionArea->setOuterBorderLeft(left);
            // Places the bottom of the caption on the top edge of the area.
            captionArea->setOuterBorderTop(y - th);
        }
    }
    // Areas beyond the count lose their caption and rectangle but keep their record, which is used
    // again when the count grows.
    for (size_t i = size_t(m_areaCount); i < m_areas.size(); ++i) {
        CEQArea& a = *m_areas[i];
        if (a.caption) {
            a.caption->releaseBridged();
            a.caption = nullptr;
        }
        clearDrawRect(a.drawRect);
    }
    return nullptr;
}

// Disabled areas get an entry too, because draw pairs slots and records by index. When no area is
// enabled the list is emptied again, so draw has nothing to go through.
bool CEQAreas::prepareDraw() {
    m_drawSlots.clear();
    if (m_isEditor || m_areaCount <= 0) return false;
    bool any = false;
    for (int32_t i = 0; i < m_areaCount && i < int32_t(m_areas.size()); ++i) {
        m_drawSlots.push_back(m_areas[size_t(i)]->colorSlot);
        any = any || m_areas[size_t(i)]->enabled;
    }
    if (!any) m_drawSlots.clear();
    return any;
}

void CEQAreas::draw(CSectorMap::CTile* tile) {
    const size_t n = m_drawSlots.size();
    // Bounded by both lists, so a slot list that no longer matches the records cannot lead past
    // the end of either.
    for (size_t i = 0; i < n && i < m_areas.size(); ++i) {
        const CEQArea& a = *m_areas[i];
        if (!a.enabled) continue;
        CColor* color = drawColor(tile, m_drawSlots[i]);
        if (!color) continue;
        // A fill at its own opacity goes straight into the target; a colour or view that is not
        // opaque already is filled as the view fills.
        if (m_fillOpacity < 1.0 && fillDrawRectAtOpacity(tile, a.drawRect, color, 200, m_fillOpacity))
            continue;
        fillDrawRect(tile, a.drawRect, color, 200);
    }
}

// ---- Adding and removing --------------------------------------------------------------------------

void CEQAreas::addAllToUndo() {
    // All eight parameters join the group before the first write, so a single undo brings back the
    // count together with the values of every area.
    for (CUIParam* p : m_params)
        if (p) m_undoGroup.addParam(p);
}

CError* CEQAreas::onAddArea() {
    CUIParam* count = m_params[kCount];
    if (!count) return nullptr;
    // Taken as a copy because the write to the count below can change m_areaCount through
    // onUIParamChange. The old count is also the index of the new area: with 3 areas the new one
    // has index 3.
    const int32_t n = m_areaCount;
    const int32_t m = roundHalfAway(count->getMaxValue(0));
    // At the maximum the request is ignored, before anything is added to the undo group.
    if (n >= m) return nullptr;
    addAllToUndo();
    count->setValue(0, -1, valueOf(n + 1));
    for (Param role : kAreaParams) {
        CUIParam* p = m_params[role];
        if (!p) continue;
        if (role == kTitle) {
            // A caption is text: its default goes in as text, not through a position.
            CString text;
            p->getDefaultValueText(text, n, 0, 0);
            p->setValueText(n, text);
        } else {
            p->setNormValue(n, -1, valueOf(p->getDefaultNormValue(n, 0)));
        }
    }
    m_undoGroup.commit(CString("EQ area add"));
    return nullptr;
}

CError* CEQAreas::onDeleteArea(CAttrMap& parameters) {
    // A missing or unreadable index becomes -1, which the range check below turns away together
    // with indices past the last area.
    const int32_t index = intParam(parameters, "index", -1);
    const int32_t n = m_areaCount;
    CUIParam* count = m_params[kCount];
    if (!count || index < 0 || index >= n) return nullptr;
    addAllToUndo();
    // Every later area moves down by one with all it holds: numbers as values, captions as text
    // (a text has no position to pass through).
    for (Param role : kAreaParams) {
        CUIParam* p = m_params[role];
        if (!p) continue;
        // Goes upwards so that each value is read before it is overwritten. With 4 areas and index
        // 1, area 1 takes the values of 2 and then 2 those of 3. Removing the last area copies
        // nothing.
        for (int32_t j = index; j <= n - 2; ++j) {
            if (role == kTitle) {
                CString text;
                p->getValueText(j + 1, text, 0);
                p->setValueText(j, text);
            } else {
                p->setValue(j, -1, p->getValue(j + 1));
            }
        }
    }
    // The count goes down last, so the last area is still within it while its values are being
    // moved. Its old values stay in the parameters beyond the new count.
    count->setValue(0, -1, valueOf(n - 1));
    m_undoGroup.commit(CString("EQ area remove"));
    return nullptr;
}

// ---- CSV files ------------------------------------------------------------------------------------

CError* CEQAreas::runErrorCommand(const char* name, int32_t line, const CString& text) {
    // The set lives on the stack and is passed by address, so it serves the command only for the
    // length of this call. An empty text passes no parameters at all, rather than an empty
    // message. The line number goes only into the location of a chained error.
    CAttrMap parameters;
    if (!text.isEmpty()) parameters.findOrInsertCStr("title-message")->value.setText(text);
    if (CError* error = runCommand(CString(name), text.isEmpty() ? nullptr : &parameters))
        return chainError(error, KEL_LOC(KEL_SOURCE, line), getFullName());
    return nullptr;
}

} // namespace kel
