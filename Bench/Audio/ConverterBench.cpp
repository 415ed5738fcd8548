// Value converters: value to text (host mode, as automation lanes and readouts ask for it) and
// text to value, per kind, in ns per call. The editor formats hundreds of readouts per frame, so
// these are the costs that multiply.
#include "Audio/Params/CAudioParamData.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/Converters/CAudioParamConverter.h"
#include "Audio/Wrapper/AudioTypes.h"
#include "Core/Base/CError.h"
#include "Core/Objects/CDefinitionCompiler.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Core/Streams/CResourceMap.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace converterbench {

using namespace kel;

namespace {

// One parameter per kind, declared as the product declares them.
const char* const kDefinitions = R"(<definitions>
<core:object name="audio">
  <core:object name="paramcvt">
    <audio:cvt-gain name="gain" scale-power="1.0" scale-threshold="-1.0" decimals="1"/>
    <audio:cvt-freq name="freq" scale-power="1.0" scale-threshold="-1.0"/>
    <audio:cvt-bw name="bw"/>
    <audio:cvt-percent name="percent"/>
    <audio:cvt-real name="real" decimals="2"/>
    <audio:cvt-ratio name="ratio" decimals="2"/>
    <audio:cvt-time name="time" scale="0.001"/>
    <audio:cvt-enum name="enum"/>
    <audio:cvt-text name="text"/>
  </core:object>
  <audio:param name="gain" element-size="1" converter="shared::audio.paramcvt.gain" min-values="-30" max-values="30" def-values="0"/>
  <audio:param name="freq" element-size="1" converter="shared::audio.paramcvt.freq" min-values="20" max-values="96000" def-values="1000"/>
  <audio:param name="bw" element-size="1" converter="shared::audio.paramcvt.bw" min-values="0.01" max-values="7" def-values="1"/>
  <audio:param name="percent" element-size="1" converter="shared::audio.paramcvt.percent" min-values="0" max-values="100" def-values="50"/>
  <audio:param name="real" element-size="1" converter="shared::audio.paramcvt.real" min-values="10" max-values="8192" def-values="790"/>
  <audio:param name="ratio" element-size="1" converter="shared::audio.paramcvt.ratio" min-values="20:1" max-values="1:20" def-values="1:2"/>
  <audio:param name="time" element-size="1" converter="shared::audio.paramcvt.time" min-values="0.1" max-values="40" def-values="5"/>
  <audio:param name="enum" element-size="1" converter="shared::audio.paramcvt.enum" min-values="0" max-values="20" def-values="1"
      state-names="Off;Peaking;Peaking Inv|PeakInv;Peaking Hrm|PeakHrm;Peaking Plain|PeakPln;Lo-shelf|Lo-shlf;Hi-shelf|Hi-shlf;Lo-pass 12|LP12;Hi-pass 12|HP12;Lo-pass 24|LP24;Hi-pass 24|HP24;Notch;Notch 4|Notch4;Notch 8|Notch8;Peaking 4|Peak4;Peaking 8|Peak8;Bandpass|BPass;Lo-pass 6|LP6;Hi-pass 6|HP6"/>
  <audio:param name="text" element-size="1" data-type="string" converter="shared::audio.paramcvt.text" def-values="Default"/>
</core:object>
</definitions>)";

// One converter to measure. The two lists are independent inputs: each loop cycles through its own
// by index modulo size, so neither may be empty.
struct Kind {
    // Does two jobs: it is joined to "audio." to find the parameter in the tree and it ends the
    // benchmark's name, so it must match a parameter in kDefinitions.
    const char* name;
    std::vector<double> values; // stored values to format
    std::vector<const char*> texts;
};

// A function-local static is built on first call, which makes it usable during static
// initialisation. The registered benchmarks hold pointers to its elements until they run, so the
// vector must not change after that.
const std::vector<Kind>& kinds() {
    // Values are in stored units, texts in the units a user types: gain 0.5 goes with "-6" dB,
    // percent 0.05 with "5", time 0.005 with "5" (scale 0.001), ratio 0.25 with "4:1". The enum
    // texts mix a long name, the short form after the bar, other letter case and a plain number;
    // value 10 is the state Hi-pass 24, counting from Off as 0.
    static const std::vector<Kind> k = {
        {"gain", {0.5, 1.0, 2.0, 0.1, 17.8}, {"-6", "0", "6.02", "-20", "25"}},
        {"freq", {31, 125, 1234.5, 8000, 15000}, {"31", "125", "1.23k", "8k", "15000"}},
        {"bw", {0.1, 0.5, 1, 2.5, 6}, {"0.1", "0.5", "1", "2.50", "6"}},
        {"percent", {0.05, 0.25, 0.5, 0.75, 1}, {"5", "25", "50", "75", "100"}},
        {"real", {10, 790, 630.5, 1024, 8192}, {"10", "790", "630.5", "1024", "8192"}},
        {"ratio", {0.25, 0.5, 1.5, 4, 20}, {"4:1", "2:1", "1:1.5", "1:4", "1:20"}},
        {"time", {0.0001, 0.005, 0.052, 0.25, 1.5}, {"0.1", "5", "52", "250", "1500"}},
        {"enum", {0, 1, 5, 10, 18}, {"Off", "peaking", "Lo-shlf", "hi-pass 24", "7"}},
        {"text", {1}, {"Default"}},
    };
    return k;
}

// The shared tree with the parameters, built once for the whole run.
CObject* sharedTree() {
    // The lambda runs once, and its result is kept even when null: after a failed build every
    // benchmark here skips instead of trying again.
    static CObject* root = [] {
        CError::destroy(registerAudioTypes());
        // The definitions wrap the parameters and converters in core:object elements, so that type
        // is registered too. The entry with the empty name ends the table.
        static const CObjectCreatorEntry plain[] = {
            {"core:object", createObjectOf<CObject>, CObject::registerTypeEvents},
            {"", nullptr, nullptr},
        };
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(plain));
        // Static because the resource map is handed a bare pointer and size: the bytes must
        // neither move nor go away while the resource is registered.
        static std::vector<uint8_t> bytes;
        const std::string xml(kDefinitions);
        CError* error = CDefinitionCompiler::compileText(xml.data(), xml.size(), "bench.xml", bytes);
        if (!error) {
            CResourceMap::registerResource(CString("bench.xml"), bytes.data(), int32_t(bytes.size()));
            CObject* r = new CObject();
            r->initAsRoot(nullptr);
            // Parameters name their converters by paths such as shared::audio.paramcvt.gain, which
            // start at the shared root, so this root is installed before the load.
            CObject::setSharedRoot(r);
            error = r->loadXMLData(CString("bench.xml"), true);
            if (!error) return r;
        }
        // Reached with either a compile error or a load error.
        CError::print(error);
        CError::destroy(error);
        // The cast gives both returns the same type, which the lambda's deduced return type
        // requires.
        return static_cast<CObject*>(nullptr);
    }();
    return root;
}

// Null when the tree did not build, the path finds nothing or the object is not a parameter
// definition. The result points into the definition, so it is valid only as long as the tree.
const CAudioParamInfo* infoOf(const char* kind) {
    CObject* root = sharedTree();
    const auto* def = root ? dynamic_cast<const CAudioParamDef*>(
                                 root->findObject(CString::initPrefixed("audio.", CString(kind))))
                           : nullptr;
    return def ? &def->info() : nullptr;
}

void valueToText(benchmark::State& state, const Kind* kind) {
    const CAudioParamInfo* info = infoOf(kind->name);
    if (!info) {
        state.SkipWithError("definitions did not build");
        return;
    }
    // Each definition has element-size 1 and names a single converter, hence index 0 here and in
    // the call.
    const CAudioParamConverter* converter = info->converters[0];
    const CAudioParamData* items = &info->defaultValues.items();
    size_t i = 0;
    for (auto _ : state) {
        // Only the value changes between calls; the items stay at the defaults. Creating and
        // destroying the returned string is part of the measured time.
        CString text = converter->valueToText(*info, 0, items, CAudioParamConverter::kModeHost,
                                              kind->values[i++ % kind->values.size()]);
        benchmark::DoNotOptimize(text.length());
    }
}

void textToValue(benchmark::State& state, const Kind* kind) {
    const CAudioParamInfo* info = infoOf(kind->name);
    if (!info) {
        state.SkipWithError("definitions did not build");
        return;
    }
    const CAudioParamConverter* converter = info->converters[0];
    // Built before the loop, so constructing the input strings is not timed.
    std::vector<CString> texts;
    for (const char* t : kind->texts) texts.emplace_back(t);
    size_t i = 0;
    for (auto _ : state) {
        bool ok = false;
        const double v = converter->textToValue(*info, 0, texts[i++ % texts.size()], &ok);
        benchmark::DoNotOptimize(v);
        benchmark::DoNotOptimize(ok);
    }
}

// Runs before main, so the benchmarks exist when the library collects them. It only registers: the
// tree is built later, when the first benchmark asks for its parameter.
const bool s_registered = [] {
    // By reference, since the address passed on must be that of the element in kinds(), not of a
    // loop copy.
    for (const Kind& kind : kinds()) {
        benchmark::RegisterBenchmark((std::string("BM_ValueToText/") + kind.name).c_str(), valueToText,
                                     &kind);
        benchmark::RegisterBenchmark((std::string("BM_TextToValue/") + kind.name).c_str(), textToValue,
                                     &kind);
    }
    return true;
}();

} // namespace

} // namespace converterbench
