/*
 * Decides by name prefix which parameters belong to a registry and keeps them in a map under their
 * shortened names, with one mutex guarding registration, lookup and counting.
 */
#include "Audio/CAudioParamRegistry.h"

#include "Audio/CAudioParam.h"

namespace kel {

void CAudioParamRegistry::configure(const CString& hierarchy, bool isEnumerated, bool isMaster,
                                    bool isGlobalParamStorable) {
    m_prefix = hierarchy;
    // The dot keeps name levels apart: hierarchy "eq" gives "eq.", which takes "eq.gain" but not
    // "eq2.gain".
    if (!m_prefix.isEmpty()) m_prefix.append(CString("."));
    m_isEnumerated = isEnumerated;
    m_isMaster = isMaster;
    m_isGlobalParamStorable = isGlobalParamStorable;
}

bool CAudioParamRegistry::registerParam(const CString& fullName, CAudioParam* param) {
    const int32_t n = m_prefix.length();
    if (fullName.length() < n) return false;
    const CString head = CString::substring(fullName, 0, n);
    if (!head.equals(m_prefix)) return false;
    {
        std::lock_guard<std::recursive_mutex> guard(m_paramMapMutex);
        // With prefix "eq." the name "eq.gain" is stored as "gain". Registering the same name
        // again replaces the earlier pointer.
        m_params.findOrInsert(CString::substring(fullName, n))->value = param;
    }
    // Runs after the map lock is released, so the parameter is not called with that mutex held by
    // this method.
    if (m_presetNameParam && !m_isEnumerated && !m_isMaster && param != m_presetNameParam)
        param->addPresetNameRegistry(this);
    return true;
}

void CAudioParamRegistry::selectEnumeratedPreset(CAudioParam&, const CAudioParamUpdate&,
                                                 const CAudioParamChangeContext&) {}

void CAudioParamRegistry::applyStartupPreset() {}

CAudioParam* CAudioParamRegistry::findParam(const CString& relativeName) {
    std::lock_guard<std::recursive_mutex> guard(m_paramMapMutex);
    auto* node = m_params.find(relativeName);
    return node ? node->value : nullptr;
}

int32_t CAudioParamRegistry::paramCount() {
    std::lock_guard<std::recursive_mutex> guard(m_paramMapMutex);
    return m_params.count();
}

} // namespace kel
