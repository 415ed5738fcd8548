// The preset manager's operations on single presets: activating, storing the audio side's
// current state as a new or overwritten shared preset, deleting, renaming and making a preset
// the default. Session and factory presets are reached through the registry; shared presets are
// changed here and stored.
#include "UI/Presets/CPresetManager.h"

#include "Audio/Channel/CParamInterfaceClient.h"
#include "Core/App/CAppDataGlobal.h"
#include "Core/App/CAppDataLocal.h"
#include "Core/App/CApplication.h"
#include "Core/Base/CError.h"
#include "Core/Base/ErrorSink.h"
#include "UI/Presets/PresetFiles.h"
#include "UI/Presets/PresetTitle.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"

#define KEL_SOURCE "Sources/UI/CPresetManager"

namespace kel {

namespace {

CString joinName(const CString& prefix, const CString& title) {
    CString name(prefix);
    name.append(":");
    name.append(title);
    return name;
}

} // namespace

CError* CPresetManager::onPresetActivate() {
    CParamInterfaceClient* client = m_registry.listeningClient();
    if (!client) return nullptr;
    const int32_t row = selectedBankRow();
    const int32_t preset = selectedPresetRow();
    if (m_bankList && row == 0) {
        client->setCurrentProgram(m_registry.id(), preset);
        return nullptr;
    }
    if (m_bankList && row == 1) {
        client->activateFactoryPreset(m_registry.id(), preset);
        return nullptr;
    }
    const int32_t k = sharedIndex();
    if (k < 0 || k >= m_sharedBanks.count() || preset < 0 || preset >= m_sharedBanks[k].presetCount())
        return nullptr;
    // A preset the audio side refuses is said so, rather than leaving the user guessing.
    if (!client->activatePreset(m_registry.id(), m_sharedBanks[k].preset(preset), groupOfSelector()))
        KEL_TRY_IN(runErrorEvent("error-preset-type"), getFullName());
    return nullptr;
}

CError* CPresetManager::requestStorePreset(bool insert, bool replace) {
    if (m_registry.id() == -1 || (m_bankList && selectedBankRow() < 2) || m_registryId.isEmpty())
        return nullptr;
    if (m_sharedBanks.count() == 0 && !m_bankList) m_sharedBanks.addNew();
    const int32_t k = sharedIndex();
    if (k < 0 || k >= m_sharedBanks.count()) return nullptr;
    CParamInterfaceClient* client = m_registry.listeningClient();
    if (!client) return nullptr;
    CPendingRequest request;
    request.storeIntoBank = true;
    request.insert = insert;
    request.replace = replace;
    request.bankIndex = k;
    request.bankName = m_sharedBanks[k].name();
    request.row = selectedPresetRow();
    const int32_t id = enterPending(request);
    client->requestPreset(m_registry.id(), id, false, -1, groupOfSelector());
    return nullptr;
}

CError* CPresetManager::onPresetAdd(CAttrMap& parameters) {
    bool insert = false;
    if (CAttrMap::CNode* node = parameters.findCStr("is-insert")) {
        if (!node->value.readBool(insert)) insert = false;
    }
    KEL_TRY_IN(requestStorePreset(insert, false), getFullName());
    return nullptr;
}

CError* CPresetManager::onPresetReplace() {
    KEL_TRY_IN(requestStorePreset(false, true), getFullName());
    return nullptr;
}

CError* CPresetManager::storeAnswerIntoBank(const CPendingRequest& request, const CAudioPreset& received) {
    // The answer goes where it was asked for: the bank as it was named at that position when the
    // request left, and the row then selected, whatever the user or another editor did meanwhile.
    int32_t k = request.bankIndex;
    bool samePlace = k >= 0 && k < m_sharedBanks.count() && m_sharedBanks[k].name() == request.bankName;
    if (!samePlace) {
        k = -1;
        for (int32_t i = 0; i < m_sharedBanks.count() && k < 0; ++i)
            if (m_sharedBanks[i].name() == request.bankName) k = i;
        if (k < 0) return nullptr; // the bank is gone: the answer is dropped
    }
    CAudioPresetBank& bank = m_sharedBanks[k];
    const int32_t n = bank.presetCount();
    int32_t s = samePlace ? request.row : -1;
    const bool inRange = s >= 0 && s < n;
    const bool insert = request.insert && inRange;
    const bool replace = request.replace && inRange && !insert;
    // The preset as it will be stored: an overwritten one keeps its title.
    CString title = replace ? getPresetTitle(bank.preset(s).name()) : getPresetTitle(received.name());
    if (!replace && title.isEmpty()) title = getAttrString("defpresetname");
    CAudioPreset stored;
    stored.items() = received.items();
    stored.setName(joinName(m_registryId, title));
    // A bank the change would take past what any bank may hold could no longer be read back, in
    // this window or from its file: the change is refused, the bank stays as it was and the user
    // is told why (the add button of a bank full by count is disabled already; this also answers a
    // click made while it filled up).
    if (CError* refused = bank.checkChange(stored, replace ? s : -1)) {
        KEL_TRY_IN(reportRefusal(refused, "error-bank-full", getFullName()), getFullName());
        return nullptr;
    }
    if (insert) {
        CAudioPresetBank rebuilt;
        rebuilt.setName(bank.name());
        for (int32_t i = 0; i < n; ++i) {
            if (i == s) rebuilt.addPreset() = stored;
            rebuilt.addPreset() = bank.preset(i);
        }
        bank.copyPresets(rebuilt);
    } else if (replace) {
        bank.preset(s) = stored;
    } else {
        bank.addPreset() = stored;
        s = bank.presetCount() - 1;
    }
    KEL_TRY_IN(storeSharedBanks(), getFullName());
    if (m_bankList && selectedBankRow() - 2 != k) return nullptr;
    selectPresetRow(s, !replace);
    if (!replace) m_presetRenamePending = true;
    return nullptr;
}

CError* CPresetManager::onPresetData(int32_t requestId, const CAudioPreset& preset) {
    auto* node = m_pending.find(requestId);
    if (!node) return nullptr;
    const CPendingRequest request = node->value;
    m_pending.remove(requestId);
    if (request.storeIntoBank) {
        KEL_TRY_IN(storeAnswerIntoBank(request, preset), getFullName());
        return nullptr;
    }
    CByteBuffer record;
    CError* serializeError = serializePreset(preset, record);
    if (request.savePresetToFile) {
        if (serializeError) {
            logAndDrop(serializeError);
            KEL_TRY_IN(runErrorEvent("error-preset-save"), getFullName());
            return nullptr;
        }
        KEL_TRY_IN(writeFile(request.filePath, record, false), getFullName());
    } else if (request.setDefault) {
        if (serializeError) {
            logAndDrop(serializeError);
            return nullptr;
        }
        logAndDrop(storeDefaultPreset(record));
    } else {
        CError::destroy(serializeError);
    }
    return nullptr;
}

CError* CPresetManager::onRegistryDataMissing(int32_t requestId) {
    auto* node = m_pending.find(requestId);
    if (!node) return nullptr;
    const CPendingRequest request = node->value;
    m_pending.remove(requestId);
    if (request.savePresetToFile) KEL_TRY_IN(runErrorEvent("error-preset-save"), getFullName());
    if (request.saveBankToFile) KEL_TRY_IN(runErrorEvent("error-bank-save"), getFullName());
    return nullptr;
}

CError* CPresetManager::onPresetDelete() {
    if (m_bankList && selectedBankRow() < 2) return nullptr;
    const int32_t k = sharedIndex();
    const int32_t row = selectedPresetRow();
    if (k < 0 || k >= m_sharedBanks.count() || row < 0 || row >= m_sharedBanks[k].presetCount())
        return nullptr;
    CAudioPresetBank rebuilt;
    for (int32_t i = 0; i < m_sharedBanks[k].presetCount(); ++i)
        if (i != row) rebuilt.addPreset() = m_sharedBanks[k].preset(i);
    m_sharedBanks[k].copyPresets(rebuilt);
    KEL_TRY_IN(storeSharedBanks(), getFullName());
    if (m_bankList) KEL_TRY_IN(m_bankList->validateSelectedParagraph(true), getFullName());
    return nullptr;
}

CError* CPresetManager::onPresetCanRename() {
    if (m_bankList && selectedBankRow() == 1) return nullptr;
    KEL_TRY_IN(m_presetList->beginParagraphEdit(-1, false), getFullName());
    return nullptr;
}

CError* CPresetManager::onPresetRename(CAttrMap& parameters) {
    int32_t row = -1;
    if (CAttrMap::CNode* node = parameters.findCStr("paragraph-index")) {
        if (!node->value.readInt(row)) row = -1;
    }
    if (row < 0 || !m_presetList || !m_presetList->textModel()) return nullptr;
    const CString typed = m_presetList->textModel()->paragraphText(row);
    const int32_t bankRow = selectedBankRow();
    if (m_bankList && bankRow == 0) {
        // The registry cleans the name it is given and tells every list of it.
        if (CParamInterfaceClient* client = m_registry.listeningClient())
            client->renamePreset(m_registry.id(), row, typed);
        return nullptr;
    }
    if (m_bankList && bankRow == 1) return nullptr;
    const int32_t k = sharedIndex();
    if (k < 0 || k >= m_sharedBanks.count() || row >= m_sharedBanks[k].presetCount()) return nullptr;
    const CString text = cleanPresetName(typed);
    CAudioPresetBank& bank = m_sharedBanks[k];
    CAudioPreset& preset = bank.preset(row);
    CString prefix;
    CString title;
    splitPresetName(preset.name(), prefix, title);
    // A bank at its bound that a longer name would take past it keeps the name, shown again.
    CAudioPreset renamed;
    renamed.items() = preset.items();
    renamed.setName(joinName(prefix, text));
    if (CError* refused = bank.checkChange(renamed, row)) {
        KEL_TRY_IN(reportRefusal(refused, "error-bank-full", getFullName()), getFullName());
        KEL_TRY_IN(onPresetUpdate(), getFullName());
        return nullptr;
    }
    preset.setName(renamed.name());
    KEL_TRY_IN(storeSharedBanks(), getFullName());
    // The row shows the name as stored, not the typed text it was cleaned from.
    if (text.length() != typed.length()) KEL_TRY_IN(onPresetUpdate(), getFullName());
    return nullptr;
}

CError* CPresetManager::onPresetSetDefault() {
    const int32_t row = selectedPresetRow();
    if (row < 0) return nullptr;
    const int32_t bankRow = selectedBankRow();
    if (m_bankList && bankRow < 2) {
        CParamInterfaceClient* client = m_registry.listeningClient();
        if (!client) return nullptr;
        CPendingRequest request;
        request.setDefault = true;
        const int32_t id = enterPending(request);
        client->requestPreset(m_registry.id(), id, bankRow == 1, row, -1);
        return nullptr;
    }
    const int32_t k = sharedIndex();
    if (k < 0 || k >= m_sharedBanks.count() || row >= m_sharedBanks[k].presetCount()) return nullptr;
    CByteBuffer record;
    if (CError* error = serializePreset(m_sharedBanks[k].preset(row), record)) {
        logAndDrop(error);
        return nullptr;
    }
    logAndDrop(storeDefaultPreset(record));
    return nullptr;
}

CError* CPresetManager::storeDefaultPreset(const CByteBuffer& record) {
    CAppData* data = store();
    if (!data) return nullptr;
    KEL_TRY_IN(data->setData(CString("default-preset"), record, this, CAppData::kTagPreset), getFullName());
    return nullptr;
}

} // namespace kel
