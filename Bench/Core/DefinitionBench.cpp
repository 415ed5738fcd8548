// Cost of building a tree from a compiled definition of 10,000 object nodes: used in place from an
// embedded resource (as at start-up and for every editor), and copied from a file.
#include "Core/Base/CError.h"
#include "Core/Objects/CDefinitionCompiler.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Core/Streams/CResourceMap.h"

#include "Support/TempFolder.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

namespace definitionbench {

using namespace kel;

namespace {

// 100 groups of 99 items under the root: 10,000 object nodes, with a template and typical
// attribute texts (numbers, booleans, references, repeated and distinct texts).
std::string benchSource() {
    // The count comes from the loops below: 100 groups plus 100 times 99 items make 10,000 nodes.
    // The object inside the template is not part of that number.
    std::string xml = "<defs><template name=\"row\"><defbench:object height=\"18\"/></template>";
    for (int g = 0; g < 100; ++g) {
        xml += "<defbench:object name=\"group\" x=\"" + std::to_string(g * 10) + "\" is-open=\"true\">";
        for (int i = 0; i < 99; ++i) {
            // Values differ across the whole document, since group 3, item 7 gets 307 and the item
            // number stays below 100. Titles repeat instead: "Item 7" occurs once in each of the
            // 100 groups.
            xml += "<defbench:object name=\"item\" value=\"" + std::to_string(g * 100 + i) +
                   "\" title=\"Item " + std::to_string(i) + "\" is-disabled=\"false\" tint=\"\"/>";
        }
        xml += "</defbench:object>";
    }
    return xml + "</defs>";
}

// Prepares what both benchmarks load: the registered type, a shared root, the compiled bytes, a
// resource entry for them and a file with the same content. The object owns the bytes and the
// temporary folder, so it has to live as long as loads may use them.
struct DefinitionSetup {
    DefinitionSetup() {
        static const CObjectCreatorEntry types[] = {
            {"defbench:object", createObjectOf<CObject>, CObject::registerTypeEvents},
            {"", nullptr, nullptr},
        };
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(types));
        // The shared root is global to the process, so one that is already set is kept and not
        // replaced.
        if (!CObject::sharedRoot()) {
            CObject* shared = new CObject();
            shared->initAsRoot(nullptr);
            CObject::setSharedRoot(shared);
        }
        const std::string xml = benchSource();
        CError::destroy(CDefinitionCompiler::compileText(xml.data(), xml.size(), "bench.xml", bytes));
        CResourceMap::registerResource(CString("bench:definition"), bytes.data(), int32_t(bytes.size()));
        if (!folder.path().empty()) {
            std::ofstream out(folder.file("bench.kdef"), std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            // The path is stored only once the flush has succeeded, so a non-empty path means that
            // the bytes were written.
            if (out.flush()) file = folder.file("bench.kdef");
        }
    }
    kel::test::CTempFolder folder{"defbench"};
    std::vector<uint8_t> bytes;
    std::string file;
};

// The first call does the work and later calls return the same object. Both benchmarks call it
// before their loop, which keeps compiling out of the timing.
DefinitionSetup& setup() {
    static DefinitionSetup once;
    return once;
}

void loadLoop(benchmark::State& state, const CString& name) {
    for (auto _ : state) {
        CObject* root = new CObject();
        root->initAsRoot(nullptr);
        CError* error = root->loadXMLData(name, true);
        if (error) {
            CError::destroy(error);
            state.SkipWithError("load failed");
        }
        // Only creating the root and loading into it are timed. The tree is still destroyed in
        // every iteration, so that trees do not pile up in memory.
        state.PauseTiming();
        root->destroy();
        state.ResumeTiming();
    }
    // Reports the rate per object node rather than per load.
    state.SetItemsProcessed(state.iterations() * 10000);
}

void BM_LoadDefinitionEmbedded(benchmark::State& state) {
    setup();
    loadLoop(state, CString("bench:definition"));
    state.counters["bytes"] = double(setup().bytes.size());
}
BENCHMARK(BM_LoadDefinitionEmbedded)->Unit(benchmark::kMillisecond);

void BM_LoadDefinitionFromFile(benchmark::State& state) {
    setup();
    loadLoop(state, CString(setup().file.c_str()));
}
BENCHMARK(BM_LoadDefinitionFromFile)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace definitionbench
