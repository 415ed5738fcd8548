// A parameter registry ("audio:param-registry"): the unit of preset handling, covering the
// parameters whose full names begin with its prefix ("hierarchy" and "."). It gives presets of
// those parameters an identity (the id before the ':' of every preset name), stores the live state
// into presets and banks and applies them back, and, as the master registry, holds the factory
// bank, the session bank of programs with one undo history each, the default preset and the
// shadow preset of the A/B comparison. An enumerated registry applies one of its stored presets
// when a linked parameter selects it.
// Main thread (the collector offers parameters from whichever thread creates them). Lock order:
// registry mutex, then the collector batch and the parameter-map mutex, then parameter locks.
#pragma once

#include "Audio/Params/CAudioParamDeferredCall.h"
#include "Audio/Params/CAudioParamUndo.h"
#include "Audio/Params/CAudioPreset.h"
#include "Audio/Params/CAudioPresetBank.h"
#include "Core/Base/CArray.h"
#include "Core/Base/CMap.h"
#include "Core/Base/CString.h"
#include "Core/Objects/CObject.h"
#include "Core/Threads/CUpdateListener.h"
#include "Core/Threads/CUpdateNotifier.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace kel {

class CAudioParam;
class CAudioParamCollector;
class CAudioParamUpdate;
class CAudioRoutingInfoProvider;
class CInputStream;
class COutputStream;
struct CAudioParamChangeContext;

class CAudioParamRegistry;

// Follows writes to the preset-name parameter: an edit of the text renames the current program.
// The write holds the parameter's lock while it notifies, and the registry's own operations take
// the registry's mutex before parameter locks; so the rename is not made here but queued on the
// collector, which runs it once the write's locks are let go.
class CAudioParamRegistryNameListener : public CUpdateListener, public CAudioParamDeferredCall {
public:
    // Remembers the new name and queues the rename. [any thread, not audio]
    void onUpdate(const CUpdateRecord* record) override;
    // Renames the current program to the last name remembered. [any thread, not audio]
    void runDeferredCall(int32_t index, double value) override;
    CAudioParamRegistry* owner = nullptr;

private:
    std::mutex m_pendingMutex; // a leaf: nothing else is locked while it is held
    CString m_pendingName;
    bool m_hasPending = false;
};

class CAudioParamRegistry : public CObject, public CUpdateNotifier {
public:
    // No prefix (every name matches), plain kind. [main thread]
    CAudioParamRegistry();
    // [main thread]
    ~CAudioParamRegistry() override;

    // Reads the attributes, builds the banks (master) or reads the stored preset list
    // (enumerated). [main thread]
    CError* init() override;
    // Attaches the name listener and adds the registry to its collector. [main thread]
    CError* initChilds() override;
    // Detaches from parameters, listener and collector. [main thread]
    CError* release() override;

    // The configuration init reads, for instances built without definitions. [main thread]
    void configure(const CString& hierarchy, bool isEnumerated, bool isMaster, bool isGlobalParamStorable);
    // The preset-name parameter (a text parameter of the hierarchy), or null. [main thread]
    void setPresetNameParam(CAudioParam* param);

    // The offer of a parameter by the collector: true, and the parameter queued for the map under
    // its name less the prefix, when the full name begins with the prefix. A plain registry with a
    // preset-name parameter then adds itself to the parameter's registries whose preset name turns
    // to "User". Called under the collector's mutex. [any thread, not audio]
    virtual bool registerParam(const CString& fullName, CAudioParam* param);
    // A parameter linked to this enumerated registry was written: its value selects a preset.
    // Runs inside the parameter's lock. [any thread, not audio]
    virtual void selectEnumeratedPreset(CAudioParam& param, const CAudioParamUpdate& update,
                                        const CAudioParamChangeContext& context);
    // Applies program 0 once all parameters are bound (as values with persistent ones, then as
    // defaults); only the master acts. [main thread]
    virtual void applyStartupPreset();

    // --- Presets ------------------------------------------------------------------------------

    // Applies items to the mapped parameters (see the rules in the implementation). Every item is
    // decoded first: when one does not decode, nothing changes and the error is returned.
    // [main thread]
    CError* applyPresetItems(const CAudioPreset::CItemMap& items, bool asDefaults, bool includePersistent,
                             const CAudioParamChangeContext& context, int32_t group, int32_t element,
                             bool lastElement);
    // Sets the registry's parameters of group/element back to their defaults. [main thread]
    void resetEnumeratedParams(const CAudioParamChangeContext& context, int32_t group, int32_t element,
                               bool lastElement);
    // Fills preset with the live state (persistent parameters included). [main thread]
    void storePreset(CAudioPreset& preset, int32_t group);
    // storePreset of all groups, persistent values also into every other program. [main thread]
    void storeCurrentProgram(CAudioPreset& preset);
    // Whether the preset's name begins with this registry's id and ':'. [main thread]
    bool isPresetCompatible(const CAudioPreset& preset) const;
    // Applies preset as current values, then its name to the program and preset-name parameter.
    // The caller holds the registry mutex. [main thread]
    CError* applyPreset(const CAudioPreset& preset, CAudioParamUndoData* undoData, bool includePersistent,
                        int32_t group);
    // Reads a preset record and applies it; another registry's preset fails with "Incompatible
    // preset." and a damaged one with its error, changing nothing. isEdit: the activation is one
    // undo step; false for a host restoring its project, which is no edit of the user's and
    // leaves the undo history as it was. A master's preset applies as the instance's state, from
    // a host's restore and from a preset window alike: the user's own settings (the collector's
    // shared parameters: colour scheme, meter times and the like) are no part of it, so they are
    // held while it applies and read back from their items afterwards, and left out of the undo
    // step; the program name it brings loses its control characters. [main thread]
    CError* activatePreset(CInputStream& stream, bool includePersistent, int32_t group, bool isEdit = true);
    // Reads a bank record into the session bank's first programs, applying the current program
    // as activatePreset applies a master's preset. [main thread]
    CError* activateBank(CInputStream& stream, bool includePersistent);
    // Writes a preset record: factory preset index, a program (-1 current, stored first), or for
    // a plain registry its live state. [main thread]
    CError* acquirePreset(bool factory, int32_t index, int32_t group, COutputStream& stream);
    // Writes the factory or the session bank (master only). [main thread]
    CError* acquireBank(bool factory, COutputStream& stream);
    // Applies factory preset index as an undoable step. [main thread]
    void activateFactoryPreset(int32_t index);

    // --- Programs, default and shadow preset -----------------------------------------------

    // [main thread]
    void changeProgramName(const CString& name, bool undoable, bool setProgramName, bool setParameter,
                           const void* sender, CAudioParamUndoData* undoData, int32_t group);
    // [main thread]
    void setCurrentProgram(int32_t index, const void* sender);
    // [main thread]
    void getProgramNames(bool factory, CStringArray& names, int32_t& index);
    // Names session program index "id:title", the title cleaned as every name is
    // (cleanPresetName); renaming the current program is one undo step. [main thread]
    void renamePreset(int32_t index, const CString& title, const void* sender);
    int32_t getCurrentProgram();           // [main thread]
    CString getCurrentProgramName();       // [main thread]
    CString getProgramName(int32_t index); // [main thread]
    int32_t getFactoryPresetCount();       // [main thread]
    // Replaces the default values of the parameters a stored preset names; a read error is
    // logged and changes nothing. [main thread]
    void setDefaultPreset(CInputStream& stream);
    // "Master reset": storable parameters back to their defaults, as one undo step. [main thread]
    void activateDefaultPreset();
    // [main thread]
    void updateShadowPreset();
    // The A/B switch; twice is the identity. [main thread]
    void exchangeShadowPreset();

    // --- Accessors ---------------------------------------------------------------------------

    const CString& prefix() const { return m_prefix; }                     // [any thread]
    const CString& id() const { return m_id; }                             // [any thread]
    bool isEnumerated() const { return m_isEnumerated; }                   // [any thread]
    bool isMaster() const { return m_isMaster; }                           // [any thread]
    bool isGlobalParamStorable() const { return m_isGlobalParamStorable; } // [any thread]
    CAudioParam* presetNameParam() const { return m_presetNameParam; }     // [any thread]
    CAudioParamUndo* undo() const { return m_undo; }                       // [main thread]
    void setUndo(CAudioParamUndo* undo) { m_undo = undo; }                 // [main thread]
    void setId(const CString& id) { m_id = id; }                           // [main thread]
    void setCollector(CAudioParamCollector* c) { m_collector = c; }        // [main thread]
    // The wrapper's routing recomputation, called after preset items were applied as values and
    // after a master reset; null (the default) calls nothing. Set before any preset is applied.
    // Not owned. [main thread]
    void setRoutingInfoProvider(CAudioRoutingInfoProvider* provider) { m_routingInfoProvider = provider; }
    CAudioRoutingInfoProvider* routingInfoProvider() const { return m_routingInfoProvider; } // [main thread]
    // The factory and session banks and the enumerated bank (may be null). [main thread]
    CAudioPresetBank* factoryBank() { return m_factoryBank.get(); }
    CAudioPresetBank* sessionBank() { return m_sessionBank.get(); }
    CAudioPresetBank* enumeratedBank() { return m_enumBank.get(); }
    void setEnumeratedBank(CAudioPresetBank* bank) { m_enumBank.reset(bank); } // [main thread]
    // Makes a master's banks: factory from bank (copied; may be null), session a copy of it or
    // one empty ":Default" program, then count programs at least. [main thread]
    void setupBanks(const CAudioPresetBank* bank, int32_t count);
    // The parameter recorded under a name relative to the prefix, or null. [any thread, not audio]
    CAudioParam* findParam(const CString& relativeName);
    // Parameters taken. [any thread, not audio]
    int32_t paramCount();

private:
    friend class CAudioParamRegistryNameListener;
    struct CPending {
        CAudioParam* param;
        CString fullName;
    };
    // Moves pending registrations into the map; the caller holds the parameter-map mutex.
    void syncParams();
    // The parameters taken so far (relative name, parameter), copied under the parameter-map
    // mutex, which is released again: no parameter lock is ever taken while it is held, because a
    // write to an enumerated preset's selector holds the selector's lock when it comes to apply
    // that preset here. Parameters never leave the map, so the copy stays valid.
    std::vector<std::pair<CString, CAudioParam*>> paramsSnapshot();
    // Whether the selection rule admits a parameter's info.
    bool admits(const CAudioParam& param, bool includePersistent) const;
    void notifyRegistryListeners(const void* sender);
    // The undo title of an activation.
    CString activationTitle(int32_t group);
    // activateBank's work under the registry's mutex: the checks, the programs, the current one
    // applied.
    CError* applyBank(const CAudioPresetBank& bank, bool includePersistent);
    // The two ends of a master's activation (activatePreset): the user's own settings held at
    // the start; at the end read back from their items and dropped from step (may be null), then,
    // once a preset was applied, the program name cleaned. Nothing for other registries.
    void beginInstanceActivation();
    void endInstanceActivation(CAudioParamUndoData* step, bool applied);
    // Drops control characters from the current program's name and its "preset-name" text,
    // recorded in step (may be null); nothing when there are none.
    void cleanProgramName(CAudioParamUndoData* step);

    CString m_prefix;
    std::vector<std::pair<CString, CString>> m_remaps;
    bool m_isEnumerated = false;
    bool m_isElementEnum = false;
    bool m_isMaster = false;
    bool m_isGlobalParamStorable = false;
    bool m_hasDefaultPreset = false;
    CString m_id;
    CAudioParamCollector* m_collector = nullptr;
    CString m_presetNaming;
    CAudioParamUndo* m_undo = nullptr;
    std::unique_ptr<CAudioPresetBank> m_factoryBank;
    std::recursive_mutex m_registryMutex;
    std::unique_ptr<CAudioPresetBank> m_sessionBank;
    std::unique_ptr<CAudioPreset> m_shadowPreset;
    std::unique_ptr<CAudioParamUndoHistory> m_shadowHistory;
    int32_t m_currentProgram = 0;
    CAudioParam* m_presetNameParam = nullptr;
    CAudioParam* m_groupNamesParam = nullptr;
    CAudioParamRegistryNameListener m_nameListener;
    std::recursive_mutex m_paramMapMutex;
    CMap<CString, CAudioParam*> m_params;
    std::vector<std::unique_ptr<CAudioParamUndoHistory>> m_programHistories;
    std::recursive_mutex m_pendingMutex;
    std::vector<CPending> m_pending;
    std::unique_ptr<CAudioPresetBank> m_enumBank;
    CAudioRoutingInfoProvider* m_routingInfoProvider = nullptr;
};

} // namespace kel
