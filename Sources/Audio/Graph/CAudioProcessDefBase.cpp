/*
 * Gathers what process definitions have in common and makes processes from them. initChilds() and
 * init() read the tree into tables and fields; createProcess() then builds a process, registers
 * its parameters, binds it and puts it into the caller's slot. Multiband definitions refer to
 * other objects of the tree, so init() only queues them, and the next creation off the render
 * thread resolves the whole queue. On the render thread a locked collector makes a creation give
 * up and ask for a retry.
 */
#include "Audio/Graph/CAudioProcessDefBase.h"

#include "Audio/Env/CAudioLogQueue.h"
#include "Audio/Graph/CAudioProcessMB.h"
#include "Audio/Graph/CAudioProcessStack.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamAllocDef.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamFilterDef.h"
#include "Audio/Params/CAudioParamRemapDef.h"
#include "Audio/Params/CAudioParamSharedStorage.h"
#include "Core/Base/CError.h"
#include "Core/Base/KelLog.h"

#include <mutex>
#include <new>
#include <vector>

#define KEL_SOURCE "Audio/CAudioProcessDefBase"

namespace kel {

namespace {

// The suffix ".name" (or ".group.name") of a parameter's full name.
CString dottedSuffix(const CString& group, const CString& name) {
    // Group "eq" and name "gain" give ".eq.gain"; an empty group gives ".gain".
    CString suffix(".");
    if (!group.isEmpty()) {
        suffix.append(group);
        suffix.append(".");
    }
    suffix.append(name);
    return suffix;
}

// Multiband definitions initialised but not resolved yet. Guarded by s_pendingMutex; the count
// lets a creation see without the lock that nothing waits.
std::mutex s_pendingMutex;
// Made when the first definition waits and freed when none is left (not a static object: a tree
// may outlive the static objects of this file, and the library may be unloaded and loaded again).
std::vector<CAudioProcessDefBase*>* s_pendingMultiband = nullptr;
std::atomic<int32_t> s_pendingCount{0};

} // namespace

// --- CAudioProcessDefBaseInit -----------------------------------------------------------------

CError* CAudioProcessDefBaseInit::initChilds() {
    KEL_TRY_IN(CObject::initChilds(), getFullName());
    for (CObject* child : children()) {
        if (auto* slot = dynamic_cast<CAudioParamAllocDef*>(child)) {
            // A later slot with the same index replaces the earlier one.
            m_paramSlots.findOrInsert(slot->index())->value = slot;
        } else if (auto* remap = dynamic_cast<CAudioParamRemapDef*>(child)) {
            m_remaps.add(remap);
        } else if (auto* storage = dynamic_cast<CAudioParamSharedStorage*>(child)) {
            // The suffix is built once here, so registerParams() only has to append it to a
            // process name.
            m_sharedStorages.add(
                CSharedStorageRecord{storage, dottedSuffix(CString(), storage->paramName())});
        } else if (auto* filter = dynamic_cast<CAudioParamFilterDef*>(child)) {
            // A filter directly below the definition has an empty prefix; one inside a group gets
            // the group's name with a dot, such as ".eq".
            m_paramFilters.add(CFilterRecord{filter, CString()});
        } else if (auto* def = dynamic_cast<CAudioParamDef*>(child)) {
            m_paramDefs.add(CParamDefRecord{def, dottedSuffix(CString(), child->getShortName())});
        } else if (child->tag().equals("core:object")) {
            // A name group: what it holds is named below the group's own name.
            const CString group = child->getShortName();
            // Only one level is searched, and only for shared storages, parameter definitions and
            // filters; slots and remaps inside a group are not collected.
            for (CObject* member : child->children()) {
                if (auto* memberStorage = dynamic_cast<CAudioParamSharedStorage*>(member))
                    m_sharedStorages.add(
                        CSharedStorageRecord{memberStorage, dottedSuffix(group, memberStorage->paramName())});
                else if (auto* memberDef = dynamic_cast<CAudioParamDef*>(member))
                    m_paramDefs.add(CParamDefRecord{memberDef, dottedSuffix(group, member->getShortName())});
                else if (auto* memberFilter = dynamic_cast<CAudioParamFilterDef*>(member))
                    m_paramFilters.add(CFilterRecord{memberFilter, dottedSuffix(CString(), group)});
            }
        }
    }
    return nullptr;
}

const CAudioParamAllocDef* CAudioProcessDefBaseInit::findParamSlot(int32_t index) const {
    const auto* node = m_paramSlots.find(index);
    return node ? node->value : nullptr;
}

// A leading '/' marks an absolute name; otherwise each leading '^' drops the last dotted part of
// baseName and the rest is appended. With the base "a.b.c", "/x" gives "x", "^^.vol" gives "a.vol"
// and an empty name gives "a.b.c".
CString CAudioProcessDefBaseInit::resolveParamName(const CString& relativeName, const CString& baseName) {
    if (relativeName.length() > 0 && relativeName.charAt(0) == U'/')
        return CString::substring(relativeName, 1);
    CString current(baseName);
    int32_t rest = 0;
    while (rest < relativeName.length() && relativeName.charAt(rest) == U'^') {
        const int32_t dot = current.findLast(".");
        // Once no dot is left the name becomes empty, and further '^' characters leave it empty.
        current = dot >= 0 ? CString::substring(current, 0, dot) : CString();
        ++rest;
    }
    if (rest == relativeName.length()) return current;
    const CString tail = CString::substring(relativeName, rest);
    // The dot is optional in the text: "^vol" and "^.vol" give the same name.
    if (tail.charAt(0) != U'.') current.append(".");
    current.append(tail);
    return current;
}

// Off the render thread this registers the parameters; on it, it only checks that they are there.
// False has two meanings, told apart by busy: the collector was locked and the check stopped, or
// the check ran to its end and something was missing.
bool CAudioProcessDefBaseInit::registerParams(const CString& processName, CAudioParamCollector& collector,
                                              bool* busy) const {
    if (busy) *busy = false;
    const bool onRenderThread = CAudioRenderScope::isActive();
    bool complete = true;
    for (const CParamDefRecord& record : m_paramDefs) {
        const CAudioParamInfo& info = record.def->info();
        if (!info.isGlobal) continue;
        CString fullName(processName);
        fullName.append(record.suffix);
        // Remapped names are left out, which is why createProcess() adds its remaps before it
        // calls this.
        if (collector.isParamRemapped(fullName)) continue;
        if (!onRenderThread) {
            collector.getParam(fullName)->setInfo(&info, nullptr, CAudioParamChangeContext{});
            continue;
        }
        // Binding an info takes the parameter's lock and may notify listeners: never on the render
        // thread. The instance's build registered it; here it is only checked.
        bool locked = false;
        CAudioParam* param = collector.tryFindParam(fullName, &locked);
        if (locked) {
            if (busy) *busy = true;
            return false;
        }
        // The info is compared by address, so a parameter bound to another definition's info
        // counts as not registered, even under the same name.
        if (!param || param->info() != &info) {
            CAudioLogQueue::global().push("Parameter %s is not registered", logName(fullName));
            // The loop goes on, so one pass logs each missing parameter; only a lock ends it
            // early.
            complete = false;
        }
    }
    for (const CSharedStorageRecord& record : m_sharedStorages) {
        CString fullName(processName);
        fullName.append(record.suffix);
        if (!onRenderThread) {
            collector.addSharedParam(fullName, record.storage->store(), record.storage->dataName(),
                                     record.storage->dataCheck());
            continue;
        }
        bool locked = false;
        CAudioParam* param = collector.tryFindParam(fullName, &locked);
        if (locked) {
            if (busy) *busy = true;
            return false;
        }
        // Only presence is checked here, not which storage stands behind the name.
        if (!param) {
            CAudioLogQueue::global().push("Shared parameter %s is not registered", logName(fullName));
            complete = false;
        }
    }
    return complete;
}

// --- CAudioProcessDefBase ---------------------------------------------------------------------

CError* CAudioProcessDefBase::init() {
    KEL_TRY_IN(CObject::init(), getFullName());
    m_multibandFreqParam = getAttrString("multiband-freq-param");
    m_multibandCountParam = getAttrString("multiband-count-param");
    m_stackParam = getAttrString("stack-param");
    m_isStacked = getAttrBool("is-stacked");
    m_isSmoothUpdate = getAttrBool("is-smooth-update");
    m_stackIndexShift = getAttrInt("stack-index-shift");
    m_isMultiband = getAttrBool("is-multiband");
    m_isTerminalWhole = getAttrBool("is-terminal-whole");
    m_isChannelStack = getAttrBool("is-channel-stack");
    m_isPrototype = getAttrBool("is-prototype");
    m_isOutOfOrder = getAttrBool("is-outoforder");
    m_bypassStateId = getAttrInt("bypass-state-id");
    m_isCompInput = getAttrBool("is-comp-input");
    m_xfadeLength = getAttrDouble("xfade-length");
    const CString& combo = getAttrString("input-combo-mode");
    // Any other text, an empty one included, means sum.
    m_inputComboMode = combo.equals("avg")   ? kAudioComboAvg
                       : combo.equals("max") ? kAudioComboMax
                                             : kAudioComboSum;
    // Both checks keep a repeated init() from queueing a definition that already waits or is
    // already resolved.
    if (m_isMultiband && !m_multibandPending && !isMultibandResolved()) {
        CStringArray pieces;
        getAttrString("multiband-pt-ports").split(U',', pieces, true, true);
        for (const CString& piece : pieces) {
            bool ok = false;
            const int32_t port = piece.toInt(0, &ok);
            // Pieces that are no number or are negative are dropped without an error: "1,x,-2,3"
            // keeps 1 and 3.
            if (ok && port >= 0) m_multibandPassThroughPorts.add(port);
        }
        std::lock_guard<std::mutex> lock(s_pendingMutex);
        if (!s_pendingMultiband) s_pendingMultiband = new std::vector<CAudioProcessDefBase*>();
        s_pendingMultiband->push_back(this);
        // Raised after the push and with release order, to pair with the acquire load in
        // resolvePendingMultiband().
        s_pendingCount.fetch_add(1, std::memory_order_release);
        m_multibandPending = true;
    }
    // This test comes after the queueing, so a definition refused here may still be in the pending
    // list; its destructor takes it out.
    if (m_stackIndexShift < 0)
        return chainError(
            nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
            CString("@kelstr_CAudioProcessDefBase_init_InvalidStackIndexShift Invalid stack index "
                    "shift value '%1' specified."),
            CString::fromInt(m_stackIndexShift));
    return nullptr;
}

CAudioProcessDefBase::~CAudioProcessDefBase() {
    // Other definitions are never queued, so they need not take the lock.
    if (!m_isMultiband) return;
    // The flag is read under the lock: another thread may have resolved the definition.
    std::lock_guard<std::mutex> lock(s_pendingMutex);
    if (!m_multibandPending || !s_pendingMultiband) return;
    std::vector<CAudioProcessDefBase*>& pending = *s_pendingMultiband;
    for (size_t i = 0; i < pending.size(); ++i) {
        if (pending[i] != this) continue;
        // Without this the list would keep a pointer to a destroyed object, and the next resolve
        // would call through it.
        pending.erase(pending.begin() + std::ptrdiff_t(i));
        s_pendingCount.fetch_sub(1, std::memory_order_relaxed);
        // A definition is queued at most once, so the search can stop.
        break;
    }
    if (pending.empty()) {
        delete s_pendingMultiband;
        s_pendingMultiband = nullptr;
    }
}

// Resolves each waiting definition and then drops the list, so that the next multiband init()
// starts a new one.
void CAudioProcessDefBase::resolvePendingMultiband() {
    if (s_pendingCount.load(std::memory_order_acquire) == 0) return;
    std::lock_guard<std::mutex> lock(s_pendingMutex);
    // Another thread may have emptied the queue between the count check and the lock.
    if (!s_pendingMultiband) return;
    for (CAudioProcessDefBase* def : *s_pendingMultiband) {
        // The lock is held during the lookups, and std::mutex is not recursive: nothing called
        // from here may queue or destroy a multiband definition.
        def->resolveMultiband();
        def->m_multibandPending = false;
    }
    delete s_pendingMultiband;
    s_pendingMultiband = nullptr;
    s_pendingCount.store(0, std::memory_order_relaxed);
}

void CAudioProcessDefBase::resolveMultiband() {
    const auto lookUp = [this](const char* attrName) -> const CAudioProcessDefBase* {
        const CString& path = getAttrString(attrName);
        // These two are optional: an empty path or an object of another class gives null without
        // an error.
        return path.isEmpty() ? nullptr : dynamic_cast<const CAudioProcessDefBase*>(findObject(path));
    };
    m_multibandPre = lookUp("multiband-pre");
    m_multibandHighPass = lookUp("multiband-hp");
    // The required lookup with its class check; its error is kept for every process made later.
    CAudioProcessDefBase* lowPass = nullptr;
    if (CError* error = findObjectByAttr(lowPass, CString("multiband-lp"), true)) {
        // Only the lines are kept and the error itself is destroyed, since each later caller needs
        // an error object of its own.
        m_multibandLowPassError = error->lines();
        CError::destroy(error);
        lowPass = nullptr;
    }
    m_multibandLowPass = lowPass;
    // Set last and with release order, so a thread that sees it through an acquire load also sees
    // the pointers above. It is set even when the low-pass lookup failed; multibandLowPassError()
    // reports that.
    m_multibandResolved.store(true, std::memory_order_release);
}

CError* CAudioProcessDefBase::multibandLowPassError() const {
    if (m_multibandLowPassError.count() == 0) return nullptr;
    // A new error whose lines are replaced by the kept ones.
    CError* error = chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__));
    error->lines() = m_multibandLowPassError;
    return error;
}

// A failed allocation leaves out null and still returns no error; createProcess() turns the null
// into one.
CError* CAudioProcessDefBase::newCompositeProcess(bool multiband, CAudioProcessBase*& out) const {
    if (multiband)
        out = new (std::nothrow) CAudioProcessMB();
    else
        out = new (std::nothrow) CAudioProcessStack();
    return nullptr;
}

// The slot is replaced only after registering, filters and binding have succeeded, so an error
// from those steps leaves the caller's old process in place. With retryLater set to true the
// failure is temporary; otherwise it is a real error.
CError* CAudioProcessDefBase::createProcess(CAudioProcessBase*& slot, const CString* name,
                                            const CAudioProcessContext* context, int32_t group,
                                            int32_t elementIndex, CBlockBufferPool* pool, bool ignoreStacked,
                                            bool ignoreMultiband, bool* retryLater) const {
    if (retryLater) *retryLater = false;
    // The tree is complete once processes are made from it.
    if (!CAudioRenderScope::isActive()) resolvePendingMultiband();
    CAudioProcessBase* process = nullptr;
    // Multiband is tested before stacked. With both flags set, a plain call makes a
    // CAudioProcessMB, one with ignoreMultiband a CAudioProcessStack, and one with both ignore
    // flags the process of newProcess().
    if (m_isMultiband && !ignoreMultiband) {
        if (CError* error = newCompositeProcess(true, process)) return error;
    } else if (m_isStacked && !ignoreStacked) {
        if (CError* error = newCompositeProcess(false, process)) return error;
    } else {
        process = newProcess();
    }
    if (!process)
        return chainError(
            nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
            CString("@kelstr_CAudioProcessDefBase_createProcess_NoProcess No process could be made."));

    // The shift moves the element index: element 2 with a shift of 3 is created as 5.
    process->setCreationFields(name, this, context, group, elementIndex + m_stackIndexShift, pool);
    // Without a context there is no collector; remaps, registration and filters are then skipped,
    // but binding still runs.
    CAudioParamCollector* collector = context ? context->collector : nullptr;
    const CString& processName = name ? *name : CString::emptyString;

    // A step that finds the collector locked on the render thread undoes the new process (its
    // destruction takes the remaps back) and leaves the slot alone: the caller tries again.
    auto deferred = [&]() {
        process->disconnectAll();
        delete process;
        if (retryLater) *retryLater = true;
        return chainError(
            nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
            CString("@kelstr_CAudioProcessDefBase_createProcess_Busy Parameters are in use; the "
                    "process waits for the next block."));
    };

    // A call with either ignore flag adds no remaps, registrations or filters.
    if (!ignoreStacked && !ignoreMultiband && collector) {
        for (const CAudioParamRemapDef* remapDef : remaps()) {
            for (const CAudioParamRemapDef::CRemap& remap : remapDef->remaps()) {
                const CString orig = resolveParamName(remap.orig, processName);
                const CString target = resolveParamName(remap.newName, processName);
                // Noted on the process for each remap given to the collector, so that its
                // destruction knows which ones to take back.
                process->addRemapKey(orig);
                collector->addRemap(orig, target);
            }
        }
        bool busy = false;
        // Only a locked collector stops the creation; parameters that are merely missing were
        // logged, and the process is made all the same.
        if (!registerParams(processName, *collector, &busy) && busy) return deferred();
        for (const CFilterRecord& record : paramFilters()) {
            if (CError* error = process->addParamFilter(*record.filter, record.prefix, *this)) {
                process->disconnectAll();
                delete process;
                return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), getFullName());
            }
        }
    }

    // Cleared first, so that the test below reflects this bindParams() call alone.
    process->clearBindingDeferred();
    process->bindParams();
    if (process->bindingDeferred()) return deferred();

    if (slot) {
        // The old process is disconnected and deleted only now that its successor is bound.
        slot->disconnectAll();
        delete slot;
    }
    slot = process;
    // Runs with the new process already in the slot, so an error from here leaves that process
    // there, not the old one.
    KEL_TRY_IN(process->init(), getFullName());
    return nullptr;
}

} // namespace kel
