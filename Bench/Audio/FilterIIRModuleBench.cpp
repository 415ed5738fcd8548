// One equaliser band of each of the product's filter types ("audio.halmfilters"), stereo (one module
// instance per channel, as the band's terminal runs them), 48 kHz, 512-frame blocks: the module's
// process with its kernels, its buffers from the pool and its frames from the context.
//   Arg 0: filter type (0 Off ... 18 Hi-pass 6). Arg 1: 0 steady, 1 frequency automated every block
//   (a log sweep 300 Hz ... 3 kHz, so that no harmonic of the harmonic types crosses half the rate;
//   with 1,200-sample glides and 512-frame blocks every sample runs gliding).
//   per_sample: seconds per sample of one channel.
#include "Audio/AudioTypes.h"
#include "Audio/CAudioParamAllocDef.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioParamUpdate.h"
#include "Audio/CBlockBufferPool.h"
#include "Audio/DCDAW/CDCDAWContext.h"
#include "Audio/Processes/CModFilterIIR.h"
#include "Core/App/CApplication.h"
#include "Core/Base/CError.h"
#include "Core/Objects/CDefinitionCompiler.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Core/Streams/CResourceMap.h"

#include "Support/TempFolder.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

extern const kel::CEmbeddedResource kHalmiraResources[];

using namespace kel;

namespace {

constexpr int32_t kBlock = 512;
constexpr double kRate = 48000.0;
constexpr const char* kResource = "filter-iir-bench.xml";

// The product's shared tree as the plug-in loads it (the application started with the resource
// table the build embeds, its stores in a temporary folder), with one band filter definition
// "bench.band" loaded beside it.
class ProductTree {
public:
    ProductTree() {
        setenv("XDG_CONFIG_HOME", m_folder.path().c_str(), 1);
        setenv("HOME", m_folder.path().c_str(), 1);
        if (!CObjectTypeRegistry::findCreator(CString("audio:param"))) CError::destroy(registerAudioTypes());
        if (CError* error = processStartup(kHalmiraResources)) {
            CError::destroy(error);
            return;
        }
        m_started = true;
        const std::string xml = R"(<definitions><core:object name="bench">
            <core:object name="band" gen-array="/audio.halmfilters">
                <audio:param-alloc name="s0" index="0" param-name="index" is-smooth-update="true"/>
                <audio:param-alloc name="s1" index="1" param-name="freq"/>
                <audio:param-alloc name="s2" index="2" param-name="gain"/>
                <audio:param-alloc name="s3" index="3" param-name="bw"/>
            </core:object>
        </core:object></definitions>)";
        if (CError* error = CDefinitionCompiler::compileText(xml.data(), xml.size(), CString(kResource), m_bytes)) {
            CError::destroy(error);
            return;
        }
        CResourceMap::registerResource(CString(kResource), m_bytes.data(), int32_t(m_bytes.size()));
        m_registered = true;
        if (CError* error = CObject::sharedRoot()->loadXMLData(CString(kResource), true)) {
            CError::destroy(error);
            return;
        }
        band = CObject::sharedRoot()->findObject(CString("bench.band"));
    }
    ~ProductTree() {
        if (m_started) processShutdown();
        if (m_registered) CResourceMap::unregisterResource(CString(kResource));
    }

    CObject* band = nullptr;

private:
    kel::test::CTempFolder m_folder{"filter-iir-bench"};
    std::vector<uint8_t> m_bytes;
    bool m_started = false;
    bool m_registered = false;
};

void setValue(CAudioParamStorage& storage, double v) {
    if (!storage.isFormatDefined()) storage.setFormat(1, CAudioParamStorage::kDataReal, true, true);
    CAudioParamUpdate u;
    u.elementCount = 1;
    u.replace = true;
    u.isSingleGroup = true;
    u.isSingleElement = true;
    u.values = &v;
    storage.applyUpdate(u);
}

// A band's terminal as far as its modules see it: the slot storages and the definition.
class BandOwner : public CAudioModuleOwner {
public:
    explicit BandOwner(CObject* definition) : m_definition(definition) {
        for (CObject* child : definition->children())
            if (auto* slot = dynamic_cast<CAudioParamAllocDef*>(child)) {
                m_slots.push_back(slot);
                m_storages[slot->index()] = std::make_unique<CAudioParamStorage>();
            }
    }
    bool findParamSlotValue(int32_t index, const CAudioParamStorage*& value) const override {
        auto it = m_storages.find(index);
        if (it == m_storages.end()) return false;
        value = it->second.get();
        return true;
    }
    const CString& moduleOwnerName() const override { return m_name; }
    CObject* moduleDefinition() const override { return m_definition; }
    int32_t moduleParamSlotCount() const override { return int32_t(m_slots.size()); }
    const CAudioParamAllocDef* moduleParamSlot(int32_t position) const override {
        return m_slots[size_t(position)];
    }
    CAudioParamStorage& slot(int32_t index) { return *m_storages.at(index); }

private:
    CObject* m_definition;
    CString m_name = "bench.band";
    std::vector<const CAudioParamAllocDef*> m_slots;
    std::map<int32_t, std::unique_ptr<CAudioParamStorage>> m_storages;
};

// Two channels of one band: a module instance each, over one context.
class StereoBand {
public:
    StereoBand(CObject* definition, int32_t type) : m_owner(definition) {
        setValue(m_owner.slot(0), type);
        setValue(m_owner.slot(1), 1000.0);
        setValue(m_owner.slot(2), std::pow(10.0, 6.0 / 20.0));
        setValue(m_owner.slot(3), 1.0);
        for (int c = 0; c < 2; ++c) {
            auto module = std::make_unique<CModFilterIIRModule>();
            module->owner = &m_owner;
            module->kernelContext = &m_context;
            module->bufferPool = m_pool;
            module->channel = c;
            module->inputSlots[0] = &m_inputPointers[c];
            module->inputCount = 1;
            module->outputCount = 1;
            module->sampleRate = kRate;
            module->setChangedFlagSlots(4);
            module->registerParams();
            module->init();
            module->formatChanged = true;
            module->update();
            module->formatChanged = false;
            module->blockLength = kBlock;
            m_inputPointers[c] = &m_inputs[c];
            m_modules.push_back(std::move(module));
        }
        for (int c = 0; c < 2; ++c) {
            m_inputs[c].buffer = m_pool->acquire(kBlock * 8);
            for (int32_t i = 0; i < kBlock; ++i) m_inputs[c].buffer[i] = std::sin(0.05 * i + c) * 0.5;
        }
    }
    ~StereoBand() {
        m_modules.clear();
        for (auto& input : m_inputs) CBlockBufferPool::release(input.buffer);
    }

    void setFrequency(double f) {
        setValue(m_owner.slot(1), f);
        for (auto& module : m_modules) module->update();
    }
    void block() {
        for (auto& module : m_modules) {
            module->process();
            benchmark::DoNotOptimize(module->outputs[0].buffer[kBlock - 1]);
            CBlockBufferPool::release(module->outputs[0].buffer);
        }
    }

private:
    CDCDAWContext m_context;
    CBlockBufferPool* m_pool = m_context.getRow(0);
    BandOwner m_owner;
    CAudioChannelDesc m_inputs[2];
    CAudioChannelDesc* m_inputPointers[2] = {};
    std::vector<std::unique_ptr<CModFilterIIRModule>> m_modules;
};

void BM_FilterIIRBand(benchmark::State& state) {
    static ProductTree tree;
    if (!tree.band) {
        state.SkipWithError("the product definitions did not load");
        return;
    }
    const bool automated = state.range(1) != 0;
    StereoBand band(tree.band, int32_t(state.range(0)));
    int32_t n = 0;
    for (auto _ : state) {
        if (automated) band.setFrequency(300.0 * std::pow(10.0, 0.5 + 0.5 * std::sin(0.01 * ++n)));
        band.block();
    }
    const double samples = double(state.iterations()) * kBlock * 2;
    state.SetItemsProcessed(int64_t(samples));
    state.counters["per_sample"] =
        benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FilterIIRBand)->ArgsProduct({benchmark::CreateDenseRange(0, 18, 1), {0, 1}});

} // namespace
