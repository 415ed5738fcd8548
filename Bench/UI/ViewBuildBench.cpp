// Editors built headless from definitions of 1,000 and 5,000 views: each iteration creates every
// view (placement attributes, colour tables with slots, slot objects, z-indices) and lays the
// window out once, as opening an editor does. The definition is compiled once, outside the timing;
// destroying the tree is not timed either.
#include "Core/Base/CError.h"
#include "Core/Objects/CDefinitionCompiler.h"
#include "Core/Objects/CEventRegistry.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Core/Objects/CStdEventBridge.h"
#include "Core/Streams/CResourceMap.h"
#include "UI/Editor/UITypes.h"
#include "UIBenchTypes.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <string>
#include <vector>

namespace viewbuildbench {

using namespace kel;

namespace {

using uibench::registerTypes;

// Breadth first, four children per container: a top bar, a left column, a row of inline views
// and a full container that goes on; every fifth view names colour slots, every seventh a colour
// prefix, every ninth a relative z-index, every eleventh holds a slot object.
std::string definition(int views) {
    struct Node {
        std::string attrs;
        std::vector<int> children;
        bool container = false;
    };
    std::vector<Node> nodes(1);
    nodes[0].attrs = "is-root-view=\"true\" width=\"1600\" height=\"1000\"";
    nodes[0].container = true;
    std::deque<int> open{0};
    while (!open.empty() && int(nodes.size()) < views) {
        const int parent = open.front();
        open.pop_front();
        for (int k = 0; k < 4 && int(nodes.size()) < views; ++k) {
            const int id = int(nodes.size());
            Node n;
            switch (k) {
            case 0:
                n.attrs = "placement=\"top\" width=\"100%\" height=\"20\" outer-border=\"L1 R1\"";
                break;
            case 1:
                n.attrs = "placement=\"left\" width=\"30\" height=\"100%\" inner-border=\"2\"";
                break;
            case 2:
                n.attrs = "placement=\"inline\" width=\"24\" height=\"16\"";
                break;
            default:
                n.attrs = "placement=\"full\" width=\"100%\" height=\"100%\"";
                n.container = true;
                break;
            }
            if (id % 5 == 0) n.attrs += " color-slots=\"Text|.|/PanelBorder\"";
            if (id % 7 == 0) n.attrs += " color=\"Button\"";
            if (id % 9 == 0) n.attrs += " z-index=\"3 ^\"";
            nodes[parent].children.push_back(id);
            nodes.push_back(n);
            if (n.container || k == 0) open.push_back(id);
        }
    }
    std::string xml =
        "<editor><ui:ui-event-bridge name=\"ui\"><ui:window-shared-data name=\"window-shared-data\"/>"
        "<ui:dynamic-palette name=\"palette\"/>";
    auto write = [&](auto&& self, int id) -> void {
        xml += "<ui:view name=\"v" + std::to_string(id) + "\" " + nodes[id].attrs + ">";
        if (id % 11 == 0) xml += "<ui:view-color-slot name=\"slot\" slot-index=\"2\" color=\"Glyph\"/>";
        for (int c : nodes[id].children) self(self, c);
        xml += "</ui:view>";
    };
    write(write, 0);
    xml += "</ui:ui-event-bridge></editor>";
    return xml;
}

void BM_BuildAndLayOut(benchmark::State& state) {
    registerTypes();
    const int views = int(state.range(0));
    const std::string xml = definition(views);
    std::vector<uint8_t> bytes;
    if (CError* error =
            CDefinitionCompiler::compileText(xml.data(), xml.size(), CString("bench.xml"), bytes)) {
        state.SkipWithError(CError::getText(error).narrowData());
        CError::destroy(error);
        return;
    }
    const std::string name = "bench-views-" + std::to_string(views) + ".xml";
    CResourceMap::registerResource(CString(name.c_str()), bytes.data(), int32_t(bytes.size()));
    for (auto _ : state) {
        CObject* root = new CObject();
        root->initAsRoot(poolNew<CEventRegistry>());
        CError* error = root->loadXMLData(CString(name.c_str()), true);
        state.PauseTiming();
        if (error) {
            state.SkipWithError(CError::getText(error).narrowData());
            CError::destroy(error);
        }
        root->destroy();
        state.ResumeTiming();
        if (error) break;
    }
    CResourceMap::unregisterResource(CString(name.c_str()));
    state.counters["views"] = views;
}
BENCHMARK(BM_BuildAndLayOut)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace viewbuildbench
