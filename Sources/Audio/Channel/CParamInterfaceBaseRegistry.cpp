// The registry side of the audio-side endpoint: registry listeners, the requests that switch,
// rename, apply and read presets and banks, the default preset and the A/B comparison.
#include "Audio/Channel/CParamInterfaceBase.h"

#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Core/Base/CStringArray.h"

namespace kel {

namespace {

const char* const kSource = "Other/CParamInterfaceBase";

// The kind of "registry-data" that tells the requester its preset or bank could not be written;
// nothing follows the kind (the reason is in the log).
constexpr int32_t kRegistryDataFailed = -1;

} // namespace

CError* CParamInterfaceBase::getRegistry(int32_t listenerId, CAudioParamRegistry*& registry) {
    std::lock_guard<std::recursive_mutex> guard(undoMutex());
    auto* node = m_registryListeners.find(listenerId);
    if (!node)
        return chainError(nullptr, KEL_LOC(kSource, __LINE__), getFullName(),
                          CString("@kelstr_CParamInterfaceBase_getRegistry_NoParamRegistry "
                                  "No param registry object '%1' found."),
                          CString::fromInt(listenerId));
    registry = node->value.registry;
    if (!registry)
        return chainError(nullptr, KEL_LOC(kSource, __LINE__), getFullName(),
                          CString("@kelstr_CParamInterfaceBase_getRegistry_ParamRegistryNULL "
                                  "Param registry object '%1' is NULL."),
                          CString::fromInt(listenerId));
    return nullptr;
}

CError* CParamInterfaceBase::readRegistry(CAudioParamRegistry*& registry) {
    int32_t listenerId = 0;
    KEL_TRY_IN(m_requestReader.readInt(listenerId), getFullName());
    KEL_TRY_IN(getRegistry(listenerId, registry), getFullName());
    return nullptr;
}

void CParamInterfaceBase::sendRegistryUpdate(int32_t listenerId, int32_t kind) {
    CAudioParamRegistry* registry = nullptr;
    if (CError* error = getRegistry(listenerId, registry)) {
        CError::destroy(error);
        return;
    }
    sendRegistryState(listenerId, *registry, kind);
}

void CParamInterfaceBase::sendRegistryState(int32_t listenerId, CAudioParamRegistry& registry, int32_t kind) {
    if (kind == 1 && !registry.isMaster()) return;
    CStringArray names;
    int32_t index = -1;
    registry.getProgramNames(kind == 1, names, index);
    CInterfaceMessageWriter message("update-registry");
    message.writeInt(listenerId);
    message.writeInt(kind);
    message.writeString(registry.id());
    message.writeInt(index);
    message.writeInt(names.count());
    for (int32_t i = 0; i < names.count(); ++i) message.writeString(names[i]);
    CInterfaceReplyKey key;
    key.kind = CInterfaceReplyKey::kState;
    key.listenerId = listenerId;
    key.detail = kind;
    sendReply(listenerId >> 16, message, key);
}

void CParamInterfaceBase::CRegistryListener::onUpdate(const CUpdateRecord* record) {
    (void)record;
    // The listener's own registry, not a lookup under the endpoint's mutex: the registry notifies
    // while a request may hold that mutex and wait for the registry.
    if (owner && registry) owner->sendRegistryState(listenerId, *registry, 0);
}

CError* CParamInterfaceBase::onListenRegistry() {
    CString name;
    int32_t listenerId = 0;
    CError* error = m_requestReader.readString(name);
    if (!error) error = m_requestReader.readInt(listenerId);
    if (error) return chainError(error, KEL_LOC(kSource, __LINE__), getFullName());
    if (listenerId < 0) return fieldError("listener id", listenerId, __LINE__);
    CAudioParamRegistry* registry = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(undoMutex());
        bool inserted = false;
        auto* node = m_registryListeners.findOrInsert(listenerId, &inserted);
        if (!inserted) return nullptr;
        CRegistryListener& listener = node->value;
        listener.owner = this;
        listener.registry = collector() ? collector()->findRegistry(name) : nullptr;
        listener.listenerId = listenerId;
        registry = listener.registry;
        if (!registry) return nullptr;
        listener.setNotifier(registry, nullptr);
    }
    sendRegistryState(listenerId, *registry, 0);
    sendRegistryState(listenerId, *registry, 1);
    return nullptr;
}

CError* CParamInterfaceBase::onUnlistenRegistry() {
    int32_t listenerId = 0;
    KEL_TRY_IN(m_requestReader.readInt(listenerId), getFullName());
    std::lock_guard<std::recursive_mutex> guard(undoMutex());
    auto* node = m_registryListeners.find(listenerId);
    if (!node) return nullptr;
    node->value.setNotifier(nullptr);
    m_registryListeners.removeNode(node);
    return nullptr;
}

CError* CParamInterfaceBase::onSetCurrentProgram() {
    CAudioParamRegistry* registry = nullptr;
    int32_t index = 0;
    CError* error = readRegistry(registry);
    if (!error) error = m_requestReader.readInt(index);
    if (error) return chainError(error, KEL_LOC(kSource, __LINE__), getFullName());
    registry->setCurrentProgram(index, this);
    return nullptr;
}

CError* CParamInterfaceBase::onRenamePreset() {
    CAudioParamRegistry* registry = nullptr;
    int32_t index = 0;
    CString title;
    CError* error = readRegistry(registry);
    if (!error) error = m_requestReader.readInt(index);
    if (!error) error = m_requestReader.readString(title);
    if (error) return chainError(error, KEL_LOC(kSource, __LINE__), getFullName());
    registry->renamePreset(index, title, this);
    return nullptr;
}

CError* CParamInterfaceBase::onActivateFactoryPreset() {
    CAudioParamRegistry* registry = nullptr;
    int32_t index = 0;
    CError* error = readRegistry(registry);
    if (!error) error = m_requestReader.readInt(index);
    if (error) return chainError(error, KEL_LOC(kSource, __LINE__), getFullName());
    registry->activateFactoryPreset(index);
    return nullptr;
}

CError* CParamInterfaceBase::onActivatePreset() {
    CAudioParamRegistry* registry = nullptr;
    int32_t group = 0;
    CError* error = readRegistry(registry);
    if (!error) error = m_requestReader.readInt(group);
    if (error) return chainError(error, KEL_LOC(kSource, __LINE__), getFullName());
    if (group < -1 || group >= kMaxGroups) return fieldError("group", group, __LINE__);
    KEL_TRY_IN(registry->activatePreset(m_requestReader, false, group), getFullName());
    return nullptr;
}

CError* CParamInterfaceBase::onRequestPreset() {
    int32_t listenerId = 0;
    int32_t requestId = 0;
    int32_t factory = 0;
    int32_t index = 0;
    int32_t group = 0;
    CError* error = m_requestReader.readInt(listenerId);
    if (!error) error = m_requestReader.readInt(requestId);
    if (!error) error = m_requestReader.readInt(factory);
    if (!error) error = m_requestReader.readInt(index);
    if (!error) error = m_requestReader.readInt(group);
    if (error) return chainError(error, KEL_LOC(kSource, __LINE__), getFullName());
    if (group < -1 || group >= kMaxGroups) return fieldError("group", group, __LINE__);
    CAudioParamRegistry* registry = nullptr;
    if ((error = getRegistry(listenerId, registry)))
        return chainError(error, KEL_LOC(kSource, __LINE__), getFullName());
    CInterfaceMessageWriter message("registry-data");
    message.writeInt(listenerId);
    message.writeInt(requestId);
    message.writeInt(1);
    if (!message.check(registry->acquirePreset(factory != 0, index, group, message.stream()))) {
        sendRegistryDataFailure(listenerId, requestId);
        return nullptr;
    }
    sendReply(listenerId >> 16, message, CInterfaceReplyKey());
    return nullptr;
}

CError* CParamInterfaceBase::onRequestBank() {
    int32_t listenerId = 0;
    int32_t requestId = 0;
    int32_t factory = 0;
    CError* error = m_requestReader.readInt(listenerId);
    if (!error) error = m_requestReader.readInt(requestId);
    if (!error) error = m_requestReader.readInt(factory);
    if (error) return chainError(error, KEL_LOC(kSource, __LINE__), getFullName());
    CAudioParamRegistry* registry = nullptr;
    if ((error = getRegistry(listenerId, registry)))
        return chainError(error, KEL_LOC(kSource, __LINE__), getFullName());
    CInterfaceMessageWriter message("registry-data");
    message.writeInt(listenerId);
    message.writeInt(requestId);
    message.writeInt(0);
    if (!message.check(registry->acquireBank(factory != 0, message.stream()))) {
        sendRegistryDataFailure(listenerId, requestId);
        return nullptr;
    }
    sendReply(listenerId >> 16, message, CInterfaceReplyKey());
    return nullptr;
}

void CParamInterfaceBase::sendRegistryDataFailure(int32_t listenerId, int32_t requestId) {
    // A half-written record would fail in the editor's reader and the request would never be
    // answered: the requester is told instead, under its request id.
    CInterfaceMessageWriter message("registry-data");
    message.writeInt(listenerId);
    message.writeInt(requestId);
    message.writeInt(kRegistryDataFailed);
    sendReply(listenerId >> 16, message, CInterfaceReplyKey());
}

CError* CParamInterfaceBase::onSetDefaultPreset() {
    CAudioParamRegistry* registry = nullptr;
    KEL_TRY_IN(readRegistry(registry), getFullName());
    registry->setDefaultPreset(m_requestReader);
    return nullptr;
}

CError* CParamInterfaceBase::onActivateDefaultPreset() {
    CAudioParamRegistry* registry = nullptr;
    KEL_TRY_IN(readRegistry(registry), getFullName());
    registry->activateDefaultPreset();
    return nullptr;
}

CError* CParamInterfaceBase::onExchangeShadowPreset() {
    CAudioParamRegistry* registry = nullptr;
    KEL_TRY_IN(readRegistry(registry), getFullName());
    registry->exchangeShadowPreset();
    return nullptr;
}

CError* CParamInterfaceBase::onUpdateShadowPreset() {
    CAudioParamRegistry* registry = nullptr;
    KEL_TRY_IN(readRegistry(registry), getFullName());
    registry->updateShadowPreset();
    return nullptr;
}

} // namespace kel
