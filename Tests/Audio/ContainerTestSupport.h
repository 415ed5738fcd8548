// Definitions and leaves for the container, stack and multiband tests: a gain-like leaf made
// from a "test:gain" definition (output = (port 0 + port 1) * gain + offset, gain read from its
// slot 0 when bound, else from the definition), a definition that cannot make its process, and an
// instance fixture that builds a graph from definition XML and runs blocks through it.
#pragma once

#include "ParamTestSupport.h"
#include "ProcessGraphTestSupport.h"

#include "Audio/Env/CAudioLogQueue.h"
#include "Audio/Env/CBlockBufferPool.h"
#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CAudioProcessDef.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Params/CAudioParamStorage.h"

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace audiotest {

// What the leaves did, for the tests to read: creations and destructions by name, and the
// order in which they ran in the last blocks.
struct LeafLog {
    std::map<std::string, int> created;
    std::map<std::string, int> destroyed;
    std::vector<std::string> ran;
    // Destinations a leaf still had when it was deleted, by name.
    std::map<std::string, int> destinationsAtDestruction;
    int alive = 0;
    void clear() { *this = LeafLog(); }
};
inline LeafLog& leafLog() {
    static LeafLog log;
    return log;
}

class CTestGainLeaf : public CAudioProcessBase {
public:
    CTestGainLeaf(double gain, double offset) : m_gain(gain), m_offset(offset) { ++leafLog().alive; }
    ~CTestGainLeaf() override {
        leafLog().destroyed[str(name())]++;
        leafLog().destinationsAtDestruction[str(name())] += destinationCount();
        --leafLog().alive;
    }
    CError* init() override {
        leafLog().created[str(name())]++;
        return nullptr;
    }
    void bindParams() override { bindParam(0, &m_gainValue, &m_gainMask); }
    void update() override {
        if (!formatChanged()) return;
        CAudioChannelDesc out[kAudioMaxDescriptors];
        for (int32_t i = 0; i < port0()->channelCount; ++i) {
            const CAudioChannelDesc& r = port0()->records[i];
            out[i] = CAudioChannelDesc{r.code, r.group, inputLatency()};
        }
        setOutputFormat(out, port0()->channelCount, inputRate());
    }
    double gain() const {
        if (m_gainValue && m_gainValue->isFormatDefined())
            return CAudioProcess::elementValue(*m_gainValue, group(), elementIndex());
        return m_gain;
    }
    void process() override {
        prepareBlock();
        leafLog().ran.push_back(str(name()) + "#" + std::to_string(elementIndex()));
        const int32_t frames = blockLength();
        const CAudioProcessPort* side = findPort(1);
        double* produced[kAudioMaxDescriptors] = {};
        for (int32_t j = 0; j < outputCount(); ++j) {
            const double* a =
                j < port0()->channelCount && port0()->channels[j] ? port0()->channels[j]->buffer : nullptr;
            const double* b =
                side && j < side->channelCount && side->channels[j] ? side->channels[j]->buffer : nullptr;
            double* out = bufferPool()->acquire(frames > 0 ? frames * 8 : 8);
            for (int32_t i = 0; i < frames; ++i)
                out[i] = ((a ? a[i] : 0.0) + (b ? b[i] : 0.0)) * gain() + m_offset;
            produced[j] = out;
        }
        deliverToDestinations(*this, produced, frames);
        finishBlock();
    }

private:
    double m_gain;
    double m_offset;
    const CAudioParamStorage* m_gainValue = nullptr;
    uint32_t m_gainMask = 0;
};

// "test:gain": attributes "gain" (1 when absent), "offset" and "fail" (the process's init fails).
class CTestGainDef : public CAudioProcessDefBase {
public:
    CError* initChilds() override {
        if (CError* error = CAudioProcessDefBaseInit::initChilds()) return error;
        const CString gainText = getAttrString("gain");
        m_gain = gainText.isEmpty() ? 1.0 : getAttrDouble("gain");
        m_offset = getAttrDouble("offset");
        m_fail = getAttrBool("fail");
        return nullptr;
    }
    CAudioProcessBase* newProcess() const override {
        if (m_fail) return new CFailingLeaf(m_gain, m_offset);
        return new CTestGainLeaf(m_gain, m_offset);
    }

private:
    class CFailingLeaf : public CTestGainLeaf {
    public:
        using CTestGainLeaf::CTestGainLeaf;
        CError* init() override {
            return chainError(nullptr, KEL_LOC("Tests/Failing", 1), name(), CString("Refused on purpose."));
        }
    };
    double m_gain = 1.0;
    double m_offset = 0.0;
    bool m_fail = false;
};

inline void registerGraphTestTypes() {
    registerParamTypes();
    if (!CObjectTypeRegistry::findCreator(CString("test:gain"))) {
        static const CObjectCreatorEntry table[] = {
            {"test:gain", createObjectOf<CTestGainDef>, CObject::registerTypeEvents},
            {"", nullptr, nullptr},
        };
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
    }
    // Junctions: the container never makes their process, so any definition class serves.
    if (!CObjectTypeRegistry::findCreator(CString("audio:modNode"))) {
        static const CObjectCreatorEntry table[] = {
            {"audio:modNode", createObjectOf<CTestGainDef>, CObject::registerTypeEvents},
            {"", nullptr, nullptr},
        };
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
    }
}

// An instance (collector, environment) and a definition tree; the root process made from the
// definition at rootPath, fed by `channels` input channels and feeding a sink.
class GraphInstance {
public:
    GraphInstance(const std::string& definitions, const char* rootPath, int32_t channels = 1,
                  const std::vector<int32_t>& groups = {})
        : tree((registerGraphTestTypes(), "<definitions>" + definitions + "</definitions>")) {
        leafLog().clear();
        CAudioLogQueue::global().drain();
        context.env = instance.env;
        context.collector = instance.collector;
        rootName = CString("plugin.");
        rootName.append(CString(rootPath));
        def = dynamic_cast<CAudioProcessDefBase*>(tree.root->findObject(CString(rootPath)));
        EXPECT_NE(def, nullptr) << rootPath;
        if (!def) return;
        rootError = def->createProcess(root, &rootName, &context, 0, 0, &pool, false, false);
        if (!root) return;
        sink.setCreationFields(&sinkName, nullptr, &context, 0, 0, &pool);
        input = root->addOutput(0, 0);
        setInputChannels(channels, groups);
        root->addInput(&sink, 0, 0);
    }
    ~GraphInstance() {
        if (root) {
            root->disconnectAll();
            delete root;
        }
        sink.disconnectAll();
        CError::destroy(rootError);
        CAudioLogQueue::global().drain();
    }
    // A second input connection into the root's port 1: channels 0..n-1 of group 0, every sample
    // sideValue. n = 0 removes it.
    void setSideChannels(int32_t channels) {
        if (channels == 0) {
            if (side) root->removeIncomingConnection(1, side);
            side = nullptr;
            return;
        }
        if (!side) side = root->addOutput(1, 0);
        CAudioChannelDesc d[kAudioMaxDescriptors];
        for (int32_t i = 0; i < channels; ++i) d[i] = CAudioChannelDesc{i, 0, 0};
        side->setFormat(d, channels, 44100.0);
    }
    // The input with the given channel codes and groups.
    void setInputCodes(const std::vector<std::pair<int32_t, int32_t>>& codesAndGroups) {
        CAudioChannelDesc d[kAudioMaxDescriptors];
        int32_t n = 0;
        for (const auto& [code, group] : codesAndGroups) d[n++] = CAudioChannelDesc{code, group, 0};
        input->setFormat(d, n, 44100.0);
    }
    // Channel i with group groups[i] (0 without).
    void setInputChannels(int32_t channels, const std::vector<int32_t>& groups = {}) {
        CAudioChannelDesc d[kAudioMaxDescriptors];
        for (int32_t i = 0; i < channels; ++i)
            d[i] = CAudioChannelDesc{i, i < int32_t(groups.size()) ? groups[size_t(i)] : 0, 0};
        input->setFormat(d, channels, 44100.0);
    }
    // One block: channel c holds base + c + frame * step; returns the sink's samples.
    const std::vector<std::vector<double>>& block(int32_t frames = 8, double base = 1.0, double step = 0.0) {
        for (int32_t c = 0; c < input->channelCount; ++c) {
            double* b = pool.acquire(frames * 8);
            for (int32_t i = 0; i < frames; ++i) b[i] = base + c + i * step;
            input->descs[c].buffer = b;
        }
        input->blockLength = frames;
        if (side) {
            for (int32_t c = 0; c < side->channelCount; ++c) {
                double* b = pool.acquire(frames * 8);
                for (int32_t i = 0; i < frames; ++i) b[i] = sideValue;
                side->descs[c].buffer = b;
            }
            side->blockLength = frames;
        }
        leafLog().ran.clear();
        root->process();
        sink.process();
        return sink.samples;
    }
    // The parameter plugin.<name>, format defined, group g holding values.
    CAudioParam* write(const char* name, int32_t g, const std::vector<double>& values) {
        CString full("plugin.");
        full.append(CString(name));
        CAudioParam* p = instance.collector->getParam(full);
        if (!p->audioValues().isFormatDefined())
            p->applyUpdate(Write{CAudioParamUpdate::kFormatGroup, 0, {0.0}, true}.update(), nullptr,
                           CAudioParamChangeContext());
        p->applyUpdate(Write{g, 0, values, true}.update(), nullptr, CAudioParamChangeContext());
        instance.collector->handOverPendingUpdates();
        return p;
    }
    CAudioProcess* container() const { return dynamic_cast<CAudioProcess*>(root); }
    std::vector<std::string> logLines() {
        kel::test::CLogCapture log;
        CAudioLogQueue::global().drain();
        return log.lines();
    }

    Instance instance;
    AudioTree tree;
    CAudioProcessContext context;
    CBlockBufferPool pool;
    CString rootName;
    CString sinkName{"plugin.sink"};
    CAudioProcessDefBase* def = nullptr;
    CAudioProcessBase* root = nullptr;
    CError* rootError = nullptr;
    CTestSink sink;
    CAudioProcessConnection* input = nullptr;
    CAudioProcessConnection* side = nullptr;
    double sideValue = 100.0;
};

} // namespace audiotest
