/*
 * Follows the activity of the UI parameters in m_uiParams and turns it into one readiness flag. A
 * subclass must fill the table first: onUIParamRegister attaches a parameter by short name to an
 * existing entry, and initChilds then checks what is attached. Activity changes run through
 * readinessStep, which notifies the listeners when readiness flips.
 */
#include "UI/Binding/CDynListAudio.h"

#include "Core/Base/CError.h"
#include "UI/Binding/CUIParam.h"

#define KEL_SOURCE "UI/CDynListAudio"

namespace kel {

CError* CDynListAudio::initChilds() {
    KEL_TRY_IN(CObject::initChilds(), getFullName());
    for (const auto* node = m_uiParams.first(); node; node = node->next())
        if (node->value.isRequired && !node->value.param)
            return chainError(
                nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
                CString(
                    "@kelstr_CDynListAudio_initChilds_NoParam Required UI parameter '%1' is not attached."),
                node->value.name);
    // A parameter whose bridge already knew its audio parameter is active from the start and will
    // report no change of activity: take its state now, or the list would never become ready.
    for (const auto* node = m_uiParams.first(); node; node = node->next())
        if (node->value.param && node->value.param->isActive() != node->value.isActive)
            KEL_TRY_IN(readinessStep(node->value.param, true), getFullName());
    return nullptr;
}

void CDynListAudio::onUIParamRegister(CUIParam* uiParam) {
    const CString name = uiParam->getShortName();
    // The first entry with this short name takes the parameter, and a repeated registration
    // replaces the pointer. A parameter that no entry names is ignored.
    for (auto* node = m_uiParams.first(); node; node = node->next())
        if (node->value.name.equals(name)) {
            node->value.param = uiParam;
            return;
        }
}

CError* CDynListAudio::readinessStep(CUIParam* p, bool s) {
    // The old readiness is computed from the entries, so this loop must finish before the next one
    // writes isActive. With two counted entries and one active, activating the second gives false,
    // then true, and one notification; activating it again gives true twice and none.
    bool wasReady = true;
    for (const auto* node = m_uiParams.first(); node; node = node->next())
        if (node->value.isCounted) wasReady = wasReady && node->value.isActive;
    bool ready = true;
    for (auto* node = m_uiParams.first(); node; node = node->next()) {
        if (node->value.param == p) node->value.isActive = s;
        if (node->value.isCounted) ready = ready && node->value.isActive;
    }
    // Stored before the notification, so a listener that asks for the items at once meets the new
    // state.
    m_isReady = ready;
    if (m_isReady != wasReady) KEL_TRY_IN(notifyListUpdated(), getFullName());
    return nullptr;
}

void CDynListAudio::onUIParamActive(CUIParam* uiParam) {
    // The callback returns nothing, so the error ends here: logged, then destroyed.
    CError* error = readinessStep(uiParam, true);
    CError::log(error);
    CError::destroy(error);
}

void CDynListAudio::onUIParamInactive(CUIParam* uiParam) {
    CError* error = readinessStep(uiParam, false);
    CError::log(error);
    CError::destroy(error);
}

CError* CDynListAudio::onUIParamChange(CUIParam*, int32_t, int32_t) {
    KEL_TRY_IN(notifyListUpdated(), getFullName());
    return nullptr;
}

} // namespace kel
