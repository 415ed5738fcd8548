// A parameter registry: the unit of preset handling, covering the parameters whose full names
// begin with its prefix ("hierarchy" and "."). This is the part that the parameter collector and
// the parameters use: membership by prefix, the enumerated and master kinds, the preset-name
// parameter whose text turns to "User" on an edit, and the hooks for the enumerated selection and
// the start-up preset, which the preset handling fills in. Main thread.
#pragma once

#include "Core/Base/CMap.h"
#include "Core/Base/CString.h"
#include "Core/Objects/CObject.h"

#include <cstdint>
#include <mutex>

namespace kel {

class CAudioParam;
class CAudioParamUpdate;
struct CAudioParamChangeContext;

class CAudioParamRegistry : public CObject {
public:
    // No prefix (every name matches), plain kind. [main thread]
    CAudioParamRegistry() = default;
    // [main thread]
    ~CAudioParamRegistry() override = default;

    // The configuration that init reads from the definition. [main thread]
    void configure(const CString& hierarchy, bool isEnumerated, bool isMaster, bool isGlobalParamStorable);
    // The preset-name parameter (a text parameter of the hierarchy), or null. [main thread]
    void setPresetNameParam(CAudioParam* param) { m_presetNameParam = param; }

    // The offer of a parameter by the collector: true, and the parameter recorded under its name
    // less the prefix, when the full name begins with the prefix. A plain registry with a
    // preset-name parameter then adds itself to the parameter's registries whose preset name
    // turns to "User" (except for the preset-name parameter itself). Called under the
    // collector's mutex. [any thread, not audio]
    virtual bool registerParam(const CString& fullName, CAudioParam* param);
    // A parameter linked to this enumerated registry was written: its value selects a preset.
    // Runs inside the parameter's lock. [any thread, not audio]
    virtual void selectEnumeratedPreset(CAudioParam& param, const CAudioParamUpdate& update,
                                        const CAudioParamChangeContext& context);
    // Applies the stored start-up preset once all parameters are bound; only the master acts.
    // [main thread]
    virtual void applyStartupPreset();

    const CString& prefix() const { return m_prefix; }                     // [any thread]
    bool isEnumerated() const { return m_isEnumerated; }                   // [any thread]
    bool isMaster() const { return m_isMaster; }                           // [any thread]
    bool isGlobalParamStorable() const { return m_isGlobalParamStorable; } // [any thread]
    CAudioParam* presetNameParam() const { return m_presetNameParam; }     // [any thread]
    // The parameter recorded under a name relative to the prefix, or null. [any thread, not audio]
    CAudioParam* findParam(const CString& relativeName);
    // Parameters taken. [any thread, not audio]
    int32_t paramCount();

private:
    CString m_prefix;
    bool m_isEnumerated = false;
    bool m_isMaster = false;
    bool m_isGlobalParamStorable = false;
    CAudioParam* m_presetNameParam = nullptr;
    std::recursive_mutex m_paramMapMutex;
    CMap<CString, CAudioParam*> m_params;
};

} // namespace kel
