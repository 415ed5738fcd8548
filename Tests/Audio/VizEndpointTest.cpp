// The audio-side endpoint's visual-data and channel-information messages on a whole product
// instance (the wrapper's test binding, with its notices passed on to the endpoint as the real
// binding does), talked to by editors that each register a client connector and record every
// reply whole: defaults before the wrapper binds, sequence numbers, listens, the fan-out of one
// batch to every listening editor, refused client indexes, the bound on what an editor that stops
// asking is kept, and the wrapper's notices.
#include "ChannelTestSupport.h"
#include "ProductTreeSupport.h"
#include "WrapperTestSupport.h"

#include "Audio/Channel/CAudioInterfaceBase.h"
#include "Audio/Channel/CAudioVizCollector.h"
#include "Audio/Channel/CAudioVizData.h"
#include "Audio/Env/CAudioEnv.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vizendpointtest {

namespace {

using namespace chantest;
using wraptest::TestWrapper;

// Two meter entries of the same module. The second serves as the other name, whose records and
// listen counts must stay apart from the first.
constexpr const char* kMeter = "plugin.modMain.modMeterOut";
constexpr const char* kOther = "plugin.modMain.modMeterIODiff";

// Records every reply whole.
class VizRecorderClient : public CParamInterfaceClient {
public:
    // Each entry is a complete message, name included, in order of arrival.
    std::vector<Message> received;
    CError* record() {
        const CInterfaceMessageReader& r = messageReader();
        // Copies the bytes of the message being delivered, so they can be examined after the
        // delivery is over. The null result reports no error.
        received.emplace_back(r.data(), r.data() + r.size());
        return nullptr;
    }
    static void registerTypeEvents(CObjectTypeRecord& record) {
        CObject::registerTypeEvents(record);
        // One handler serves all names. Only names listed here get recorded, so a test that waits
        // for a further message has to add it to this list.
        for (const char* name :
             {"update-undo-history", "update-param-info", "update-param", "update-registry", "registry-data",
              "start-viz", "stop-viz", "clear-client", "update-internal-channel-count", "update-group-count",
              "update-io-channel-counts", "update-sample-rate", "viz-data", "export-slot-names"})
            record.setEventHandler(name,
                                   [](CObject* o) { return static_cast<VizRecorderClient*>(o)->record(); });
    }
};

// Passes the wrapper's notices on to the endpoint, as a binding without its own does.
class NotifyingWrapper : public TestWrapper {
public:
    // Both calls name their class and are therefore not virtual: first the test binding's
    // handling, then the base wrapper's, which tells the endpoint.
    void notifyClients(CClientNotice notice) override {
        TestWrapper::notifyClients(notice);
        CAudioWrapper::notifyClients(notice);
    }
};

// One editor as the endpoint sees it. The pointers are plain; the fixture detaches the client and
// destroys the tree through root.
struct VizEditor {
    CObject* root = nullptr;
    CParamInterfaceClientConnectorUni* connector = nullptr;
    VizRecorderClient* client = nullptr;

    // The result tells whether the endpoint accepted the message, which is what the tests of
    // refused messages look at. Replies don't come back here but with the next poll().
    bool send(const Message& m) {
        CByteBuffer block = bufferOf(m);
        return connector->sendToBase(block);
    }
    std::vector<Message> poll() {
        // Polling delivers the waiting replies to the client, whose handler appends them to
        // received. The swap then empties that list, so each poll returns only what came since the
        // one before.
        CError::destroy(connector->pollBaseData());
        std::vector<Message> out;
        out.swap(client->received);
        return out;
    }
    // The replies of one name, after a poll.
    std::vector<Message> poll(const std::string& name) {
        // The whole poll is consumed: replies with other names are dropped and can't be fetched
        // afterwards. A test that needs several kinds must use the poll without a name.
        std::vector<Message> out;
        for (Message& m : poll())
            if (Reply(m).name() == name) out.push_back(m);
        return out;
    }
    int32_t index() const { return connector->clientIndex(); }
    // A viz id holds the client index in its upper 16 bits and the editor's own number below. For
    // client 2 and number 1 that is 131072 + 1 = 131073; n must stay below 65536 to leave the
    // index intact.
    int32_t vizId(int32_t n) const { return (index() << 16) + n; }
};

// One "viz-data" read back: the time and, per group, the name and the meter records' level 1.
struct VizBatch {
    double time = 0.0;
    std::vector<std::pair<std::string, std::vector<double>>> groups;
    // Set only when the terminator was found and nothing follows it. A batch that is cut short
    // comes back with false and the groups read so far.
    bool ok = false;

    // The same name may occur in several groups of one batch, so all of them are joined in their
    // order.
    std::vector<double> levels(const std::string& name) const {
        std::vector<double> out;
        for (const auto& g : groups)
            if (g.first == name) out.insert(out.end(), g.second.begin(), g.second.end());
        return out;
    }
};

VizBatch readBatch(const Message& m) {
    VizBatch batch;
    Reply r(m);
    EXPECT_EQ(r.name(), "viz-data");
    batch.time = r.f64();
    for (;;) {
        // Each group starts with its record count, then its name; a count of 0 takes the place of
        // a further group and ends the batch. Without the check for a bad read, cut-off data might
        // never end the loop.
        const int32_t count = r.i32();
        if (r.bad()) return batch;
        if (count == 0) break;
        const std::string name = r.str();
        std::vector<double> levels;
        for (int32_t i = 0; i < count; ++i) {
            const int32_t type = r.i32();
            const int32_t size = r.i32();
            std::vector<uint8_t> body = r.raw(size_t(size));
            if (r.bad()) return batch;
            // The body has already been consumed by its size, so leaving out other record types
            // keeps the reader in step.
            if (type != CAudioVizData::kTypeMeter) continue;
            // channel, group, band, time, source slot, then level 1.
            Reply levelsReader(Bytes().str("").raw(body).get());
            // A Reply begins reading behind the message name, which is why the body was given one.
            // Skipping the base fields then leaves level 1 as the next double.
            levelsReader.raw(CAudioVizData::kBaseBytes);
            levels.push_back(levelsReader.f64());
        }
        batch.groups.emplace_back(name, levels);
    }
    batch.ok = r.atEnd();
    return batch;
}

class VizEndpointTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(tree.error, std::vector<std::string>{});
        static const CObjectCreatorEntry table[] = {
            {"test:viz-recorder-client", createObjectOf<VizRecorderClient>,
             VizRecorderClient::registerTypeEvents},
            {"", nullptr, nullptr},
        };
        // SetUp runs for each test, but the type registry outlives them, so the table is
        // registered only the first time. The table is static for the same reason: it stays valid
        // for the rest of the run.
        if (!CObjectTypeRegistry::findCreator(CString("test:viz-recorder-client")))
            CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
        ASSERT_EQ(takeMessage(wrapper.init()), "");
        instanceRoot = wrapper.rootObject();
        // The cast gives null both when no object has that path and when it has another class, so
        // the one check below covers both.
        base = dynamic_cast<CAudioInterfaceBase*>(instanceRoot->findObject(CString("plugin.interface-base")));
        ASSERT_NE(base, nullptr);
        // init() is as far as the fixture goes. Tests that need the wrapper bound to the endpoint
        // call open() themselves, and others rely on its not having happened yet.
        viz = wrapper.vizCollector();
    }
    void TearDown() override {
        // The clients were attached by hand: detached by hand before their trees go.
        for (auto& e : editors) {
            e->connector->detachClient();
            e->root->destroy();
        }
        // The trees are gone at this point, so the editors' pointers must not be used any more.
        editors.clear();
    }

    VizEditor& openEditor() {
        // Editors are held by unique_ptr so that the returned references stay valid when a later
        // call makes the vector grow.
        auto editor = std::make_unique<VizEditor>();
        CObject* client = nullptr;
        std::string initError;
        openEditorTree(instanceRoot, "test:viz-recorder-client", editor->root, editor->connector, client,
                       initError);
        EXPECT_EQ(initError, "");
        editor->client = dynamic_cast<VizRecorderClient*>(client);
        editor->connector->attachClient(editor->client);
        editors.push_back(std::move(editor));
        return *editors.back();
    }

    // What the wrapper does at the first sub-block of a render call.
    void renderCall() { viz->handOverListenChanges(); }
    // A meter record of the output meter, recognised by its level 1.
    void post(const char* name, double tag) {
        // The record is handed over to the collector and must not be used or deleted here. Its tag
        // travels as level 1, which readBatch() gets back as a double without loss.
        auto* r = new CAudioVizDataMeter();
        r->level1 = tag;
        viz->postVizData(viz->acquireVizEntry(CString(name)), r);
    }
    static Message listen(int32_t slot, const std::string& name, int32_t id) {
        return Bytes().str("listen-viz").i32(slot).str(name).i32(id).get();
    }
    static Message request(int32_t client, double rate = 30.0) {
        return Bytes().str("request-viz-data").i32(client).f64(rate).get();
    }
    int32_t listenCount(const char* name) {
        // Looks the entry up without creating it, unlike acquireVizEntry() in post(). A name
        // nobody has asked for counts as zero listens.
        CAudioVizCollector::CVizEntry* entry = viz->findVizEntry(CString(name));
        return entry ? entry->listenCount : 0;
    }

    // The order matters for destruction, which runs backwards: the wrapper goes before the tree it
    // was built on.
    ProductTree tree;
    NotifyingWrapper wrapper;
    CObject* instanceRoot = nullptr;
    CAudioInterfaceBase* base = nullptr;
    CAudioVizCollector* viz = nullptr;
    std::vector<std::unique_ptr<VizEditor>> editors;
};

TEST_F(VizEndpointTest, BeforeTheWrapperBindsTheDefaultsAreAnswered) {
    VizEditor& e = openEditor();
    const int32_t c = e.index();
    // The requests are sent together and polled once, so this also fixes that answers come in the
    // order of the requests.
    for (const char* name : {"request-internal-channel-count", "request-group-count",
                             "request-io-channel-counts", "request-sample-rate"})
        ASSERT_TRUE(e.send(Bytes().str(name).i32(c).get())) << name;
    const std::vector<Message> replies = e.poll();
    ASSERT_EQ(namesOf(replies),
              (std::vector<std::string>{"update-internal-channel-count", "update-group-count",
                                        "update-io-channel-counts", "update-sample-rate"}));
    Reply ints(replies[0]);
    EXPECT_EQ(ints.i32(), 1);
    Reply groups(replies[1]);
    EXPECT_EQ(groups.i32(), 1);
    Reply io(replies[2]);
    EXPECT_EQ(io.i32(), 1);
    // The values after the name are 1, 1 and 0; the check for the end below makes sure that there
    // is no fourth.
    EXPECT_EQ(io.i32(), 1);
    EXPECT_EQ(io.i32(), 0);
    EXPECT_TRUE(io.atEnd());
    Reply rate(replies[3]);
    EXPECT_EQ(rate.i32(), 1); // the instance's first sample-rate message
    EXPECT_EQ(rate.f64(), 44100.0);
    EXPECT_TRUE(rate.atEnd());
}

TEST_F(VizEndpointTest, SampleRateSequenceNumbersRiseForAnswersAndBroadcastsAlike) {
    wrapper.open();
    // Both editors open after open(), so rate messages sent while the wrapper opened don't get
    // into their lists.
    VizEditor& a = openEditor();
    VizEditor& b = openEditor();
    ASSERT_TRUE(a.send(Bytes().str("request-sample-rate").i32(a.index()).get()));
    wrapper.setSampleRate(96000.0); // to every client
    ASSERT_TRUE(b.send(Bytes().str("request-sample-rate").i32(b.index()).get()));
    std::vector<int32_t> seqA, seqB;
    std::vector<double> ratesA;
    for (const Message& m : a.poll("update-sample-rate")) {
        Reply r(m);
        seqA.push_back(r.i32());
        ratesA.push_back(r.f64());
    }
    for (const Message& m : b.poll("update-sample-rate")) seqB.push_back(Reply(m).i32());
    ASSERT_EQ(seqA.size(), 2u);
    ASSERT_EQ(seqB.size(), 2u);
    // All rate messages share one counter. If a's answer has number s, the broadcast has s + 1 for
    // both editors and b's answer s + 2, so a sees s, s + 1 and b sees s + 1, s + 2. The start
    // value is left open, since opening the wrapper may already have used some numbers.
    EXPECT_EQ(seqA[1], seqA[0] + 1);
    EXPECT_EQ(seqB[0], seqA[1]);
    EXPECT_EQ(seqB[1], seqB[0] + 1);
    EXPECT_EQ(ratesA[1], 96000.0);
}

TEST_F(VizEndpointTest, WrapperCountsReachTheEditorsOnceOpened) {
    wrapper.open();
    wrapper.configure({"L", "R"}, 2, 48000.0);
    // Opened after the configuration, so the poll below holds the two answers and no earlier
    // notices.
    VizEditor& e = openEditor();
    ASSERT_TRUE(e.send(Bytes().str("request-io-channel-counts").i32(e.index()).get()));
    ASSERT_TRUE(e.send(Bytes().str("request-sample-rate").i32(e.index()).get()));
    const std::vector<Message> replies = e.poll();
    ASSERT_EQ(replies.size(), 2u);
    Reply io(replies[0]);
    EXPECT_EQ(io.i32(), 2);
    EXPECT_EQ(io.i32(), 2);
    EXPECT_EQ(io.i32(), 0);
    Reply rate(replies[1]);
    rate.i32();
    EXPECT_EQ(rate.f64(), 48000.0);
}

TEST_F(VizEndpointTest, LabelImportRunsOnTheWrapper) {
    VizEditor& e = openEditor();
    CStringArray titles;
    int32_t position = 0;
    // Before the wrapper binds itself to the endpoint the request does nothing.
    ASSERT_TRUE(e.send(Bytes().str("import-channel-labels").get()));
    base->getHistory(titles, position);
    const int32_t before = titles.count();
    wrapper.open();
    wrapper.configure({"Kick", "Snare"}, 2, 48000.0);
    base->getHistory(titles, position);
    // The host's configuration changes the routing and the labels without adding an entry to the
    // undo history.
    EXPECT_EQ(titles.count(), before);
    // The product's routing follows the host, labels included, without an undo step; the user
    // then names the first channel differently.
    CAudioParam* names =
        wrapper.paramCollector()->getParam(CString("plugin.modMain.io-params.in-channel-names"));
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(str(names->getText(0, 0)), "Kick");
    // A name that differs from the host's makes the import visible: without this change it would
    // have nothing to restore for the first channel.
    names->setText(0, 0, CString("Bass drum"), nullptr, nullptr, CAudioParamChangeContext());
    // Afterwards it is the wrapper's import, one undo step.
    ASSERT_TRUE(e.send(Bytes().str("import-channel-labels").get()));
    titles.clear();
    base->getHistory(titles, position);
    ASSERT_GE(titles.count(), 1);
    // The newest step is the last title; the count check above keeps this index valid.
    EXPECT_EQ(str(titles[titles.count() - 1]), "Channel label import");
    EXPECT_EQ(str(names->getText(0, 0)), "Kick");
    EXPECT_EQ(str(names->getText(0, 1)), "Snare");
}

TEST_F(VizEndpointTest, ProcessingStartAndStopAreToldToEveryEditor) {
    VizEditor& a = openEditor();
    VizEditor& b = openEditor();
    wrapper.open(); // one start and stop on the way
    for (VizEditor* e : {&a, &b}) {
        std::vector<std::string> names;
        // Keeps only the notices of interest, as opening also sends counts and rates. The text
        // "-viz" occurs in "start-viz" and "stop-viz" but not in "viz-data".
        for (const std::string& n : namesOf(e->poll()))
            if (n.find("-viz") != std::string::npos || n == "clear-client") names.push_back(n);
        EXPECT_EQ(names, (std::vector<std::string>{"start-viz", "clear-client", "stop-viz"}));
    }
}

TEST_F(VizEndpointTest, ListenIsCountedOncePerVizIdAndUnlistenOnce) {
    VizEditor& e = openEditor();
    ASSERT_TRUE(e.send(listen(-1, kMeter, e.vizId(1))));
    // Repeats the listen with the same id, which must not count twice; otherwise the single
    // unlisten below would leave the entry switched on for good.
    ASSERT_TRUE(e.send(listen(-1, kMeter, e.vizId(1))));
    // Listen changes reach the entries only with the next render call, so listenCount() means
    // something only after this step.
    renderCall();
    EXPECT_EQ(listenCount(kMeter), 1);
    EXPECT_EQ(base->vizListeningCount(), 1);
    ASSERT_TRUE(e.send(Bytes().str("unlisten-viz").i32(e.vizId(1)).get()));
    ASSERT_TRUE(e.send(Bytes().str("unlisten-viz").i32(e.vizId(1)).get()));
    renderCall();
    EXPECT_EQ(listenCount(kMeter), 0);
    EXPECT_EQ(base->vizListeningCount(), 0);
}

TEST_F(VizEndpointTest, ReleasingTheEndpointWithdrawsItsListens) {
    VizEditor& e = openEditor();
    ASSERT_TRUE(e.send(listen(-1, kMeter, e.vizId(1))));
    ASSERT_TRUE(e.send(listen(-1, kOther, e.vizId(2))));
    renderCall();
    EXPECT_EQ(listenCount(kMeter), 1);
    EXPECT_EQ(listenCount(kOther), 1);
    // Releasing withdraws both listens while the editor is still open. The entries learn of it the
    // same way as of an unlisten, with the next render call.
    ASSERT_EQ(takeMessage(base->release()), "");
    renderCall();
    EXPECT_EQ(listenCount(kMeter), 0);
    EXPECT_EQ(listenCount(kOther), 0);
    EXPECT_EQ(base->vizListeningCount(), 0);
}

TEST_F(VizEndpointTest, SlotListenIsNotAListenOfTheOwnEntry) {
    VizEditor& e = openEditor();
    ASSERT_TRUE(e.send(listen(3, kMeter, e.vizId(1))));
    renderCall();
    // The listen is known to the endpoint under its id, but data from slot 3 must not switch on
    // this instance's own meter of the same name.
    EXPECT_EQ(listenCount(kMeter), 0);
    EXPECT_EQ(base->vizListeningCount(), 1);
}

TEST_F(VizEndpointTest, MalformedListensAreRefused) {
    VizEditor& e = openEditor();
    EXPECT_FALSE(e.send(listen(48, kMeter, e.vizId(1))));          // no slot 48
    EXPECT_FALSE(e.send(listen(-2, kMeter, e.vizId(2))));          // below "own data"
    EXPECT_FALSE(e.send(listen(-1, kMeter, -5)));                  // an id of no client
    EXPECT_FALSE(e.send(Bytes().str("listen-viz").i32(-1).get())); // cut short
    // A refused message leaves nothing behind, not even a listen registered in part.
    EXPECT_EQ(base->vizListeningCount(), 0);
}

TEST_F(VizEndpointTest, NothingQueuedIsTheTimeAndTheTerminator) {
    VizEditor& e = openEditor();
    ASSERT_TRUE(e.send(request(e.index())));
    const std::vector<Message> replies = e.poll("viz-data");
    ASSERT_EQ(replies.size(), 1u);
    Reply r(replies[0]);
    r.f64();
    // The count of 0 directly after the time is the terminator. An editor gets an answer to each
    // request even when there is no data.
    EXPECT_EQ(r.i32(), 0);
    EXPECT_TRUE(r.atEnd());
}

TEST_F(VizEndpointTest, NegativeClientIndexesAreRefused) {
    VizEditor& a = openEditor();
    VizEditor& b = openEditor();
    // One message form serves all six names: the rate at the end is needed only by
    // "request-viz-data", and the index -1 comes first in each.
    for (const char* name :
         {"request-viz-data", "request-export-slot-names", "request-internal-channel-count",
          "request-group-count", "request-io-channel-counts", "request-sample-rate"})
        EXPECT_FALSE(a.send(Bytes().str(name).i32(-1).f64(30.0).get())) << name;
    // Neither editor hears anything, so -1 is not taken to mean every client.
    EXPECT_TRUE(a.poll().empty());
    EXPECT_TRUE(b.poll().empty());
}

TEST_F(VizEndpointTest, EveryListeningEditorGetsEveryRecord) {
    VizEditor& a = openEditor();
    VizEditor& b = openEditor();
    VizEditor& c = openEditor(); // listens to another name only
    ASSERT_TRUE(a.send(listen(-1, kMeter, a.vizId(1))));
    ASSERT_TRUE(b.send(listen(-1, kMeter, b.vizId(1))));
    ASSERT_TRUE(c.send(listen(-1, kOther, c.vizId(1))));
    renderCall();
    post(kMeter, 1.0);
    post(kMeter, 2.0);
    post(kOther, 7.0);
    // This request takes all queued records from the collector. Editor a gets 1 and 2 at once,
    // while 1 and 2 are kept for b and 7 for c. Next, b's request fetches 3, answers b with 1, 2,
    // 3 and keeps 3 for a, whose second request returns it.
    ASSERT_TRUE(a.send(request(a.index())));
    post(kMeter, 3.0);
    ASSERT_TRUE(b.send(request(b.index())));
    ASSERT_TRUE(a.send(request(a.index())));
    ASSERT_TRUE(c.send(request(c.index())));

    std::vector<double> seenA, seenB, seenC;
    for (const Message& m : a.poll("viz-data")) {
        const VizBatch batch = readBatch(m);
        ASSERT_TRUE(batch.ok);
        for (double v : batch.levels(kMeter)) seenA.push_back(v);
        EXPECT_TRUE(batch.levels(kOther).empty());
    }
    for (const Message& m : b.poll("viz-data")) {
        const VizBatch batch = readBatch(m);
        ASSERT_TRUE(batch.ok);
        for (double v : batch.levels(kMeter)) seenB.push_back(v);
    }
    for (const Message& m : c.poll("viz-data")) {
        const VizBatch batch = readBatch(m);
        ASSERT_TRUE(batch.ok);
        for (double v : batch.levels(kOther)) seenC.push_back(v);
        EXPECT_TRUE(batch.levels(kMeter).empty());
    }
    // Nothing is lost or delivered twice, and the order is that of posting, however the requests
    // were interleaved.
    EXPECT_EQ(seenA, (std::vector<double>{1.0, 2.0, 3.0}));
    EXPECT_EQ(seenB, (std::vector<double>{1.0, 2.0, 3.0}));
    EXPECT_EQ(seenC, (std::vector<double>{7.0}));
}

TEST_F(VizEndpointTest, AnEditorThatStopsAskingIsKeptWithinItsBound) {
    VizEditor& a = openEditor();
    VizEditor& b = openEditor();
    ASSERT_TRUE(a.send(listen(-1, kMeter, a.vizId(1))));
    ASSERT_TRUE(b.send(listen(-1, kMeter, b.vizId(1))));
    renderCall();
    // Whole rounds of 500, two more than fit into the bound, so over 500 records too many are
    // posted for b whatever the constant is.
    const int32_t rounds = CAudioInterfaceBase::kMaxPendingRecords / 500 + 2;
    for (int32_t round = 0; round < rounds; ++round) {
        for (int32_t i = 0; i < 500; ++i) post(kMeter, double(round * 500 + i));
        // Only a asks. Each of its requests adds one batch of 500 to what is kept for b; polling a
        // keeps its own replies from piling up.
        ASSERT_TRUE(a.send(request(a.index())));
        a.poll();
    }
    // The oldest batches went; the newest kept are the last ones posted.
    EXPECT_LE(base->pendingVizRecordCount(b.index()), CAudioInterfaceBase::kMaxPendingRecords);
    // Whole batches are dropped, and only as many as needed, so fewer than 500 places stay free
    // below the bound.
    EXPECT_GT(base->pendingVizRecordCount(b.index()), CAudioInterfaceBase::kMaxPendingRecords - 500);
    ASSERT_TRUE(b.send(request(b.index())));
    const std::vector<Message> replies = b.poll("viz-data");
    ASSERT_EQ(replies.size(), 1u);
    const std::vector<double> levels = readBatch(replies[0]).levels(kMeter);
    ASSERT_FALSE(levels.empty());
    // Tags run through from 0, so the last record posted has rounds * 500 - 1. Finding it at the
    // end shows that the old records were dropped and not the new ones.
    EXPECT_EQ(levels.back(), double(rounds * 500 - 1));
    // An editor that stops listening keeps nothing.
    for (int32_t i = 0; i < 10; ++i) post(kMeter, 1.0);
    ASSERT_TRUE(a.send(request(a.index())));
    EXPECT_EQ(base->pendingVizRecordCount(b.index()), 10);
    ASSERT_TRUE(b.send(Bytes().str("unlisten-viz").i32(b.vizId(1)).get()));
    // Takes effect at once, without a render call: what is kept belongs to the endpoint, not to
    // the collector's entries.
    EXPECT_EQ(base->pendingVizRecordCount(b.index()), 0);
}

TEST_F(VizEndpointTest, ClearingDropsWhatWasKeptForEditors) {
    VizEditor& a = openEditor();
    VizEditor& b = openEditor();
    ASSERT_TRUE(a.send(listen(-1, kMeter, a.vizId(1))));
    ASSERT_TRUE(b.send(listen(-1, kMeter, b.vizId(1))));
    renderCall();
    post(kMeter, 1.0);
    ASSERT_TRUE(a.send(request(a.index())));
    // The request of a has moved the record out of the collector, and one copy now waits for b.
    EXPECT_EQ(base->pendingVizRecordCount(b.index()), 1);
    // Clearing does two things: it empties what is kept for the editors and tells them to clear
    // their own display state.
    base->sendClearClient();
    EXPECT_EQ(base->pendingVizRecordCount(b.index()), 0);
    EXPECT_EQ(b.poll("clear-client").size(), 1u);
}

TEST_F(VizEndpointTest, RenderedMetersReachBothEditors) {
    wrapper.open();
    wrapper.configure({"L", "R"}, 2, 48000.0);
    VizEditor& a = openEditor();
    VizEditor& b = openEditor();
    ASSERT_TRUE(a.send(listen(-1, kMeter, a.vizId(1))));
    ASSERT_TRUE(b.send(listen(-1, kMeter, b.vizId(1))));
    wrapper.startProcessing();
    std::vector<float> in(480, 0.5f), left(480), right(480);
    // Both input channels share one constant buffer, while each output has its own to be written
    // to.
    const void* inputs[2] = {in.data(), in.data()};
    void* outputs[2] = {left.data(), right.data()};
    // The first call switches the meter on; the main thread writes the switch.
    wrapper.render(inputs, outputs, 480);
    wrapper.runMainThreadTasks();
    ASSERT_TRUE(a.send(request(a.index())));
    // 40 blocks of 480 frames are 19200 frames, 0.4 seconds at 48000 Hz. No renderCall() is needed
    // here, because rendering hands over the listen changes itself.
    for (int i = 0; i < 40; ++i) wrapper.render(inputs, outputs, 480);
    ASSERT_TRUE(a.send(request(a.index())));
    ASSERT_TRUE(b.send(request(b.index())));
    size_t countA = 0, countB = 0;
    for (const Message& m : a.poll("viz-data")) countA += readBatch(m).levels(kMeter).size();
    for (const Message& m : b.poll("viz-data")) countB += readBatch(m).levels(kMeter).size();
    // Equal counts alone would also hold if no meter had run, so at least one record is required
    // first.
    EXPECT_GT(countA, 0u);
    // Editor b asks only once, at the end, and still has the same number: what a's requests took
    // was kept for it, and nothing is rendered between the last two requests.
    EXPECT_EQ(countA, countB);
    wrapper.stopProcessing();
}

} // namespace

} // namespace vizendpointtest
