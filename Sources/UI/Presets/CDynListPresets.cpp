/*
 * Serves preset names as numbered lists and turns a picked list and index back into a preset to
 * activate. With banks shown, list 0 names the banks, lists 1 and 2 hold the session and factory
 * names delivered by the registry, and lists from 3 up hold the stored shared banks. Without banks
 * there is one flat list: the first shared bank, then a separator and the first user bank. The
 * numbering is worked out separately in getChildList, getItems and onActivatePreset, so these must
 * change together.
 */
#include "UI/Presets/CDynListPresets.h"

#include "Audio/Channel/CParamInterfaceClient.h"
#include "Core/Base/CError.h"
#include "Core/Base/ErrorSink.h"
#include "Core/Streams/CMemoryReader.h"
#include "UI/Presets/PresetTitle.h"

#define KEL_SOURCE "Sources/UI/CDynListPresets"

namespace kel {

namespace {

// A missing or unreadable parameter counts as 0, so a pick without "index" means the first item.
int32_t intParameter(CAttrMap& parameters, const char* name) {
    int32_t value = 0;
    CAttrMap::CNode* node = parameters.findCStr(name);
    return node && node->value.readInt(value) ? value : 0;
}

} // namespace

// Clears the notifiers as release() does, which covers an object destroyed without having been
// released.
CDynListPresets::~CDynListPresets() {
    m_sharedListener.clearNotifier();
    m_userListener.clearNotifier();
}

CError* CDynListPresets::init() {
    KEL_TRY_IN(CObject::init(), getFullName());
    m_registry.init(this);
    m_checkRouting = getAttrBool("is-check-routing-compatibility");
    m_globalData = getAttrBool("is-global-data");
    m_midSide = getAttrBool("is-mid-side");
    m_sideChain = getAttrBool("is-sidechain");
    m_showBanks = getAttrBool("is-show-banks");
    return nullptr;
}

CError* CDynListPresets::initChilds() {
    KEL_TRY_IN(CObject::initChilds(), getFullName());
    m_registry.listen(this);
    m_sharedKey = getAttrString("store-name");
    m_sharedListener.watch(this, m_globalData, m_sharedKey);
    // With banks shown the user key stays empty, so flatUserItemCount() reports 0. Both keys must
    // be set before the first load below, which reads through them.
    if (!m_showBanks) {
        m_userKey = getAttrString("store-name-user");
        m_userListener.watch(this, m_globalData, m_userKey);
    }
    KEL_TRY_IN(onSharedBanksUpdate(), getFullName());
    return nullptr;
}

CError* CDynListPresets::release() {
    // Notifications are cut off before the base class releases, so none arrives at a partly
    // released object.
    m_sharedListener.clearNotifier();
    m_userListener.clearNotifier();
    m_registry.unlisten();
    KEL_TRY_IN(CObject::release(), getFullName());
    return nullptr;
}

void CDynListPresets::onRegistryUpdate(bool factory, const CString&, const CStringArray& names,
                                       int32_t currentIndex) {
    if (factory) {
        m_factoryNames = names;
    } else {
        m_sessionNames = names;
        // Only the session bank has a current program; a factory update leaves the stored index
        // alone.
        m_currentProgram = currentIndex;
    }
    logAndDrop(notifyListUpdated());
}

int32_t CDynListPresets::getActiveItem(int32_t listId) {
    return m_showBanks && listId == 1 ? m_currentProgram : -1;
}

// Root -1 opens list 0. With banks shown, item i of list 0 opens list i + 1: "Session Bank" (0)
// opens 1, "Factory ROM" (1) opens 2, and the first shared bank (2) opens 3. Everything else is a
// leaf, -1.
int32_t CDynListPresets::getChildList(int32_t listId, int32_t item) {
    if (listId == -1) return 0;
    if (m_showBanks && listId == 0) return item + 1;
    return -1;
}

CError* CDynListPresets::onSharedBanksUpdate() {
    for (auto [key, banks] : {std::pair{&m_sharedKey, &m_sharedBanks}, std::pair{&m_userKey, &m_userBanks}}) {
        // Errors are handled per key, so a failed shared load does not stop the user banks from
        // loading, and the method itself never fails.
        logAndDrop(loadSharedBanks(*key, *banks, false));
    }
    return nullptr;
}

CError* CDynListPresets::loadSharedBanks(const CString& key, CPtrArray<CAudioPresetBank>& target,
                                         bool reload) {
    CByteBuffer bytes;
    // When nothing can be read, the banks already loaded stay and no update is announced.
    if (!readPresetViewItem(m_globalData, key, reload, bytes)) return nullptr;
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    KEL_TRY_IN(CAudioPresetBank::loadPresetList(target, reader), getFullName());
    KEL_TRY_IN(notifyListUpdated(), getFullName());
    return nullptr;
}

void CDynListPresets::addBankItems(int32_t listId, const CAudioPresetBank& bank, CStringArray& out) {
    for (int32_t i = 0; i < bank.presetCount(); ++i) {
        const CAudioPreset& preset = bank.preset(i);
        CString title = getPresetTitle(preset.name());
        if (m_checkRouting && !CAudioPreset::isRoutingCompatible(preset.items(), m_midSide, m_sideChain)) {
            CString marked("(n/a) ");
            marked.append(title);
            // out.count() is the index the title is about to get, so the state must be set before
            // the add. Incompatible presets stay in the list, marked, because leaving them out
            // would shift the indices onActivatePreset relies on.
            itemState(listId, out.count()).isUnavailable = true;
            out.add(marked);
        } else {
            out.add(title);
        }
    }
}

// Items the user part adds to the flat list: the presets plus one separator, so 3 presets give 4.
// A result above 0 also guarantees that m_userBanks[0] exists, which callers rely on before
// indexing it.
int32_t CDynListPresets::flatUserItemCount() const {
    if (m_userKey.isEmpty() || m_userBanks.count() == 0 || m_userBanks[0].presetCount() == 0) return 0;
    return m_userBanks[0].presetCount() + 1;
}

void CDynListPresets::getItems(int32_t listId, CStringArray& out) {
    if (!m_showBanks) {
        // Without a shared bank no pick can be activated, so nothing is offered, not even the
        // user's presets.
        if (listId != 0 || m_sharedBanks.count() == 0) return;
        addBankItems(listId, m_sharedBanks[0], out);
        if (flatUserItemCount() > 0) {
            out.addCStr(kSeparatorItem);
            addBankItems(listId, m_userBanks[0], out);
        }
        return;
    }
    if (listId == 0) {
        // These two entries must stay first and in this order, since getChildList maps their
        // positions to lists 1 and 2.
        out.addCStr("Session Bank");
        out.addCStr("Factory ROM");
        for (int32_t k = 0; k < m_sharedBanks.count(); ++k) out.add(m_sharedBanks[k].name());
        return;
    }
    if (listId == 1 || listId == 2) {
        const CStringArray& names = listId == 1 ? m_sessionNames : m_factoryNames;
        for (int32_t i = 0; i < names.count(); ++i) out.add(getPresetTitle(names[i]));
        return;
    }
    // List 3 is shared bank 0. Negative ids and ids past the last bank fall through to the error
    // item.
    if (listId >= 3 && listId - 3 < m_sharedBanks.count()) {
        addBankItems(listId, m_sharedBanks[listId - 3], out);
        return;
    }
    // Emptying the list first makes the message item 0, the index marked unavailable below.
    out.clear();
    CString message("Invalid list identifier ");
    message.append(CString::fromInt(listId));
    out.add(message);
    itemState(listId, 0).isUnavailable = true;
}

void CDynListPresets::activateStoredPreset(const CAudioPreset& preset) {
    if (CParamInterfaceClient* client = m_registry.listeningClient())
        client->activatePreset(m_registry.id(), preset, -1);
}

// Does nothing while the registry has no id (-1), and ignores picks that match no stored preset.
CError* CDynListPresets::onActivatePreset(CAttrMap& parameters) {
    if (m_registry.id() == -1) return nullptr;
    // Shifts the list id so that 0 is the session bank, 1 the factory bank and 2 onwards the
    // shared banks. The flat list uses -1 to pass by the program branch.
    const int32_t a = m_showBanks ? intParameter(parameters, "list-id") - 1 : -1;
    const int32_t i = intParameter(parameters, "index");
    if (a == 0 || a == 1) {
        if (CParamInterfaceClient* client = m_registry.listeningClient()) {
            if (a == 0)
                client->setCurrentProgram(m_registry.id(), i);
            else
                client->activateFactoryPreset(m_registry.id(), i);
        }
        return nullptr;
    }
    if (m_sharedBanks.count() == 0) return nullptr;
    if (m_showBanks) {
        const int32_t k = a - 2;
        // The bank list itself (list-id 0) gives k = -3 and is rejected here, as is a bank or
        // preset that has gone since the list was shown.
        if (k < 0 || k >= m_sharedBanks.count() || i < 0 || i >= m_sharedBanks[k].presetCount())
            return nullptr;
        activateStoredPreset(m_sharedBanks[k].preset(i));
        return nullptr;
    }
    // Undoes the flat layout of getItems. With 3 shared and 2 user presets, 0 to 2 are shared, 3
    // is the separator and matches neither branch, 4 gives user preset 4 - 3 - 1 = 0, and 6 gives
    // 2, which is out of range.
    const int32_t n = m_sharedBanks[0].presetCount();
    if (i >= 0 && i < n) {
        activateStoredPreset(m_sharedBanks[0].preset(i));
    } else if (i > n && flatUserItemCount() > 0 && i - n - 1 < m_userBanks[0].presetCount()) {
        activateStoredPreset(m_userBanks[0].preset(i - n - 1));
    }
    return nullptr;
}

// The static_casts in the handlers require that record belongs to this class or one derived from
// it.
void CDynListPresets::registerTypeEvents(CObjectTypeRecord& record) {
    CObject::registerTypeEvents(record);
    record.setEventParamHandler("activate-preset", [](CObject* o, CAttrMap& parameters) {
        return handlerResult(static_cast<CDynListPresets*>(o)->onActivatePreset(parameters),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setEventHandler("shared-banks-update", [](CObject* o) {
        return handlerResult(static_cast<CDynListPresets*>(o)->onSharedBanksUpdate(),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
}

} // namespace kel
