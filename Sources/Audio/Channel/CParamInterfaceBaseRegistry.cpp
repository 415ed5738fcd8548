// The registry side of the audio-side endpoint: registry listeners, the requests that switch,
// rename, apply and read presets and banks, the default preset and the A/B comparison.
#include "Audio/Channel/CParamInterfaceBase.h"

#include "Audio/Channel/ParamChannelMessages.h"

#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Core/Base/CStringArray.h"

#include <type_traits>

#define KEL_SOURCE "Other/CParamInterfaceBase"

namespace kel {

// Tells two failures apart: an id nobody listens under, which leaves registry untouched, and an id
// whose listen request named an unknown registry, which sets it to null.
CError* CParamInterfaceBase::getRegistry(int32_t listenerId, CAudioParamRegistry*& registry) {
    std::lock_guard<std::recursive_mutex> guard(undoMutex());
    auto* node = m_registryListeners.find(listenerId);
    if (!node)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
                          CString("@kelstr_CParamInterfaceBase_getRegistry_NoParamRegistry "
                                  "No param registry object '%1' found."),
                          CString::fromInt(listenerId));
    registry = node->value.registry;
    if (!registry)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
                          CString("@kelstr_CParamInterfaceBase_getRegistry_ParamRegistryNULL "
                                  "Param registry object '%1' is NULL."),
                          CString::fromInt(listenerId));
    return nullptr;
}

template <class M>
CError* CParamInterfaceBase::readRegistryRequest(M& request, CAudioParamRegistry*& registry) {
    KEL_TRY_IN(readFieldsThrough(m_requestReader, request, &request.listenerId), getFullName());
    KEL_TRY_IN(getRegistry(request.listenerId, registry), getFullName());
    return nullptr;
}

template <class M, class Apply>
CError* CParamInterfaceBase::runRegistryRequest(Apply apply) {
    M request;
    CAudioParamRegistry* registry = nullptr;
    KEL_TRY_IN(readRegistryRequest(request, registry), getFullName());
    // Continues behind the listener id in the same message object. If a later field cannot be
    // read, the method returns before apply has touched the registry.
    KEL_TRY_IN(readFieldsAfter(m_requestReader, request, &request.listenerId), getFullName());
    // A void apply has no value to return as CError*, hence the two branches; such a request
    // succeeds once apply has run.
    if constexpr (std::is_void_v<decltype(apply(*registry, request))>) {
        apply(*registry, request);
        return nullptr;
    } else {
        return apply(*registry, request);
    }
}

void CParamInterfaceBase::sendRegistryUpdate(int32_t listenerId, int32_t kind) {
    CAudioParamRegistry* registry = nullptr;
    if (CError* error = getRegistry(listenerId, registry)) {
        // The error goes to no caller, so it is destroyed here.
        CError::destroy(error);
        return;
    }
    sendRegistryState(listenerId, *registry, kind);
}

void CParamInterfaceBase::sendRegistryState(int32_t listenerId, CAudioParamRegistry& registry, int32_t kind) {
    // Callers may ask for kind 1 on any registry; one that is not a master sends nothing. Kinds
    // other than 1 are treated as the session bank.
    if (kind == 1 && !registry.isMaster()) return;
    CUpdateRegistryMessage state;
    state.listenerId = listenerId;
    state.factory = kind == 1;
    state.registryId = registry.id();
    registry.getProgramNames(kind == 1, state.names, state.index);
    CInterfaceMessageWriter message(state);
    CInterfaceReplyKey key;
    key.kind = CInterfaceReplyKey::kState;
    key.listenerId = listenerId;
    // Keeps the banks apart in the queue: a newer session state replaces a queued session state of
    // this listener, not its factory state.
    key.detail = kind;
    // Listener id 131077 is (2 << 16) + 5, so the shift gives client 2.
    sendReply(listenerId >> 16, message, key);
}

// Ignores what changed and sends the whole session bank state, so several notifications between
// two polls merge into one queued reply.
void CParamInterfaceBase::CRegistryListener::onUpdate(const CUpdateRecord* record) {
    (void)record;
    // The listener's own registry, not a lookup under the endpoint's mutex: the registry notifies
    // while a request may hold that mutex and wait for the registry.
    if (owner && registry) owner->sendRegistryState(listenerId, *registry, 0);
}

CError* CParamInterfaceBase::onListenRegistry() {
    CListenRegistryMessage request;
    KEL_TRY_IN(readFields(m_requestReader, request), getFullName());
    const int32_t listenerId = request.listenerId;
    // A negative id would shift to a negative client: -5 >> 16 is -1, which addresses every
    // client.
    if (listenerId < 0) return fieldError("listener id", listenerId, __LINE__);
    CAudioParamRegistry* registry = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(undoMutex());
        bool inserted = false;
        auto* node = m_registryListeners.findOrInsert(listenerId, &inserted);
        // Listening again under a known id succeeds without a new reply. The entry also stays when
        // the name found no registry, so another lookup under this id needs an unlisten first.
        if (!inserted) return nullptr;
        CRegistryListener& listener = node->value;
        listener.owner = this;
        listener.registry = collector() ? collector()->findRegistry(request.name) : nullptr;
        listener.listenerId = listenerId;
        registry = listener.registry;
        if (!registry) return nullptr;
        // Attached last, once owner, registry and id are set, because a notification may arrive on
        // another thread at once.
        listener.setNotifier(registry, nullptr);
    }
    // Sent after the endpoint mutex is released and after the listener is attached, so a change in
    // between is reported rather than lost; a doubled session state merges in the queue.
    sendRegistryState(listenerId, *registry, 0);
    sendRegistryState(listenerId, *registry, 1);
    return nullptr;
}

CError* CParamInterfaceBase::onUnlistenRegistry() {
    CUnlistenRegistryMessage request;
    KEL_TRY_IN(readFields(m_requestReader, request), getFullName());
    std::lock_guard<std::recursive_mutex> guard(undoMutex());
    auto* node = m_registryListeners.find(request.listenerId);
    // An unknown id is not an error, so unlistening twice is harmless.
    if (!node) return nullptr;
    node->value.setNotifier(nullptr);
    m_registryListeners.removeNode(node);
    return nullptr;
}

CError* CParamInterfaceBase::onSetCurrentProgram() {
    return runRegistryRequest<CSetCurrentProgramMessage>(
        [this](CAudioParamRegistry& registry, auto& request) {
            // The endpoint passes itself along, being the instance's undo history; renamePreset
            // gets it too, activateFactoryPreset does not.
            registry.setCurrentProgram(request.index, this);
        });
}

CError* CParamInterfaceBase::onRenamePreset() {
    return runRegistryRequest<CRenamePresetMessage>([this](CAudioParamRegistry& registry, auto& request) {
        registry.renamePreset(request.index, request.title, this);
    });
}

CError* CParamInterfaceBase::onActivateFactoryPreset() {
    return runRegistryRequest<CActivateFactoryPresetMessage>(
        [](CAudioParamRegistry& registry, auto& request) { registry.activateFactoryPreset(request.index); });
}

CError* CParamInterfaceBase::onActivatePreset() {
    // The preset record is left to the registry, which reads it from the request.
    return runRegistryRequest<CActivatePresetMessage>([this](CAudioParamRegistry& registry, auto& request) {
        // Checked before the registry starts on the preset record: -1 and 0 to 31 pass, -2 and 32
        // fail.
        if (request.group < -1 || request.group >= kMaxGroups)
            return fieldError("group", request.group, __LINE__);
        KEL_TRY_IN(registry.activatePreset(m_requestReader, false, request.group), getFullName());
        // The cast keeps the lambda's return type at CError*; a bare nullptr would deduce a
        // different type from the other returns.
        return static_cast<CError*>(nullptr);
    });
}

// Unlike runRegistryRequest, reads all fields first, so a request with group 40 and an unknown
// listener id fails on the group.
CError* CParamInterfaceBase::onRequestPreset() {
    CRequestPresetMessage request;
    KEL_TRY_IN(readFields(m_requestReader, request), getFullName());
    if (request.group < -1 || request.group >= kMaxGroups)
        return fieldError("group", request.group, __LINE__);
    CAudioParamRegistry* registry = nullptr;
    KEL_TRY_IN(getRegistry(request.listenerId, registry), getFullName());
    // Captures locals by reference, so it has to run before this method returns; sendRegistryData
    // writes the message within its own call.
    const auto writePreset = [&](COutputStream& stream) {
        return registry->acquirePreset(request.factory, request.index, request.group, stream);
    };
    sendRegistryData(request.listenerId, request.requestId, CRegistryDataMessage::kRegistryDataPreset,
                     CMessageRecord::writtenBy(writePreset));
    return nullptr;
}

CError* CParamInterfaceBase::onRequestBank() {
    CRequestBankMessage request;
    KEL_TRY_IN(readFields(m_requestReader, request), getFullName());
    CAudioParamRegistry* registry = nullptr;
    KEL_TRY_IN(getRegistry(request.listenerId, registry), getFullName());
    const auto writeBank = [&](COutputStream& stream) {
        return registry->acquireBank(request.factory, stream);
    };
    sendRegistryData(request.listenerId, request.requestId, CRegistryDataMessage::kRegistryDataBank,
                     CMessageRecord::writtenBy(writeBank));
    return nullptr;
}

void CParamInterfaceBase::sendRegistryData(int32_t listenerId, int32_t requestId, int32_t kind,
                                           const CMessageRecord& record) {
    CInterfaceMessageWriter message(CRegistryDataMessage{listenerId, requestId, kind, record});
    if (message.failed()) {
        // A half-written record would fail in the editor's reader and the request would never be
        // answered: the requester is told instead, under its request id.
        CInterfaceMessageWriter missing(
            CRegistryDataMessage{listenerId, requestId, CRegistryDataMessage::kRegistryDataMissing, {}});
        sendReply(listenerId >> 16, missing, CInterfaceReplyKey());
        return;
    }
    // The default key is kPlain: each request id needs its own answer, so one reply must not
    // replace another or be dropped on overflow.
    sendReply(listenerId >> 16, message, CInterfaceReplyKey());
}

CError* CParamInterfaceBase::onSetDefaultPreset() {
    // The preset record is left to the registry, which reads it from the request.
    return runRegistryRequest<CSetDefaultPresetMessage>(
        [this](CAudioParamRegistry& registry, auto&) { registry.setDefaultPreset(m_requestReader); });
}

CError* CParamInterfaceBase::onActivateDefaultPreset() {
    return runRegistryRequest<CActivateDefaultPresetMessage>(
        [](CAudioParamRegistry& registry, auto&) { registry.activateDefaultPreset(); });
}

CError* CParamInterfaceBase::onExchangeShadowPreset() {
    return runRegistryRequest<CExchangeShadowPresetMessage>(
        [](CAudioParamRegistry& registry, auto&) { registry.exchangeShadowPreset(); });
}

// Needs nothing from the request but its registry; an unknown listener id fails before the shadow
// preset is touched.
CError* CParamInterfaceBase::onUpdateShadowPreset() {
    return runRegistryRequest<CUpdateShadowPresetMessage>(
        [](CAudioParamRegistry& registry, auto&) { registry.updateShadowPreset(); });
}

} // namespace kel
