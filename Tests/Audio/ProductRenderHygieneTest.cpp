// The product's instance on a render thread of its own, after its configuration: blocks of every
// length from 1 to 4,096 frames, every filter type on every band and every oversampling factor
// switched while it renders. The render thread must make no general-allocator request (malloc
// and its relatives, operator new) and no mutex call (waiting or not) through all of it: what a
// change can need is made ready on the main thread at configuration.
#include "ProductTreeSupport.h"
#include "WrapperTestSupport.h"

#include "Audio/Channel/CAudioVizCollector.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Processes/CFFTPool.h"
#include "Audio/Processes/CModSpectrum.h"
#include "Audio/Processes/HalmBandBankExecutor.h"
#include "Audio/Wrapper/CRehearsalMeasures.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Support/FileBytes.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace audiotest {
extern constinit thread_local uint64_t t_mallocCount; // AllocationProbe.cpp
extern constinit thread_local uint64_t t_newCount;
extern constinit thread_local uint64_t t_mutexLocks;
extern constinit thread_local uint64_t t_mutexTryLocks;
} // namespace audiotest

namespace productrenderhygienetest {

namespace {

using namespace wraptest;

constexpr double kRate = 48000.0;
constexpr int32_t kMaxFrames = 4096;

// What the render thread did inside the render calls of one step.
struct Counts {
    uint64_t mallocs = 0;
    uint64_t news = 0;
    uint64_t locks = 0;
    uint64_t tryLocks = 0;
    bool clean() const { return mallocs == 0 && news == 0 && locks == 0 && tryLocks == 0; }
};

std::ostream& operator<<(std::ostream& out, const Counts& c) {
    return out << c.mallocs << " mallocs, " << c.news << " news, " << c.locks << " mutex locks, "
               << c.tryLocks << " mutex try-locks";
}

// One long-lived thread that runs the renders the test hands it, so that what a thread sets up
// on its first call is behind it; the hand-off spins on atomics (no mutex of its own to count).
class RenderThread {
public:
    RenderThread() : m_thread([this] { run(); }) {}
    ~RenderThread() {
        m_quit = true;
        m_thread.join();
    }
    // Runs job on the render thread and waits for it.
    void call(const std::function<void()>& job) {
        m_job = &job;
        m_pending.store(true, std::memory_order_release);
        while (m_pending.load(std::memory_order_acquire)) std::this_thread::yield();
    }

private:
    void run() {
        while (!m_quit) {
            if (!m_pending.load(std::memory_order_acquire)) {
                std::this_thread::yield();
                continue;
            }
            (*m_job)();
            m_pending.store(false, std::memory_order_release);
        }
    }
    const std::function<void()>* m_job = nullptr;
    std::atomic<bool> m_pending{false}, m_quit{false};
    std::thread m_thread;
};

class ProductRenderHygiene : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(tree.error, std::vector<std::string>{});
        ASSERT_EQ(takeMessage(wrapper.init()), "");
        wrapper.open();
        wrapper.configure({"L", "R"}, 2, kRate);
        wrapper.startProcessing();
        // The first blocks at the default settings, as a host starts playing: clean already.
        const Counts first = render({512, 512, 512});
        EXPECT_TRUE(first.clean()) << "first blocks: " << first;
    }
    void TearDown() override { wrapper.stopProcessing(); }

    void write(const char* name, int32_t element, double value) {
        writeMainValue(wrapper, name, element, value);
    }
    // Renders calls of the given lengths of a stereo sine on the render thread; what those
    // calls did.
    static void add(Counts& total, const Counts& more) {
        total.mallocs += more.mallocs;
        total.news += more.news;
        total.locks += more.locks;
        total.tryLocks += more.tryLocks;
    }
    Counts render(const std::vector<int32_t>& lengths) { return render(lengths, wrapper); }
    Counts render(const std::vector<int32_t>& lengths, TestWrapper& target) {
        Counts counts;
        thread.call([&] {
            for (int32_t frames : lengths) {
                for (int32_t i = 0; i < frames; ++i, ++m_phase)
                    m_in[size_t(i)] =
                        float(0.5 * std::sin(2 * std::numbers::pi * 440.0 * double(m_phase) / kRate));
                const void* inputs[2] = {m_in.data(), m_in.data()};
                void* outputs[2] = {m_left.data(), m_right.data()};
                const uint64_t m0 = audiotest::t_mallocCount, n0 = audiotest::t_newCount;
                const uint64_t l0 = audiotest::t_mutexLocks, t0 = audiotest::t_mutexTryLocks;
                target.render(inputs, outputs, frames);
                counts.mallocs += audiotest::t_mallocCount - m0;
                counts.news += audiotest::t_newCount - n0;
                counts.locks += audiotest::t_mutexLocks - l0;
                counts.tryLocks += audiotest::t_mutexTryLocks - t0;
            }
        });
        for (int32_t i = 0; i < lengths.back(); ++i) EXPECT_TRUE(std::isfinite(m_left[size_t(i)])) << i;
        return counts;
    }

    ProductTree tree;
    TestWrapper wrapper;
    RenderThread thread;
    std::vector<float> m_in = std::vector<float>(kMaxFrames), m_left = std::vector<float>(kMaxFrames),
                       m_right = std::vector<float>(kMaxFrames);
    size_t m_phase = 0;
};

// Lengths that meet every size a sub-block can take: the smallest, odd ones, either side of the
// wrapper's sub-block, and the largest a host asks for.
const std::vector<int32_t> kVaryingLengths = {1,   2,   3,    17,   64,   255,  256,  511,
                                              512, 513, 1000, 1024, 2047, 4096, 4095, 7};

TEST_F(ProductRenderHygiene, BlocksOfEveryLengthAllocateNothing) {
    const Counts varying = render(kVaryingLengths);
    EXPECT_TRUE(varying.clean()) << varying;
    std::vector<int32_t> every;
    for (int32_t n = 1; n <= 600; ++n) every.push_back(n);
    const Counts each = render(every);
    EXPECT_TRUE(each.clean()) << "every length up to 600: " << each;
}

// Chains of dynamic bands run through the band bank, and bands leave it and join it again as they
// glide after a retune: neither the bank nor the queue in front of it asks for memory or a lock.
TEST_F(ProductRenderHygiene, DynamicBandsInTheBankAllocateNothing) {
    for (int32_t bands : {5, 8, 32}) {
        SCOPED_TRACE(testing::Message() << bands << " bands");
        write("modHalmira.eq-params.band-count", 0, double(bands));
        for (int32_t band = 0; band < bands; ++band) write("modHalmira.eq-params.mode", band, 1.0);
        render({512, 512});
        for (int32_t f : {4, 3, 2, 1}) {
            write("oversampling", 0, double(f));
            render({512, 512});
            const uint64_t before = kel::halmBandBankBlocks();
            const uint64_t plansBefore = kel::halmBandPlanBlocks();
            Counts counts = render(kVaryingLengths);
            // Steady bands in blocks of one length: queued whole from their plans.
            const Counts steady = render({512, 512, 512, 512, 512, 512});
            counts.mallocs += steady.mallocs;
            counts.news += steady.news;
            counts.locks += steady.locks;
            counts.tryLocks += steady.tryLocks;
            for (int32_t band = 0; band < bands; band += 3) {
                write("modHalmira.eq-params.freq", band, 300.0 + 50.0 * band);
                const Counts retuned = render({256, 1, 4096, 333});
                counts.mallocs += retuned.mallocs;
                counts.news += retuned.news;
                counts.locks += retuned.locks;
                counts.tryLocks += retuned.tryLocks;
            }
            EXPECT_TRUE(counts.clean()) << counts;
            // Short stacks run through their modules alone.
            if (bands >= 8) {
                EXPECT_GT(kel::halmBandBankBlocks(), before) << "the band bank never ran";
                EXPECT_GT(kel::halmBandPlanBlocks(), plansBefore) << "no band was queued whole";
            }
        }
    }
}

// Bands brought in by raising the band count and a channel group brought in by a routing change
// are built on the render thread, at every band count, in a dynamic type each, from the first
// block after the write: the set-up rehearsed the graph at its extent (every channel a group of
// its own, every stack at its most stages), so their memory is on the pool's free lists.
TEST_F(ProductRenderHygiene, BandsAndGroupsBroughtInWhileRenderingAllocateNothing) {
    const auto writeGroup = [&](const char* name, int32_t group, int32_t element, double value) {
        CAudioParam* p =
            wrapper.paramCollector()->getParam(CString((std::string("plugin.modMain.") + name).c_str()));
        ASSERT_NE(p->info(), nullptr) << name;
        CAudioParamUpdate u = Write{group, element, {value}}.update();
        u.values = &value;
        u.isSingleGroup = p->info()->isSingleGroup;
        u.isSingleElement = p->info()->isSingleElement;
        p->applyUpdate(u, nullptr, CAudioParamChangeContext());
    };
    for (double factor : {1.0, 4.0}) {
        SCOPED_TRACE(testing::Message() << "oversampling " << factor);
        write("oversampling", 0, factor);
        render({512, 512});
        for (int32_t group : {0, 1}) {
            writeGroup("modHalmira.eq-params.band-count", group, 0, 32.0);
            for (int32_t band = 0; band < 32; ++band)
                writeGroup("modHalmira.eq-params.mode", group, band, double(1 + (band + group) % 6));
        }
        const Counts bands = render({64, 512, 512});
        EXPECT_TRUE(bands.clean()) << "32 bands: " << bands;
        // Left and right in groups of their own: the second group's bands come with it.
        write("io-params.grouping", 1, 1.0);
        const Counts groups = render({64, 512, 512});
        EXPECT_TRUE(groups.clean()) << "a second group: " << groups;
        write("io-params.grouping", 1, 0.0);
        for (int32_t group : {0, 1}) writeGroup("modHalmira.eq-params.band-count", group, 0, 5.0);
        const Counts back = render({64, 512, 512});
        EXPECT_TRUE(back.clean()) << "back to one group of 5 bands: " << back;
    }
}

// An instance set up like one before it takes that one's measure of what its rehearsal at the
// graph's extent asked of the memory pool and of its block buffers, instead of building every
// content again. It is left at the layout its parameters select, as the measured one is: the two
// render the same samples, the left channel's dynamics following the right one's level in their
// linked stereo group; and the bands and groups a setting brings in find their memory as ready.
TEST_F(ProductRenderHygiene, AnInstanceSetUpLikeAnotherTakesItsMeasureRendersAlikeAndAllocatesNothing) {
    const auto setUp = [](TestWrapper& w, double rate) {
        EXPECT_EQ(takeMessage(w.init()), "");
        w.open();
        w.configure({"L", "R"}, 2, rate);
        w.startProcessing();
    };
    CRehearsalMeasures::clear();
    TestWrapper measured, beside, otherRate;
    setUp(measured, kRate);
    EXPECT_FALSE(measured.wasRehearsalReplayed());
    setUp(beside, kRate);
    EXPECT_TRUE(beside.wasRehearsalReplayed());
    // Its rehearsal built each content once, one at a time: the parameters that building binds (a
    // producer's switch that only a dynamic band's meter has) are there as on the measured one.
    EXPECT_EQ(beside.paramCollector()->paramCount(), measured.paramCollector()->paramCount());
    EXPECT_EQ(beside.paramCollector()->audioValueFingerprint(),
              measured.paramCollector()->audioValueFingerprint());
    setUp(otherRate, 2 * kRate);
    EXPECT_FALSE(otherRate.wasRehearsalReplayed()) << "a measure serves only its own rate";

    // Two dynamic bands in the stereo group, left and right fed different noise.
    const auto renderDynamic = [&](TestWrapper& w, double rightScale) {
        writeMainValue(w, "modHalmira.eq-params.band-count", 0, 2.0);
        for (int32_t band = 0; band < 2; ++band) {
            writeMainValue(w, "modHalmira.eq-params.mode", band, 1.0);
            writeMainValue(w, "modHalmira.eq-params.freq", band, band ? 2000.0 : 80.0);
            writeMainValue(w, "modHalmira.eq-params.gain", band, band ? 0.5 : 2.8);
            writeMainValue(w, "modHalmira.eq-params.dyn", band, 1.0);
        }
        std::vector<float> left;
        thread.call([&] {
            std::mt19937 rng(7);
            std::normal_distribution<float> noise(0.0f, 0.2f);
            std::vector<float> in[2] = {std::vector<float>(480), std::vector<float>(480)};
            std::vector<float> out[2] = {std::vector<float>(480), std::vector<float>(480)};
            for (int32_t call = 0; call < 10; ++call) {
                for (float& x : in[0]) x = noise(rng);
                for (float& x : in[1]) x = noise(rng) * float(rightScale);
                const void* inputs[2] = {in[0].data(), in[1].data()};
                void* outputs[2] = {out[0].data(), out[1].data()};
                w.render(inputs, outputs, 480);
                left.insert(left.end(), out[0].begin(), out[0].end());
            }
        });
        return left;
    };
    const std::vector<float> first = renderDynamic(measured, 1.0);
    const std::vector<float> second = renderDynamic(beside, 1.0);
    ASSERT_EQ(first.size(), second.size());
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(float)), 0)
        << "the measured instance and the one set up from its measure render apart";
    TestWrapper linked;
    setUp(linked, kRate);
    EXPECT_TRUE(linked.wasRehearsalReplayed());
    EXPECT_NE(renderDynamic(linked, 0.01), first) << "the left channel's dynamics ignore the right channel";

    // Every band of both groups of a split stereo pair on every instance, one after another and
    // each keeping its growth: each finds its memory however many others grew before it.
    const std::pair<TestWrapper*, const char*> growing[] = {{&measured, "measured"},
                                                            {&beside, "beside"},
                                                            {&linked, "third"},
                                                            {&otherRate, "other rate"},
                                                            {&wrapper, "first"}};
    for (const auto& [w, name] : growing) {
        for (int32_t group : {0, 1}) writeMainValue(*w, "modHalmira.eq-params.band-count", 0, 32.0, group);
        writeMainValue(*w, "io-params.grouping", 1, 1.0);
        const Counts grown = render({64, 512, 512}, *w);
        EXPECT_TRUE(grown.clean()) << "32 bands in two groups, " << name << ": " << grown;
    }
    // Then every band of two of them in a dynamic type.
    for (TestWrapper* w : {&measured, &beside}) {
        for (int32_t group : {0, 1})
            for (int32_t band = 0; band < 32; ++band)
                writeMainValue(*w, "modHalmira.eq-params.mode", band, double(1 + (band + group) % 6), group);
        const Counts changed = render({64, 512, 512}, *w);
        EXPECT_TRUE(changed.clean()) << "64 dynamic bands, " << (w == &measured ? "measured" : "beside")
                                     << ": " << changed;
    }
    for (TestWrapper* w : {&measured, &beside, &otherRate, &linked}) w->stopProcessing();
}

// A measure kept in a store folder serves the first instance of a later process (here: after the
// process forgot its measures) set up alike; a stored file that is damaged, cut short or written
// for another configuration is not used: that instance measures again and writes a whole file.
TEST_F(ProductRenderHygiene, AStoredMeasureServesALaterProcessAndADamagedOneIsMeasuredAgain) {
    char folderTemplate[] = "/tmp/halmira-store-XXXXXX";
    ASSERT_NE(::mkdtemp(folderTemplate), nullptr);
    const std::string folder = std::string(folderTemplate) + "/cache"; // made on first write
    CRehearsalMeasures::setStoreFolder(folder);
    CRehearsalMeasures::clear();
    const auto setUp = [](TestWrapper& w) {
        EXPECT_EQ(takeMessage(w.init()), "");
        w.open();
        w.configure({"L", "R"}, 2, kRate);
        w.startProcessing();
        const bool replayed = w.wasRehearsalReplayed();
        w.stopProcessing();
        return replayed;
    };
    const auto storedFile = [&] {
        std::vector<std::string> files;
        if (DIR* dir = ::opendir(folder.c_str())) {
            while (const dirent* entry = ::readdir(dir))
                if (entry->d_name[0] != '.') files.push_back(folder + "/" + entry->d_name);
            ::closedir(dir);
        }
        return files;
    };
    const auto readFile = [](const std::string& path) { return kel::test::readWholeFile(path); };
    const auto writeFile = [](const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    };
    {
        TestWrapper first;
        EXPECT_FALSE(setUp(first));
    }
    // One file for each configuration the set-up passed through (its first layout, then stereo);
    // none left aside.
    const std::vector<std::string> files = storedFile();
    ASSERT_FALSE(files.empty());
    std::vector<std::string> whole;
    for (const std::string& file : files) {
        EXPECT_EQ(file.find(".tmp"), std::string::npos) << file;
        whole.push_back(readFile(file));
    }
    CRehearsalMeasures::clear();
    {
        TestWrapper later;
        EXPECT_TRUE(setUp(later)) << "the stored measure was not used";
    }

    using Damage = std::string (*)(const std::string&);
    const std::pair<Damage, const char*> damages[] = {
        {[](const std::string& b) {
             std::string d = b;
             d[b.size() / 2] = char(d[b.size() / 2] ^ 0x40);
             return d;
         },
         "a flipped byte"},
        {[](const std::string& b) { return b.substr(0, b.size() - 8); }, "cut short"},
        {[](const std::string& b) { return b + "x"; }, "a byte too many"},
        {[](const std::string& b) {
             std::string d = b;
             d[16] = char(d[16] ^ 1); // the key's hash, after the magic, version and library
             return d;
         },
         "another configuration's"},
        {[](const std::string&) { return std::string(); }, "empty"}};
    for (const auto& [damage, what] : damages) {
        for (size_t i = 0; i < files.size(); ++i) writeFile(files[i], damage(whole[i]));
        CRehearsalMeasures::clear();
        {
            TestWrapper again;
            EXPECT_FALSE(setUp(again)) << what << " file was used";
        }
        // Measured again and stored whole: the next process takes it.
        for (size_t i = 0; i < files.size(); ++i)
            EXPECT_EQ(readFile(files[i]).size(), whole[i].size()) << what;
        CRehearsalMeasures::clear();
        TestWrapper next;
        EXPECT_TRUE(setUp(next)) << "the " << what << " file was not replaced by a whole one";
    }
    EXPECT_EQ(storedFile().size(), files.size());
    CRehearsalMeasures::setStoreFolder({});
    CRehearsalMeasures::clear();
    for (const std::string& file : files) std::remove(file.c_str());
    ::rmdir(folder.c_str());
    ::rmdir(folderTemplate);
}

// Two sweeps over every factor and every filter type on every band, from the first block after
// the configuration: every process kind a change can build was built once on the main thread when
// processing started, so not even the first build of a kind grows the memory pool here.
TEST_F(ProductRenderHygiene, EveryFilterTypeOnEveryOversamplingFactorAllocatesNothing) {
    const char* const factors[] = {"Auto", "1X", "2X", "4X", "8X"};
    // Up and down the factors, so that each is left for a larger and for a smaller one.
    const int32_t order[] = {1, 2, 3, 4, 3, 2, 1, 0, 4, 0, 2, 4, 1};
    for (int32_t sweep = 0; sweep < 2; ++sweep) {
        SCOPED_TRACE(sweep == 0 ? "first sweep" : "second sweep");
        for (int32_t f : order) {
            write("oversampling", 0, double(f));
            Counts counts = render(kVaryingLengths);
            for (int32_t type = 0; type <= 20; ++type) {
                // Every band changes, each to a type the band next to it had a moment ago.
                for (int32_t band = 0; band < 5; ++band)
                    write("modHalmira.eq-params.mode", band, double((type + band) % 21));
                const Counts changed = render({256, 1, 4096, 333});
                counts.mallocs += changed.mallocs;
                counts.news += changed.news;
                counts.locks += changed.locks;
                counts.tryLocks += changed.tryLocks;
            }
            EXPECT_TRUE(counts.clean()) << factors[f] << ": " << counts;
        }
    }
}

// What the product's editor listens to: the output and difference meters, the spectrum's two
// curves and the meters of the bands' envelopes.
const char* const kEditorVizNames[] = {"plugin.modMain.modMeterOut", "plugin.modMain.modMeterIODiff",
                                       "plugin.modMain.modSpectrum", "plugin.modMain.modSpectrum-sec",
                                       "plugin.modMain.modHalmira.modFilter.modMeterEnv"};

// An editor that opens while the instance plays: its listens switch the meters and the spectrum
// on (the main thread writes their switches), which links meter and analyser processes into the
// graph on the render thread and starts their records; the editor then fetches a batch now and
// then. The processes, their records and the record queues all find their memory ready.
TEST_F(ProductRenderHygiene, AnEditorThatOpensWhilePlayingAllocatesNothingOnTheRenderThread) {
    kel::CAudioVizCollector* viz = wrapper.vizCollector();
    ASSERT_NE(viz, nullptr);
    std::vector<kel::CAudioVizCollector::CVizEntry*> entries;
    for (const char* name : kEditorVizNames) {
        entries.push_back(viz->acquireVizEntry(kel::CString(name)));
        viz->listenEntry(entries.back());
    }
    Counts counts = render({512});
    viz->runPendingSwitches();
    bool spectrumQueued = false, meterQueued = false;
    for (int32_t turn = 0; turn < 40; ++turn) {
        add(counts, render({512, 333, 1024, 64}));
        spectrumQueued = spectrumQueued || viz->queuedCount(entries[2]) > 0;
        meterQueued = meterQueued || viz->queuedCount(entries[0]) > 0;
        // The main thread's turn: what the render thread asked for meanwhile (a transform for an
        // analyser) is built; every fourth turn the editor takes what queued, so records pile up
        // in between.
        kel::CFFTPool::refill();
        if (turn % 4 == 3) {
            kel::CWriteSeqBuffer batch;
            ASSERT_EQ(takeMessage(viz->writeVizData(batch, 30.0)), "");
        }
    }
    EXPECT_TRUE(spectrumQueued) << "the spectrum never posted a record";
    EXPECT_TRUE(meterQueued) << "the output meter never posted a record";
    EXPECT_TRUE(counts.clean()) << counts;
    // The editor closes: the meters go again, which frees and never allocates.
    for (auto* entry : entries) viz->unlistenEntry(entry);
    Counts closing = render({512});
    viz->runPendingSwitches();
    add(closing, render({512, 512}));
    EXPECT_TRUE(closing.clean()) << "closing: " << closing;
}

// The meters the product's editor listens to: output, difference and the bands' envelopes.
const char* const kEditorMeterNames[] = {"plugin.modMain.modMeterOut", "plugin.modMain.modMeterIODiff",
                                         "plugin.modMain.modHalmira.modFilter.modMeterEnv"};

// An editor whose layout listens to every meter opens while the instance plays, after the main
// thread has used up the large blocks the pool kept (as an editor's own windows and pictures do):
// the record queues of the listened entries are made when the listens are made, on the main
// thread, so the render thread's first records find a queue ready.
TEST_F(ProductRenderHygiene, ListensMadeWhilePlayingFindTheirRecordQueuesReady) {
    kel::CAudioVizCollector* viz = wrapper.vizCollector();
    ASSERT_NE(viz, nullptr);
    write("modHalmira.eq-params.mode", 0, 1.0); // a dynamic band, so that its envelope meter runs
    render({512, 512});
    kel::CMemoryPool::releaseKeptLarge();
    std::vector<kel::CAudioVizCollector::CVizEntry*> entries;
    for (const char* name : kEditorMeterNames) {
        entries.push_back(viz->acquireVizEntry(kel::CString(name)));
        viz->listenEntry(entries.back());
    }
    Counts counts = render({512});
    viz->runPendingSwitches();
    for (int32_t turn = 0; turn < 12; ++turn) add(counts, render({512, 1024, 64}));
    for (size_t i = 0; i < entries.size(); ++i)
        EXPECT_GT(viz->queuedCount(entries[i]), 0) << kEditorMeterNames[i] << " posted nothing";
    EXPECT_TRUE(counts.clean()) << counts;
    for (auto* entry : entries) viz->unlistenEntry(entry);
    render({512});
    viz->runPendingSwitches();
}

// Listens that go off and on again faster than the render thread takes them, with batches taken
// in between: whatever order the main thread's changes and the render calls come in, no queue is
// lost or used after it went (the sanitizer builds watch), the records of a listen that ended are
// dropped, and a later listen starts from an empty queue.
TEST_F(ProductRenderHygiene, ListensGoingOffAndOnQuicklyLeaveNoRecordBehind) {
    kel::CAudioVizCollector* viz = wrapper.vizCollector();
    ASSERT_NE(viz, nullptr);
    kel::CAudioVizCollector::CVizEntry* meter =
        viz->acquireVizEntry(kel::CString("plugin.modMain.modMeterOut"));
    // Each step: 'l' listen, 'u' unlisten, 'r' a render call, 'b' a batch taken by the editor.
    const char* const sequences[] = {"lurlur", "lrulrur", "lrrbulrbur", "lulurr", "lrrurlbrru", "lrrlurbur"};
    for (const char* sequence : sequences) {
        SCOPED_TRACE(sequence);
        Counts counts;
        for (const char* step = sequence; *step; ++step) {
            switch (*step) {
            case 'l':
                viz->listenEntry(meter);
                break;
            case 'u':
                viz->unlistenEntry(meter);
                break;
            case 'r':
                add(counts, render({1024, 1024}));
                viz->runPendingSwitches();
                break;
            case 'b': {
                kel::CWriteSeqBuffer batch;
                ASSERT_EQ(takeMessage(viz->writeVizData(batch, 30.0)), "");
                break;
            }
            }
        }
        EXPECT_TRUE(counts.clean()) << counts;
        // Every sequence ends with as many unlistens as listens: once the render thread took
        // them, the meter is off and its records are gone.
        render({512});
        viz->runPendingSwitches();
        EXPECT_EQ(meter->listenCount, 0);
        EXPECT_EQ(viz->queuedCount(meter), 0);
        render({4096});
        EXPECT_EQ(viz->queuedCount(meter), 0) << "records queued for nobody";
    }
    // Listened again, the meter queues afresh and the batch takes it all.
    viz->listenEntry(meter);
    render({512});
    viz->runPendingSwitches();
    render({4096, 4096});
    EXPECT_GT(viz->queuedCount(meter), 0);
    kel::CWriteSeqBuffer batch;
    ASSERT_EQ(takeMessage(viz->writeVizData(batch, 30.0)), "");
    EXPECT_EQ(viz->queuedCount(meter), 0);
    viz->unlistenEntry(meter);
    render({512});
    viz->runPendingSwitches();
}

// Program changes while the instance plays: the output fades out, the program is applied with
// the graph's state cleared, and it fades in again, all from memory the set-up made ready.
TEST_F(ProductRenderHygiene, ProgramChangesWhilePlayingAllocateNothing) {
    kel::CAudioParamRegistry* registry = wrapper.paramRegistry();
    ASSERT_NE(registry, nullptr);
    const int32_t programs = registry->getFactoryPresetCount();
    ASSERT_GT(programs, 1);
    Counts counts;
    for (int32_t round = 0; round < 2; ++round) {
        for (int32_t p = 0; p < programs; ++p) {
            registry->activateFactoryPreset((p * 5 + round) % programs);
            add(counts, render({64, 1, 333, 512, 4096}));
        }
    }
    EXPECT_TRUE(counts.clean()) << counts;
}

// An editor that stops fetching (a stalled window, a render thread far ahead of the editor's
// turns): the spectrum's large records stop at a few waiting ones instead of asking the general
// allocator for more, and flow again once the editor fetches.
TEST_F(ProductRenderHygiene, AnEditorThatStopsFetchingLeavesTheSpectrumWithinItsReadyRecords) {
    kel::CAudioVizCollector* viz = wrapper.vizCollector();
    ASSERT_NE(viz, nullptr);
    kel::CAudioVizCollector::CVizEntry* spectrum =
        viz->acquireVizEntry(kel::CString("plugin.modMain.modSpectrum"));
    viz->listenEntry(spectrum);
    Counts counts = render({512});
    viz->runPendingSwitches();
    kel::CFFTPool::refill();
    // Ten seconds of audio without a fetch: the spectrum falls due about 300 times.
    for (int32_t turn = 0; turn < 235; ++turn) {
        add(counts, render({2048}));
        kel::CFFTPool::refill();
    }
    EXPECT_TRUE(counts.clean()) << counts;
    EXPECT_EQ(viz->queuedCount(spectrum), kel::CModSpectrumModule::kMaxPendingRecords);
    kel::CWriteSeqBuffer batch;
    ASSERT_EQ(takeMessage(viz->writeVizData(batch, 30.0)), "");
    EXPECT_EQ(viz->queuedCount(spectrum), 0);
    add(counts, render({4096, 4096, 4096}));
    EXPECT_GT(viz->queuedCount(spectrum), 0) << "no record after the fetch";
    EXPECT_TRUE(counts.clean()) << counts;
    viz->unlistenEntry(spectrum);
    render({512});
    viz->runPendingSwitches();
}

// Records of every analysis length chosen while an editor listens to the spectrum: they take
// blocks the main thread made when the length was configured (until its next turn the curves are
// skipped), never the general allocator's, and curves of every length reach the editor.
// The analyser's own buffers are made first at the largest length, which the shorter ones reuse.
TEST_F(ProductRenderHygiene, SpectrumRecordsOfEveryLengthChosenWhileAnEditorListensAllocateNothing) {
    kel::CAudioVizCollector* viz = wrapper.vizCollector();
    ASSERT_NE(viz, nullptr);
    kel::CAudioVizCollector::CVizEntry* spectrum =
        viz->acquireVizEntry(kel::CString("plugin.modMain.modSpectrum"));
    viz->listenEntry(spectrum);
    render({512});
    viz->runPendingSwitches();
    const auto play = [&](Counts* counts) {
        // The render thread runs ahead of the main thread's turns at first: curves fall due
        // before the main thread made their records' blocks.
        for (int32_t turn = 0; turn < 8; ++turn) {
            const Counts made = render({4096});
            if (counts) add(*counts, made);
        }
        int32_t posted = 0;
        for (int32_t turn = 0; turn < 24; ++turn) {
            const Counts made = render({4096});
            if (counts) add(*counts, made);
            posted += viz->queuedCount(spectrum);
            kel::CWriteSeqBuffer batch;
            EXPECT_EQ(takeMessage(viz->writeVizData(batch, 30.0)), "");
            wrapper.runMainThreadTasks();
        }
        return posted;
    };
    write("modHalmira.spectrum-params.block-size", 0, 10.0);
    play(nullptr);
    Counts counts;
    for (const double length : {8.0, 4.0, 9.0, 5.0, 0.0, 7.0, 10.0}) {
        SCOPED_TRACE(testing::Message() << "block-size " << length);
        write("modHalmira.spectrum-params.block-size", 0, length);
        EXPECT_GT(play(&counts), 0) << "no curve of this length";
    }
    EXPECT_TRUE(counts.clean()) << counts;
    viz->unlistenEntry(spectrum);
    render({512});
    viz->runPendingSwitches();
}

// Bands added while the instance plays (a host's automation of the band count, a program with
// more bands), with and without an editor's meters on every band: the stack makes the new bands'
// processes on the render thread from memory the set-up made ready.
TEST_F(ProductRenderHygiene, BandsAddedWhilePlayingAllocateNothing) {
    kel::CAudioVizCollector* viz = wrapper.vizCollector();
    ASSERT_NE(viz, nullptr);
    for (const bool editor : {false, true}) {
        SCOPED_TRACE(editor ? "with the editor's meters" : "without an editor");
        kel::CAudioVizCollector::CVizEntry* env =
            viz->acquireVizEntry(kel::CString("plugin.modMain.modHalmira.modFilter.modMeterEnv"));
        if (editor) {
            viz->listenEntry(env);
            render({512});
            viz->runPendingSwitches();
        }
        Counts counts;
        for (int32_t bands : {8, 16, 32, 1, 32, 5}) {
            write("modHalmira.eq-params.band-count", 0, double(bands));
            add(counts, render({512, 17, 512}));
        }
        EXPECT_TRUE(counts.clean()) << counts;
        if (editor) {
            viz->unlistenEntry(env);
            render({512});
            viz->runPendingSwitches();
        }
    }
}

} // namespace

} // namespace productrenderhygienetest
