/*
 * Shows the title of the current program and turns steps, wheel turns, extra mouse buttons and
 * text edits into requests on the interface client. State comes in one way: onRegistryUpdate
 * stores the session names and the program index and refreshes the readout, while the step and
 * rename handlers only read those fields. The wheel and extra button handlers end in onNextPreset
 * or onPrevPreset, which wrap through stepPreset. init binds the registry link and the readout
 * before initChilds starts listening, and release stops listening before the base view is
 * released.
 */
#include "UI/Presets/CInstancePresetSelector.h"

#include "Audio/Channel/CParamInterfaceClient.h"
#include "Core/Base/CError.h"
#include "UI/Controls/CReadOut.h"
#include "UI/Presets/PresetTitle.h"
#include "UI/Views/CGlobalSettings.h"

#define KEL_SOURCE "Sources/UI/Controls/CInstancePresetSelector"

namespace kel {

CError* CInstancePresetSelector::init() {
    KEL_TRY_IN(CView::init(), getFullName());
    m_registry.init(this);
    m_readout.init(this, CString::emptyString, CString::emptyString, nullptr, CString("preset-name-readout"));
    m_readout.addEvent(CString("text-changed"), CString("text-changed"));
    return nullptr;
}

CError* CInstancePresetSelector::initChilds() {
    KEL_TRY_IN(CView::initChilds(), getFullName());
    m_registry.listen(this);
    return nullptr;
}

CError* CInstancePresetSelector::release() {
    m_registry.unlisten();
    KEL_TRY_IN(CView::release(), getFullName());
    return nullptr;
}

void CInstancePresetSelector::onRegistryUpdate(bool factory, const CString&, const CStringArray& names,
                                               int32_t currentIndex) {
    if (factory) return;
    m_sessionNames = names;
    m_currentProgram = currentIndex;
    // The callback returns nothing, so an error has no caller to go to: it is logged and destroyed
    // here.
    if (CError* error = updateReadout()) {
        error = chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), getFullName());
        CError::log(error);
        CError::destroy(error);
    }
}

CError* CInstancePresetSelector::updateReadout() {
    CReadOut* readout = m_readout.get();
    if (!readout) return nullptr;
    // The text stays empty when the index lies outside the names, as -1 does, so the readout is
    // cleared instead of keeping an old title.
    CString text;
    if (m_currentProgram >= 0 && m_currentProgram < m_sessionNames.count())
        text = getPresetTitle(m_sessionNames[m_currentProgram]);
    KEL_TRY(readout->setAttr(CString("title"), text, true));
    return nullptr;
}

// Hands out the client only while there is a listener id, since the requests name the registry by
// that id. The result can still be null, so the callers test it.
CParamInterfaceClient* CInstancePresetSelector::listeningClient() {
    if (m_registry.id() == -1) return nullptr;
    return m_registry.client().get();
}

// A step past either end lands on the item at the opposite end, however far it overshoots: of 5
// programs, 4 + 1 gives 0, and both 0 - 1 and 0 - 3 give 4. The count must be above 0, which is
// why both callers return early on an empty list.
int32_t CInstancePresetSelector::stepPreset(int32_t current, int32_t n, int32_t count) {
    int32_t next = current + n;
    if (next < 0) next = count - 1;
    if (next >= count) next = 0;
    return next;
}

CError* CInstancePresetSelector::onNextPreset() {
    if (m_registry.id() == -1 || m_sessionNames.count() == 0) return nullptr;
    const int32_t count = m_sessionNames.count();
    // Before any current program, the first one is next.
    const int32_t from = m_currentProgram >= -1 ? m_currentProgram : count - 1;
    if (CParamInterfaceClient* client = listeningClient())
        client->setCurrentProgram(m_registry.id(), stepPreset(from, 1, count));
    return nullptr;
}

CError* CInstancePresetSelector::onPrevPreset() {
    if (m_registry.id() == -1 || m_sessionNames.count() == 0) return nullptr;
    const int32_t count = m_sessionNames.count();
    // At the first program (or before any), the previous one is the last.
    int32_t from = m_currentProgram <= 0 ? count : m_currentProgram;
    if (from > count) from = 1; // beyond the list: the step lands on 0
    if (CParamInterfaceClient* client = listeningClient())
        client->setCurrentProgram(m_registry.id(), stepPreset(from, -1, count));
    return nullptr;
}

CError* CInstancePresetSelector::onWheelPreset(CAttrMap& parameters) {
    // The wheel steps the program only when the user lets it step lists, as on a list button.
    CGlobalSettings* settings = dynamic_cast<CGlobalSettings*>(findObject(CString("ui.global-settings")));
    if (!settings || !settings->isMouseWheelOnLists) return nullptr;
    double delta = 0.0;
    CAttrMap::CNode* node = parameters.find("delta");
    // A delta of 0 has no direction and is dropped here; the sign test below would take it for a
    // step back.
    if (!node || !node->value.readDouble(delta) || delta == 0.0) return nullptr;
    KEL_TRY_IN(delta < 0.0 ? onNextPreset() : onPrevPreset(), getFullName());
    return nullptr;
}

CError* CInstancePresetSelector::onXbuttonPreset(CAttrMap& parameters) {
    int32_t xbutton = 0;
    CAttrMap::CNode* node = parameters.find("xbutton");
    if (!node || !node->value.readInt(xbutton)) return nullptr;
    // Values other than 1 and 2 fall through both tests and do nothing.
    if (xbutton == 1) KEL_TRY_IN(onNextPreset(), getFullName());
    if (xbutton == 2) KEL_TRY_IN(onPrevPreset(), getFullName());
    return nullptr;
}

CError* CInstancePresetSelector::onTextChanged() {
    CReadOut* readout = m_readout.get();
    // Below 0 there is no current program to rename. m_sessionNames is left alone, so the new name
    // appears there only with a later session update.
    if (!readout || m_currentProgram < 0) return nullptr;
    const CString name = readout->getAttrString("title");
    if (CParamInterfaceClient* client = listeningClient())
        client->renamePreset(m_registry.id(), m_currentProgram, name);
    return nullptr;
}

void CInstancePresetSelector::registerTypeEvents(CObjectTypeRecord& record) {
    CView::registerTypeEvents(record);
    record.setEventHandler("next-preset", [](CObject* o) {
        return handlerResult(static_cast<CInstancePresetSelector*>(o)->onNextPreset(),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setEventHandler("prev-preset", [](CObject* o) {
        return handlerResult(static_cast<CInstancePresetSelector*>(o)->onPrevPreset(),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setEventParamHandler("wheel-preset", [](CObject* o, CAttrMap& parameters) {
        return handlerResult(static_cast<CInstancePresetSelector*>(o)->onWheelPreset(parameters),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setEventParamHandler("xbutton-preset", [](CObject* o, CAttrMap& parameters) {
        return handlerResult(static_cast<CInstancePresetSelector*>(o)->onXbuttonPreset(parameters),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setEventHandler("text-changed", [](CObject* o) {
        return handlerResult(static_cast<CInstancePresetSelector*>(o)->onTextChanged(),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
}

} // namespace kel
