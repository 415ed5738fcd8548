// What a test program needs to start the application with an instance definition of its own: the
// "plugin" template with the objects every instance holds, the definition text compiled into the
// resource the application reads at start, and a binding that answers the host calls with nothing.
// Free of any test framework, so benchmarks and fuzz targets can use it as the tests do.
#pragma once

#include "Audio/Wrapper/CAudioWrapper.h"
#include "Core/Base/CError.h"
#include "Core/Objects/CDefinitionCompiler.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kel::test {

// The "plugin" template: the audio environment, the parameter and visualisation collectors, the
// Uni base connector, the editors' endpoint (of the object type endpointType, keeping at most
// undoCountMax undo steps), the CC table, the master registry (registryExtra: further attributes
// of it, each starting with a space) and the host parameters extParams lists (none when empty).
inline std::string pluginTemplate(const std::string& endpointType, int undoCountMax,
                                  const std::string& registryExtra = "", const std::string& extParams = "") {
    const std::string extParamList = extParams.empty()
                                         ? R"(<audio:ext-param-list name="ext-param-list"/>)"
                                         : R"(<audio:ext-param-list name="ext-param-list">)" + extParams +
                                               R"(
            </audio:ext-param-list>)";
    return R"(<template name="plugin">
        <core:object>
            <audio:audio-env name="audio-env"/>
            <audio:param-collector name="param-collector" env="^audio-env"/>
            <audio:viz-collector name="viz-collector" env="^audio-env" param-collector="^param-collector"
                                 export-slot-param=""/>
            <other:param-interface-base-connector-uni name="interface-base-connector"/>
            <)" +
           endpointType + R"( name="interface-base" base-connector="^interface-base-connector"
                param-collector="^param-collector" undo-count-max=")" +
           std::to_string(undoCountMax) + R"("/>
            <audio:cctable name="cctable"/>
            <audio:param-registry name="param-registry" id="z0or" hierarchy="plugin.modMain" is-master="true"
                                  preset-naming="Master preset" def-name-remap="plugin=audio"
                                  param-collector="^param-collector" param-undo="^interface-base")" +
           registryExtra + R"(/>
            )" +
           extParamList +
           R"(
        </core:object>
    </template>)";
}

// Compiles the definition text xml as "SharedData.xml" into blob as an embedded resource holds
// it: the length as four bytes, low byte first, then the compiled bytes.
inline CError* compileSharedData(const char* xml, size_t size, std::vector<uint8_t>& blob) {
    std::vector<uint8_t> compiled;
    if (CError* error = CDefinitionCompiler::compileText(xml, size, "SharedData.xml", compiled)) return error;
    const uint32_t n = uint32_t(compiled.size());
    blob = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    blob.insert(blob.end(), compiled.begin(), compiled.end());
    return nullptr;
}

// A binding for programs that only drive the wrapper: the host hears nothing.
class CSilentWrapper : public CAudioWrapper {
public:
    void notifyHostParam(int32_t, double) override {}
    void hostTouch(int32_t) override {}
    void hostRelease(int32_t) override {}
    void onProgramChange(const CUpdateRecord*) override {}
};

} // namespace kel::test
