// The host's module-level entry points: start-up and shut-down of the process-wide host services,
// the unload question, the interface version, and the two registration calls the plug-in does
// not serve. Each comes in both families (ACF and AAX prefixes) with the same arguments and
// effect, and both run their body behind the exception guard: the host-interface classes may
// raise (a host factory answering success without an object), and nothing may leave the library
// by an exception, whichever family the host calls. All run on the host's main thread.
#include "Audio/AAX/CAudioWrapperAAX.h"
#include "Audio/AAXLibrary/AAX_CGlobalHostServices.h"
#include "Audio/AAXLibrary/AAX_EntryGuard.h"
#include "Audio/AAXLibrary/AAX_VCollection.h"
#include "Audio/AAXLibrary/CACFUnknown.h"

#include <cstdint>

#define KEL_AAX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace kel;

// The version of the host interface this binding was designed against.
constexpr uint64_t kInterfaceVersion = 0x00000202009816E6ull;

int32_t startup(IACFUnknown* host) {
    return aaxGuardedEntry([host] {
        AAX_CGlobalHostServices::Install(host);
        return kAAX_Success;
    });
}

int32_t shutdown() {
    return aaxGuardedEntry([] {
        AAX_CGlobalHostServices::Install(nullptr);
        return kAAX_Success;
    });
}

int32_t canUnloadNow() {
    return aaxGuardedEntry([] { return ModuleObjectCount(); });
}

int32_t interfaceVersion(uint64_t* version) {
    // A host handing no place for the answer gets an error instead of a crash.
    if (!version) return kAAX_MissingObject;
    *version = kInterfaceVersion;
    return kAAX_Success;
}

// The description: the collection wrapper lives only for this call, so everything the plug-in
// made for the host's description is gone when it returns.
int32_t registerPlugin(IACFUnknown* host, void** out) {
    return aaxGuardedEntry([host, out] {
        AAX_VCollection collection(host);
        const AAX_Result result = CAudioWrapperAAX::getEffectDescriptions(collection);
        if (result != kAAX_Success) return result;
        if (!out) return int32_t(kAAX_MissingObject);
        *out = nullptr;
        AAX_IACFCollection* answer = collection.HostInterface();
        if (!answer || answer->QueryInterface(kIID_RegistrationResult, out) != kACF_Success)
            return int32_t(kAAX_MissingObject);
        return int32_t(kAAX_Success);
    });
}

int32_t registerComponent(void** out) {
    if (out) *out = nullptr;
    return kAAX_Success;
}

int32_t classFactory(void** out) {
    if (out) *out = nullptr;
    return kAAX_Unavailable;
}

} // namespace

KEL_AAX_EXPORT int32_t ACFStartup(IACFUnknown* host) {
    return startup(host);
}
KEL_AAX_EXPORT int32_t AAXStartup(IACFUnknown* host) {
    return startup(host);
}
KEL_AAX_EXPORT int32_t ACFShutdown() {
    return shutdown();
}
KEL_AAX_EXPORT int32_t AAXShutdown() {
    return shutdown();
}
KEL_AAX_EXPORT int32_t ACFCanUnloadNow() {
    return canUnloadNow();
}
KEL_AAX_EXPORT int32_t AAXCanUnloadNow() {
    return canUnloadNow();
}
KEL_AAX_EXPORT int32_t ACFGetSDKVersion(uint64_t* version) {
    return interfaceVersion(version);
}
KEL_AAX_EXPORT int32_t AAXGetSDKVersion(uint64_t* version) {
    return interfaceVersion(version);
}
KEL_AAX_EXPORT int32_t ACFRegisterComponent(IACFUnknown*, const AcfUID*, void** out) {
    return registerComponent(out);
}
KEL_AAX_EXPORT int32_t AAXRegisterComponent(IACFUnknown*, const AcfUID*, void** out) {
    return registerComponent(out);
}
KEL_AAX_EXPORT int32_t ACFGetClassFactory(IACFUnknown*, const AcfUID*, const AcfUID*, void** out) {
    return classFactory(out);
}
KEL_AAX_EXPORT int32_t AAXGetClassFactory(IACFUnknown*, const AcfUID*, const AcfUID*, void** out) {
    return classFactory(out);
}
KEL_AAX_EXPORT int32_t ACFRegisterPlugin(IACFUnknown* host, void** out) {
    return registerPlugin(host, out);
}
KEL_AAX_EXPORT int32_t AAXRegisterPlugin(IACFUnknown* host, void** out) {
    return registerPlugin(host, out);
}
