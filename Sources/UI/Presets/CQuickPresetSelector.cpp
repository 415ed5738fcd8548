/*
 * Keeps a shared and a user preset list, filled from two store items, and turns a popup pick or a
 * step into an activation on the listened registry. initChilds starts the listening and the store
 * watches, then loads both lists; a later store change arrives as an event and reads them again.
 * Picks and steps both travel as a list name and an index. File work is split in two: the dialog
 * opens first and its result comes as a later event, after which a save waits in m_pending for the
 * registry's preset.
 */
#include "UI/Presets/CQuickPresetSelector.h"

#include "Audio/Channel/CParamInterfaceClient.h"
#include "Core/Base/CError.h"
#include "Core/Base/ErrorSink.h"
#include "Core/Base/KelLog.h"
#include "Core/Streams/CMemoryReader.h"
#include "UI/Binding/CParamBridge.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Dialogs/CFileDialog.h"
#include "UI/Presets/PresetFiles.h"
#include "UI/Presets/PresetTitle.h"

#define KEL_SOURCE "Sources/UI/Controls/CQuickPresetSelector"

namespace kel {

namespace {

constexpr const char* kNoParamPopup =
    "@kelstr_CQuickPresetSelector_onPopupResult_NoParam No 'title' parameter.";
constexpr const char* kNoParamStep =
    "@kelstr_CQuickPresetSelector_selectNextItem_NoParam No 'title' parameter.";
constexpr const char* kNotListening = "@kelstr_CQuickPresetSelector_onPerformSavePreset_NotListening %1 "
                                      "listens to no registry: nothing to save.";

CString quickPresetSelectorTextOf(CAttrMap& parameters, const char* name) {
    CAttrMap::CNode* node = parameters.findCStr(name);
    const CString* text = node ? node->value.readText() : nullptr;
    return text ? *text : CString();
}

} // namespace

// Ends both watches before any member is destroyed. Left to the member destructors, m_userListener
// would be gone while m_sharedListener could still post an event to this object.
CQuickPresetSelector::~CQuickPresetSelector() {
    m_sharedListener.clearNotifier();
    m_userListener.clearNotifier();
}

CError* CQuickPresetSelector::init() {
    KEL_TRY_IN(CButton::init(), getFullName());
    m_registry.init(this);
    m_titleIndex = registerUIParam(CString(".ui-param-title"), true);
    m_globalData = getAttrBool("is-global-data");
    const CString self = getFullName();
    // openDialog gives the file dialog these same two event names, and the perform events are the
    // ones registerTypeEvents handles. A name changed in one place only would lose the dialog's
    // result.
    listenObject(self, CString("on-load-preset"), CString("perform-load-preset"));
    listenObject(self, CString("on-save-preset"), CString("perform-save-preset"));
    return nullptr;
}

CError* CQuickPresetSelector::initChilds() {
    KEL_TRY_IN(CButton::initChilds(), getFullName());
    m_registry.listen(this);
    const CString shared = getAttrString("store-name");
    const CString user = getAttrString("store-name-user");
    // Both items are watched before they are read, so a change that falls in between still posts
    // an update.
    m_sharedListener.watch(this, m_globalData, shared);
    m_userListener.watch(this, m_globalData, user);
    // A list that fails to load is logged and stops neither the other list nor the creation of the
    // children. Only these first reads reload from the file.
    logAndDrop(loadSharedBanks(shared, false, true));
    logAndDrop(loadSharedBanks(user, true, true));
    return nullptr;
}

CError* CQuickPresetSelector::release() {
    m_sharedListener.clearNotifier();
    m_userListener.clearNotifier();
    m_registry.unlisten();
    KEL_TRY_IN(CButton::release(), getFullName());
    return nullptr;
}

// Null outside named mode, without a registered index, and for an unbound or inactive parameter.
// Callers differ: updateTitle falls back to the forced title, openDialog proposes no file name,
// and picks and steps return an error.
CUIParam* CQuickPresetSelector::titleParam() {
    if (!isNamedMode() || m_titleIndex < 0) return nullptr;
    CUIParam* param = boundUIParam(m_titleIndex);
    return param && param->isActive() ? param : nullptr;
}

// --- Lists --------------------------------------------------------------------------------------

CError* CQuickPresetSelector::loadSharedBanks(const CString& key, bool user, bool reload) {
    CByteBuffer bytes;
    // An empty key or an item without bytes ends here, with banks and names as they were.
    if (!readPresetViewItem(m_globalData, key, reload, bytes)) return nullptr;
    CPtrArray<CAudioPresetBank>& banks = user ? m_userBanks : m_sharedBanks;
    CMemoryReader reader(bytes.data(), bytes.size());
    KEL_TRY_IN(CAudioPresetBank::loadPresetList(banks, reader), getFullName());
    // An item that holds no bank offers no names: a name left from before could not be activated.
    CStringArray& names = user ? m_userNames : m_sharedNames;
    names.clear();
    // Names come from the first bank alone and in its order, so name i belongs to preset i and an
    // index taken from the names addresses banks[0] directly.
    if (banks.count() > 0)
        for (int32_t i = 0; i < banks[0].presetCount(); ++i)
            names.add(getPresetTitle(banks[0].preset(i).name()));
    clearItemStates();
    KEL_TRY_IN(sendEventNoArgs(CString("dynamic-list-updated"), false), getFullName());
    return nullptr;
}

// The event does not tell which item changed, so both are read again, each with its own error
// logged.
CError* CQuickPresetSelector::onSharedBanksUpdate() {
    logAndDrop(loadSharedBanks(getAttrString("store-name"), false, false));
    logAndDrop(loadSharedBanks(getAttrString("store-name-user"), true, false));
    return nullptr;
}

void CQuickPresetSelector::getItems(int32_t listId, CStringArray& out) {
    if (listId != 0) return;
    for (int32_t i = 0; i < m_sharedNames.count(); ++i) out.add(m_sharedNames[i]);
    if (m_userNames.count() == 0) return;
    out.addCStr(kSeparatorItem);
    for (int32_t i = 0; i < m_userNames.count(); ++i) out.add(m_userNames[i]);
}

// Turns a popup row into a list name and an index within that list. With 3 shared and 2 user
// names, row 3 is the separator and rows 4 and 5 are user names: row 5 gives 5 - 3 - 1 = 1. The
// separator gives 3 - 3 - 1 = -1, which onPopupResult drops.
CError* CQuickPresetSelector::getItemResult(int32_t listId, int32_t item,
                                            CMap<CString, CString>& attributes) {
    attributes.clear();
    if (listId != 0 || item < 0) return nullptr;
    const int32_t shared = m_sharedNames.count();
    attributes.findOrInsertCStr("selected-list")->value =
        CString(item < shared ? "preset-list" : "preset-list-user");
    attributes.findOrInsertCStr("selected-index")->value =
        CString::fromInt(item < shared ? item : item - shared - 1);
    return nullptr;
}

// --- Title --------------------------------------------------------------------------------------

CError* CQuickPresetSelector::updateTitle() {
    // The forced title stands alone when there is no title parameter; otherwise it replaces only a
    // text that matches the filter. With forced title "Presets" and filter "Init*", "Init Bass"
    // shows as "Presets" and "Warm Pad" as itself.
    const CString forced = getAttrString("forced-title");
    CString text = forced;
    if (CUIParam* param = titleParam()) {
        param->getValueText(0, text, 0);
        const CString filter = getAttrString("forced-title-filter");
        if (!forced.isEmpty() && CString::matchesWildcard(text, filter.narrowData())) text = forced;
    }
    KEL_TRY_IN(setAttr(CString("title"), text, true), getFullName());
    return nullptr;
}

CError* CQuickPresetSelector::attrForcedTitle(CAttrValue&) {
    KEL_TRY_IN(updateTitle(), getFullName());
    return nullptr;
}

CError* CQuickPresetSelector::attrForcedTitleFilter(CAttrValue&) {
    KEL_TRY_IN(updateTitle(), getFullName());
    return nullptr;
}

CError* CQuickPresetSelector::onUIParamChangeIndexed(CUIParamChangeInfo& change) {
    KEL_TRY_IN(CButton::onUIParamChangeIndexed(change), getFullName());
    if (change.index == m_titleIndex) KEL_TRY_IN(updateTitle(), getFullName());
    return nullptr;
}

// --- Picks and steps ----------------------------------------------------------------------------

CError* CQuickPresetSelector::onPopupResult(CAttrMap& parameters) {
    KEL_TRY_IN(CButton::onPopupResult(parameters), getFullName());
    CUIParam* param = titleParam();
    if (!param) return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), kNoParamPopup);
    const bool user = quickPresetSelectorTextOf(parameters, "selected-list") == "preset-list-user";
    CPtrArray<CAudioPresetBank>& banks = user ? m_userBanks : m_sharedBanks;
    CParamInterfaceClient* client = m_registry.listeningClient();
    if (!client || banks.count() == 0) return nullptr;
    bool ok = false;
    const int32_t i = quickPresetSelectorTextOf(parameters, "selected-index").toInt(-1, &ok);
    // Checked against the bank held now, since a store update may have replaced it while the popup
    // was open.
    if (!ok || i < 0 || i >= banks[0].presetCount()) return nullptr;
    // With a single-group bridge the preset goes to group -1, as in onPerformLoadPreset;
    // otherwise, also without a bridge, it goes to the parameter's current group.
    const bool allGroups = param->bridge() && param->bridge()->isSingleGroup();
    const int32_t group = allGroups ? -1 : param->currentGroup();
    // A preset the audio side refuses is said so, not dropped in silence.
    if (!client->activatePreset(m_registry.id(), banks[0].preset(i), group))
        KEL_TRY_IN(runCommand(CString("error-preset-type"), nullptr), getFullName());
    return nullptr;
}

CError* CQuickPresetSelector::selectNextItem(int32_t step, bool combineChanges) {
    CStringArray combined = m_sharedNames;
    for (int32_t i = 0; i < m_userNames.count(); ++i) combined.add(m_userNames[i]);
    CUIParam* param = titleParam();
    if (!param) return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), kNoParamStep);
    const int32_t count = combined.count();
    if (count == 0) return nullptr;
    CString text;
    param->getValueText(0, text, 0);
    // The remembered index is kept while its name equals the shown text, which lets steps get past
    // duplicates. With names A, A, B and index 1 remembered, a search from the start would find
    // index 0 again, and steps of 1 would never reach B.
    if (m_lastIndex < 0 || m_lastIndex >= count || !(combined[m_lastIndex] == text)) {
        m_lastIndex = 0;
        for (int32_t i = 0; i < count; ++i)
            if (combined[i] == text) {
                m_lastIndex = i;
                break;
            }
    }
    // A step past one end lands on the opposite end, whatever its size: with 5 names, index 4 plus
    // 1 gives 0, and index 0 minus 1 gives 4.
    int32_t next = m_lastIndex + step;
    if (next < 0) next = count - 1;
    if (next >= count) next = 0;
    m_lastIndex = next;
    const int32_t shared = m_sharedNames.count();
    CAttrMap result;
    result.findOrInsertCStr("index")->value.setInt(next);
    result.findOrInsertCStr("combine-changes")->value.setTextCStr(combineChanges ? "true" : "false");
    result.findOrInsertCStr("selected-list")
        ->value.setTextCStr(next < shared ? "preset-list" : "preset-list-user");
    // No - 1 here, unlike in getItemResult, because the combined names hold no separator: with 3
    // shared names, index 4 is user preset 4 - 3 = 1.
    result.findOrInsertCStr("selected-index")
        ->value.setText(CString::fromInt(next < shared ? next : next - shared));
    KEL_TRY_IN(runEvent(CString("popup-result"), result), getFullName());
    return nullptr;
}

// --- Files --------------------------------------------------------------------------------------

CError* CQuickPresetSelector::openDialog(bool save) {
    CFileDialogRequest request;
    request.mode = save ? CFileDialogRequest::kModeSave : CFileDialogRequest::kModeOpen;
    const CString extension = getAttrString("preset-file-ext");
    request.fileTypes.findOrInsert(extension)->value = getAttrString("preset-file-descr");
    request.defaultExtension = extension;
    request.folderKey = getAttrString("preset-file-defpath");
    request.eventName = CString(save ? "on-save-preset" : "on-load-preset");
    if (save) {
        if (CUIParam* param = titleParam()) param->getValueText(0, request.fileName, 0);
    }
    KEL_TRY_IN(CFileDialog::open(this, request), getFullName());
    return nullptr;
}

CError* CQuickPresetSelector::onLoadPreset() {
    KEL_TRY_IN(openDialog(false), getFullName());
    return nullptr;
}

CError* CQuickPresetSelector::onSavePreset() {
    KEL_TRY_IN(openDialog(true), getFullName());
    return nullptr;
}

CError* CQuickPresetSelector::onPerformLoadPreset(CAttrMap& parameters) {
    const CString name = quickPresetSelectorTextOf(parameters, "filename");
    if (name.isEmpty()) return nullptr;
    CString path = quickPresetSelectorTextOf(parameters, "path");
    // Nothing is inserted between the two, so "path" has to end with its separator: "Presets/" and
    // "Lead.ext" become "Presets/Lead.ext".
    path.append(name);
    CAudioPreset preset;
    // The file is read before the client is looked up, so an unreadable file returns its error
    // even when nothing is listening. A missing client or a refused preset is only logged.
    KEL_TRY_IN(readPresetFile(path, preset), getFullName());
    CParamInterfaceClient* client = m_registry.listeningClient();
    if (!client || !client->activatePreset(m_registry.id(), preset, -1)) {
        if (getFullName().isEmpty())
            logLine("Error loading preset");
        else
            logLine("Error loading preset // %s", getFullName().narrowData());
    }
    return nullptr;
}

CError* CQuickPresetSelector::onPerformSavePreset(CAttrMap& parameters) {
    const CString name = quickPresetSelectorTextOf(parameters, "filename");
    if (name.isEmpty()) return nullptr;
    // Without a registry nothing would ever answer: the save is refused, not left pending.
    CParamInterfaceClient* client = m_registry.listeningClient();
    if (!client)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), kNotListening,
                          getFullName());
    CPendingRequest request;
    request.filePath = quickPresetSelectorTextOf(parameters, "path");
    request.filePath.append(name);
    request.save = true;
    const int32_t id = m_requestCounter++;
    // Stored before the request goes out, so that an answer arriving from within requestPreset
    // already finds its entry.
    m_pending.findOrInsert(id)->value = request;
    client->requestPreset(m_registry.id(), id, false, -1, -1);
    return nullptr;
}

CError* CQuickPresetSelector::onPresetData(int32_t requestId, const CAudioPreset& preset) {
    auto* node = m_pending.find(requestId);
    if (!node) return nullptr;
    if (node->value.save) {
        // The record is built in memory first, so a preset that fails to serialize leaves the file
        // untouched.
        CByteBuffer record;
        KEL_TRY_IN(serializePreset(preset, record), getFullName());
        KEL_TRY_IN(writePresetBlockFile(node->value.filePath, record, CAudioPreset::kBlockTag),
                   getFullName());
    }
    // Removed last, because node points into the map and the path is read through it.
    m_pending.remove(requestId);
    return nullptr;
}

// The handlers call virtual methods, so an override in a derived selector is reached without a
// registration of its own, as long as its record is filled through this function.
void CQuickPresetSelector::registerTypeEvents(CObjectTypeRecord& record) {
    CButton::registerTypeEvents(record);
    record.setAttrHandler("forced-title", [](CObject* o, CAttrValue& v) {
        return handlerResult(static_cast<CQuickPresetSelector*>(o)->attrForcedTitle(v),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setAttrHandler("forced-title-filter", [](CObject* o, CAttrValue& v) {
        return handlerResult(static_cast<CQuickPresetSelector*>(o)->attrForcedTitleFilter(v),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setEventHandler("load-preset", [](CObject* o) {
        return handlerResult(static_cast<CQuickPresetSelector*>(o)->onLoadPreset(),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setEventParamHandler("perform-load-preset", [](CObject* o, CAttrMap& p) {
        return handlerResult(static_cast<CQuickPresetSelector*>(o)->onPerformLoadPreset(p),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setEventParamHandler("perform-save-preset", [](CObject* o, CAttrMap& p) {
        return handlerResult(static_cast<CQuickPresetSelector*>(o)->onPerformSavePreset(p),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setEventHandler("save-preset", [](CObject* o) {
        return handlerResult(static_cast<CQuickPresetSelector*>(o)->onSavePreset(),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setEventHandler("shared-banks-update", [](CObject* o) {
        return handlerResult(static_cast<CQuickPresetSelector*>(o)->onSharedBanksUpdate(),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
}

} // namespace kel
