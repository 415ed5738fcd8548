/*
 * Groups parameters under a common name prefix and stores and restores their values as presets; a
 * master also keeps factory and session banks of programs. Newly registered parameters wait in a
 * pending list until syncParams merges them into the map. Preset, bank, program and enumeration
 * changes meet in applyPresetItems, which checks the items, writes them, resets what the preset
 * does not mention and posts the updates as a list. The registry mutex covers the session bank and
 * current program, the map mutex the parameter map. The name listener carries edits of the preset
 * name parameter back into the program's name.
 */
#include "Audio/Params/CAudioParamRegistry.h"

#include "Audio/Env/CAudioRoutingInfoProvider.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Audio/Params/CAudioParamUpdateList.h"
#include "Core/App/CAppData.h"
#include "Core/App/CAppDataGlobal.h"
#include "Core/App/CAppDataLocal.h"
#include "Core/App/CApplication.h"
#include "Core/Base/CError.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Base/ErrorSink.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CResourceMap.h"

#include <algorithm>
#include <cmath>

#define KEL_SOURCE "Audio/CAudioParamRegistry"

namespace kel {

namespace {

// In these texts %1 stands for the argument that follows the text in the chainError call, here the
// remapping string and further down a file, a list name or an index.
const char* const kAudioParamRegistryInvalidRemap =
    "@kelstr_CAudioParamRegistry_init_InvalidRemap Invalid remapping string '%1' defined.";
const char* const kIncompatiblePreset =
    "@kelstr_CAudioParamRegistry_activatePreset_IncompatiblePreset Incompatible preset.";
const char* const kIncompatibleBank =
    "@kelstr_CAudioParamRegistry_activateBank_IncompatibleBank Incompatible bank.";
const char* const kPresetIndexError =
    "@kelstr_CAudioParamRegistry_acquirePreset_PresetIndexError Invalid preset index %1 specified.";
const char* const kNonMaster = "@kelstr_CAudioParamRegistry_acquireBank_NonMasterRegistry Acquiring bank in "
                               "a non-master registry is an error.";
const char* const kFactoryBankFailed =
    "@kelstr_CAudioParamRegistry_init_FactoryBank Factory bank '%1' not loaded.";
const char* const kDamagedList =
    "@kelstr_CAudioParamRegistry_init_DamagedList Stored preset list '%1' is damaged.";
const char* const kDefaultPresetRead =
    "@kelstr_CAudioParamRegistry_setDefaultPreset_ReadError Default preset not read.";

// Turns a parameter value into a preset index: 2.4 gives 2, -7 and a non-finite value give -1, and
// 3e9 gives 2147483647. The bounds are tested before the cast because converting a double outside
// the int32 range is undefined.
int32_t roundIndex(double v) {
    if (!std::isfinite(v)) return -1;
    const double r = std::round(v);
    if (r < -1.0) return -1;
    if (r > 2147483647.0) return 2147483647;
    return int32_t(r);
}

// The first bank of a stored preset list, or null.
CError* readListBank(const CByteBuffer& bytes, std::unique_ptr<CAudioPresetBank>& out) {
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    CPtrArray<CAudioPresetBank> banks;
    KEL_TRY(CAudioPresetBank::loadPresetList(banks, reader, 1));
    // The bank is copied because the array it was read into ends with this function. A list
    // without banks is no error and leaves out null.
    out.reset(banks.count() > 0 ? new CAudioPresetBank(banks[0]) : nullptr);
    return nullptr;
}

} // namespace

// --- Name listener -----------------------------------------------------------------------------

void CAudioParamRegistryNameListener::onUpdate(const CUpdateRecord* record) {
    // The two cases are told apart by the sender. A write by the registry itself cancels a waiting
    // rename; a write by anyone else queues one, since the program's name must follow the text.
    const auto* change = static_cast<const CAudioParamChange*>(record);
    CAudioParamRegistry* r = owner;
    if (!r || !change) return;
    if (change->sender == r) {
        // The registry's own write comes with the program's name set beside it (a preset's
        // name, a rename): a rename still queued from an earlier write, such as a preset's own
        // "preset-name" item applied just before, is stale and would swap the two names.
        std::lock_guard<std::mutex> guard(m_pendingMutex);
        m_hasPending = false;
        return;
    }
    // Group 0 of the parameter holds the program's name, so changes of other groups are ignored.
    // The name is the id, a colon and the text: id "Eq" and text "Warm" give "Eq:Warm".
    if (!change->update || change->update->group != 0) return;
    CString name = r->m_id;
    name.append(":");
    name.append(change->param->getText(0, 0));
    {
        // There is one slot for the waiting name. Several edits before the deferred call overwrite
        // each other and the last one is applied.
        std::lock_guard<std::mutex> guard(m_pendingMutex);
        m_pendingName = name;
        m_hasPending = true;
    }
    // The collector defers the rename, so the registry's mutex is not taken within this
    // notification. Without a collector there is nobody to defer it, and it runs at once.
    if (r->m_collector) {
        r->m_collector->queueListenerCall(this, 0, 0.0);
    } else {
        runDeferredCall(0, 0.0);
    }
}

// Takes the waiting name and renames the current program. The pending mutex is released before the
// registry's mutex is taken, so the two are not held together here.
void CAudioParamRegistryNameListener::runDeferredCall(int32_t, double) {
    CAudioParamRegistry* r = owner;
    if (!r) return;
    CString name;
    {
        std::lock_guard<std::mutex> guard(m_pendingMutex);
        if (!m_hasPending) return; // an earlier call took the latest name already
        name = m_pendingName;
        m_hasPending = false;
    }
    std::lock_guard<std::recursive_mutex> guard(r->m_registryMutex);
    // The parameter is not written back, because the name has just come from it and a write would
    // send the same text round again.
    r->changeProgramName(name, false, true, false, r, nullptr, 0);
}

// --- Set-up ------------------------------------------------------------------------------------

CAudioParamRegistry::CAudioParamRegistry() = default;

CAudioParamRegistry::~CAudioParamRegistry() {
    // Detaches the listener, whose owner pointer leads back to this object, before the members go
    // away.
    m_nameListener.setNotifier(nullptr);
}

// The prefix ends in a dot: hierarchy "plugin" gives "plugin.". An empty hierarchy gives an empty
// prefix, which registerParam accepts for any name.
void CAudioParamRegistry::configure(const CString& hierarchy, bool isEnumerated, bool isMaster,
                                    bool isGlobalParamStorable) {
    m_prefix = hierarchy;
    if (!m_prefix.isEmpty()) m_prefix.append(CString("."));
    m_isEnumerated = isEnumerated;
    m_isMaster = isMaster;
    m_isGlobalParamStorable = isGlobalParamStorable;
}

// Builds both banks from the given one, or from an empty one when bank is null. Afterwards the
// session bank has at least one program and at least count programs.
void CAudioParamRegistry::setupBanks(const CAudioPresetBank* bank, int32_t count) {
    std::lock_guard<std::recursive_mutex> guard(m_registryMutex);
    m_factoryBank = std::make_unique<CAudioPresetBank>(bank ? *bank : CAudioPresetBank());
    // The session bank is a separate copy, so edits and restored programs do not reach the factory
    // presets.
    m_sessionBank = std::make_unique<CAudioPresetBank>(*m_factoryBank);
    m_factoryBank->setName(CString("Factory ROM"));
    m_sessionBank->setName(CString("Session Bank"));
    // m_currentProgram indexes this bank without a check in several methods, so it must not stay
    // empty.
    if (m_sessionBank->presetCount() == 0) {
        CString name = m_id;
        name.append(":Default");
        m_sessionBank->addPreset().setName(name);
    }
    // Missing programs are filled with copies of program 0: a bank of 3 with a count of 8 gets 5
    // copies.
    while (m_sessionBank->presetCount() < count) {
        CAudioPreset& p = m_sessionBank->addPreset();
        p = m_sessionBank->preset(0);
    }
    // There is one undo history slot for each session program, because setCurrentProgram indexes
    // the histories with program numbers.
    m_programHistories.resize(size_t(m_sessionBank->presetCount()));
    m_currentProgram = 0;
}

// Reads the attributes, then resolves the named parameters through the collector, then loads the
// stored presets. A malformed remapping string or a missing collector ends the start with an
// error; damaged preset data is logged or skipped and the start goes on.
CError* CAudioParamRegistry::init() {
    const CString& fullName = getFullName();
    KEL_TRY_IN(CObject::init(), fullName);
    configure(getAttrString("hierarchy"), getAttrBool("is-enumerated"), getAttrBool("is-master"),
              getAttrBool("is-global-param-storable"));
    const CString remap = getAttrString("def-name-remap");
    m_remaps.clear();
    if (!remap.isEmpty()) {
        CStringArray pieces;
        // The attribute holds pairs separated by blanks: "a.=b. c.=d." gives two pairs for
        // bindInfoFromDefs. A piece such as "a" or "a=b=c" does not split into two parts and fails
        // the start.
        remap.split(U' ', pieces, true, true);
        for (const CString& piece : pieces) {
            if (piece.isEmpty()) continue;
            CStringArray parts;
            piece.split(U'=', parts, false, true);
            if (parts.count() != 2)
                return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), fullName,
                                  CString(kAudioParamRegistryInvalidRemap), remap);
            m_remaps.push_back({parts[0], parts[1]});
        }
    }
    m_isElementEnum = getAttrBool("is-element-enum");
    m_id = getAttrString("id");
    m_hasDefaultPreset = false;
    // This must come before the name parameters below, which are looked up through the collector.
    KEL_TRY_IN(findObjectByAttr(m_collector, CString("param-collector"), true), fullName);
    m_presetNaming = getAttrString("preset-naming");

    std::lock_guard<std::recursive_mutex> guard(m_registryMutex);
    m_currentProgram = 0;
    // The undo object is optional. When the path finds nothing or another type, the pointer is
    // null and the methods below work without recording steps.
    m_undo = dynamic_cast<CAudioParamUndo*>(findObject(getAttrString("param-undo")));
    const CString& nameParam = getAttrString("preset-name-param");
    if (!nameParam.isEmpty()) setPresetNameParam(m_collector->getParam(nameParam));
    const CString& groupNames = getAttrString("group-names-param");
    if (!groupNames.isEmpty()) m_groupNamesParam = m_collector->getParam(groupNames);

    if (m_isMaster) {
        const CString& file = getAttrString("file");
        std::unique_ptr<CAudioPresetBank> factory;
        if (!file.isEmpty()) {
            factory = std::make_unique<CAudioPresetBank>();
            if (CError* error = factory->loadResource(file)) {
                // The instance still starts with one empty program, but the missing bank must not
                // go unnoticed.
                error = chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), fullName,
                                   CString(kFactoryBankFailed), file);
                CError::log(error);
                CError::destroy(error);
                factory.reset();
            }
        }
        // This runs even without a factory bank, since a master needs its session bank. It must
        // precede the stored default preset, because setupBanks would replace the program written
        // below.
        setupBanks(factory.get(), 0);
        CAppData* store = appDataLocal();
        CByteBuffer bytes;
        if (store) store->getData(CString("default-preset"), bytes, CAppData::kTagPreset, false);
        if (bytes.size() > 0) {
            CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
            CAudioPreset preset;
            // A stored default preset that cannot be loaded is dropped and program 0 stays as the
            // factory bank gave it. It is read into a local first, so a partial load does not
            // reach the session bank.
            CError* error = preset.load(reader);
            if (!error) {
                m_sessionBank->preset(0) = preset;
                // applyStartupPreset looks at this flag to decide whether the instance name has to
                // be reset.
                m_hasDefaultPreset = true;
            }
            CError::destroy(error);
        }
    } else if (m_isEnumerated) {
        const CString& storeName = getAttrString("store-name");
        if (!storeName.isEmpty()) {
            // A leading slash selects the global store and is not part of the key: "/list" means
            // key "list" in the global store, "list" the same key in the local one.
            const bool global = storeName.charAt(0) == U'/';
            const CString key = global ? CString::substring(storeName, 1) : storeName;
            CAppData* store =
                global ? static_cast<CAppData*>(appDataGlobal()) : static_cast<CAppData*>(appDataLocal());
            CByteBuffer bytes;
            if (store) store->getData(key, bytes, CAppData::kTagList, false);
            if (bytes.size() > 0) {
                if (CError* error = readListBank(bytes, m_enumBank)) {
                    // A damaged settings file must not stop the instance: the stored presets
                    // come from the item's embedded default, and the damage goes to the log.
                    error = chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), fullName, CString(kDamagedList),
                                       storeName);
                    CError::log(error);
                    CError::destroy(error);
                    m_enumBank.reset();
                    CResourceEntry entry;
                    // The default data is looked up in the resources under the store's own prefix
                    // followed by the key.
                    if (store && CResourceMap::find(CString::concatStr(store->defaultPrefix(), key), entry)) {
                        CMemoryReader reader(entry.data, entry.length);
                        CByteBuffer fallback;
                        // Unlike the bytes returned by getData, the embedded resource is
                        // compressed, so it is unpacked before it can be read as a list.
                        error = reader.readCompressedData(fallback, CAppData::kTagList);
                        if (!error) error = readListBank(fallback, m_enumBank);
                        if (error) {
                            CError::log(error);
                            CError::destroy(error);
                            // If the default cannot be read either, there is no bank, and
                            // selectEnumeratedPreset then does nothing.
                            m_enumBank.reset();
                        }
                    }
                }
            }
        }
    }
    return nullptr;
}

// Joins the collector last, after init has set the prefix and the preset name parameter, because
// registerParam depends on both.
CError* CAudioParamRegistry::initChilds() {
    KEL_TRY_IN(CObject::initChilds(), getFullName());
    if (m_presetNameParam && m_collector) {
        m_nameListener.owner = this;
        m_nameListener.setNotifier(m_collector, m_presetNameParam);
    }
    if (m_collector) m_collector->addRegistry(this);
    return nullptr;
}

// Undoes initChilds and the links made by registerParam, then leaves the collector before the base
// class is released.
CError* CAudioParamRegistry::release() {
    if (m_presetNameParam) {
        // The same condition as in registerParam, so links are removed just where they were made.
        // Merging the pending list first makes sure that parameters still waiting there lose their
        // link too.
        if (!m_isEnumerated && !m_isMaster) {
            std::lock_guard<std::recursive_mutex> guard(m_paramMapMutex);
            syncParams();
            for (auto& node : m_params)
                if (node.value != m_presetNameParam) node.value->removePresetNameRegistry(this);
        }
        m_nameListener.setNotifier(nullptr);
    }
    if (m_collector) m_collector->removeRegistry(this);
    return CObject::release();
}

// --- Membership --------------------------------------------------------------------------------

bool CAudioParamRegistry::registerParam(const CString& fullName, CAudioParam* param) {
    // The name must start with the prefix and have something behind it. With "plugin.", the name
    // "plugin.gain" is accepted, while "plugin." alone and "other.gain" are refused.
    const int32_t n = m_prefix.length();
    if (fullName.length() <= n && n > 0) return false;
    if (!CString::substring(fullName, 0, n).equals(m_prefix)) return false;
    {
        // The parameter goes into a waiting list and not into the map. Registering therefore needs
        // only the pending mutex and does not change a map that is being walked, as can happen
        // when applyPresetItems creates a parameter inside its loop.
        std::lock_guard<std::recursive_mutex> guard(m_pendingMutex);
        m_pending.push_back({param, fullName});
    }
    // Members of an ordinary registry are linked to it for its preset name; the name parameter
    // itself is left out, so it is not linked to its own name.
    if (m_presetNameParam && !m_isEnumerated && !m_isMaster && param != m_presetNameParam)
        param->addPresetNameRegistry(this);
    return true;
}

// Moves the waiting parameters into the map under their names without the prefix. The map belongs
// to the map mutex; the pending mutex is held only for the swap, so registration is not blocked
// during the inserts.
void CAudioParamRegistry::syncParams() {
    std::vector<CPending> taken;
    {
        std::lock_guard<std::recursive_mutex> guard(m_pendingMutex);
        taken.swap(m_pending);
    }
    const int32_t n = m_prefix.length();
    // The list is walked backwards, so when two entries have the same name the one registered
    // first is written last and stays. An entry already in the map is replaced.
    for (auto it = taken.rbegin(); it != taken.rend(); ++it)
        m_params.findOrInsert(CString::substring(it->fullName, n))->value = it->param;
}

// Copies names and pointers so that a caller can lock parameters one after the other with the map
// mutex already released. Parameters registered later are not in the copy.
std::vector<std::pair<CString, CAudioParam*>> CAudioParamRegistry::paramsSnapshot() {
    std::lock_guard<std::recursive_mutex> guard(m_paramMapMutex);
    syncParams();
    std::vector<std::pair<CString, CAudioParam*>> params;
    params.reserve(size_t(m_params.count()));
    for (auto& node : m_params) params.emplace_back(node.key, node.value);
    return params;
}

// Looks up a name without the prefix, including parameters that were still waiting. An unknown
// name gives null; nothing is created.
CAudioParam* CAudioParamRegistry::findParam(const CString& relativeName) {
    std::lock_guard<std::recursive_mutex> guard(m_paramMapMutex);
    syncParams();
    auto* node = m_params.find(relativeName);
    return node ? node->value : nullptr;
}

int32_t CAudioParamRegistry::paramCount() {
    std::lock_guard<std::recursive_mutex> guard(m_paramMapMutex);
    syncParams();
    return m_params.count();
}

// Decides whether a parameter takes part in presets: a storable one does, a persistent one when
// the caller asks for it, and a global one when the registry is configured so. Without an info the
// answer is no, which is why the restoring methods call bindInfoFromDefs first.
bool CAudioParamRegistry::admits(const CAudioParam& param, bool includePersistent) const {
    const CAudioParamInfo* info = param.info();
    if (!info) return false;
    return info->isStorable || (includePersistent && info->isPersistent) ||
           (info->isGlobal && m_isGlobalParamStorable);
}

void CAudioParamRegistry::notifyRegistryListeners(const void* sender) {
    CUpdateRecord record;
    record.sender = sender;
    record.subscriptionId = 0;
    notifyListeners(&record);
}

// --- Applying items ----------------------------------------------------------------------------

CError* CAudioParamRegistry::applyPresetItems(const CAudioPreset::CItemMap& items, bool asDefaults,
                                              bool includePersistent, const CAudioParamChangeContext& context,
                                              int32_t group, int32_t element, bool lastElement) {
    CAudioParamBatch batch(m_collector);
    // Find (or create) every item's parameter, and note the others, under the map mutex alone:
    // the parameters are locked only after it is released (see paramsSnapshot).
    std::vector<std::pair<CAudioParam*, const CByteBuffer*>> found;
    // Parameters that have no item in the preset. They are gathered here and shortened item by
    // item; the remainder is reset to defaults below.
    std::vector<CAudioParam*> untouched;
    {
        std::lock_guard<std::recursive_mutex> guard(m_paramMapMutex);
        syncParams();
        for (const auto& item : items) {
            auto* node = m_params.find(item.key);
            // getParam can create the missing parameter, which then registers itself into the
            // pending list. The second syncParams brings it into the map so that the repeated
            // lookup can find it.
            if (!node && m_collector) {
                CString full = m_prefix;
                full.append(item.key);
                m_collector->getParam(full);
                syncParams();
                node = m_params.find(item.key);
            }
            if (node) found.emplace_back(node->value, &item.value);
        }
        // When defaults are being set, a parameter without an item keeps its old default, so the
        // list stays empty.
        if (!asDefaults)
            for (auto& node : m_params) untouched.push_back(node.value);
    }

    // Bind every item's parameter, then decode every admitted item before the first write: a
    // damaged item must leave the whole state as it was.
    std::vector<std::pair<CAudioParam*, const CByteBuffer*>> targets;
    for (const auto& [param, value] : found) {
        CAudioParamLock lock(param, nullptr);
        param->bindInfoFromDefs(m_remaps, &lock, CAudioParamChangeContext());
        // A parameter that may not take part stays in the list with a null item. It is then
        // neither loaded nor reset, and keeps its value.
        if (!admits(*param, includePersistent)) {
            targets.push_back({param, nullptr});
            continue;
        }
        // A damaged item ends the method here, before the first value is written.
        KEL_TRY_IN(param->checkData(*value, &lock), getFullName());
        targets.push_back({param, value});
    }

    // A list is made and posted here only if the caller has neither supplied one nor asked for
    // immediate delivery. With a caller's list, as in applyPreset, posting is the caller's task.
    CAudioParamChangeContext local = context;
    CAudioParamUpdateList* list = nullptr;
    if (!local.deferredList && !local.immediate) {
        list = poolNew<CAudioParamUpdateList>();
        local.deferredList = list;
    }
    CError* result = nullptr;
    // Items that need defaults struck off the untouched list are removed even when they carry no
    // data, so the reset loop below does not visit them. The first failing load ends the loop.
    for (const auto& target : targets) {
        if (!asDefaults) std::erase(untouched, target.first);
        if (!target.second) continue;
        CAudioParamLock lock(target.first, nullptr);
        if (CError* error = target.first->loadData(*target.second, &lock, asDefaults, local, group, element,
                                                   lastElement)) {
            result = chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), getFullName());
            break;
        }
    }
    // A parameter missing from the preset goes to its default, so the result does not depend on
    // what was set before. After an error this step is left out.
    if (!result && !asDefaults) {
        for (CAudioParam* param : untouched) {
            CAudioParamLock lock(param, nullptr);
            param->bindInfoFromDefs(m_remaps, &lock, CAudioParamChangeContext());
            if (admits(*param, includePersistent))
                param->applyDefaultElement(group, element, lastElement, &lock, local);
        }
        // The routing parameters may have changed: what the wrapper derives from them joins the
        // same undo step and reaches the render thread with the same list.
        if (m_routingInfoProvider) m_routingInfoProvider->updateRouting(local.undoData, local.deferredList);
    }
    // What was written reaches the render thread either way: the main side already holds it.
    if (list && m_collector) m_collector->postUpdateList(list);
    poolDelete(list); // the collector frees a list it takes with poolDelete too
    {
        // Writing may have led to new registrations, which are merged before the method returns.
        std::lock_guard<std::recursive_mutex> guard(m_paramMapMutex);
        syncParams();
    }
    return result;
}

// The counterpart of applyPresetItems for an enumeration that points at no preset: the member
// parameters go to their defaults for the given group and element. Parameters that are merely
// persistent are left alone.
void CAudioParamRegistry::resetEnumeratedParams(const CAudioParamChangeContext& context, int32_t group,
                                                int32_t element, bool lastElement) {
    CAudioParamBatch batch(m_collector);
    CAudioParamChangeContext local = context;
    CAudioParamUpdateList* list = nullptr;
    // The same rule as in applyPresetItems: an own list is made and posted only when the caller
    // has not settled the delivery.
    if (!local.deferredList && !local.immediate) {
        list = poolNew<CAudioParamUpdateList>();
        local.deferredList = list;
    }
    for (const auto& [name, param] : paramsSnapshot()) {
        CAudioParamLock lock(param, nullptr);
        param->bindInfoFromDefs(m_remaps, &lock, CAudioParamChangeContext());
        const CAudioParamInfo* info = param->info();
        if (info && (info->isStorable || (info->isGlobal && m_isGlobalParamStorable)))
            param->applyDefaultElement(group, element, lastElement, &lock, local);
    }
    if (list && m_collector) m_collector->postUpdateList(list);
    poolDelete(list); // the collector frees a list it takes with poolDelete too
    syncParams();
}

// Treats the values of an update as indices into m_enumBank and applies the chosen presets to the
// other parameters. Does nothing when no bank was loaded.
void CAudioParamRegistry::selectEnumeratedPreset(CAudioParam&, const CAudioParamUpdate& update,
                                                 const CAudioParamChangeContext& context) {
    if (!m_enumBank) return;
    // The delivery settings are passed on but the undo data is not, so the writes that follow from
    // a selection are not recorded in the caller's step.
    CAudioParamChangeContext c;
    c.deferredList = context.deferredList;
    c.immediate = context.immediate;
    const int32_t size = update.elementSize > 0 ? update.elementSize : 1;
    const int32_t presets = m_enumBank->presetCount();
    // An index outside the bank, such as -1, means no preset and resets the parameters to their
    // defaults. A failing preset is logged and the remaining selections go on.
    auto select = [&](int32_t index, int32_t element, bool flag) {
        CError* error = nullptr;
        if (index < 0 || index >= presets)
            resetEnumeratedParams(c, update.group, element, flag);
        else
            error = applyPresetItems(m_enumBank->preset(index).items(), false, false, c, update.group,
                                     element, flag);
        if (error) {
            CError::log(error);
            CError::destroy(error);
        }
    };
    // In this mode every element of the index parameter chooses a preset for the element at the
    // same position. A replacing update without elements empties the row, which resets the whole
    // group through element -1.
    if (m_isElementEnum) {
        if (update.replace && update.elementCount == 0 && update.firstElement == 0) {
            select(-1, -1, false);
            return;
        }
        for (int32_t i = 0; i < update.elementCount; ++i) {
            // The index is the first number of its element: at an element size of 2, element 3 of
            // the update is read from position 6. Missing values count as -1. The replace flag
            // goes with the last element alone, when the row has reached its full length.
            const double v = update.values ? update.values[size_t(i) * size_t(size)] : -1.0;
            select(roundIndex(v), update.firstElement + i, update.replace && i == update.elementCount - 1);
        }
        return;
    }
    // Without element selection the first element decides for the whole group, so changes further
    // back are ignored. An empty update gives -1 and resets the group.
    if (update.firstElement > 0) return;
    const int32_t index = update.elementCount > 0 && update.values ? roundIndex(update.values[0]) : -1;
    select(index, -1, false);
}

// Brings the parameters to program 0 of a master at the start. It needs the session bank, so init
// must have run.
void CAudioParamRegistry::applyStartupPreset() {
    if (!m_isMaster || !m_sessionBank) return;
    std::lock_guard<std::recursive_mutex> guard(m_registryMutex);
    // A copy, so that the items being walked do not depend on the session bank while listeners
    // react to the writes.
    const CAudioPreset program = m_sessionBank->preset(0);
    // The first pass writes the current values, persistent ones included; the second writes the
    // same items as defaults without the persistent ones, so a later reset leads back to this
    // program.
    for (bool asDefaults : {false, true}) {
        logAndDrop(applyPresetItems(program.items(), asDefaults, !asDefaults, CAudioParamChangeContext(), -1,
                                    -1, false));
    }
    // Without a stored default preset the instance name is put back to its own default.
    if (!m_hasDefaultPreset && m_collector) {
        CAudioParam* instanceName = m_collector->getParam(CString("plugin.modMain.instance-name"));
        instanceName->resetToDefault(0, 0, nullptr, CAudioParamChangeContext(), false);
    }
}

// --- Presets and banks -------------------------------------------------------------------------

void CAudioParamRegistry::storePreset(CAudioPreset& preset, int32_t group) {
    // The old items are removed first, so a parameter that no longer takes part leaves no stale
    // item behind.
    preset.items().clear();
    // A master takes the name from its current program. Other registries build it from the id and
    // the text of the name parameter, using the text of group 0 when all groups are stored.
    if (m_isMaster && m_sessionBank) {
        preset.setName(m_sessionBank->preset(m_currentProgram).name());
    } else {
        CString name = m_id;
        name.append(":");
        if (m_presetNameParam) {
            CAudioParamLock lock(m_presetNameParam, nullptr);
            name.append(m_presetNameParam->getText(group < 0 ? 0 : group, 0));
        }
        preset.setName(name);
    }
    for (const auto& [name, param] : paramsSnapshot()) {
        CAudioParamLock lock(param, nullptr);
        if (!admits(*param, true)) continue;
        const CAudioParamStorage& v = param->values();
        // When one group is stored, a parameter without elements in it gets no item. Applying the
        // preset later then resets that parameter, as it does with anything the preset does not
        // mention.
        if (group != -1 && !(v.isFormatDefined() && v.groupCount() > group && v.elementCount(group) > 0))
            continue;
        param->saveData(preset.items().findOrInsert(name)->value, &lock, group);
    }
}

// Refreshes the current program from the live values and copies the persistent items into the
// other session programs, so that they carry the same persistent values in a saved bank.
void CAudioParamRegistry::storeCurrentProgram(CAudioPreset& preset) {
    // storePreset sets a name of its own, so the program's name is kept aside and put back.
    const CString name = preset.name();
    storePreset(preset, -1);
    preset.setName(name);
    if (!m_sessionBank) return;
    std::lock_guard<std::recursive_mutex> guard(m_paramMapMutex);
    for (auto& node : m_params) {
        const CAudioParamInfo* info = node.value->info();
        if (!info || !info->isPersistent) continue;
        const auto* item = preset.items().find(node.key);
        if (!item) continue;
        for (int32_t i = 0; i < m_sessionBank->presetCount(); ++i)
            if (&m_sessionBank->preset(i) != &preset)
                m_sessionBank->preset(i).items().findOrInsert(node.key)->value = item->value;
    }
}

// A preset fits when the part of its name before the title equals the id: with id "Eq", "Eq:Warm"
// fits and "Comp:Warm" does not.
bool CAudioParamRegistry::isPresetCompatible(const CAudioPreset& preset) const {
    CString prefix, title;
    splitPresetName(preset.name(), prefix, title);
    return prefix.length() == m_id.length() && prefix.equals(m_id);
}

// Applies the items and, if that succeeds, takes over the preset's name into program and
// parameter. The name change goes into the same undo data as the values.
CError* CAudioParamRegistry::applyPreset(const CAudioPreset& preset, CAudioParamUndoData* undoData,
                                         bool includePersistent, int32_t group) {
    CAudioParamChangeContext context;
    context.undoData = undoData;
    // The whole program reaches the render thread in one list, marked so that it is applied in a
    // short silence of the output instead of under the filters' running state.
    CAudioParamUpdateList* list = poolNew<CAudioParamUpdateList>();
    list->setProgramChange(true);
    context.deferredList = list;
    CError* error = applyPresetItems(preset.items(), false, includePersistent, context, group, -1, false);
    if (!error) changeProgramName(preset.name(), false, true, true, this, undoData, group < 0 ? 0 : group);
    // What was written reaches the render thread either way: the main side already holds it.
    if (m_collector) m_collector->postUpdateList(list);
    poolDelete(list);
    return error;
}

// Builds the label of the undo step. With the naming "Preset" and no group names, group 0 gives
// "Preset activate (1)" and group -1 gives "Preset activate".
CString CAudioParamRegistry::activationTitle(int32_t group) {
    CString title = m_presetNaming;
    if (group == -1) {
        title.append(" activate");
        return title;
    }
    title.append(" activate (");
    if (m_groupNamesParam) {
        CAudioParamLock lock(m_groupNamesParam, nullptr);
        m_groupNamesParam->bindInfoFromDefs(m_remaps, &lock, CAudioParamChangeContext());
        // The names of the groups are the elements of the parameter's group 0, hence the group
        // number in the element's place.
        title.append(m_groupNamesParam->getText(0, group));
    } else {
        // Users count channel groups from 1.
        title.append(CString::fromInt(group + 1));
    }
    title.append(")");
    return title;
}

// Reads and checks the preset before anything is held or locked, then applies it between
// beginInstanceActivation and endInstanceActivation, with the registry's mutex held for the
// applying alone.
CError* CAudioParamRegistry::activatePreset(CInputStream& stream, bool includePersistent, int32_t group,
                                            bool isEdit) {
    CAudioPreset preset;
    KEL_TRY_IN(preset.load(stream), getFullName());
    if (!isPresetCompatible(preset))
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
                          CString(kIncompatiblePreset));
    std::unique_ptr<CAudioParamUndoData> step;
    // A step is made only for an edit by the user and when there is an undo object; otherwise the
    // null pointer passed below means nothing is recorded.
    if (m_undo && isEdit) step = std::make_unique<CAudioParamUndoData>(activationTitle(group));
    CError* error = nullptr;
    beginInstanceActivation();
    {
        std::lock_guard<std::recursive_mutex> guard(m_registryMutex);
        error = applyPreset(preset, step.get(), includePersistent, group);
    }
    // This call belongs to the begin above and is needed after a failure too, because the shared
    // parameters are still held. It may add to the step, so the step is submitted afterwards.
    endInstanceActivation(step.get(), !error);
    // A damaged preset was refused before anything changed: the step is empty then.
    if (step) m_undo->submitData(step.release());
    if (error) return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), getFullName());
    return nullptr;
}

// Works like activatePreset but for the programs of a bank, and without an undo step, since
// applyBank discards the histories that belonged to the replaced programs.
CError* CAudioParamRegistry::activateBank(CInputStream& stream, bool includePersistent) {
    CAudioPresetBank bank;
    KEL_TRY_IN(bank.load(stream), getFullName());
    CError* error = nullptr;
    beginInstanceActivation();
    {
        std::lock_guard<std::recursive_mutex> guard(m_registryMutex);
        error = applyBank(bank, includePersistent);
    }
    endInstanceActivation(nullptr, !error);
    if (error) return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), getFullName());
    return nullptr;
}

// Checks names and items first and replaces programs afterwards. Only a registry with a session
// bank can take a bank.
CError* CAudioParamRegistry::applyBank(const CAudioPresetBank& bank, bool includePersistent) {
    if (!m_sessionBank)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), CString(kNonMaster));
    // The session bank keeps its size: a bank of 4 loaded into 8 programs replaces 0 to 3 and
    // leaves 4 to 7, and surplus presets are ignored.
    const int32_t n = std::min(bank.presetCount(), m_sessionBank->presetCount());
    for (int32_t i = 0; i < n; ++i)
        if (!isPresetCompatible(bank.preset(i)))
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
                              CString(kIncompatibleBank));
    // Every program item is decoded before any program changes, so a damaged bank changes nothing.
    {
        // The pairs are gathered under the map mutex and checked after its release, when the
        // parameters are locked one by one. The pointers lead into bank, which stays unchanged
        // meanwhile.
        std::vector<std::pair<CAudioParam*, const CByteBuffer*>> checks;
        {
            std::lock_guard<std::recursive_mutex> mapGuard(m_paramMapMutex);
            syncParams();
            for (int32_t i = 0; i < n; ++i)
                for (const auto& item : bank.preset(i).items())
                    if (auto* node = m_params.find(item.key)) checks.emplace_back(node->value, &item.value);
        }
        for (const auto& [param, value] : checks) {
            CAudioParamLock lock(param, nullptr);
            param->bindInfoFromDefs(m_remaps, &lock, CAudioParamChangeContext());
            KEL_TRY_IN(param->checkData(*value, &lock), getFullName());
        }
    }
    for (int32_t i = 0; i < n; ++i) {
        m_sessionBank->preset(i) = bank.preset(i);
        // The steps recorded for the old program describe values that are no longer there, so its
        // history is dropped.
        if (size_t(i) < m_programHistories.size()) m_programHistories[size_t(i)].reset();
    }
    // The live values change only if the current program was among those replaced. The active
    // history is cleared then as well; otherwise it is enough to tell the listeners about the new
    // names.
    if (m_currentProgram < n) {
        if (m_undo) m_undo->clearHistory();
        const CAudioPreset program = m_sessionBank->preset(m_currentProgram);
        KEL_TRY_IN(applyPreset(program, nullptr, includePersistent, -1), getFullName());
    } else {
        notifyRegistryListeners(this);
    }
    return nullptr;
}

// Holds the shared parameters back while a master restores its state. endInstanceActivation must
// follow on each path, including a failed one.
void CAudioParamRegistry::beginInstanceActivation() {
    if (m_isMaster && m_collector) m_collector->holdSharedParams();
}

// Releases what beginInstanceActivation held, and after a successful restore cleans the program's
// name. The step may be null, as for a bank.
void CAudioParamRegistry::endInstanceActivation(CAudioParamUndoData* step, bool applied) {
    if (!m_isMaster) return;
    // Outside the registry's mutex, as the start-up preset's read-back is: reading an item back
    // writes its parameter, whose listeners may reach other registries.
    if (m_collector) m_collector->resumeSharedParams(step);
    if (!applied) return;
    // Under the registry's mutex, as every name change is: its listeners read the program names,
    // which take the mutex while the notifier's is held.
    std::lock_guard<std::recursive_mutex> guard(m_registryMutex);
    cleanProgramName(step);
}

void CAudioParamRegistry::cleanProgramName(CAudioParamUndoData* step) {
    // A name is shown in the host's program list, the editor's preset selector and the preset
    // windows; a damaged state carried DEL into one. The applied name loses its control
    // characters, in the program and in the "preset-name" text alike, which the registry keeps
    // equal; a clean name is left as it is, so a clean state still saves back to its own bytes.
    // The clean name is the one the activation's undo step redoes.
    const CString name = getCurrentProgramName();
    const CString clean = cleanPresetName(name);
    // Cleaning can only take characters away, so an equal length means the name was not changed
    // and nothing has to be written.
    if (clean.length() != name.length()) changeProgramName(clean, false, true, true, this, step, 0);
}

CError* CAudioParamRegistry::acquirePreset(bool factory, int32_t index, int32_t group,
                                           COutputStream& stream) {
    // Without a session bank the preset is made from the live values on the spot; factory and
    // index play no part then. A master ignores the group instead and saves complete programs.
    if (!m_isMaster || !m_sessionBank) {
        std::lock_guard<std::recursive_mutex> guard(m_registryMutex);
        CAudioPreset preset;
        storePreset(preset, group);
        KEL_TRY_IN(preset.save(stream), getFullName());
        return nullptr;
    }
    if (factory) {
        if (index < 0 || index >= m_factoryBank->presetCount())
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
                              CString(kPresetIndexError), CString::fromInt(index));
        KEL_TRY_IN(m_factoryBank->preset(index).save(stream), getFullName());
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> guard(m_registryMutex);
    // Index -1 stands for the current program and is replaced before the range check.
    if (index == -1) index = m_currentProgram;
    if (index < 0 || index >= m_sessionBank->presetCount())
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), CString(kPresetIndexError),
                          CString::fromInt(index));
    // Edits live in the parameters and not in the bank, so the current program is refreshed before
    // it is saved. Other programs were stored when they were left.
    if (index == m_currentProgram) storePreset(m_sessionBank->preset(index), -1);
    KEL_TRY_IN(m_sessionBank->preset(index).save(stream), getFullName());
    return nullptr;
}

// Saves a whole bank of a master. For the session bank the current program is refreshed first,
// which also spreads the persistent items over the other programs.
CError* CAudioParamRegistry::acquireBank(bool factory, COutputStream& stream) {
    if (!m_isMaster || !m_sessionBank)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), CString(kNonMaster));
    CError* error = nullptr;
    if (factory) {
        error = m_factoryBank->save(stream);
    } else {
        std::lock_guard<std::recursive_mutex> guard(m_registryMutex);
        storeCurrentProgram(m_sessionBank->preset(m_currentProgram));
        error = m_sessionBank->save(stream);
    }
    return error ? chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), getFullName()) : nullptr;
}

// Applies a factory preset to the current program as one undoable step. The program number stays,
// the program takes over the preset's name and persistent parameters keep their values. An index
// out of range is ignored.
void CAudioParamRegistry::activateFactoryPreset(int32_t index) {
    if (!m_isMaster || !m_factoryBank) return;
    std::lock_guard<std::recursive_mutex> guard(m_registryMutex);
    if (index < 0 || index >= m_factoryBank->presetCount()) return;
    std::unique_ptr<CAudioParamUndoData> step;
    if (m_undo) step = std::make_unique<CAudioParamUndoData>(CString("ROM preset activate"));
    logAndDrop(applyPreset(m_factoryBank->preset(index), step.get(), false, -1));
    if (m_undo) m_undo->submitData(step.release());
}

// --- Programs ----------------------------------------------------------------------------------

void CAudioParamRegistry::setPresetNameParam(CAudioParam* param) {
    m_presetNameParam = param;
    if (param) param->markAsPresetName();
}

void CAudioParamRegistry::changeProgramName(const CString& name, bool undoable, bool setProgramName,
                                            bool setParameter, const void* sender,
                                            CAudioParamUndoData* undoData, int32_t group) {
    // The name lives in two places, the session program and the name parameter, and the two flags
    // choose which of them is written. runDeferredCall sets the program alone; a rename of the
    // current program sets both.
    if (m_isMaster && setProgramName && m_sessionBank) {
        m_sessionBank->preset(m_currentProgram).setName(name);
        notifyRegistryListeners(sender);
    }
    if (!setParameter || !m_presetNameParam) return;
    CString prefix, title;
    // The parameter holds the title without the id: "Eq:Warm" is written as "Warm". The writes
    // below name this registry as sender, by which onUpdate recognises them and does not queue
    // another rename.
    splitPresetName(name, prefix, title);
    // A step supplied by the caller takes the change and remains the caller's. Without one, an
    // undoable change gets a step of its own, which is handed to m_undo; if there is no undo
    // object the text is set unrecorded.
    if (!undoData && undoable) {
        if (m_undo) {
            auto* step = new CAudioParamUndoData(CString("Program name change"));
            CAudioParamChangeContext c;
            c.undoData = step;
            m_presetNameParam->setText(group, 0, title, this, nullptr, c);
            m_undo->submitData(step);
        } else {
            m_presetNameParam->setText(group, 0, title, this, nullptr, CAudioParamChangeContext());
        }
        return;
    }
    CAudioParamChangeContext c;
    c.undoData = undoData;
    m_presetNameParam->setText(group, 0, title, this, nullptr, c);
}

// Stores the live values into the program being left, then loads the new one. Choosing the current
// program again or an index out of range does nothing.
void CAudioParamRegistry::setCurrentProgram(int32_t index, const void* sender) {
    std::lock_guard<std::recursive_mutex> guard(m_registryMutex);
    if (!m_isMaster || !m_sessionBank || index < 0 || index == m_currentProgram ||
        index >= m_sessionBank->presetCount())
        return;
    // This must happen before m_currentProgram moves, or the edits of the old program would be
    // lost.
    storePreset(m_sessionBank->preset(m_currentProgram), -1);
    // Each program has its own undo history: the active one is put into the slot of the old
    // program and that of the new program becomes active.
    if (m_undo)
        m_undo->swapHistory(m_programHistories[size_t(m_currentProgram)], m_programHistories[size_t(index)]);
    m_currentProgram = index;
    CString prefix, title;
    splitPresetName(m_sessionBank->preset(index).name(), prefix, title);
    const CAudioPreset program = m_sessionBank->preset(index);
    // Persistent parameters are not loaded, so they keep their values across the change. An error
    // is logged, and the new program number stays in force.
    if (CError* error =
            applyPresetItems(program.items(), false, false, CAudioParamChangeContext(), -1, -1, false)) {
        CError::log(error);
        CError::destroy(error);
    }
    if (m_presetNameParam)
        m_presetNameParam->setText(0, 0, title, sender, nullptr, CAudioParamChangeContext());
    notifyRegistryListeners(sender);
}

// Fills names from the chosen bank. The index is the current program for the session bank and -1
// for the factory bank or a registry that is no master.
void CAudioParamRegistry::getProgramNames(bool factory, CStringArray& names, int32_t& index) {
    names.clear();
    index = -1;
    if (!m_isMaster || !m_sessionBank) return;
    if (factory) {
        for (int32_t i = 0; i < m_factoryBank->presetCount(); ++i) names.add(m_factoryBank->preset(i).name());
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(m_registryMutex);
    index = m_currentProgram;
    for (int32_t i = 0; i < m_sessionBank->presetCount(); ++i) names.add(m_sessionBank->preset(i).name());
}

void CAudioParamRegistry::renamePreset(int32_t index, const CString& title, const void* sender) {
    std::lock_guard<std::recursive_mutex> guard(m_registryMutex);
    if (!m_isMaster || !m_sessionBank) return;
    // A typed name may carry what an input method or a paste delivers (Tab, ESC, DEL): cleaned
    // here as a restored one is, so the name saved is the name that reads back.
    CString name = m_id;
    name.append(":");
    name.append(cleanPresetName(title));
    // The current program's name is also held by the name parameter, so both are changed and the
    // change can be undone. Another program has its name in the bank alone, and changing that
    // records no step.
    if (index == m_currentProgram) {
        changeProgramName(name, true, true, true, sender, nullptr, 0);
    } else if (index >= 0 && index < m_sessionBank->presetCount()) {
        m_sessionBank->preset(index).setName(name);
        notifyRegistryListeners(sender);
    }
}

int32_t CAudioParamRegistry::getCurrentProgram() {
    std::lock_guard<std::recursive_mutex> guard(m_registryMutex);
    return m_currentProgram;
}

CString CAudioParamRegistry::getCurrentProgramName() {
    return getProgramName(getCurrentProgram());
}

CString CAudioParamRegistry::getProgramName(int32_t index) {
    std::lock_guard<std::recursive_mutex> guard(m_registryMutex);
    // An index out of range or a registry without programs gives an empty name, not an error.
    if (!m_isMaster || !m_sessionBank || index < 0 || index >= m_sessionBank->presetCount()) return CString();
    return m_sessionBank->preset(index).name();
}

int32_t CAudioParamRegistry::getFactoryPresetCount() {
    if (!m_isMaster || !m_factoryBank) return 0;
    // A master whose factory bank is empty reports 1; a registry that is no master reports 0.
    return m_factoryBank->presetCount() > 0 ? m_factoryBank->presetCount() : 1;
}

// Replaces the defaults of the parameters named in the preset and leaves their current values
// alone. Persistent parameters are not included. A stream that cannot be read is logged and
// changes nothing.
void CAudioParamRegistry::setDefaultPreset(CInputStream& stream) {
    CAudioPreset preset;
    if (CError* error = preset.load(stream)) {
        error = chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), CString(kDefaultPresetRead));
        CError::log(error);
        CError::destroy(error);
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(m_registryMutex);
    if (CError* error =
            applyPresetItems(preset.items(), true, false, CAudioParamChangeContext(), -1, -1, false)) {
        CError::log(error);
        CError::destroy(error);
    }
}

// Resets the storable parameters and the preset name to their defaults as one undoable step.
// setDefaultPreset may have changed what those defaults are.
void CAudioParamRegistry::activateDefaultPreset() {
    if (!m_isMaster) return;
    std::unique_ptr<CAudioParamUndoData> step;
    if (m_undo) step = std::make_unique<CAudioParamUndoData>(CString("Master reset"));
    {
        // The batch ends with this block, before the step is submitted below.
        CAudioParamBatch batch(m_collector);
        auto* list = poolNew<CAudioParamUpdateList>();
        CAudioParamChangeContext c;
        c.undoData = step.get();
        c.deferredList = list;
        for (const auto& [name, param] : paramsSnapshot()) {
            CAudioParamLock lock(param, nullptr);
            param->bindInfoFromDefs(m_remaps, &lock, CAudioParamChangeContext());
            const CAudioParamInfo* info = param->info();
            if (info && info->isStorable) param->resetToDefault(-1, -1, &lock, c, false);
        }
        // The name parameter is reset by an explicit call, so it is covered even if it is not
        // storable or not a member of this registry.
        if (m_presetNameParam) m_presetNameParam->resetToDefault(-1, -1, nullptr, c, false);
        // Derived routing follows the reset parameters and goes into the same step and list, so it
        // must run before the list is posted.
        if (m_routingInfoProvider) m_routingInfoProvider->updateRouting(c.undoData, c.deferredList);
        if (m_collector) m_collector->postUpdateList(list);
        poolDelete(list);
    }
    if (m_undo) m_undo->submitData(step.release());
}

// Keeps a second state for comparison: the live values as a preset together with a copy of the
// undo history at this moment.
void CAudioParamRegistry::updateShadowPreset() {
    std::lock_guard<std::recursive_mutex> guard(m_registryMutex);
    if (!m_shadowPreset) m_shadowPreset = std::make_unique<CAudioPreset>();
    storePreset(*m_shadowPreset, -1);
    if (m_undo) m_undo->copyHistoryTo(m_shadowHistory);
}

// Swaps the live state with the shadow one, so a second call returns to where the first began.
// Without a shadow one is made from the live state, and the first exchange then changes no stored
// values.
void CAudioParamRegistry::exchangeShadowPreset() {
    std::lock_guard<std::recursive_mutex> guard(m_registryMutex);
    if (!m_shadowPreset) updateShadowPreset();
    auto live = std::make_unique<CAudioPreset>();
    // The live values must be captured before the shadow preset is applied over them; they become
    // the new shadow at the end.
    storePreset(*live, -1);
    logAndDrop(applyPreset(*m_shadowPreset, nullptr, false, -1));
    if (m_undo) {
        std::unique_ptr<CAudioParamUndoHistory> holder;
        // The active history moves into the empty holder and the shadow's becomes active; the
        // holder is then kept as the new shadow history, so that values and steps stay together.
        m_undo->swapHistory(holder, m_shadowHistory);
        m_shadowHistory = std::move(holder);
    }
    m_shadowPreset = std::move(live);
}

} // namespace kel
