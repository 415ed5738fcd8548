// One block through a per-channel terminal process with a trivial module (the input times a gain),
// stereo, at 32 and 512 frames: in steady state, and while its smooth gain slot changes every
// block, so that every block starts or queues a cross-fade and blends. The change is raised the
// way the hand-over raises it (group mask and changed flag of the slot's subscription), so the
// time is the terminal's alone; the sink that consumes the outputs is included.
#include "Audio/Env/CAudioEnv.h"
#include "Audio/Env/CBlockBufferPool.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Graph/CAudioProcessTerminal.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Wrapper/AudioTypes.h"
#include "Core/Base/CError.h"
#include "Core/Objects/CDefinitionCompiler.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Core/Streams/CResourceMap.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace terminalprocessbench {

using namespace kel;

namespace {

// Rig compiles a small XML definition, builds the terminal from it through CBenchGainDef and wires
// it between an input connection filled by hand and a sink. Each block() call puts fresh pool
// buffers into the input, runs the terminal around CBenchGainModule and then runs the sink. The
// two benchmarks differ in raiseGainChange(), which one of them calls ahead of every block.
// Terminal and sink share one context and one pool, so both must be disconnected before those go
// away.
class CBenchGainModule : public CAudioModule {
public:
    void registerParams() override {
        // The flag array may be empty, so slot 0 gets its flag only when there is an entry to
        // point at it.
        if (changedFlags.count() > 0) changedFlags[0] = &m_changed;
        regModuleParam(*owner, 0, m_gain);
    }
    void update() override {
        // A single-group gain is read from group 0 whatever group this module serves. Otherwise
        // the module uses its own group: group 1 with a groupCount of 1 fails the range test
        // below, and the factor falls back to 1.0, as it does without storage or elements.
        const int32_t g = m_gain && m_gain->isSingleGroup() ? 0 : group;
        m_factor =
            m_gain && g < m_gain->groupCount() && m_gain->elementCount(g) > 0 ? m_gain->value(g, 0) : 1.0;
    }
    void process() override {
        const double* in = (*inputSlots[0])->buffer;
        // acquire() takes bytes, so 512 frames ask for 512 * 8 = 4,096. The module does not
        // release the buffer; it passes it on through outputs[0].
        double* out = bufferPool->acquire(blockLength * int32_t(sizeof(double)));
        for (int32_t i = 0; i < blockLength; ++i) out[i] = in[i] * m_factor;
        outputs[0].buffer = out;
    }

private:
    uint8_t m_changed = 0;
    const CAudioParamStorage* m_gain = nullptr;
    double m_factor = 1.0;
};

class CBenchGainDef : public CAudioProcessDefBase {
public:
    // Ties the XML type bench:term-gain to the gain module; every call returns a new terminal.
    CAudioProcessBase* newProcess() const override { return new CAudioProcessTerminal<CBenchGainModule>(); }
};

// Consumes what arrives at its port 0.
class CBenchSink : public CAudioProcessBase {
public:
    void process() override {
        prepareBlock();
        finishBlock();
    }
};

// Slot index 0 here must match the 0 given to regModuleParam(). The gain defaults to 1, within 0
// to 10.
constexpr const char* kXml =
    R"(<definitions><core:object name="cvt"><audio:cvt-real name="real"/></core:object>
<bench:term-gain name="term" xfade-length="0.015">
  <audio:param-alloc name="s0" param-name="gain" index="0" is-smooth-update="true"/>
  <audio:param name="gain" element-size="1" converter="shared::cvt.real" min-values="0" max-values="10"
               def-values="1" is-global="true"/>
</bench:term-gain></definitions>)";

// Definitions, an instance with its collector, the terminal fed with two channels, and a sink.
struct Rig {
    explicit Rig(int32_t frames) : frames(frames) {
        // Registrations outlast a Rig, and each benchmark run builds a new one, so every type is
        // looked up first and registered only when it is absent. The tables are static and
        // therefore stay valid after the constructor returns.
        if (!CObjectTypeRegistry::findCreator(CString("audio:param"))) CError::destroy(registerAudioTypes());
        static const CObjectCreatorEntry objects[] = {
            {"core:object", createObjectOf<CObject>, CObject::registerTypeEvents},
            {"", nullptr, nullptr},
        };
        if (!CObjectTypeRegistry::findCreator(CString("core:object")))
            CError::destroy(CObjectTypeRegistry::registerCreatorTable(objects));
        static const CObjectCreatorEntry terminals[] = {
            {"bench:term-gain", createObjectOf<CBenchGainDef>, CObject::registerTypeEvents},
            {"", nullptr, nullptr},
        };
        if (!CObjectTypeRegistry::findCreator(CString("bench:term-gain")))
            CError::destroy(CObjectTypeRegistry::registerCreatorTable(terminals));
        CError::destroy(CDefinitionCompiler::compileText(kXml, std::strlen(kXml), "bench.xml", bytes));
        // The resource is registered by pointer and size. As a member, bytes keeps that memory
        // alive until the destructor has unregistered the name.
        CResourceMap::registerResource(CString("bench.xml"), bytes.data(), int32_t(bytes.size()));
        shared = new CObject();
        shared->initAsRoot(nullptr);
        // Set before loading, so that the converter path shared::cvt.real can be resolved in the
        // tree being loaded.
        CObject::setSharedRoot(shared);
        CError::destroy(shared->loadXMLData(CString("bench.xml"), true));

        root = new CObject();
        root->initAsRoot(nullptr);
        CObject* object = nullptr;
        CError::destroy(root->addChild(object, CString("audio:audio-env"), CString("audio-env"), false));
        env = dynamic_cast<CAudioEnv*>(object);
        CError::destroy(
            root->addChild(object, CString("audio:param-collector"), CString("param-collector"), false));
        collector = dynamic_cast<CAudioParamCollector*>(object);
        // The path names the sibling added above, so the environment has to be created first and
        // the attribute set before init().
        CError::destroy(collector->setAttr(CString("env"), CString("^audio-env"), false));
        CError::destroy(collector->init());
        context.env = env;
        context.collector = collector;

        auto* def = dynamic_cast<CBenchGainDef*>(shared->findObject(CString("term")));
        CError::destroy(def->createProcess(term, &name, &context, 0, 0, &pool, false, false));
        sink.setCreationFields(&sinkName, nullptr, &context, 0, 0, &pool);
        // The call names read backwards: addInput() makes the sink a consumer of the terminal,
        // while addOutput() returns the connection that block() fills and the terminal reads.
        term->addInput(&sink, 0, 0);
        input = term->addOutput(0, 0);
        CAudioChannelDesc d[2] = {{0, 0, 0}, {1, 0, 0}};
        input->setFormat(d, 2, 44100.0);
        collector->handOverPendingUpdates();
        gain = collector->getParam(CString("plugin.term.gain"));
        // Runs the first block here, so that work done only on a first call stays out of the timed
        // loops.
        block();
    }
    ~Rig() {
        // Both processes let go of their connections while both still exist. The terminal is
        // deleted before the root that holds its environment and collector, and the shared root
        // pointer is cleared before its tree is destroyed.
        term->disconnectAll();
        sink.disconnectAll();
        delete term;
        root->destroy();
        CObject::setSharedRoot(nullptr);
        shared->destroy();
        CResourceMap::unregisterResource(CString("bench.xml"));
    }

    // What the hand-over does for a write of group 0 of the gain.
    void raiseGainChange() {
        for (CAudioParamUpdateFlag* sub = gain->firstSubscription(); sub; sub = sub->next) {
            *sub->groupMask |= 1u;
            *sub->changedFlag = 1;
        }
    }
    void block() {
        for (int32_t c = 0; c < 2; ++c) {
            // New buffers are needed each time because the previous ones were handed down the
            // chain. Channel 0 carries 0.25 and channel 1 carries 0.5.
            double* b = pool.acquire(frames * int32_t(sizeof(double)));
            for (int32_t i = 0; i < frames; ++i) b[i] = 0.25 * (c + 1);
            input->descs[c].buffer = b;
        }
        input->blockLength = frames;
        term->process();
        sink.process();
    }

    int32_t frames;
    std::vector<uint8_t> bytes;
    CObject* shared = nullptr;
    CObject* root = nullptr;
    CAudioEnv* env = nullptr;
    CAudioParamCollector* collector = nullptr;
    CAudioProcessContext context;
    CBlockBufferPool pool;
    // The processes receive the addresses of these names, the context and the pool, so they are
    // members and not constructor locals.
    const CString name{"plugin.term"};
    const CString sinkName{"plugin.sink"};
    CAudioProcessBase* term = nullptr;
    CBenchSink sink;
    CAudioProcessConnection* input = nullptr;
    CAudioParam* gain = nullptr;
};

void BM_TerminalSteady(benchmark::State& state) {
    Rig rig(int32_t(state.range(0)));
    for (auto _ : state) rig.block();
    // Counts samples over both channels: 512 frames make 1,024 items per iteration.
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0) * 2);
}
BENCHMARK(BM_TerminalSteady)->Arg(32)->Arg(512);

void BM_TerminalSmoothChangeEveryBlock(benchmark::State& state) {
    Rig rig(int32_t(state.range(0)));
    for (auto _ : state) {
        rig.raiseGainChange();
        rig.block();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0) * 2);
}
BENCHMARK(BM_TerminalSmoothChangeEveryBlock)->Arg(32)->Arg(512);

} // namespace

} // namespace terminalprocessbench
