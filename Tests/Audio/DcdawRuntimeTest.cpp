// The kernel context: rows made on demand, the calling protocol (references held for the call and
// given back, raise flags, recycled frames), the filter workspace with its shared descriptors, and
// a render-like loop that allocates nothing once warm.
#include "Audio/DCDAW/CDCDAWContext.h"
#include "Audio/DCDAW/CDCDAWFilterWorkspace.h"
#include "Audio/DCDAW/DCDAWIirKernels.h"

#include "AudioTestSupport.h"
#include "DcdawTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace dcdawruntimetest {

using namespace kel;
using audiotest::AllocCounter;
using dcdawtest::KernelRig;

namespace {

// What the probe kernel saw of its frame.
struct ProbeRecord {
    CDCDAWCallFrame* frame = nullptr;
    int32_t count = 0;
    double rate = 0.0;
    int32_t refCounts[CDCDAWCallFrame::kMaxBuffers] = {};
    bool argsMatchHeld = false;
    bool raiseFlagsClear = false;
    uint8_t* raise[2] = {};
    CDCDAWContext* reenter = nullptr; // calls the probe once more from inside, when set
    int32_t calls = 0;
};
ProbeRecord g_probe;

void probeKernel(CDCDAWCallFrame& f) {
    ++g_probe.calls;
    g_probe.frame = &f;
    g_probe.count = f.count;
    g_probe.rate = f.rate;
    g_probe.argsMatchHeld = true;
    for (int32_t i = 0; i < f.entry->bufferCount; ++i) {
        g_probe.refCounts[i] = f.args[i] ? CBlockBufferPool::refCount(f.args[i]) : 0;
        if (f.args[i] != f.held[i]) g_probe.argsMatchHeld = false;
    }
    g_probe.raiseFlagsClear = f.raiseFlags == nullptr;
    if (g_probe.raise[0] || g_probe.raise[1]) f.raiseFlags = g_probe.raise;
    if (CDCDAWContext* c = g_probe.reenter) {
        g_probe.reenter = nullptr;
        c->runProcessKernel(f.entry, 0, f.args[0], f.args[1], f.args[2]);
    }
}

const CDCDAWKernelEntry kProbe3 = {probeKernel, 3, "probe3"};
const CDCDAWKernelEntry kProbe2 = {probeKernel, 2, "probe2"};

class DcdawRuntime : public ::testing::Test {
protected:
    void SetUp() override { g_probe = ProbeRecord(); }
    KernelRig rig;
};

} // namespace

TEST_F(DcdawRuntime, RowsAreMadeOnFirstUseAndLowerRowsStayUnmade) {
    CDCDAWContext context;
    CBlockBufferPool* row5 = context.getRow(5);
    ASSERT_NE(row5, nullptr);
    EXPECT_EQ(context.rowCount(), 6);
    for (int32_t r = 0; r < 5; ++r) EXPECT_EQ(context.findRow(r), nullptr) << r;
    for (int32_t c = 0; c <= CBlockBufferPool::kLargeClass; ++c) EXPECT_EQ(row5->freeCount(c), 0);
    EXPECT_EQ(context.getRow(5), row5);

    // Past the inline room of eight rows: the rows made so far stay where they are.
    CBlockBufferPool* row20 = context.getRow(20);
    EXPECT_EQ(context.rowCount(), 21);
    EXPECT_EQ(context.getRow(5), row5);
    EXPECT_EQ(context.findRow(19), nullptr);
    EXPECT_NE(row20, row5);
    CBlockBufferPool* row0 = context.getRow(0);
    EXPECT_NE(row0, row5);
    EXPECT_EQ(context.findRow(0), row0);
    EXPECT_EQ(context.findRow(21), nullptr);
    EXPECT_EQ(context.findRow(-1), nullptr);
}

TEST_F(DcdawRuntime, ACallHoldsEachBufferForItsDurationAndGivesItBack) {
    double* out = rig.buffer(8);
    double* state = rig.buffer(8);
    double* in = rig.buffer(8);
    CBlockBufferPool::addRef(in); // a second holder outside: the count to keep is 2
    rig.context.runProcessKernel(&kProbe3, 8, out, state, in);
    EXPECT_EQ(g_probe.count, 8);
    EXPECT_EQ(g_probe.refCounts[0], 2);
    EXPECT_EQ(g_probe.refCounts[1], 2);
    EXPECT_EQ(g_probe.refCounts[2], 3);
    EXPECT_TRUE(g_probe.argsMatchHeld);
    EXPECT_EQ(CBlockBufferPool::refCount(out), 1);
    EXPECT_EQ(CBlockBufferPool::refCount(state), 1);
    EXPECT_EQ(CBlockBufferPool::refCount(in), 2);
    CBlockBufferPool::release(in);

    // The same buffer in two places is held twice and given back twice.
    rig.context.runProcessKernel(&kProbe3, 4, out, state, out);
    EXPECT_EQ(g_probe.refCounts[0], 3);
    EXPECT_EQ(CBlockBufferPool::refCount(out), 1);

    // A set-up call: two buffers and the rate.
    rig.context.runSetupKernel(&kProbe2, 5, state, in, 48000.0);
    EXPECT_EQ(g_probe.count, 5);
    EXPECT_EQ(g_probe.rate, 48000.0);
    EXPECT_EQ(g_probe.refCounts[0], 2);
    EXPECT_EQ(g_probe.refCounts[1], 2);
    EXPECT_EQ(CBlockBufferPool::refCount(state), 1);
    EXPECT_EQ(CBlockBufferPool::refCount(in), 1);
}

TEST_F(DcdawRuntime, RaiseFlagsAreSetAfterTheCallAndTheFieldCleared) {
    double* b = rig.buffer(4);
    uint8_t first = 0;
    uint8_t second = 0;
    g_probe.raise[0] = &first;
    g_probe.raise[1] = &second;
    rig.context.runProcessKernel(&kProbe3, 1, b, b, b);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);

    // One flag only; and the recycled frame arrives with the field cleared.
    first = second = 0;
    g_probe.raise[1] = nullptr;
    rig.context.runProcessKernel(&kProbe3, 1, b, b, b);
    EXPECT_TRUE(g_probe.raiseFlagsClear);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);

    g_probe.raise[0] = nullptr;
    first = 0;
    rig.context.runProcessKernel(&kProbe3, 1, b, b, b);
    EXPECT_TRUE(g_probe.raiseFlagsClear);
    EXPECT_EQ(first, 0);
}

TEST_F(DcdawRuntime, FramesAreRecycledSoWarmCallsAllocateNothing) {
    double* b = rig.buffer(4);
    EXPECT_EQ(rig.context.idleFrameCount(), 0);
    rig.context.runProcessKernel(&kProbe3, 1, b, b, b);
    CDCDAWCallFrame* first = g_probe.frame;
    EXPECT_EQ(rig.context.idleFrameCount(), 1);

    AllocCounter allocs;
    for (int i = 0; i < 1000; ++i) rig.context.runProcessKernel(&kProbe3, 1, b, b, b);
    EXPECT_EQ(allocs.count(), 0u);
    EXPECT_EQ(g_probe.frame, first);
    EXPECT_EQ(rig.context.idleFrameCount(), 1);

    // A kernel that calls another kernel needs a second frame; both are kept afterwards.
    g_probe.reenter = &rig.context;
    rig.context.runProcessKernel(&kProbe3, 1, b, b, b);
    EXPECT_EQ(g_probe.calls, 1003);
    EXPECT_EQ(rig.context.idleFrameCount(), 2);
    EXPECT_EQ(CBlockBufferPool::refCount(b), 1);
}

TEST_F(DcdawRuntime, TheFilterWorkspaceIsMadeOnceAndSharesDescriptorsByKey) {
    CDCDAWFilterWorkspace* ws = rig.context.getFilterWorkspace();
    ASSERT_NE(ws, nullptr);
    EXPECT_EQ(rig.context.getFilterWorkspace(), ws);
    EXPECT_EQ(ws->context(), &rig.context);
    EXPECT_EQ(ws->kernelCount(), 0);

    // Two generators that emit a general biquad stage: the RBJ one fills key 11 from its table,
    // the Magnus one finds it filled and leaves it.
    const CDCDAWKernelDesc* rbj = dcdawIirKernels(&rig.context, kDCDAWKeyBiquad);
    CDCDAWKernelDesc* magnus = ws->findOrAddKernel(kDCDAWKeyBiquad);
    ASSERT_NE(rbj, nullptr);
    EXPECT_EQ(magnus, rbj);
    EXPECT_EQ(std::string(magnus->process->name), "DCDAW_fltbiqcommon");
    EXPECT_EQ(ws->kernelCount(), 1);

    const CDCDAWKernelDesc* lowPass = dcdawIirKernels(&rig.context, kDCDAWKeyBiquadLowPass);
    EXPECT_NE(lowPass, rbj);
    EXPECT_EQ(dcdawIirKernels(&rig.context, kDCDAWKeyBiquadLowPass), lowPass);
    EXPECT_EQ(ws->kernelCount(), 2);

    // An empty slot for a key of a generator's own, to be filled by it.
    CDCDAWKernelDesc* fresh = ws->findOrAddKernel(40);
    EXPECT_EQ(fresh->init, nullptr);
    EXPECT_EQ(fresh->process, nullptr);
    EXPECT_EQ(fresh->stateBytes, 0);

    // No context: coefficients only, nothing registered; an unknown key registers nothing.
    EXPECT_EQ(dcdawIirKernels(nullptr, kDCDAWKeyBiquad), nullptr);
    EXPECT_EQ(dcdawIirKernels(&rig.context, 17), nullptr);
    EXPECT_EQ(ws->kernelCount(), 3);

    // Another instance has descriptors of its own.
    KernelRig other;
    EXPECT_NE(dcdawIirKernels(&other.context, kDCDAWKeyBiquad), rbj);
}

TEST(DcdawDescriptorKeys, EachKeyNamesItsKernelsAndStateSize) {
    struct Row {
        int32_t key;
        const char* init;
        const char* update;
        const char* process;
        int32_t stateBytes;
    };
    const Row rows[] = {
        {1, "DCDAW_flthbf2i", "DCDAW_flthbf2i", "DCDAW_flthbf2", 160},
        {2, "DCDAW_flthbf4i", "DCDAW_flthbf4i", "DCDAW_flthbf4", 240},
        {3, "DCDAW_flthbf6i", "DCDAW_flthbf6i", "DCDAW_flthbf6", 320},
        {4, "DCDAW_flthbf8i", "DCDAW_flthbf8i", "DCDAW_flthbf8", 400},
        {5, "DCDAW_flthbf10i", "DCDAW_flthbf10i", "DCDAW_flthbf10", 480},
        {6, "DCDAW_flthbf12i", "DCDAW_flthbf12i", "DCDAW_flthbf12", 560},
        {7, "DCDAW_flthbf14i", "DCDAW_flthbf14i", "DCDAW_flthbf14", 640},
        {8, "DCDAW_flthbf16i", "DCDAW_flthbf16i", "DCDAW_flthbf16", 720},
        {9, "DCDAW_fltlphp1i", "DCDAW_fltlphp1u", "DCDAW_fltlp1", 128},
        {10, "DCDAW_fltlphp1i", "DCDAW_fltlphp1u", "DCDAW_flthp1", 128},
        {16, "DCDAW_fltlphp1i", "DCDAW_fltlphp1u", "DCDAW_flthp1g", 128},
        {11, "DCDAW_fltbiqi", "DCDAW_fltbiqu", "DCDAW_fltbiqcommon", 224},
        {12, "DCDAW_fltbiqi", "DCDAW_fltbiqu", "DCDAW_fltbiqlp", 224},
        {13, "DCDAW_fltbiqi", "DCDAW_fltbiqu", "DCDAW_fltbiqhp", 224},
        {14, "DCDAW_fltbiqi", "DCDAW_fltbiqu", "DCDAW_fltbiqbp", 224},
        {15, "DCDAW_fltbiqi", "DCDAW_fltbiqu", "DCDAW_fltbiqnotch", 224},
    };
    for (const Row& r : rows) {
        CDCDAWKernelDesc d;
        ASSERT_TRUE(dcdawIirKernelDesc(r.key, d)) << r.key;
        EXPECT_STREQ(d.init->name, r.init) << r.key;
        EXPECT_STREQ(d.update->name, r.update) << r.key;
        EXPECT_STREQ(d.process->name, r.process) << r.key;
        EXPECT_EQ(d.init->bufferCount, 2) << r.key;
        EXPECT_EQ(d.update->bufferCount, 2) << r.key;
        EXPECT_EQ(d.process->bufferCount, 3) << r.key;
        EXPECT_EQ(d.stateBytes, r.stateBytes) << r.key;
    }
    CDCDAWKernelDesc d;
    EXPECT_FALSE(dcdawIirKernelDesc(0, d));
    EXPECT_FALSE(dcdawIirKernelDesc(17, d));

    // The two biquad tables in their documented order.
    const char* magnus[] = {"DCDAW_fltbiqi", "DCDAW_fltbiqu", "DCDAW_fltbiqcommon"};
    for (int i = 0; i < 3; ++i) EXPECT_STREQ(kDCDAWBiquadMagnusKernels[i].name, magnus[i]);
    const char* rbj[] = {"DCDAW_fltbiqi",  "DCDAW_fltbiqu",  "DCDAW_fltbiqcommon", "DCDAW_fltbiqlp",
                         "DCDAW_fltbiqhp", "DCDAW_fltbiqbp", "DCDAW_fltbiqnotch"};
    for (int i = 0; i < 7; ++i) EXPECT_STREQ(kDCDAWBiquadRBJKernels[i].name, rbj[i]);
}

// Large buffers on the free lists of two rows go back to the general allocator with the context
// (the leak checker of the sanitizer build sees one that does not).
TEST(DcdawContextLifetime, DestroyingTheContextFreesIdleBuffersOfEveryRow) {
    CDCDAWContext* context = new CDCDAWContext();
    for (int32_t row : {0, 3}) {
        CBlockBufferPool* pool = context->getRow(row);
        double* large = pool->acquire(200000);
        double* classed = pool->acquire(60000);
        CBlockBufferPool::release(large);
        CBlockBufferPool::release(classed);
        EXPECT_EQ(pool->freeCount(CBlockBufferPool::kLargeClass), 1);
    }
    (void)context->getFilterWorkspace();
    double* b = context->getRow(0)->acquire(64);
    context->runProcessKernel(&kProbe3, 1, b, b, b);
    CBlockBufferPool::release(b);
    delete context;
}

// A render-like loop: per block a fresh output buffer, a biquad stage that is retuned every few
// blocks (glides and queued glides included), a half-band and a one-pole stage. After the first
// block nothing is allocated.
TEST(DcdawContextLifetime, NothingIsAllocatedOnceWarm) {
    KernelRig rig;
    const CDCDAWKernelDesc* bq = dcdawIirKernels(&rig.context, kDCDAWKeyBiquad);
    const CDCDAWKernelDesc* hb = dcdawIirKernels(&rig.context, 4);
    const CDCDAWKernelDesc* lp = dcdawIirKernels(&rig.context, kDCDAWKeyLowPass1);
    double* bqState = rig.state(bq->stateBytes);
    double* hbState = rig.state(hb->stateBytes);
    double* lpState = rig.state(lp->stateBytes);
    double* bqCoefs = rig.buffer({0.5, 0.1, 0.2, -0.3, 0.1});
    double* hbCoefs = rig.buffer({0.1, 0.5, 0.3, 0.8, 0.2, 0.6, 0.4, 0.9});
    double* lpCoefs = rig.buffer({0.0, 0.9, -0.9});
    rig.context.runSetupKernel(bq->init, 5, bqState, bqCoefs, 48000.0);
    rig.context.runSetupKernel(hb->init, 8, hbState, hbCoefs, 48000.0);
    rig.context.runSetupKernel(lp->init, 3, lpState, lpCoefs, 48000.0);
    double* input = rig.buffer(512);
    for (int32_t i = 0; i < 512; ++i) input[i] = (i % 7) * 0.1 - 0.3;

    auto block = [&](int32_t b) {
        if (b % 3 == 0) {
            bqCoefs[0] = 0.5 + 0.01 * (b % 5);
            rig.context.runSetupKernel(bq->update, 5, bqState, bqCoefs, 48000.0);
            rig.context.runSetupKernel(lp->update, 3, lpState, lpCoefs, 48000.0);
        }
        double* a = rig.pool->acquire(512 * 8);
        rig.context.runProcessKernel(bq->process, 512, a, bqState, input);
        double* c = rig.pool->acquire(512 * 8);
        rig.context.runProcessKernel(hb->process, 512, c, hbState, a);
        CBlockBufferPool::release(a);
        double* d = rig.pool->acquire(512 * 8);
        rig.context.runProcessKernel(lp->process, 512, d, lpState, c);
        CBlockBufferPool::release(c);
        CBlockBufferPool::release(d);
    };
    block(0);
    AllocCounter allocs;
    for (int32_t b = 1; b < 200; ++b) block(b);
    EXPECT_EQ(allocs.count(), 0u);
    EXPECT_EQ(allocs.largest(), 0u);
    EXPECT_EQ(CBlockBufferPool::refCount(input), 1);
    EXPECT_EQ(CBlockBufferPool::refCount(bqState), 1);
}

} // namespace dcdawruntimetest
