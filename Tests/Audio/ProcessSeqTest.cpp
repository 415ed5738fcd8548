// The process sequence on its own: children inserted and removed at the front, the back and in
// the middle, with the chain rewired each time, and a child that cannot be made. Its children
// are small leaves that shift a decimal digit into the signal (y = 10 x + digit), so the number
// that reaches the sink spells the chain's order.
#include "ParamTestSupport.h"
#include "ProcessGraphTestSupport.h"

#include "Audio/Env/CAudioLogQueue.h"
#include "Audio/Env/CBlockBufferPool.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Processes/CModInterpolator.h"
#include "Audio/Processes/CModProcessSeq.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace audiotest::processseqtest {
namespace {

class CDigitLeaf : public CAudioProcessBase {
public:
    explicit CDigitLeaf(bool fail) : m_fail(fail) {}
    CError* init() override {
        if (!m_fail) return nullptr;
        return chainError(nullptr, KEL_LOC("Tests/ProcessSeqTest", __LINE__), CString(),
                          CString("@kelstr_Test_init_Fails Init fails."));
    }
    void update() override {
        CAudioChannelDesc out[kAudioMaxDescriptors];
        for (int32_t i = 0; i < port0()->channelCount; ++i)
            out[i] = CAudioChannelDesc{port0()->records[i].code, port0()->records[i].group, inputLatency()};
        setOutputFormat(out, port0()->channelCount, inputRate());
    }
    void process() override {
        prepareBlock();
        const int32_t frames = blockLength();
        for (int32_t j = 0; j < outputCount(); ++j) {
            const double* in = port0()->channels[j] ? port0()->channels[j]->buffer : nullptr;
            double* out = bufferPool()->acquire((frames > 0 ? frames : 1) * int32_t(sizeof(double)));
            for (int32_t i = 0; i < frames; ++i) out[i] = 10.0 * (in ? in[i] : 0.0) + elementIndex();
            handOutputBuffer(*this, outputs()[j].code, out, frames);
        }
        finishBlock();
    }

private:
    bool m_fail;
};

class CDigitDef : public CAudioProcessDefBase {
public:
    CAudioProcessBase* newProcess() const override { return new CDigitLeaf(false); }
};
class CFailingDigitDef : public CAudioProcessDefBase {
public:
    CAudioProcessBase* newProcess() const override { return new CDigitLeaf(true); }
};

void registerSeqTestTypes() {
    ensureAudioTypes();
    if (!CObjectTypeRegistry::findCreator(CString("test:seq-digit"))) {
        static const CObjectCreatorEntry table[] = {
            {"test:seq-digit", createObjectOf<CDigitDef>, CObject::registerTypeEvents},
            {"test:seq-digit-failing", createObjectOf<CFailingDigitDef>, CObject::registerTypeEvents},
            {"", nullptr, nullptr},
        };
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
    }
}

// A bare sequence between a one-channel input and a sink.
class SeqRig {
public:
    SeqRig()
        : tree((registerSeqTestTypes(), R"(<definitions><test:seq-digit name="digit"/>
                     <test:seq-digit-failing name="bad"/></definitions>)")) {
        context.env = inst.env;
        context.collector = inst.collector;
        seq = new CModProcessSeq();
        seq->setCreationFields(&name, nullptr, &context, 0, 0, &pool);
        sink = new CTestSink();
        sink->setCreationFields(&sinkName, nullptr, &context, 0, 0, &pool);
        seq->addInput(sink, 0, 0);
        input = seq->addOutput(0, 0);
        CAudioChannelDesc d[kAudioMaxDescriptors];
        d[0] = CAudioChannelDesc{0, 0, 0};
        input->setFormat(d, 1, 48000.0);
    }
    ~SeqRig() {
        seq->disconnectAll();
        sink->disconnectAll();
        delete seq;
        delete sink;
        CAudioLogQueue::global().drain();
    }
    // The first sample that reaches the sink for an input of 0.
    double run() {
        double* b = pool.acquire(4 * 8);
        for (int32_t i = 0; i < 4; ++i) b[i] = 0.0;
        input->descs[0].buffer = b;
        input->blockLength = 4;
        seq->process();
        sink->process();
        return sink->samples.empty() || sink->samples[0].empty() ? -1.0 : sink->samples[0][0];
    }
    bool insert(int32_t position, int32_t digit, const char* def = "digit") {
        return seq->insertProcess(position, CString("d"), tree.find<CAudioProcessDefBase>(def), digit);
    }

    Instance inst;
    AudioTree tree;
    CBlockBufferPool pool;
    CAudioProcessContext context;
    const CString name{"plugin.seq"};
    const CString sinkName{"plugin.sink"};
    CModProcessSeq* seq = nullptr;
    CTestSink* sink = nullptr;
    CAudioProcessConnection* input = nullptr;
};

TEST(ProcessSeq, InsertsAndRemovesAnywhereAndKeepsTheChainWired) {
    SeqRig rig;
    EXPECT_EQ(rig.run(), 0.0); // empty: a pass-through
    ASSERT_TRUE(rig.insert(0, 2));
    EXPECT_EQ(rig.run(), 2.0);
    ASSERT_TRUE(rig.insert(1, 3)); // at the end
    EXPECT_EQ(rig.run(), 23.0);
    ASSERT_TRUE(rig.insert(0, 1)); // at the front
    EXPECT_EQ(rig.run(), 123.0);
    ASSERT_TRUE(rig.insert(2, 5)); // in the middle
    EXPECT_EQ(rig.run(), 1253.0);
    // Names are not numbered by default: the sequence's name and the given one.
    EXPECT_EQ(str(rig.seq->childNameAt(0)), "plugin.seq.d");
    EXPECT_EQ(str(rig.seq->childAt(0)->name()), "plugin.seq.d");

    rig.seq->removeProcess(2); // the middle one
    EXPECT_EQ(rig.run(), 123.0);
    rig.seq->removeProcess(0); // the front one
    EXPECT_EQ(rig.run(), 23.0);
    rig.seq->removeProcess(1); // the last one
    EXPECT_EQ(rig.run(), 2.0);
    rig.seq->removeProcess(0);
    EXPECT_EQ(rig.seq->childCount(), 0);
    EXPECT_EQ(rig.run(), 0.0); // a pass-through again
    // Positions outside the chain change nothing.
    EXPECT_FALSE(rig.insert(1, 7));
    rig.seq->removeProcess(0);
    EXPECT_EQ(rig.run(), 0.0);
}

TEST(ProcessSeq, AChildThatCannotBeMadeLeavesTheChainAsItWas) {
    SeqRig rig;
    ASSERT_TRUE(rig.insert(0, 4));
    ASSERT_TRUE(rig.insert(1, 6));
    for (int32_t position : {0, 1, 2}) {
        SCOPED_TRACE(position);
        EXPECT_FALSE(rig.insert(position, 9, "bad"));
        EXPECT_EQ(rig.seq->childCount(), 2);
        EXPECT_EQ(rig.run(), 46.0);
    }
}

} // namespace
} // namespace audiotest::processseqtest
