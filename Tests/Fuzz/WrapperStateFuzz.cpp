// seeds: fuzz/wrapper-state
// Fuzz target for the instance state a host hands back (CAudioWrapper::loadState): byte 0 chooses
// a preset or a bank block and whether the 16-byte prefix is present, the rest is the block. One
// instance of the product itself is built once from the definitions the plug-in embeds, so every
// parameter, registry and shared setting a real state reaches is there. Whatever the bytes, the
// load returns an error or succeeds; after a success the state must save, load back and save
// again to the very same bytes. Seeds: states the harness saved (the host's chunk is a preset
// block without prefix, selector byte 0).
#include "Audio/Wrapper/AudioTypes.h"
#include "Audio/Wrapper/CAudioWrapper.h"
#include "Core/App/CApplication.h"
#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CError.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Core/Streams/CResourceMap.h"
#include "Support/WrapperInstance.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern const kel::CEmbeddedResource kHalmiraResources[];

using namespace kel;

namespace {

// The instance, built on the first input and kept for the process's life.
test::CSilentWrapper* instance() {
    static test::CSilentWrapper* wrapper = [] {
        // The shared settings a state reaches (palette, meter times) go to a folder of our own.
        static char folder[] = "/tmp/halmira-fuzz-state-XXXXXX";
        if (!mkdtemp(folder)) std::abort();
        setenv("XDG_CONFIG_HOME", folder, 1);
        setenv("HOME", folder, 1);
        CError::destroy(registerAudioTypes());
        static const CObjectCreatorEntry table[] = {
            {"core:object", createObjectOf<CObject>, CObject::registerTypeEvents},
            {"", nullptr, nullptr},
        };
        if (!CObjectTypeRegistry::findCreator(CString("core:object")))
            CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
        if (CError* e = processStartup(kHalmiraResources)) {
            CError::destroy(e);
            std::abort();
        }
        auto* w = new test::CSilentWrapper();
        if (CError* e = w->init()) {
            CError::destroy(e);
            std::abort();
        }
        w->open();
        // Torn down at exit, before the leak check runs.
        std::atexit([] {
            delete instance();
            processShutdown();
        });
        return w;
    }();
    return wrapper;
}

std::vector<uint8_t> save(test::CSilentWrapper& w, bool preset, bool prefix) {
    CByteBuffer out;
    if (CError* e = w.saveState(out, preset, prefix)) {
        CError::destroy(e);
        std::abort();
    }
    return std::vector<uint8_t>(out.data(), out.data() + out.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    test::CSilentWrapper& w = *instance();
    const bool preset = (data[0] & 1) == 0;
    const bool prefix = (data[0] & 2) != 0;
    if (CError* e = w.loadState(data + 1, int32_t(size - 1), preset, prefix)) {
        CError::destroy(e);
        return 0;
    }
    const std::vector<uint8_t> once = save(w, preset, prefix);
    if (CError* e = w.loadState(once.data(), int32_t(once.size()), preset, prefix)) {
        CError::destroy(e);
        std::abort();
    }
    if (save(w, preset, prefix) != once) std::abort();
    return 0;
}
