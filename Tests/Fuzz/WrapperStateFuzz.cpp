// seeds: fuzz/wrapper-state
// Fuzz target for the instance state a host hands back (CAudioWrapper::loadState): byte 0 chooses
// a preset or a bank block and whether the 16-byte prefix is present, the rest is the block. One
// instance is built once from a small definition of the target's own. Whatever the bytes, the
// load returns an error or succeeds; after a success the state must save, load back and save
// again to the very same bytes.
#include "Audio/Channel/CParamInterfaceBase.h"
#include "Audio/Wrapper/AudioTypes.h"
#include "Audio/Wrapper/CAudioWrapper.h"
#include "Core/App/CApplication.h"
#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CError.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Core/Streams/CResourceMap.h"
#include "Support/WrapperInstance.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace kel;

namespace {

// The definition text, kept for the process's life.
const std::string& definitions() {
    static const std::string text = R"(<definitions>
    <core:object name="project" app-name="Halmira" app-vendor="Brennic" plugin-intchannel-count="8"
                 plugin-group-count="8" plugin-code="Hlmr" app-version="1.0" auto-oversampling-rtmode="1"
                 use-routing="true"/>
    <core:object name="audio" plugin-tag="plugin">
        <core:object name="cvt">
            <audio:cvt-real name="real" decimals="2"/>
            <audio:cvt-text name="text"/>
        </core:object>
        <audio:param name="param-enable-viz" element-size="1" is-single-group="true" is-single-element="true"
                     converter="shared::audio.cvt.real" min-values="0" max-values="1" def-values="0"/>
        <audio:modNode name="modMain">
            <audio:param name="gain" element-size="1" is-storable="true" converter="shared::audio.cvt.real"
                         min-values="0" max-values="100" def-values="10"/>
            <audio:param name="preset-name" element-size="1" data-type="string" is-storable="true"
                         converter="shared::audio.cvt.text" def-values="Default"/>
            <core:object name="io-params">
                <audio:param name="in-channel-names" element-size="1" data-type="string" is-storable="true"
                             converter="shared::audio.cvt.text" def-values="L,R,IN3,IN4,IN5,IN6,IN7,IN8"/>
                <audio:param name="group-names" element-size="1" data-type="string" is-storable="true"
                             converter="shared::audio.cvt.text" def-values="1,2,3,4,5,6,7,8"/>
                <audio:param name="in-routing" element-size="1" is-storable="true" converter="shared::audio.cvt.real"
                             min-values="0" max-values="16" def-values="1,2,0,0,0,0,0,0"/>
                <audio:param name="grouping" element-size="1" is-storable="true" converter="shared::audio.cvt.real"
                             min-values="0" max-values="7" def-values="0,0,1,1,2,2,3,3"/>
                <audio:param name="out-routing" element-size="1" is-storable="true" converter="shared::audio.cvt.real"
                             min-values="0" max-values="16" def-values="1,2,0,0,0,0,0,0"/>
            </core:object>
        </audio:modNode>
        <audio:modOutput name="modOutput"/>
    </core:object>
    )" + test::pluginTemplate("fuzz:endpoint", 8, R"(
                                  preset-name-param="plugin.modMain.preset-name")") +
                                    R"(
</definitions>)";
    return text;
}

// The instance, built on the first input and kept for the process's life.
test::CSilentWrapper* instance() {
    static test::CSilentWrapper* wrapper = [] {
        static char folder[] = "/tmp/halmira-fuzz-state-XXXXXX";
        if (!mkdtemp(folder)) std::abort();
        setenv("XDG_CONFIG_HOME", folder, 1);
        setenv("HOME", folder, 1);
        CError::destroy(registerAudioTypes());
        static const CObjectCreatorEntry table[] = {
            {"fuzz:endpoint", createObjectOf<CParamInterfaceBase>, CParamInterfaceBase::registerTypeEvents},
            {"", nullptr, nullptr},
        };
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
        static std::vector<uint8_t> blob;
        if (CError* e = test::compileSharedData(definitions().data(), definitions().size(), blob)) {
            CError::destroy(e);
            std::abort();
        }
        static CEmbeddedResource resources[2] = {{blob.data(), "SharedData.xml"}, {nullptr, nullptr}};
        if (CError* e = processStartup(resources)) {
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
