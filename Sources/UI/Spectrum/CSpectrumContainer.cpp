/*
 * Keeps one record per spectrum curve (main, underlay, import and static slots) and makes the
 * CSpectrum children match those records. Parameter changes come in through updateParamState,
 * which rewrites the records; applySlot then creates, updates or releases the children. init fills
 * the slots from the attributes before initChilds builds the live children, while static children
 * wait for the static parameters. Two label lists elsewhere in the view tree are refreshed from
 * the same records, and may appear later than the container. The remaining operations copy a live
 * curve or a computed reference shape into a static slot's data parameter.
 */
#include "UI/Spectrum/CSpectrumContainer.h"

#include "Audio/Channel/CAudioVizData.h"
#include "Audio/Channel/CSpectrumData.h"
#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CError.h"
#include "Core/Base/KelLog.h"
#include "Core/Objects/CObjectTypeRecord.h"
#include "Other/CColor.h"
#include "UI/Binding/CColorSwatch.h"
#include "UI/Binding/CDynListAudioExportSlots.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Binding/CVizExchange.h"
#include "UI/Spectrum/CSpectrum.h"
#include "UI/Spectrum/CSpectrumCurve.h"

#include <cmath>

#define KEL_SOURCE "UI/Controls/CSpectrumContainer"

namespace kel {

namespace {

constexpr const char* kNoUnderlayGroup =
    "@kelstr_CSpectrumContainer_updateParamState_NoUnderlayGroup Unable to find underlay group UI parameter.";

void setText(CAttrMap& map, const char* name, const CString& text) {
    map.findOrInsertCStr(name)->value.setText(text);
}
void setInt(CAttrMap& map, const char* name, int32_t v) {
    map.findOrInsertCStr(name)->value.setInt(v);
}

// Element i of a UI parameter in the current group, rounded half away from zero.
int32_t roundedValue(CUIParam* param, int32_t element, int32_t group = -1) {
    return roundHalfAway(param->getValue(element, group).v[0]);
}

} // namespace

// The operation is pasted in as a call without arguments, so the macro only fits methods that take
// none and return a CError*. The cast is unchecked: the record must belong to this type.
#define KEL_CONTAINER_EVENT(name, operation)                                                                 \
    record.setEventHandler(name, [](CObject* object) {                                                       \
        return handlerResult(static_cast<CSpectrumContainer*>(object)->operation(),                          \
                             KEL_LOC(KEL_SOURCE, __LINE__));                                                 \
    })

void CSpectrumContainer::registerTypeEvents(CObjectTypeRecord& record) {
    CView::registerTypeEvents(record);
    // Written out because the macro cannot pass the event's parameters on.
    record.setEventParamHandler("freeze", [](CObject* object, CAttrMap& parameters) {
        return handlerResult(static_cast<CSpectrumContainer*>(object)->onFreeze(parameters),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
    KEL_CONTAINER_EVENT("specimport-list-ready", onSpecimportListReady);
    KEL_CONTAINER_EVENT("specstatic-list-ready", onSpecstaticListReady);
    KEL_CONTAINER_EVENT("update-slot-names", onUpdateSlotNames);
}

#undef KEL_CONTAINER_EVENT

CSpectrumContainer::~CSpectrumContainer() {
    m_colorSwatch.reset();
    m_importLabelList.reset();
    m_staticLabelList.reset();
    m_vizExchange.reset();
}

// ---- Lifecycle ------------------------------------------------------------------------------------

CError* CSpectrumContainer::init() {
    KEL_TRY_IN(CView::init(), getFullName());
    m_colorSwatch.init(this, CString(), CString(), nullptr, CString("color-swatch"));
    m_colorSwatch.reportMissing = true;
    const int32_t importCount = getAttrInt("import-slot-count");
    // A count of 0 empties the vector; a negative one leaves it alone. The size is only a start,
    // since updateParamState grows it when the slot parameter has more elements.
    if (importCount >= 0) m_importSlots.assign(size_t(importCount), CSpectrumSlot());
    m_useUnderlay = getAttrBool("use-underlay");

    m_vizExchange.init(this, CString("ui.viz-exchange"), CString(), nullptr, CString());
    m_vizExchange.reportMissing = true;
    // A change of the exported names comes back as "update-slot-names", which runs the whole
    // import-slot update again.
    if (CVizExchange* exchange = m_vizExchange.resolve())
        listenObject(exchange->getFullName(), CString("export-slot-names-changed"),
                     CString("update-slot-names"));

    // The main slot stays active for good, so its child is built by the first updateLiveSlots. A
    // second curve is added only when "viz-name-extra" is not empty.
    m_mainSlot = CSpectrumSlot();
    m_mainSlot.isActive = true;
    m_mainSlot.secondaryVizName = getAttrString("viz-name-extra");
    m_underlaySlot = CSpectrumSlot();
    const CString& extra = getAttrString("group-selector-extra");
    // The underlay is switched on only by a second group selector. It shares the main slot's extra
    // viz name, so it gets a second curve whenever the main slot does.
    if (!extra.isEmpty()) {
        m_underlaySlot.groupSelector = extra;
        m_underlaySlot.isActive = true;
        m_underlaySlot.secondaryVizName = m_mainSlot.secondaryVizName;
    }
    const int32_t staticCount = getAttrInt("static-spectrum-count-max");
    // Clamped before the cast: a negative count turned into size_t would ask for an enormous
    // vector.
    m_staticSlots.assign(size_t(staticCount > 0 ? staticCount : 0), CSpectrumSlot());
    for (CSpectrumSlot& slot : m_staticSlots) slot.isStatic = true;

    m_importLabelList.init(this, CString(), CString(), nullptr, CString("export-specimport-list"));
    m_staticLabelList.init(this, CString(), CString(), nullptr, CString("export-specstatic-list"));
    // A list that already resolves needs no waiting; its labels are filled by the next parameter
    // update.
    if (!m_importLabelList.resolve()) listenForList("export-specimport-list", "specimport-list-ready");
    if (!m_staticLabelList.resolve()) listenForList("export-specstatic-list", "specstatic-list-ready");
    return nullptr;
}

// Has the list's "view-ready" event run handlerEvent on this container. The attribute's path is
// resolved to a full name first, because listening goes by name and needs no existing object.
void CSpectrumContainer::listenForList(const char* attrName, const char* handlerEvent) {
    const CString& path = getAttrString(attrName);
    if (path.isEmpty()) return;
    // The list may be made after the container: wait for it to say it is ready.
    const CString fullName = resolveFullName(path);
    listenObject(fullName, CString("view-ready"), CString(handlerEvent));
}

// Builds the live slots after the base class has made its own children. Static slots are left to
// updateStaticSlots, which needs their parameters.
CError* CSpectrumContainer::initChilds() {
    KEL_TRY_IN(CView::initChilds(), getFullName());
    KEL_TRY_IN(updateLiveSlots(), getFullName());
    return nullptr;
}

// Stores the parameter in the member whose name matches exactly; other names are ignored. Members
// stay null until their parameter registers, so the update methods test them before use.
void CSpectrumContainer::onUIParamRegister(CUIParam* uiParam) {
    const CString name = uiParam->getShortName();
    struct Binding {
        const char* name;
        CUIParam* CSpectrumContainer::*member;
    };
    static const Binding bindings[] = {
        {"ui-param-import-slots", &CSpectrumContainer::m_paramImportSlots},
        {"ui-param-import-color", &CSpectrumContainer::m_paramImportColor},
        {"ui-param-spec-underlay-group", &CSpectrumContainer::m_paramUnderlayGroup},
        {"ui-param-static-color", &CSpectrumContainer::m_paramStaticColor},
        {"ui-param-static-data", &CSpectrumContainer::m_paramStaticData},
        {"ui-param-static-enable", &CSpectrumContainer::m_paramStaticEnable},
        {"ui-param-static-name", &CSpectrumContainer::m_paramStaticName},
        {"ui-param-static-shift", &CSpectrumContainer::m_paramStaticShift},
    };
    for (const Binding& b : bindings)
        if (name.equals(b.name)) this->*b.member = uiParam;
}

// The changed element range is ignored: a change to one element re-evaluates all slots that depend
// on the parameter.
CError* CSpectrumContainer::onUIParamChange(CUIParam* uiParam, int32_t, int32_t) {
    KEL_TRY_IN(updateParamState(uiParam), getFullName());
    return nullptr;
}

// ---- Slots ----------------------------------------------------------------------------------------

CError* CSpectrumContainer::setSlotAttrs(CSpectrum* child, const CSpectrumSlot& slot) {
    // Covers only what may change on a living child. The export slot, viz name, group selector and
    // z-index are given once, at creation, so a new export slot needs a new child.
    KEL_TRY_IN(child->setAttrInt(CString("is-hidden"), slot.isVisible ? 0 : 1, true), getFullName());
    KEL_TRY_IN(child->setAttrInt(CString("color-index"), slot.colorIndex, true), getFullName());
    KEL_TRY_IN(child->setAttrInt(CString("is-filled"), slot.isFilled ? 1 : 0, true), getFullName());
    KEL_TRY_IN(child->setAttrInt(CString("is-imported"), slot.isImported ? 1 : 0, true), getFullName());
    KEL_TRY_IN(child->setAttrDouble(CString("gain-shift"), slot.gainShift, true), getFullName());
    return nullptr;
}

// Brings the children in line with the slot: an inactive slot loses them, an existing pair gets
// new attributes, and an empty active slot is built. Calling it again without changes only sets
// the same attributes.
CError* CSpectrumContainer::applySlot(CSpectrumSlot& slot) {
    // A slot moved from export slot 2 to 5 has builtExportSlot 2, so both children are released
    // here and the code below builds new ones for 5.
    if (slot.builtExportSlot != slot.exportSlot || !slot.isActive) {
        if (slot.primary) slot.primary->releaseBridged();
        if (slot.secondary) slot.secondary->releaseBridged();
        // The pointers must be cleared along with the release: a non-null primary is what marks
        // the slot as built.
        slot.primary = slot.secondary = nullptr;
        if (!slot.isActive) return nullptr;
    }
    if (slot.primary) {
        KEL_TRY_IN(setSlotAttrs(slot.primary, slot), getFullName());
        if (slot.secondary) KEL_TRY_IN(setSlotAttrs(slot.secondary, slot), getFullName());
        return nullptr;
    }
    KEL_TRY_IN(createSpectrumChild(slot, CString(), slot.isStatic, slot.primary), getFullName());
    // A static slot shows one stored record, so it gets no second curve even if a name is set.
    if (!slot.secondaryVizName.isEmpty() && !slot.isStatic)
        KEL_TRY_IN(createSpectrumChild(slot, slot.secondaryVizName, false, slot.secondary), getFullName());
    // Recorded only after the children were made, so an error return above leaves the previous
    // value in place.
    slot.builtExportSlot = slot.exportSlot;
    return nullptr;
}

// Passes the slot's state as attributes at creation, so that the child's init already finds its
// kind and source. The out pointer is written only on success, which keeps a failed slot empty.
CError* CSpectrumContainer::createSpectrumChild(CSpectrumSlot& slot, const CString& vizName, bool isStatic,
                                                CSpectrum*& out) {
    CAttrMap attrs;
    setInt(attrs, "is-hidden", slot.isVisible ? 0 : 1);
    setInt(attrs, "color-index", slot.colorIndex);
    setInt(attrs, "is-filled", slot.isFilled ? 1 : 0);
    setInt(attrs, "is-imported", slot.isImported ? 1 : 0);
    setInt(attrs, "export-slot", slot.exportSlot);
    setInt(attrs, "export-group", -1);
    attrs.findOrInsertCStr("gain-shift")->value.setDouble(slot.gainShift);
    attrs.findOrInsertCStr("z-index")->value.setTextCStr(slot.exportSlot >= 0 ? "1 ^" : "100 ^");
    if (!slot.groupSelector.isEmpty()) setText(attrs, "group-selector", slot.groupSelector);
    // With an empty name the attribute is not set at all, and the template's own viz name stays in
    // force. A given name marks the child as secondary.
    if (!vizName.isEmpty()) {
        setInt(attrs, "is-secondary", 1);
        setText(attrs, "viz-name", vizName);
    }
    if (isStatic) {
        setInt(attrs, "is-static", 1);
        // An empty text, not an unset value: the template's reference to the container's live
        // viz name must not reach a static child.
        attrs.findOrInsertCStr("viz-name")->value.setText(CString());
    }
    CSpectrum* child = nullptr;
    CError* error = createChild(child, getAttrString("spectrum-tag"), CString("spectrum"), true, &attrs);
    if (error) {
        // A child whose init failed is attached: take it away again so the slot stays empty.
        if (child) child->releaseBridged();
        return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), getFullName());
    }
    out = child;
    return nullptr;
}

// Applies the slots that show live or imported data; static ones are not touched. The first error
// ends the pass, and the slots after it keep their present children.
CError* CSpectrumContainer::updateLiveSlots() {
    KEL_TRY_IN(applySlot(m_underlaySlot), getFullName());
    KEL_TRY_IN(applySlot(m_mainSlot), getFullName());
    for (CSpectrumSlot& slot : m_importSlots) KEL_TRY_IN(applySlot(slot), getFullName());
    return nullptr;
}

// Turns one changed parameter into slot updates. The import-slot and underlay-group branches both
// end by calling this again with the colour parameter, whose branch refreshes the labels and
// applies the live slots.
CError* CSpectrumContainer::updateParamState(CUIParam* uiParam) {
    // Callers may pass a member that has not registered yet. Without this test, null would compare
    // equal to the first unregistered member below, and that branch would dereference it.
    if (!uiParam) return nullptr;
    if (uiParam == m_paramImportColor) {
        m_mainSlot.colorIndex = roundedValue(m_paramImportColor, 0);
        const int32_t second = roundedValue(m_paramImportColor, 1);
        // The underlay colour has two sources: element 1 of the colour parameter, or, with
        // "use-underlay", element 0 in the group being shown.
        if (!m_useUnderlay) {
            m_underlaySlot.colorIndex = second;
        } else {
            if (!m_paramUnderlayGroup)
                return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), kNoUnderlayGroup);
            // The group value counts from 1 while parameter groups count from 0: a value of 3
            // reads the colour in group 2. A value of 0 has no group to read and gives colour 0.
            const int32_t g = roundedValue(m_paramUnderlayGroup, 0);
            // The underlay takes the main colour of the group it shows.
            m_underlaySlot.colorIndex = g < 1 ? 0 : roundedValue(m_paramImportColor, 0, g - 1);
        }
        KEL_TRY_IN(updateImportLabels(), getFullName());
        KEL_TRY_IN(updateLiveSlots(), getFullName());
        return nullptr;
    }
    if (uiParam == m_paramImportSlots) {
        const int32_t elements = m_paramImportSlots->getElementCount(-1);
        // Covers existing slots as well as new elements: with 4 slots and 6 elements the loop runs
        // to 6, and passes 4 and 5 each append one slot.
        const int32_t n = std::max(int32_t(m_importSlots.size()), elements);
        for (CSpectrumSlot& slot : m_importSlots) {
            slot.isActive = false;
            slot.secondaryVizName = m_mainSlot.secondaryVizName;
        }
        for (int32_t i = 0; i < n; ++i) {
            const int32_t v = roundedValue(m_paramImportSlots, i);
            if (size_t(i) >= m_importSlots.size()) {
                CSpectrumSlot grown;
                grown.secondaryVizName = m_mainSlot.secondaryVizName;
                m_importSlots.resize(size_t(i) + 1, grown);
            }
            // Taken after the resize, which may move the vector's storage and would invalidate an
            // earlier reference.
            CSpectrumSlot& slot = m_importSlots[size_t(i)];
            // The parameter holds the export slot plus one, with 0 for none: 3 selects export slot
            // 2, while 0 gives -1 and an inactive slot, whose children applySlot releases.
            slot.exportSlot = v - 1;
            slot.isActive = v > 0;
            slot.isImported = true;
            CString name;
            int32_t option1 = -1, option2 = -1;
            CDynListAudioExportSlots::getSlotName(m_vizExchange.resolve(), v - 1, name, &option1, &option2);
            // Both options start at -1, and one still negative after the lookup leaves the slot's
            // present colour or fill unchanged.
            if (option1 >= 0) slot.colorIndex = option1;
            if (option2 >= 0) slot.isFilled = option2 != 0;
        }
        // The slots have only been rewritten so far; the colour branch applies them to the
        // children and rebuilds the labels.
        KEL_TRY_IN(updateParamState(m_paramImportColor), getFullName());
        return nullptr;
    }
    if (uiParam == m_paramUnderlayGroup) {
        // The underlay's colour may depend on the chosen group, so the colours are worked out
        // again.
        KEL_TRY_IN(updateParamState(m_paramImportColor), getFullName());
        return nullptr;
    }
    if (uiParam == m_paramStaticColor || uiParam == m_paramStaticData || uiParam == m_paramStaticEnable ||
        uiParam == m_paramStaticName || uiParam == m_paramStaticShift) {
        // Each of the five parameters leads to a full pass, which also reads the stored records
        // again.
        KEL_TRY_IN(updateStaticSlots(), getFullName());
    }
    return nullptr;
}

CString CSpectrumContainer::colorText(int32_t index) {
    CColorSwatch* swatch = m_colorSwatch.resolve();
    return swatch ? swatch->colorName(index) : CString();
}

// Replaces the whole set of import labels: the old ones are hidden and released, then one is made
// for each active, visible slot. Without the list or either parameter it does nothing;
// "specimport-list-ready" calls it again once the list exists.
CError* CSpectrumContainer::updateImportLabels() {
    CObject* list = m_importLabelList.resolve();
    if (!list || !m_paramImportSlots || !m_paramImportColor) return nullptr;
    // Released children leave the tree on a later turn of the loop: walk a copy of the list and
    // pass over those already hidden for release.
    std::vector<CObject*> old(list->children().begin(), list->children().end());
    for (CObject* child : old) {
        if (child->getAttrBool("is-hidden")) continue;
        // Hiding also marks the label as released, so a second call before it leaves the tree
        // skips it. A failure to hide is dropped, since the release follows anyway.
        CError::destroy(child->setAttrInt(CString("is-hidden"), 1, true));
        child->releaseBridged();
    }
    for (const CSpectrumSlot& slot : m_importSlots) {
        if (!slot.isActive || !slot.isVisible) continue;
        CString title;
        int32_t option1 = -1, option2 = -1;
        CDynListAudioExportSlots::getSlotName(m_vizExchange.resolve(), slot.exportSlot, title, &option1,
                                              &option2);
        CAttrMap attrs;
        setText(attrs, "title", title);
        setText(attrs, "color", colorText(option1));
        // A fill option left at -1 gives "false" here.
        attrs.findOrInsertCStr("is-filled")->value.setTextCStr(option2 > 0 ? "true" : "false");
        CObject* label = nullptr;
        KEL_TRY_IN(
            list->createChild(label, getAttrString("export-label-tag"), CString("label"), true, &attrs),
            getFullName());
    }
    return nullptr;
}

// Applies the static parameters to every static slot, loads each stored record and then matches
// the labels to the slots that show something. It waits until all five parameters have registered.
// A missing list only skips the labels; "specstatic-list-ready" runs it again.
CError* CSpectrumContainer::updateStaticSlots() {
    if (!m_paramStaticColor || !m_paramStaticData || !m_paramStaticEnable || !m_paramStaticName ||
        !m_paramStaticShift)
        return nullptr;
    CObject* list = m_staticLabelList.resolve();
    std::vector<CString> titles, colours;
    for (size_t i = 0; i < m_staticSlots.size(); ++i) {
        CSpectrumSlot& slot = m_staticSlots[i];
        const int32_t element = int32_t(i);
        slot.isActive = true;
        // The switch is stored as a number; 0.5 and above counts as on. A slot that is off keeps
        // its child, hidden, with the record still loaded.
        slot.isVisible = m_paramStaticEnable->getValue(element).v[0] >= 0.5;
        slot.colorIndex = roundedValue(m_paramStaticColor, element);
        // The shift in dB, as the converter shows it (the gain itself is stored linear).
        const double shift =
            m_paramStaticShift->normToDisplay(0, m_paramStaticShift->getNormValue(element).v[0]);
        // A linear gain of 0, for instance, has no finite level in dB; a result that is not finite
        // counts as no shift.
        slot.gainShift = std::isfinite(shift) ? shift : 0.0;
        KEL_TRY_IN(applySlot(slot), getFullName());
        if (!slot.primary) continue;
        if (CError* error = slot.primary->readFromParamData(*m_paramStaticData, element)) {
            // One slot that does not read (a damaged preset) must not hide the others: it shows
            // nothing and says so in the log.
            const CString name = CString::initNarrowCopy(getFullName());
            logLine("%s: static spectrum slot %d does not read; it stays empty", name.narrowData(), element);
            // The error is not passed on, so it is logged and freed here.
            CError::log(error);
            CError::destroy(error);
            continue;
        }
        CSpectrumCurve& curve = slot.primary->curve();
        // A label needs a visible slot with exactly one channel whose flag is set. Labels are
        // therefore packed: if only slots 0 and 3 qualify, they become labels 0 and 1.
        if (list && curve.channelFlags.count() == 1 && curve.channelFlags[0] && slot.isVisible) {
            CString title;
            m_paramStaticName->getValueText(element, title, 0);
            titles.push_back(title);
            colours.push_back(colorText(slot.colorIndex));
        }
    }
    // Labels are reused rather than rebuilt: the surplus is destroyed from the front, missing ones
    // are added, and then each gets its title and colour, so it does not matter which went. The
    // removal loop relies on destroy() shortening the list at once, unlike releaseBridged in
    // updateImportLabels.
    if (!list) return nullptr;
    while (list->children().count() > int32_t(titles.size())) list->children()[0]->destroy();
    while (list->children().count() < int32_t(titles.size())) {
        CObject* label = nullptr;
        KEL_TRY_IN(
            list->createChild(label, getAttrString("export-label-tag"), CString("label"), true, nullptr),
            getFullName());
    }
    for (size_t k = 0; k < titles.size(); ++k) {
        CObject* label = list->children()[int32_t(k)];
        KEL_TRY_IN(label->setAttr(CString("title"), titles[k], true), getFullName());
        KEL_TRY_IN(label->setAttr(CString("color"), colours[k], true), getFullName());
    }
    return nullptr;
}

// ---- Events ---------------------------------------------------------------------------------------

CError* CSpectrumContainer::onFreeze(CAttrMap& parameters) {
    // Static slots are left out, as they follow no live data. The walk holds pointers into
    // m_importSlots, so that vector must not be resized until it ends.
    std::vector<CSpectrumSlot*> walk{&m_mainSlot, &m_underlaySlot};
    for (CSpectrumSlot& slot : m_importSlots) walk.push_back(&slot);
    for (CSpectrumSlot* slot : walk) {
        if (slot->primary) KEL_TRY_IN(slot->primary->runEvent(CString("freeze"), parameters), getFullName());
        if (slot->secondary)
            KEL_TRY_IN(slot->secondary->runEvent(CString("freeze"), parameters), getFullName());
    }
    return nullptr;
}

CError* CSpectrumContainer::onSpecimportListReady() {
    KEL_TRY_IN(updateImportLabels(), getFullName());
    return nullptr;
}

CError* CSpectrumContainer::onSpecstaticListReady() {
    KEL_TRY_IN(updateStaticSlots(), getFullName());
    return nullptr;
}

CError* CSpectrumContainer::onUpdateSlotNames() {
    // Runs the full import-slot update, not just the labels, because the lookup that gives the
    // name also gives colour and fill. Before the parameter registers this passes null and does
    // nothing.
    KEL_TRY_IN(updateParamState(m_paramImportSlots), getFullName());
    return nullptr;
}

// ---- Operations for the static spectrum editor ----------------------------------------------------

CSpectrum* CSpectrumContainer::getStaticSpectrum(int32_t slot) const {
    // Null stands both for an index out of range and for a slot whose child has not been built
    // yet.
    if (slot < 0 || size_t(slot) >= m_staticSlots.size()) return nullptr;
    return m_staticSlots[size_t(slot)].primary;
}

bool CSpectrumContainer::hasLiveData(int32_t which) {
    // 0 means the main curve and 1 the extra one; any other value, or a curve that was not built,
    // counts as having no data.
    CSpectrum* child = which == 0 ? m_mainSlot.primary : which == 1 ? m_mainSlot.secondary : nullptr;
    if (!child) return false;
    // hasData looks at the merged record, which may be out of date until the curve is recomputed.
    child->updateCurveNow();
    return child->hasData();
}

// Stores the main or extra live curve in a static slot and switches that slot on. With no such
// curve or no data parameter it returns without an error and stores nothing; a curve with nothing
// to store gives the error from writeToParamData.
CError* CSpectrumContainer::takeSnapshot(int32_t slot, int32_t which) {
    CSpectrum* child = which == 0 ? m_mainSlot.primary : which == 1 ? m_mainSlot.secondary : nullptr;
    if (!child || !m_paramStaticData) return nullptr;
    // The merged record is otherwise made only when the view paints.
    child->updateCurveNow();
    KEL_TRY_IN(child->writeToParamData(*m_paramStaticData, slot), getFullName());
    // Comes after the write, so a failed snapshot leaves the slot's switch as it was.
    if (m_paramStaticEnable) {
        CUIValue on;
        on.v[0] = 1.0;
        m_paramStaticEnable->setValue(slot, -1, on);
    }
    return nullptr;
}

// Fills out with a computed reference curve in dB, one value per bin from 0 to half the block
// size. Every shape is placed to pass through about -45 dB at 1 kHz. An index out of range returns
// false and leaves out untouched.
bool CSpectrumContainer::buildPredefinedSpectrum(int32_t index, CAudioVizDataSpectrum& out) {
    if (index < 0 || index >= kPredefinedCount) return false;
    const int32_t half = kPredefinedBlockSize / 2;
    out.sampleRate = kPredefinedSampleRate;
    out.blockSize = kPredefinedBlockSize;
    out.spectrumType = 2;
    out.window = 0;
    out.averagingTime = 60.0;
    out.values.setCount(half + 1);
    const double ln2 = std::log(2.0);
    auto sq = [](double x) { return x * x; };
    // Starts at 1 because bin 0 is 0 Hz, where the logarithm below has no finite value.
    for (int32_t i = 1; i <= half; ++i) {
        // Bins are spaced by sample rate over block size, so the last one, i = half, falls on half
        // the sample rate.
        const double f = double(i) * kPredefinedSampleRate / kPredefinedBlockSize;
        const double f2 = f * f;
        // Distance from 1 kHz in octaves: 2000 Hz gives 1 and 500 Hz gives -1.
        const double octaves = std::log(f / 1000.0) / ln2;
        // Index 0 has no case of its own and keeps this value, a flat line.
        double db = -45.0;
        switch (index) {
        // Falls by 3 dB per octave: -42 at 500 Hz, -45 at 1 kHz, -48 at 2 kHz. The next two cases
        // differ only in slope, giving -51 and -49.5 at 2 kHz.
        case 1:
            db = -3.0 * octaves - 45.0;
            break;
        case 2:
            db = -6.0 * octaves - 45.0;
            break;
        case 3:
            db = -4.5 * octaves - 45.0;
            break;
        // The A-weighting curve. The fraction alone comes to about -2 dB at 1 kHz, so subtracting
        // 43 brings it to -45.
        case 4:
            db = 20.0 * std::log10(sq(12200.0) * f2 * f2 /
                                   ((f2 + sq(20.6)) * std::sqrt((f2 + sq(107.7)) * (f2 + sq(737.9))) *
                                    (f2 + sq(12200.0)))) -
                 43.0;
            break;
        // The B-weighting curve, about -0.17 dB at 1 kHz before the offset, hence 44.83.
        case 5:
            db = 20.0 * std::log10(sq(12200.0) * f2 * f /
                                   ((f2 + sq(20.6)) * std::sqrt(f2 + sq(158.5)) * (f2 + sq(12200.0)))) -
                 44.83;
            break;
        // The C-weighting curve, about -0.06 dB at 1 kHz before the offset, hence 44.94.
        case 6:
            db = 20.0 * std::log10(sq(12200.0) * f2 / ((f2 + sq(20.6)) * (f2 + sq(12200.0)))) - 44.94;
            break;
        // A slope of -4.5 dB per octave with both ends rolled off. At 40 Hz and at 11500 Hz one
        // factor of the fraction is one half, which takes off about 6 dB; at 1 kHz the loss is
        // under 0.1 dB.
        case 7:
            db = -4.5 * octaves - 44.94 +
                 20.0 * std::log10(sq(11500.0) * f2 / ((f2 + sq(11500.0)) * (f2 + sq(40.0))));
            break;
        default:
            break;
        }
        out.values[i] = db;
    }
    // Bin 0 was skipped by the loop and takes its neighbour's level, so the curve runs level to
    // its start.
    out.values[0] = out.values[1];
    return true;
}

// Stores a computed shape in a static slot and switches the slot on. An unknown index or a missing
// data parameter returns without an error and changes nothing.
CError* CSpectrumContainer::setPredefinedSpectrum(int32_t slot, int32_t index) {
    if (!m_paramStaticData) return nullptr;
    CAudioVizDataSpectrum shape;
    if (!buildPredefinedSpectrum(index, shape)) return nullptr;
    CSpectrumData record;
    record.encode(shape, CString("1"), CString("C"), false);
    CByteBuffer bytes;
    // Serialised into a local buffer first, so a failure here leaves the slot's stored record and
    // its switch as they were.
    KEL_TRY_IN(record.saveToBuffer(bytes), getFullName());
    m_paramStaticData->setDataItem(slot, 0, bytes);
    if (m_paramStaticEnable) {
        CUIValue on;
        on.v[0] = 1.0;
        m_paramStaticEnable->setValue(slot, -1, on);
    }
    return nullptr;
}

} // namespace kel
