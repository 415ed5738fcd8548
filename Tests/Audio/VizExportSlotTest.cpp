// Export slots between instances of one process: an instance exports a channel group's spectra
// through a slot, others listen to a name in that slot and take the records into their batches;
// slot names, ownership and its retry, items taken once per importer, pruning by audio time, and a
// render thread that never waits on a slot.
#include "ParamTestSupport.h"
#include "ProductTreeSupport.h"

#include "Audio/Channel/CAudioVizCollector.h"
#include "Audio/Channel/CAudioVizData.h"
#include "Audio/Channel/CAudioVizSlotManager.h"
#include "Audio/Env/CAudioEnv.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Core/Base/ByteOrder.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/Threads/CUpdateListener.h"
#include "Platform/CMainRunLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vizexportslottest {

namespace {

using namespace kel;
using namespace audiotest;

// The same entry name is used on both sides: the exporter acquires and posts to it, and an
// importer listens to it within a slot, so both must spell it alike.
constexpr const char* kSpectrum = "plugin.modMain.modSpectrum";

// The ranges set what the tests may write: slot values run from 0 (no export) to 48, and the color
// option from 0 to 16. The three export-* attributes of the collector name parameters by full
// path, and the Instance constructor has to bind those same paths to their definitions.
constexpr const char* kDefinitions = R"(<definitions>
    <core:object name="vizx">
        <core:object name="cvt">
            <audio:cvt-real name="real" decimals="0"/>
            <audio:cvt-text name="text"/>
        </core:object>
        <audio:param name="spec-export-slot" element-size="1" converter="shared::vizx.cvt.real"
                     min-values="0" max-values="48" def-values="0"/>
        <audio:param name="spec-import-color" element-size="1" converter="shared::vizx.cvt.real"
                     min-values="0" max-values="16" def-values="0"/>
        <audio:param name="fill" element-size="1" converter="shared::vizx.cvt.real"
                     min-values="0" max-values="1" def-values="0"/>
        <audio:param name="group-names" element-size="1" data-type="string" converter="shared::vizx.cvt.text"
                     def-values="Main,Side"/>
        <audio:param name="instance-name" element-size="1" data-type="string" is-single-group="true"
                     is-single-element="true" converter="shared::vizx.cvt.text" def-values=""/>
        <audio:param name="host-track-name" element-size="1" data-type="string" is-single-group="true"
                     is-single-element="true" converter="shared::vizx.cvt.text" def-values=""/>
    </core:object>
    <template name="vizx-plugin">
        <core:object>
            <audio:audio-env name="audio-env"/>
            <audio:param-collector name="param-collector" env="^audio-env"/>
            <audio:viz-collector name="viz-collector" env="^audio-env" param-collector="^param-collector"
                                 export-slot-param="plugin.modMain.modHalmira.spec-export-slot"
                                 export-opt-param1="plugin.modMain.modHalmira.spec-import-color"
                                 export-opt-param2="plugin.modMain.modHalmira.spectrum-params.fill"/>
        </core:object>
    </template>
</definitions>)";

// One batch read back: per group its name and record.
struct Batch {
    // Flat list: a name that heads several records in the batch is repeated here once per record,
    // in the order read.
    std::vector<std::pair<std::string, std::unique_ptr<CAudioVizData>>> groups;
    std::vector<std::string> error;

    // The first value of every spectrum record of a name, in batch order.
    std::vector<double> firstValues(const std::string& name) const {
        std::vector<double> out;
        for (const auto& g : groups)
            if (g.first == name && g.second && g.second->type() == CAudioVizData::kTypeSpectrum)
                out.push_back(static_cast<const CAudioVizDataSpectrum*>(g.second.get())->values[0]);
        return out;
    }
};

// Counts the notifications of update id 0 (the slot names changed).
class NamesListener : public CUpdateListener {
public:
    // The listener is a local of its test and dies before the fixture's collectors do, so it has
    // to detach itself here.
    ~NamesListener() override { clearNotifier(); }
    void onUpdate(const CUpdateRecord*) override { ++count; }
    int count = 0;
};

// One plug-in instance of the test template.
class Instance {
public:
    // Creates the template under a fresh root, then gives the parameters their definitions before
    // any value is written. Error lines from createChild are kept in error, because a constructor
    // cannot use fatal assertions; SetUp checks them before a test uses the instance.
    explicit Instance(const ProductTree& tree) {
        root = new CObject();
        root->initAsRoot(nullptr);
        CObject* plugin = nullptr;
        error =
            takeLines(root->createChild(plugin, CString("vizx-plugin"), CString("plugin"), true, nullptr));
        viz = dynamic_cast<CAudioVizCollector*>(root->findObject(CString("plugin.viz-collector")));
        // Without a collector the remaining pointers stay null and nothing is bound.
        if (!viz) return;
        env = viz->env();
        params = viz->paramCollector();
        bind(tree, "plugin.modMain.modHalmira.spec-export-slot", "vizx.spec-export-slot");
        bind(tree, "plugin.modMain.modHalmira.spec-import-color", "vizx.spec-import-color");
        bind(tree, "plugin.modMain.modHalmira.spectrum-params.fill", "vizx.fill");
        bind(tree, "plugin.modMain.io-params.group-names", "vizx.group-names");
        bind(tree, "plugin.modMain.instance-name", "vizx.instance-name");
        bind(tree, "plugin.modMain.host-track-name", "vizx.host-track-name");
        // Acquiring the entry is not listening to it. A fresh instance therefore has no listener
        // of its own, and the listen counts in the tests start from zero.
        spectrum = viz->acquireVizEntry(CString(kSpectrum));
        viz->runPendingSlotNames();
    }
    ~Instance() {
        // Destroying the root takes the whole tree down, collector included; the other pointers of
        // this class only point into it and are not released separately.
        if (root) root->destroy();
    }

    // Hands the parameter the address of the definition's info, so the product tree has to outlive
    // the instance. A definition that the tree does not contain leaves the parameter as it was.
    void bind(const ProductTree& tree, const char* name, const char* definition) {
        CAudioParam* p = params->getParam(CString(name));
        const auto* def = tree.find<CAudioParamDef>(definition);
        if (def) p->setInfo(&def->info(), nullptr, CAudioParamChangeContext());
    }
    CAudioParam* param(const char* name) { return params->getParam(CString(name)); }
    // The per-group value of an export parameter, through the write path (its listener hears it).
    void setGroupValue(const char* name, int32_t group, double value) {
        writeValue(param(name), group, 0, value);
        viz->runPendingSlotNames(); // the main thread's next turn
    }
    // The parameter counts slots from 1 and the collector from 0: value 3 means slot index 2, and
    // value 0 exports nothing. This call updates the published name only; the slot itself is taken
    // or released by the next render().
    void exportGroup(int32_t group, int32_t slotValue) {
        setGroupValue("plugin.modMain.modHalmira.spec-export-slot", group, slotValue);
    }
    void setText(const char* name, int32_t group, int32_t element, const char* text) {
        param(name)->setText(group, element, CString(text), nullptr, nullptr, CAudioParamChangeContext());
        viz->runPendingSlotNames();
    }

    // The wrapper's first sub-block at audio time t.
    void render(double t) {
        {
            // The time fields are written under the hand-over lock, and the inner scope releases
            // it before the listen changes are handed over. Records posted afterwards are dated by
            // this time until the next render().
            CSpinLockGuard guard(env->handOverLock());
            env->runningTime = t;
            env->blockEndTime = t;
        }
        // This step makes earlier main-thread calls take effect on the audio side: it binds or
        // releases slots, retries a slot that was taken, merges the importers' listens and prunes
        // old items. A test that changes an export or a listen has to render before it checks the
        // result.
        viz->handOverListenChanges();
    }
    // A spectrum record of group g whose first value recognises it.
    void post(double tag, int32_t group = 0) {
        // The record is allocated here and never deleted here: postVizData takes it over, even
        // when nobody listens.
        auto* r = new CAudioVizDataSpectrum();
        // Halving keeps the values exact in binary, so tests can compare them with equality: tag
        // 0.5 gives 0.5, 0.25 and 0.125.
        r->values.add(tag);
        r->values.add(tag / 2);
        r->values.add(tag / 4);
        r->sampleRate = 48000.0;
        r->blockSize = 4;
        r->group = group;
        // A recognisable non-zero time: a record for the exporter's own editors keeps 9.0, while
        // the imported copy arrives with 0.0.
        r->displayTime = 9.0;
        viz->postVizData(spectrum, r);
    }

    // Writes one batch and parses it again. Reading is not passive, because writing the batch
    // takes this importer's waiting items out of the slots. The result goes through a parameter
    // because fatal assertions need a function returning void; such a failure leaves only this
    // helper, not the calling test.
    void readBatch(Batch& batch) {
        CWriteSeqBuffer out;
        batch.error = takeLines(viz->writeVizData(out, 30.0));
        const std::vector<uint8_t> bytes = contents(out);
        CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
        uint8_t head[8];
        ASSERT_EQ(takeLines(reader.read(head, 8)), std::vector<std::string>{});
        // After the 8 head bytes come runs of a little-endian count, a name and that many records;
        // a count of 0 ends the batch. A single spectrum is thus count 1, its name, the record,
        // then 0.
        for (;;) {
            uint8_t c[4];
            ASSERT_EQ(takeLines(reader.read(c, 4)), std::vector<std::string>{});
            const int32_t count = int32_t(loadLE32(c));
            if (count == 0) break;
            CString name;
            ASSERT_EQ(takeLines(reader.readString(name)), std::vector<std::string>{});
            for (int32_t i = 0; i < count; ++i) {
                CAudioVizData* r = nullptr;
                ASSERT_EQ(takeLines(CAudioVizData::readNew(reader, r)), std::vector<std::string>{});
                // The batch owns the record from here on and frees it with the vector.
                batch.groups.emplace_back(str(name), std::unique_ptr<CAudioVizData>(r));
            }
        }
        // Every byte has to be used up; a writer and reader that disagree about a record's length
        // show up here.
        EXPECT_EQ(reader.position(), int32_t(bytes.size()));
    }

    // The stored export slot names: slot index -> name.
    std::vector<std::pair<int32_t, std::string>> slotNames() {
        CWriteSeqBuffer out;
        EXPECT_EQ(takeLines(viz->writeExportSlotNames(out)), std::vector<std::string>{});
        const std::vector<uint8_t> bytes = contents(out);
        CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
        std::vector<std::pair<int32_t, std::string>> names;
        uint8_t c[4];
        EXPECT_EQ(takeLines(reader.read(c, 4)), std::vector<std::string>{});
        // The count is copied out before the loop, which reuses the same four bytes for each
        // index.
        const int32_t n = int32_t(loadLE32(c));
        for (int32_t i = 0; i < n; ++i) {
            EXPECT_EQ(takeLines(reader.read(c, 4)), std::vector<std::string>{});
            CString name;
            EXPECT_EQ(takeLines(reader.readString(name)), std::vector<std::string>{});
            // The bytes still hold the index read before the name, so it can be decoded after the
            // string.
            names.emplace_back(int32_t(loadLE32(c)), str(name));
        }
        EXPECT_EQ(reader.position(), int32_t(bytes.size()));
        return names;
    }

    // The only pointer this class releases.
    CObject* root = nullptr;
    CAudioVizCollector* viz = nullptr;
    CAudioEnv* env = nullptr;
    CAudioParamCollector* params = nullptr;
    CAudioVizCollector::CVizEntry* spectrum = nullptr;
    std::vector<std::string> error;
};

class VizExportSlotTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so tests can use both instances and
    // the manager without checking them again.
    void SetUp() override {
        ASSERT_EQ(tree.error, std::vector<std::string>{});
        registerParamTypes();
        a = std::make_unique<Instance>(tree);
        b = std::make_unique<Instance>(tree);
        ASSERT_EQ(a->error, std::vector<std::string>{});
        ASSERT_EQ(b->error, std::vector<std::string>{});
        ASSERT_NE(a->viz->slotManager(), nullptr);
        // One shared manager is what connects the instances, while different collector ids let a
        // slot tell its importers apart.
        EXPECT_EQ(a->viz->slotManager(), b->viz->slotManager());
        EXPECT_NE(a->viz->collectorId(), b->viz->collectorId());
    }
    // The instances go before the tree, since their parameters were given addresses inside it.
    // Tests may already have reset some of them, or never created the third; resetting an empty
    // pointer does nothing.
    void TearDown() override {
        c.reset();
        b.reset();
        a.reset();
    }
    // Goes through the first instance, so it must not be called once a test has reset that one.
    CAudioVizSlotManager& manager() { return *a->viz->slotManager(); }

    // Declared before the instances, so it is built first and destroyed last.
    ProductTree tree{kDefinitions};
    std::unique_ptr<Instance> a, b, c;
};

TEST_F(VizExportSlotTest, SpectrumTravelsFromExporterToImporterOnce) {
    a->exportGroup(0, 3); // slot index 2
    b->viz->listenExportSlot(2, CString(kSpectrum));
    a->render(1.0);
    // One render both takes the slot and merges the listen that was registered before the slot had
    // an owner.
    EXPECT_EQ(a->viz->boundSlotIndex(0), 2);
    // The import listen switches the exporter's producer on as its own editors would.
    EXPECT_EQ(a->spectrum->listenCount, 1);
    EXPECT_EQ(a->spectrum->exportListenSum, 1);
    EXPECT_EQ(a->spectrum->groupListenCounts[0], 1);
    EXPECT_TRUE(a->spectrum->producerOn);

    a->post(0.5);
    a->post(0.25, 1); // group 1 is not exported and nobody of A listens: dropped
    Batch own;
    a->readBatch(own);
    EXPECT_TRUE(own.groups.empty());

    Batch first;
    b->readBatch(first);
    ASSERT_EQ(first.groups.size(), 1u);
    EXPECT_EQ(first.groups[0].first, kSpectrum);
    const auto* r = static_cast<const CAudioVizDataSpectrum*>(first.groups[0].second.get());
    ASSERT_EQ(r->type(), CAudioVizData::kTypeSpectrum);
    EXPECT_EQ(r->sourceSlot, 2);
    EXPECT_EQ(r->displayTime, 0.0); // shown at once by the importer
    ASSERT_EQ(r->values.count(), 3);
    EXPECT_EQ(r->values[2], 0.125);
    EXPECT_EQ(r->sampleRate, 48000.0);
    // Its only importer took it: the item is gone and a second batch brings nothing.
    EXPECT_EQ(manager().slot(2)->queuedCount(CString(kSpectrum)), 0);
    Batch second;
    b->readBatch(second);
    EXPECT_TRUE(second.groups.empty());
}

TEST_F(VizExportSlotTest, OwnEditorsKeepTheRecordAndTheSlotGetsACopy) {
    a->exportGroup(0, 1);
    b->viz->listenExportSlot(0, CString(kSpectrum));
    a->viz->listenEntry(a->spectrum);
    a->render(1.0);
    // One listen is the exporter's own, the other comes from the importer through the slot.
    EXPECT_EQ(a->spectrum->listenCount, 2);
    a->post(4.0);
    Batch own, imported;
    a->readBatch(own);
    b->readBatch(imported);
    EXPECT_EQ(own.firstValues(kSpectrum), std::vector<double>{4.0});
    ASSERT_EQ(own.groups.size(), 1u);
    // A source slot of -1 marks a record that did not come through a slot; the imported copy below
    // carries the slot's index instead.
    EXPECT_EQ(own.groups[0].second->sourceSlot, -1);
    EXPECT_EQ(own.groups[0].second->displayTime, 9.0);
    EXPECT_EQ(imported.firstValues(kSpectrum), std::vector<double>{4.0});
    EXPECT_EQ(imported.groups[0].second->sourceSlot, 0);
}

TEST_F(VizExportSlotTest, EachImporterTakesEachItemOnceAndTheLastOneFreesIt) {
    c = std::make_unique<Instance>(tree);
    a->exportGroup(0, 5);
    b->viz->listenExportSlot(4, CString(kSpectrum));
    c->viz->listenExportSlot(4, CString(kSpectrum));
    a->render(1.0);
    EXPECT_EQ(a->spectrum->groupListenCounts[0], 2);
    a->post(1.0);
    a->post(2.0);
    Batch b1;
    b->readBatch(b1);
    // Newest first within a slot.
    EXPECT_EQ(b1.firstValues(kSpectrum), (std::vector<double>{2.0, 1.0}));
    EXPECT_EQ(manager().slot(4)->queuedCount(CString(kSpectrum)), 2); // C has not taken them
    a->post(3.0);
    Batch b2;
    b->readBatch(b2);
    EXPECT_EQ(b2.firstValues(kSpectrum), std::vector<double>{3.0}); // only what is newer
    Batch c1;
    c->readBatch(c1);
    EXPECT_EQ(c1.firstValues(kSpectrum), (std::vector<double>{3.0, 2.0, 1.0}));
    // The second importer has now taken all three, and the first had already taken 3.0 in its
    // second batch, so each item has been seen by both and the queue empties.
    EXPECT_EQ(manager().slot(4)->queuedCount(CString(kSpectrum)), 0);
}

TEST_F(VizExportSlotTest, ItemsOlderThanThreeQuartersOfASecondArePruned) {
    a->exportGroup(0, 2);
    b->viz->listenExportSlot(1, CString(kSpectrum));
    a->render(1.0);
    a->post(1.0); // at audio time 1.0
    a->render(1.5);
    a->post(2.0);    // at 1.5
    // The times 1.0, 1.5 and 1.75 are exact in binary, so the difference is exactly 0.75 and the
    // limit itself can be tested. At 1.7501 the first item is 0.7501 old and goes, while the one
    // from 1.5 is only 0.2501 old and stays.
    a->render(1.75); // 1.0 is exactly 0.75 old: kept
    EXPECT_EQ(manager().slot(1)->queuedCount(CString(kSpectrum)), 2);
    a->render(1.7501); // now older than 0.75 s
    EXPECT_EQ(manager().slot(1)->queuedCount(CString(kSpectrum)), 1);
    Batch batch;
    b->readBatch(batch);
    EXPECT_EQ(batch.firstValues(kSpectrum), std::vector<double>{2.0});
}

TEST_F(VizExportSlotTest, LastImportListenSwitchesTheProducerOffAndEmptiesTheQueue) {
    a->exportGroup(0, 1);
    b->viz->listenExportSlot(0, CString(kSpectrum));
    a->render(1.0);
    a->post(1.0);
    EXPECT_EQ(manager().slot(0)->queuedCount(CString(kSpectrum)), 1);
    b->viz->unlistenExportSlot(0, CString(kSpectrum));
    // The withdrawn listen reaches the exporter in this render, which takes the count to zero,
    // stops the producer and drops the item that was still waiting.
    a->render(1.1);
    EXPECT_EQ(a->spectrum->listenCount, 0);
    EXPECT_EQ(a->spectrum->exportListenSum, 0);
    EXPECT_FALSE(a->spectrum->producerOn);
    EXPECT_EQ(manager().slot(0)->queuedCount(CString(kSpectrum)), 0);
    a->post(2.0); // nobody listens: deleted
    Batch batch;
    b->readBatch(batch);
    EXPECT_TRUE(batch.groups.empty());
}

TEST_F(VizExportSlotTest, PublishedNamesFollowTheParameters) {
    struct Case {
        int32_t slotValue;
        const char* instanceName;
        const char* trackName;
        int32_t opt1, opt2;
        int32_t index;
        const char* expected;
    };
    // The instance name wins over the track name when it is set. Backquotes separate the options
    // in the published text, so those inside a name are turned into apostrophes. The value 48
    // tests the top of the range, which is index 47.
    const Case cases[] = {
        {3, "", "Bass", 2, 1, 2, "3: Bass (Main)`opt1=2`opt2=1"},
        {48, "Lead", "Bass", 16, 0, 47, "48: Lead (Main)`opt1=16`opt2=0"},
        {1, "", "Kick `In`", 0, 1, 0, "1: Kick 'In' (Main)`opt1=0`opt2=1"},
    };
    for (const Case& k : cases) {
        a->setText("plugin.modMain.instance-name", 0, 0, k.instanceName);
        a->setText("plugin.modMain.host-track-name", 0, 0, k.trackName);
        a->setGroupValue("plugin.modMain.modHalmira.spec-import-color", 0, k.opt1);
        a->setGroupValue("plugin.modMain.modHalmira.spectrum-params.fill", 0, k.opt2);
        a->exportGroup(0, k.slotValue);
        const auto names = a->slotNames();
        // The cases run on the same instance, so exactly one name also shows that the name in the
        // previous case's slot was withdrawn.
        ASSERT_EQ(names.size(), 1u) << k.expected;
        EXPECT_EQ(names[0].first, k.index);
        EXPECT_EQ(names[0].second, k.expected);
    }
    // Export value 0: no slot, no name.
    a->exportGroup(0, 0);
    EXPECT_TRUE(a->slotNames().empty());
    // Group 1 takes its own group name; both instances see the same table.
    a->exportGroup(1, 7);
    const auto names = b->slotNames();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].first, 6);
    // The texts still come from the last case, but both options read 0: only group 0 was ever
    // written, and group 1 keeps the defaults.
    EXPECT_EQ(names[0].second, "7: Kick 'In' (Side)`opt1=0`opt2=0");
}

TEST_F(VizExportSlotTest, NamesFollowTheParametersOnTheMainThreadsNextTurn) {
    // Written directly and not through exportGroup(), which would run the pending update itself
    // and hide the delay under test.
    writeValue(a->param("plugin.modMain.modHalmira.spec-export-slot"), 0, 0, 9.0);
    // The parameter's listener only marks the change: it runs inside the writer's locks.
    EXPECT_TRUE(a->slotNames().empty());
    CMainRunLoop& loop = CMainRunLoop::forCurrentThread();
    EXPECT_TRUE(loop.runUntil([&] { return !a->slotNames().empty(); }, 5.0));
    EXPECT_EQ(a->slotNames()[0].first, 8);
    a->render(1.0);
    EXPECT_EQ(a->viz->boundSlotIndex(0), 8);
}

// Export parameters written from two threads at once (the host's automation thread and the main
// thread) must not lock each other out through the collector's listeners (ThreadSanitizer reports
// a lock-order inversion otherwise).
TEST_F(VizExportSlotTest, ExportParametersWrittenFromTwoThreads) {
    std::thread automation([&] {
        for (int i = 0; i < 200; ++i)
            writeValue(a->param("plugin.modMain.modHalmira.spec-import-color"), 0, 0, i % 17);
    });
    // Only this thread runs the pending names. The slot value stays between 1 and 40, so an export
    // exists after each write, and the other thread's values stay within 0 to 16.
    for (int i = 0; i < 200; ++i) {
        writeValue(a->param("plugin.modMain.modHalmira.spec-export-slot"), 0, 0, 1 + i % 40);
        a->viz->runPendingSlotNames();
    }
    automation.join();
    // Run once more after the join, so that the other thread's last write is included.
    a->viz->runPendingSlotNames();
    const auto names = a->slotNames();
    ASSERT_EQ(names.size(), 1u);
    // The last write is 1 + 199 % 40 = 40, which is slot index 39, the same as 199 % 40.
    EXPECT_EQ(names[0].first, 199 % 40);
}

TEST_F(VizExportSlotTest, SecondExporterOfASlotWaitsUntilTheOwnerLetsGo) {
    NamesListener listener;
    listener.setNotifier(b->viz, nullptr);
    Batch settle;
    b->readBatch(settle); // the first batch always reports the names
    listener.count = 0;

    a->setText("plugin.modMain.instance-name", 0, 0, "A");
    b->setText("plugin.modMain.instance-name", 0, 0, "B");
    a->exportGroup(0, 10);
    a->render(1.0);
    b->exportGroup(0, 10);
    b->render(1.0);
    EXPECT_EQ(a->viz->boundSlotIndex(0), 9);
    // Losing the slot leaves the group unbound at -1 with a retry pending; the later renders try
    // again without another parameter write.
    EXPECT_EQ(b->viz->boundSlotIndex(0), -1);
    EXPECT_TRUE(b->viz->isRetryPending());
    // Both publish; the first name is the one written.
    EXPECT_EQ(b->slotNames(),
              (std::vector<std::pair<int32_t, std::string>>{{9, "10: A (Main)`opt1=0`opt2=0"}}));
    Batch namesMoved;
    b->readBatch(namesMoved);
    // The names changed several times since the last batch, but the listener hears of it once,
    // when this instance writes its next batch.
    EXPECT_EQ(listener.count, 1);
    b->render(1.1);
    EXPECT_EQ(b->viz->boundSlotIndex(0), -1); // still owned by A

    a->exportGroup(0, 0);
    // The owner has to render first, because clearing the parameter alone does not release the
    // slot; only then can the other instance's render take it.
    a->render(1.2); // A lets go of the slot
    EXPECT_EQ(a->viz->boundSlotIndex(0), -1);
    b->render(1.3);
    EXPECT_EQ(b->viz->boundSlotIndex(0), 9);
    EXPECT_FALSE(b->viz->isRetryPending());
    EXPECT_EQ(b->slotNames(),
              (std::vector<std::pair<int32_t, std::string>>{{9, "10: B (Main)`opt1=0`opt2=0"}}));
    Batch again;
    b->readBatch(again);
    EXPECT_EQ(listener.count, 2);
}

TEST_F(VizExportSlotTest, MovingToAnotherSlotCarriesTheListensOfTheNewSlot) {
    c = std::make_unique<Instance>(tree);
    a->exportGroup(0, 4);
    b->viz->listenExportSlot(3, CString(kSpectrum));
    c->viz->listenExportSlot(5, CString(kSpectrum));
    c->viz->listenExportSlot(5, CString("plugin.modMain.modSpectrum-sec"));
    a->render(1.0);
    EXPECT_EQ(a->spectrum->listenCount, 1);
    a->exportGroup(0, 6);
    a->render(1.1);
    EXPECT_EQ(a->viz->boundSlotIndex(0), 5);
    EXPECT_EQ(a->spectrum->listenCount, 1); // B's listen went, C's came
    EXPECT_EQ(a->spectrum->groupListenCounts[0], 1);
    // The test acquires only the main spectrum on the exporter. The listen counted on this entry
    // comes from the importer that asked for it in the new slot.
    auto* secondary = a->viz->findVizEntry(CString("plugin.modMain.modSpectrum-sec"));
    ASSERT_NE(secondary, nullptr);
    EXPECT_EQ(secondary->listenCount, 1);
    // Slot 3 is free again and without A's name.
    EXPECT_EQ(manager().publishedName(3).length(), 0);
    // Neither an instance name nor a track name is set, so the name part is empty and two spaces
    // remain after the colon.
    EXPECT_EQ(str(manager().publishedName(5)), "6:  (Main)`opt1=0`opt2=0");
    c->exportGroup(0, 4);
    c->render(1.2);
    // Binding on the first attempt shows that the old slot was really released and not just
    // emptied.
    EXPECT_EQ(c->viz->boundSlotIndex(0), 3);
}

TEST_F(VizExportSlotTest, ReleasedInstanceLeavesNoSlotAndNoName) {
    c = std::make_unique<Instance>(tree);
    a->exportGroup(0, 12);
    a->render(1.0);
    c->exportGroup(0, 12); // waits for A, name published
    c->render(1.0);
    ASSERT_TRUE(c->viz->isRetryPending());
    c.reset();
    // The waiting instance withdraws only its own claim; the owner's name has to survive its
    // release.
    EXPECT_EQ(b->slotNames().size(), 1u);
    // From here on the test uses only the remaining instance, since manager() would go through the
    // one just released.
    a.reset();
    EXPECT_TRUE(b->slotNames().empty());
    b->exportGroup(0, 12);
    b->render(2.0);
    EXPECT_EQ(b->viz->boundSlotIndex(0), 11);
}

TEST_F(VizExportSlotTest, ImporterThatGoesAwayWithdrawsItsListens) {
    c = std::make_unique<Instance>(tree);
    a->exportGroup(0, 15);
    b->viz->listenExportSlot(14, CString(kSpectrum));
    c->viz->listenExportSlot(14, CString(kSpectrum));
    Batch merged;
    b->readBatch(merged); // B's listen merged on its side, C's still pending there
    a->render(1.0);
    ASSERT_EQ(a->spectrum->listenCount, 2);
    // The two importers leave in different states, one listen merged by a batch of its own and one
    // not. Both have to be withdrawn, or the exporter would keep producing for nobody.
    b.reset();
    c.reset();
    a->render(1.1);
    EXPECT_EQ(a->spectrum->listenCount, 0);
    EXPECT_FALSE(a->spectrum->producerOn);
}

TEST_F(VizExportSlotTest, ClearingDropsWhatWaitsInTheBoundSlots) {
    a->exportGroup(0, 25);
    b->viz->listenExportSlot(24, CString(kSpectrum));
    a->render(1.0);
    a->post(1.0);
    a->post(2.0);
    CSpinLock& lock = manager().slot(24)->queueLock();
    // The test holds the lock on the same thread that calls clearQueues(). If that call waited for
    // the lock, the test would hang here; instead both items are still queued afterwards, and the
    // second call clears them.
    lock.lock();
    a->viz->clearQueues(); // a busy slot is not waited for
    lock.unlock();
    EXPECT_EQ(manager().slot(24)->queuedCount(CString(kSpectrum)), 2);
    a->viz->clearQueues();
    EXPECT_EQ(manager().slot(24)->queuedCount(CString(kSpectrum)), 0);
    Batch batch;
    b->readBatch(batch);
    EXPECT_TRUE(batch.groups.empty());
}

TEST_F(VizExportSlotTest, RenderThreadSkipsABusySlotInsteadOfWaiting) {
    a->exportGroup(0, 20);
    b->viz->listenExportSlot(19, CString(kSpectrum));
    CSpinLock& lock = manager().slot(19)->queueLock();
    // Held on the thread that renders, so a render that waited would never return. The failed
    // attempt leaves the group unbound, and the next render binds it without a new parameter
    // write.
    lock.lock(); // as an importer's batch writer would hold it
    a->render(1.0);
    EXPECT_EQ(a->viz->boundSlotIndex(0), -1); // could not take it: tried again next time
    lock.unlock();
    a->render(1.1);
    ASSERT_EQ(a->viz->boundSlotIndex(0), 19);
    lock.lock();
    a->post(1.0); // the slot misses this record; A has no editor of its own, so it goes
    lock.unlock();
    a->post(2.0);
    Batch batch;
    b->readBatch(batch);
    EXPECT_EQ(batch.firstValues(kSpectrum), std::vector<double>{2.0});
}

// A's render thread binds, merges and posts while B's main thread listens, unlistens and writes
// batches: records arrive at most once each, newest first per batch, nothing leaks or races (run
// under ThreadSanitizer and AddressSanitizer).
TEST_F(VizExportSlotTest, ExporterRenderThreadAndImporterMainThreadShareASlot) {
    a->exportGroup(0, 30);
    b->viz->listenExportSlot(29, CString(kSpectrum));
    constexpr int kPosts = 5000;
    std::atomic<bool> done{false};
    std::thread render([&] {
        for (int i = 1; i <= kPosts; ++i) {
            // Audio time advances by 0.001 per post, from 1.001 to 6.0. An item is therefore
            // pruned after roughly 750 further posts if the importer falls behind.
            a->render(1.0 + i * 0.001);
            a->post(double(i));
            if (i % 32 == 0) std::this_thread::yield();
        }
        done.store(true);
    });
    std::vector<double> seen;
    int round = 0;
    // At least one batch is read even if the other thread finishes before the loop starts; the
    // extra increment at the end of the body then ends it.
    while (!done.load() || round < 2) {
        ++round;
        // The listen made before the loop stays in place: round 5 adds a second one and round 13
        // withdraws one, so the calls alternate between two listens and one.
        if (round % 13 == 0) b->viz->unlistenExportSlot(29, CString(kSpectrum));
        if (round % 13 == 5) b->viz->listenExportSlot(29, CString(kSpectrum));
        Batch batch;
        b->readBatch(batch);
        ASSERT_EQ(batch.error, std::vector<std::string>{});
        const std::vector<double> values = batch.firstValues(kSpectrum);
        // Strictly falling tags check the newest-first order and rule out a duplicate within one
        // batch.
        for (size_t i = 1; i < values.size(); ++i) ASSERT_GT(values[i - 1], values[i]);
        seen.insert(seen.end(), values.begin(), values.end());
        if (done.load()) ++round;
    }
    render.join();
    // Sorted because adjacent_find compares neighbours only; this way a record delivered in two
    // different batches is found too.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
    // An upper bound and not an equality: records may be pruned, or skipped while the slot is
    // busy, and the importer may stop before taking the last ones.
    EXPECT_LE(seen.size(), size_t(kPosts));
}

} // namespace

} // namespace vizexportslottest
