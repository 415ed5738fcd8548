// The base of every process definition: a node of the definition tree that describes one node of
// the processing graph. CAudioProcessDefBaseInit gathers the parameter-related children into five
// tables when the children exist; CAudioProcessDefBase reads the common process attributes and
// makes processes (createProcess). Definitions are built on the main thread and read-only
// afterwards; processes are made from them on the main thread (the top-level ones) or on the
// thread that runs the instance's blocks.
#pragma once

#include "Audio/Graph/CAudioProcessBase.h"
#include "Core/Base/CArray.h"
#include "Core/Base/CMap.h"
#include "Core/Base/CPtrArray.h"
#include "Core/Base/CString.h"
#include "Core/Base/CStringArray.h"
#include "Core/Objects/CObject.h"

#include <atomic>
#include <cstdint>

namespace kel {

class CAudioParamAllocDef;
class CAudioParamCollector;
class CAudioParamDef;
class CAudioParamFilterDef;
class CAudioParamRemapDef;
class CAudioParamSharedStorage;

class CAudioProcessDefBaseInit : public CObject {
public:
    // A shared storage with the suffix that makes the parameter's full name from a process name.
    struct CSharedStorageRecord {
        CAudioParamSharedStorage* storage = nullptr;
        CString suffix;
    };
    // A parameter filter with the prefix its names are resolved under.
    struct CFilterRecord {
        CAudioParamFilterDef* filter = nullptr;
        CString prefix;
    };
    // A parameter definition with the suffix of its parameter's full name.
    struct CParamDefRecord {
        CAudioParamDef* def = nullptr;
        CString suffix;
    };

    // Empty tables. [main thread]
    CAudioProcessDefBaseInit() = default;
    // Frees the table records; the children belong to the tree. [main thread]
    ~CAudioProcessDefBaseInit() override = default;

    // Base initChilds, then the five tables from the direct children and from the children of
    // "core:object" name groups. Overrides call it first. [main thread]
    CError* initChilds() override;

    // A parameter name written relative to a process name: "/x" is absolute, each leading '^'
    // cuts the base before its last '.', the rest is appended after a '.'. [any thread]
    static CString resolveParamName(const CString& relativeName, const CString& baseName);

    // Registers the global parameter definitions (bound to their infos) and the shared storages
    // under processName. Off the render thread parameters are made when absent. On the render
    // thread (CAudioRenderScope) nothing waits and nothing is made: the parameters must have been
    // registered when the instance was built. Returns false when something was left undone:
    // *busy set when the collector was locked (the caller tries again at its next block), clear
    // when a parameter is missing (logged through CAudioLogQueue). [audio thread]
    bool registerParams(const CString& processName, CAudioParamCollector& collector,
                        bool* busy = nullptr) const;

    // The tables. [any thread]
    const CMap<int32_t, CAudioParamAllocDef*>& paramSlots() const { return m_paramSlots; }
    const CArray<CAudioParamRemapDef*>& remaps() const { return m_remaps; }
    const CPtrArray<CSharedStorageRecord>& sharedStorages() const { return m_sharedStorages; }
    const CPtrArray<CFilterRecord>& paramFilters() const { return m_paramFilters; }
    const CPtrArray<CParamDefRecord>& paramDefs() const { return m_paramDefs; }
    // The slot definition of an index, or null. [any thread]
    const CAudioParamAllocDef* findParamSlot(int32_t index) const;

private:
    CMap<int32_t, CAudioParamAllocDef*> m_paramSlots;
    CArray<CAudioParamRemapDef*> m_remaps;
    CPtrArray<CSharedStorageRecord> m_sharedStorages;
    CPtrArray<CFilterRecord> m_paramFilters;
    CPtrArray<CParamDefRecord> m_paramDefs;
};

class CAudioProcessDefBase : public CAudioProcessDefBaseInit {
public:
    // Attributes at their absent values. [main thread]
    CAudioProcessDefBase() = default;
    // Leaves the list of multiband definitions waiting for their crossovers. [main thread]
    ~CAudioProcessDefBase() override;

    // Base init, then the common process attributes. A negative "stack-index-shift" fails. A
    // multiband definition also reads its pass-through ports and waits for its crossovers to be
    // resolved (resolvePendingMultiband). Subclasses do not override it. [main thread]
    CError* init() override;

    // Resolves the crossover definitions ("multiband-pre", "multiband-lp", "multiband-hp") of
    // every multiband definition initialised since the last call. They may name definitions built
    // after their own, so this waits until the tree is complete: createProcess calls it off the
    // render thread, before the first process of a tree is made, so that processes made later on
    // the render thread read no attribute and look nothing up. [any thread, not audio]
    static void resolvePendingMultiband();

    // A new process of the definition's class (pool-allocated, not initialised, without name,
    // definition or context). [audio thread]
    virtual CAudioProcessBase* newProcess() const = 0;

    // Makes a process into slot (owned by the caller; a process it held is deleted once the new
    // one is bound). name is the process's full name, kept alive by the caller for the process's
    // life. Unless a flag is set, the definition's remaps, global and shared parameters and
    // filters are registered first. When retryLater is given and a step could not take its lock on
    // the render thread, *retryLater is set, slot is unchanged, and an error says so: the caller
    // tries again at its next block. Making the definition's parameter filters takes parameter
    // locks: definitions with filters are made off the render thread. [audio thread]
    CError* createProcess(CAudioProcessBase*& slot, const CString* name, const CAudioProcessContext* context,
                          int32_t group, int32_t elementIndex, CBlockBufferPool* pool, bool ignoreStacked,
                          bool ignoreMultiband, bool* retryLater = nullptr) const;

    // The attributes. [any thread]
    const CString& multibandFreqParam() const { return m_multibandFreqParam; }
    const CString& multibandCountParam() const { return m_multibandCountParam; }
    const CString& stackParam() const { return m_stackParam; }
    bool isStacked() const { return m_isStacked; }
    bool isSmoothUpdate() const { return m_isSmoothUpdate; }
    int32_t stackIndexShift() const { return m_stackIndexShift; }
    bool isMultiband() const { return m_isMultiband; }
    bool isTerminalWhole() const { return m_isTerminalWhole; }
    bool isChannelStack() const { return m_isChannelStack; }
    bool isPrototype() const { return m_isPrototype; }
    bool isOutOfOrder() const { return m_isOutOfOrder; }
    int32_t bypassStateId() const { return m_bypassStateId; }
    bool isCompInput() const { return m_isCompInput; }
    int32_t inputComboMode() const { return m_inputComboMode; }
    // "xfade-length" in seconds as written (0 when absent), read here on the main thread so that
    // terminals made on the render thread do not read attributes there.
    double xfadeLength() const { return m_xfadeLength; }

    // What a multiband process takes from its definition, fixed once resolvePendingMultiband has
    // resolved the definition (false before; the pointers are then null). pre and high-pass are
    // null when not named or not a process definition. [any thread]
    bool isMultibandResolved() const { return m_multibandResolved.load(std::memory_order_acquire); }
    const CAudioProcessDefBase* multibandPre() const { return m_multibandPre; }
    const CAudioProcessDefBase* multibandLowPass() const { return m_multibandLowPass; }
    const CAudioProcessDefBase* multibandHighPass() const { return m_multibandHighPass; }
    // "multiband-pt-ports": the listed ports that are integers of 0 or more. [any thread]
    const CArray<int32_t>& multibandPassThroughPorts() const { return m_multibandPassThroughPorts; }
    // A new copy of the error the low-pass lookup gave, for the caller to chain and own; null
    // when it gave none. [audio thread]
    CError* multibandLowPassError() const;

private:
    void resolveMultiband();

    // A new multiband (CAudioProcessMB) or stacked (CAudioProcessStack) process; null when the
    // pool has no block. [audio thread]
    CError* newCompositeProcess(bool multiband, CAudioProcessBase*& out) const;

    CString m_multibandFreqParam;
    CString m_multibandCountParam;
    CString m_stackParam;
    bool m_isStacked = false;
    bool m_isSmoothUpdate = false;
    int32_t m_stackIndexShift = 0;
    bool m_isMultiband = false;
    bool m_isTerminalWhole = false;
    bool m_isChannelStack = false;
    bool m_isPrototype = false;
    bool m_isOutOfOrder = false;
    int32_t m_bypassStateId = 0;
    bool m_isCompInput = false;
    int32_t m_inputComboMode = kAudioComboSum;
    double m_xfadeLength = 0.0;
    const CAudioProcessDefBase* m_multibandPre = nullptr;
    const CAudioProcessDefBase* m_multibandLowPass = nullptr;
    const CAudioProcessDefBase* m_multibandHighPass = nullptr;
    CStringArray m_multibandLowPassError;
    CArray<int32_t> m_multibandPassThroughPorts;
    std::atomic<bool> m_multibandResolved{false};
    bool m_multibandPending = false;
};

} // namespace kel
