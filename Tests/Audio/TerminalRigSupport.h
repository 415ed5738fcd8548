// A terminal process made from a definition of a test document loaded beside the product's
// definitions, run the way the graph runs it: one input channel written by the test, a sink
// behind it, parameters written through the collector and handed over before the next block.
#pragma once

#include "ParamTestSupport.h"
#include "ProcessGraphTestSupport.h"
#include "ProductTreeSupport.h"

#include "Audio/DCDAW/CDCDAWContext.h"
#include "Audio/Env/CAudioLogQueue.h"
#include "Audio/Graph/CAudioProcessBase.h"

#include <random>
#include <string>
#include <vector>

namespace audiotest {

// count samples of uniform noise in [-1, 1) from seed.
inline std::vector<double> uniformNoise(size_t count, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> x(count);
    for (double& v : x) v = dist(gen);
    return x;
}

// A global single-value real parameter definition for a test document; its converter is the
// "tcvt.real" that the test document declares.
inline std::string realParamDef(const char* name, const char* min, const char* max, const char* def) {
    return std::string("<audio:param name=\"") + name +
           "\" element-size=\"1\" converter=\"shared::tcvt.real\" is-global=\"true\" min-values=\"" + min +
           "\" max-values=\"" + max + "\" def-values=\"" + def + "\"/>";
}

// The terminal made from the definition "flt" of a test document beside the product's, fed one
// channel, with a sink behind it; parameters under "plugin.flt.".
template <class TDef, class TTerm, class TModule>
class TerminalRig {
public:
    TerminalRig(const std::string& definitions, double rate) : tree(definitions) {
        EXPECT_EQ(tree.error, std::vector<std::string>{});
        context.env = inst.env;
        context.collector = inst.collector;
        context.kernelContext = &kernels;
        auto* def = tree.template find<TDef>("flt");
        CAudioProcessBase* made = nullptr;
        EXPECT_EQ(takeLines(def->createProcess(made, &name, &context, 0, 0, pool, false, false)),
                  std::vector<std::string>{});
        term = dynamic_cast<TTerm*>(made);
        sink = new CTestSink();
        sink->setCreationFields(&sinkName, nullptr, &context, 0, 0, pool);
        term->addInput(sink, 0, 0);
        input = term->addOutput(0, 0);
        inst.collector->handOverPendingUpdates();
        CAudioChannelDesc d[kAudioMaxDescriptors];
        d[0] = CAudioChannelDesc{0, 0, 0};
        input->setFormat(d, 1, rate);
    }
    ~TerminalRig() {
        term->disconnectAll();
        sink->disconnectAll();
        delete term;
        delete sink;
        CAudioLogQueue::global().drain();
    }

    // One block of x[from, from + frames) through the terminal; what reached the sink.
    std::vector<double> runBlock(const std::vector<double>& x, size_t from, int32_t frames) {
        double* b = pool->acquire(frames * 8);
        for (int32_t i = 0; i < frames; ++i) b[i] = x[from + size_t(i)];
        input->descs[0].buffer = b;
        input->blockLength = frames;
        term->process();
        sink->process();
        return sink->samples[0];
    }
    // Blocks of frames over x[from, to), appending what reached the sink to y.
    void runBlocks(const std::vector<double>& x, size_t from, size_t to, int32_t frames,
                   std::vector<double>& y) {
        for (size_t at = from; at < to; at += size_t(frames)) {
            const std::vector<double> out = runBlock(x, at, frames);
            y.insert(y.end(), out.begin(), out.end());
        }
    }
    void write(const char* paramName, double value) {
        std::string full("plugin.flt.");
        full += paramName;
        CAudioParam* p = inst.collector->getParam(CString(full.c_str()));
        CAudioParamUpdate u = Write{0, 0, {value}}.update();
        u.values = &value;
        u.isSingleGroup = p->info() && p->info()->isSingleGroup;
        p->applyUpdate(u, nullptr, CAudioParamChangeContext());
        inst.collector->handOverPendingUpdates();
    }
    TModule& module() { return static_cast<TModule&>(*term->instanceAt(0).module); }

    Instance inst;
    ProductTree tree;
    CDCDAWContext kernels; // outlives the terminal, whose modules hold its buffers
    CBlockBufferPool* pool = kernels.getRow(0);
    CAudioProcessContext context;
    const CString name{"plugin.flt"};
    const CString sinkName{"plugin.sink"};
    TTerm* term = nullptr;
    CTestSink* sink = nullptr;
    CAudioProcessConnection* input = nullptr;
};

} // namespace audiotest
