// What a container costs: one steady block through an automatic chain of 10 and 100 children
// (block preparation, finishing and the walk over the run list), and one resequencing of the same
// chain with nothing to change (wanted links, pruning, applying and ordering), which is the work a
// state-parameter write sets off before any child is made or dropped.
#include "Audio/Env/CBlockBufferPool.h"
#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CAudioProcessDef.h"
#include "Audio/Wrapper/AudioTypes.h"
#include "Core/Base/CError.h"
#include "Core/Objects/CDefinitionCompiler.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Core/Streams/CResourceMap.h"

#include "PassLeaf.h"

#include <benchmark/benchmark.h>

#include <new>
#include <string>
#include <vector>

namespace processcontainerbench {

using namespace kel;

namespace {

using benchsupport::CPassLeaf;

class CPassLeafDef : public CAudioProcessDefBase {
public:
    CAudioProcessBase* newProcess() const override { return new (std::nothrow) CPassLeaf(); }
};

// A container "box" of count pass leaves, built from definition XML, fed one channel; its output
// goes to a sink leaf.
class ChainFixture {
public:
    explicit ChainFixture(int32_t count) {
        if (!CObjectTypeRegistry::findCreator(CString("audio:process-def")))
            CError::destroy(registerAudioTypes());
        static const CObjectCreatorEntry table[] = {
            {"bench:pass", createObjectOf<CPassLeafDef>, CObject::registerTypeEvents},
            {"", nullptr, nullptr},
        };
        if (!CObjectTypeRegistry::findCreator(CString("bench:pass")))
            CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
        std::string xml = "<definitions><audio:process-def name=\"box\" is-auto-links=\"true\">";
        for (int32_t i = 0; i < count; ++i) {
            xml += "<bench:pass name=\"p";
            xml += std::to_string(i);
            xml += "\"/>";
        }
        xml += "</audio:process-def></definitions>";
        CError::destroy(
            CDefinitionCompiler::compileText(xml.data(), xml.size(), CString("bench.xml"), m_bytes));
        CResourceMap::registerResource(CString("bench-container.xml"), m_bytes.data(),
                                       int32_t(m_bytes.size()));
        m_tree = new CObject();
        m_tree->initAsRoot(nullptr);
        CError::destroy(m_tree->loadXMLData(CString("bench-container.xml"), true));
        auto* def = dynamic_cast<CAudioProcessDef*>(m_tree->findObject(CString("box")));
        CError::destroy(def->createProcess(m_root, &m_name, &m_context, 0, 0, &m_pool, false, false));
        m_sink.setCreationFields(&m_sinkName, nullptr, &m_context, 0, 0, &m_pool);
        m_input = m_root->addOutput(0, 0);
        const CAudioChannelDesc channel{0, 0, 0};
        m_input->setFormat(&channel, 1, 44100.0);
        m_root->addInput(&m_sink, 0, 0);
    }
    ~ChainFixture() {
        m_root->disconnectAll();
        delete m_root;
        m_sink.disconnectAll();
        m_tree->destroy();
        CResourceMap::unregisterResource(CString("bench-container.xml"));
    }
    void block(int32_t frames) {
        double* b = m_pool.acquire(frames * int32_t(sizeof(double)));
        b[0] = 1.0;
        m_input->descs[0].buffer = b;
        m_input->blockLength = frames;
        m_root->process();
        m_sink.prepareBlock();
        m_sink.finishBlock();
    }
    CAudioProcess& container() { return *static_cast<CAudioProcess*>(m_root); }

private:
    std::vector<uint8_t> m_bytes;
    CObject* m_tree = nullptr;
    CBlockBufferPool m_pool;
    CAudioProcessContext m_context;
    CString m_name{"plugin.box"};
    CString m_sinkName{"plugin.sink"};
    CAudioProcessBase* m_root = nullptr;
    CPassLeaf m_sink;
    CAudioProcessConnection* m_input = nullptr;
};

void BM_ContainerSteadyBlock(benchmark::State& state) {
    ChainFixture chain(int32_t(state.range(0)));
    chain.block(512); // the first block makes and wires the children
    for (auto _ : state) {
        chain.block(512);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ContainerResequence(benchmark::State& state) {
    ChainFixture chain(int32_t(state.range(0)));
    chain.block(512);
    for (auto _ : state) {
        chain.container().resequence();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_ContainerSteadyBlock)->Arg(10)->Arg(100);
BENCHMARK(BM_ContainerResequence)->Arg(10)->Arg(100);

} // namespace

} // namespace processcontainerbench
