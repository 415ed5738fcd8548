// A rig for the processes that work on whole channel sets (mid/side coder, router): one process
// made from a definition of a test document as "plugin.<name>" in an instance with a collector,
// fed by the wrapper-side input connection with chosen channel descriptors, and read by one or
// more sinks. Parameters are written through their write path and handed over as the wrapper
// does before a block.
#pragma once

#include "ParamTestSupport.h"
#include "ProcessGraphTestSupport.h"

#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Params/CAudioParamUpdate.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace audiotest {

// A real parameter definition of the test document: global (bound through the collector), range
// -1000..1000, with the given default values.
inline std::string testParamXml(const char* name, const char* defaults) {
    return std::string("<audio:param name=\"") + name +
           "\" element-size=\"1\" converter=\"shared::cvt.real\" is-global=\"true\" min-values=\"-1000\" "
           "max-values=\"1000\" def-values=\"" +
           defaults + "\"/>";
}

// A slot of a definition, bound over all elements when allElements.
inline std::string testSlotXml(int index, const char* name, bool allElements) {
    return std::string("<audio:param-alloc name=\"s") + std::to_string(index) + "\" param-name=\"" + name +
           "\" index=\"" + std::to_string(index) + "\"" + (allElements ? " use-all-elements=\"true\"" : "") +
           "/>";
}

// The document: the real converter "cvt.real" and body.
inline std::string testDocument(const std::string& body) {
    return R"(<definitions><core:object name="cvt"><audio:cvt-real name="real"/></core:object>)" + body +
           "</definitions>";
}

class ChannelSetRig {
public:
    // Makes the definition at defName as "plugin.<defName>", with `sinks` sinks behind it and
    // the input format of inputs (code, group, latency) at 48 kHz.
    ChannelSetRig(const std::string& xml, const char* defName, const std::vector<CAudioChannelDesc>& inputs,
                  int sinks = 1)
        : tree(xml), name((std::string("plugin.") + defName).c_str()) {
        EXPECT_EQ(tree.error, std::vector<std::string>{});
        context.env = inst.env;
        context.collector = inst.collector;
        const auto* def = tree.find<CAudioProcessDefBase>(defName);
        if (!def) return;
        EXPECT_EQ(takeLines(def->createProcess(process, &name, &context, 0, 0, &pool, false, false)),
                  std::vector<std::string>{});
        for (int k = 0; k < sinks; ++k) {
            this->sinks.push_back(new CTestSink());
            this->sinks.back()->setCreationFields(&sinkName, nullptr, &context, 0, 0, &pool);
            if (process) process->addInput(this->sinks.back(), 0, 0);
        }
        if (process) input = process->addOutput(0, 0);
        inst.collector->handOverPendingUpdates();
        setInputFormat(inputs);
    }
    ~ChannelSetRig() {
        if (process) process->disconnectAll();
        for (CTestSink* sink : sinks) {
            sink->disconnectAll();
            delete sink;
        }
        delete process;
        CAudioLogQueue::global().drain();
    }
    ChannelSetRig(const ChannelSetRig&) = delete;
    ChannelSetRig& operator=(const ChannelSetRig&) = delete;

    void setInputFormat(const std::vector<CAudioChannelDesc>& inputs) {
        if (!input) return;
        input->setFormat(inputs.data(), int32_t(inputs.size()), 48000.0);
    }

    // One block: input descriptor i carries signals[i]; then the process and every sink run.
    // Returns what the first sink received, by channel code.
    std::map<int32_t, std::vector<double>> run(const std::vector<std::vector<double>>& signals) {
        const int32_t frames = signals.empty() ? 8 : int32_t(signals[0].size());
        lastInput.assign(size_t(input->channelCount), nullptr);
        for (int32_t c = 0; c < input->channelCount; ++c) {
            double* b = pool.acquire(frames * 8);
            for (int32_t i = 0; i < frames; ++i)
                b[i] = size_t(c) < signals.size() ? signals[size_t(c)][size_t(i)] : 0.0;
            input->descs[c].buffer = b;
            lastInput[size_t(c)] = b;
        }
        input->blockLength = frames;
        process->process();
        for (CTestSink* sink : sinks) sink->process();
        return received(0);
    }
    // What sink k received in the last block, by channel code.
    std::map<int32_t, std::vector<double>> received(int k) const {
        std::map<int32_t, std::vector<double>> out;
        const CTestSink& sink = *sinks[size_t(k)];
        for (size_t i = 0; i < sink.samples.size(); ++i) out[sink.port0()->records[i].code] = sink.samples[i];
        return out;
    }
    // The buffer sink 0 received under a channel code, or null.
    const double* receivedBuffer(int32_t code) const {
        const CTestSink& sink = *sinks[0];
        for (size_t i = 0; i < sink.buffers.size(); ++i)
            if (sink.port0()->records[i].code == code) return sink.buffers[i];
        return nullptr;
    }
    // The process's declared outputs as (code, group) pairs, in declaration order.
    std::vector<std::pair<int32_t, int32_t>> outputs() const {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (int32_t i = 0; i < process->outputCount(); ++i)
            out.emplace_back(process->outputs()[i].code, process->outputs()[i].group);
        return out;
    }

    CAudioParam* param(const char* shortName) const {
        return inst.collector->getParam(CString((str(name) + "." + shortName).c_str()));
    }
    // Replaces group 0 of a parameter of the process by values and hands the write over.
    void write(const char* shortName, const std::vector<double>& values, int32_t group = 0) {
        Write w{group, 0, values, true};
        param(shortName)->applyUpdate(w.update(), nullptr, CAudioParamChangeContext());
        inst.collector->handOverPendingUpdates();
    }

    // Buffers on the pool's free lists: constant from block to block once nothing leaks.
    int32_t freeBuffers() const {
        int32_t free = 0;
        for (int32_t c = 0; c <= CBlockBufferPool::kLargeClass; ++c) free += pool.freeCount(c);
        return free;
    }

    Instance inst;
    AudioTree tree;
    CBlockBufferPool pool;
    CAudioProcessContext context;
    const CString name;
    const CString sinkName{"plugin.sink"};
    CAudioProcessBase* process = nullptr;
    std::vector<CTestSink*> sinks;
    CAudioProcessConnection* input = nullptr;
    std::vector<const double*> lastInput;
};

// A descriptor list of channels (code, group 0, latency 0).
inline std::vector<CAudioChannelDesc> channels(const std::vector<int32_t>& codes) {
    std::vector<CAudioChannelDesc> out;
    for (int32_t code : codes) out.push_back(CAudioChannelDesc{code, 0, 0});
    return out;
}

} // namespace audiotest
