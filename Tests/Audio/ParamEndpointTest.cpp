// The audio-side endpoint's parameter and undo requests, driven with raw request bytes and checked
// on the reply bytes: the listen sequence, the reply of a parameter without information, repeated
// ids, the echo of a change to every listener, format mismatches, undo steps with their host
// gestures, history moves, the refused malformed requests, merging and the resend of a client that
// fell behind, and host automation on a second thread while the main thread polls.
#include "ChannelTestSupport.h"

#include "Audio/Params/CAudioParamInfo.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace paramendpointtest {

using namespace chantest;

namespace {

using Endpoint = ChannelWorld;

bool anyLine(kel::test::CLogCapture& log, const std::string& text) {
    const auto lines = log.lines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// The information record as its own save operation writes it: the bytes the reply must embed.
std::vector<uint8_t> infoBytes(CAudioParam* p) {
    CWriteSeqBuffer out;
    EXPECT_EQ(takeMessage(p->info()->save(out)), "");
    return contents(out);
}

UpdateRecord wholeGroup(int32_t g, std::vector<double> values) {
    UpdateRecord u;
    u.group = g;
    u.count = int32_t(values.size());
    u.replace = 1;
    u.values = std::move(values);
    return u;
}

Message updateParam(int32_t id, const UpdateRecord& u) {
    Bytes b;
    b.str("update-param").i32(id);
    putUpdate(b, u);
    return b.get();
}

Message updateParamInfo(int32_t id, const std::vector<uint8_t>& info, const UpdateRecord& u) {
    Bytes b;
    b.str("update-param-info").i32(id).i32(1).raw(info).i32(1);
    putUpdate(b, u);
    return b.get();
}

// The values of the "update-param" replies among replies, in order.
std::vector<std::vector<double>> valuesOf(const std::vector<Message>& replies) {
    std::vector<std::vector<double>> out;
    for (const Message& m : replies) {
        Reply r(m);
        if (r.name() != "update-param") continue;
        r.i32();
        out.push_back(r.update().values);
    }
    return out;
}

TEST_F(Endpoint, ListenParamSendsInformationThenEveryGroup) {
    Editor& e = openEditor();
    const int32_t id = e.id(1);
    ASSERT_TRUE(e.send(Req::listenParam("plugin.modMain.gain", id)));
    // Definition: one element, default 10; program 0 ("One") set it to 11.
    UpdateRecord format = wholeGroup(9999, {10});
    EXPECT_EQ(e.poll(), (std::vector<Message>{updateParamInfo(id, infoBytes(param("gain")), format),
                                              updateParam(id, wholeGroup(0, {11}))}));

    // Three groups: the default row is group 0 of the definition; the groups follow in order,
    // each whole, as they stand.
    CAudioParam* bands = param("eq.bands");
    for (const Write& w : {Write{1, 0, {30}, true}, Write{2, 0, {40, 50, 60}, true}})
        bands->applyUpdate(w.update(), nullptr, CAudioParamChangeContext());
    const int32_t bandsId = e.id(2);
    ASSERT_TRUE(e.send(Req::listenParam("plugin.modMain.eq.bands", bandsId)));
    const auto got = e.poll();
    EXPECT_EQ(got, (std::vector<Message>{
                       updateParamInfo(bandsId, infoBytes(param("eq.bands")), wholeGroup(9999, {1, 2})),
                       updateParam(bandsId, wholeGroup(0, {1, 2})), updateParam(bandsId, wholeGroup(1, {30})),
                       updateParam(bandsId, wholeGroup(2, {40, 50, 60}))}));

    // Element size 2: the record counts elements, the values are pairs.
    const int32_t pairId = e.id(3);
    ASSERT_TRUE(e.send(Req::listenParam("plugin.modMain.pair", pairId)));
    UpdateRecord pairFormat = wholeGroup(9999, {1, 2});
    pairFormat.count = 1;
    pairFormat.elementSize = 2;
    UpdateRecord pairGroup = pairFormat;
    pairGroup.group = 0;
    EXPECT_EQ(e.poll(), (std::vector<Message>{updateParamInfo(pairId, infoBytes(param("pair")), pairFormat),
                                              updateParam(pairId, pairGroup)}));
}

TEST_F(Endpoint, AParameterWithoutUsableInformationGetsTheShortReply) {
    Editor& e = openEditor();
    // A name no definition has: the parameter is made, without information.
    ASSERT_TRUE(e.send(Req::listenParam("plugin.modMain.unknown", e.id(1))));
    // An information whose elements have no size counts as none.
    static TestInfo* odd = new TestInfo("odd", 0, {{5}});
    CAudioParam* p = param("odd");
    p->setInfo(&odd->info, nullptr, CAudioParamChangeContext());
    odd->info.elementSize = 0;
    ASSERT_TRUE(e.send(Req::listenParam("plugin.modMain.odd", e.id(2))));
    const auto got = e.poll();
    ASSERT_EQ(got.size(), 2u);
    for (int32_t n : {1, 2}) {
        const Message expected = Bytes().str("update-param-info").i32(e.id(n)).i32(0).i32(0).get();
        EXPECT_EQ(expected.size(), 33u);
        EXPECT_EQ(got[size_t(n - 1)], expected);
    }
    // Nothing can be written through such a listening.
    EXPECT_TRUE(e.send(Req::changeParam(e.id(2), -1, oneValue(0, 0, 7))));
    EXPECT_EQ(storedValue(p, 0, 0), 5);
    odd->info.elementSize = 1;
}

TEST_F(Endpoint, ARepeatedIdIsAnsweredOnceAndASecondIdHasItsOwnListening) {
    Editor& e = openEditor();
    ASSERT_TRUE(e.send(Req::listenParam("plugin.modMain.gain", e.id(1))));
    EXPECT_EQ(e.poll().size(), 2u);
    ASSERT_TRUE(e.send(Req::listenParam("plugin.modMain.gain", e.id(1))));
    EXPECT_TRUE(e.poll().empty());
    ASSERT_TRUE(e.send(Req::listenParam("plugin.modMain.gain", e.id(2))));
    EXPECT_EQ(e.poll().size(), 2u);
    writeValue(param("gain"), 0, 0, 33);
    // Listeners hear a write in an order of their own: compared as a set.
    const auto got = e.poll();
    const std::vector<Message> expected{updateParam(e.id(1), oneValue(0, 0, 33)),
                                        updateParam(e.id(2), oneValue(0, 0, 33))};
    EXPECT_TRUE(std::is_permutation(got.begin(), got.end(), expected.begin(), expected.end()));
    ASSERT_TRUE(e.send(Req::unlistenParam(e.id(1))));
    writeValue(param("gain"), 0, 0, 34);
    EXPECT_EQ(e.poll(), (std::vector<Message>{updateParam(e.id(2), oneValue(0, 0, 34))}));
}

TEST_F(Endpoint, AChangeIsEchoedToEveryListenerTheSenderIncluded) {
    Editor& a = openEditor();
    Editor& b = openEditor();
    ASSERT_TRUE(a.send(Req::listenParam("plugin.modMain.gain", a.id(1))));
    ASSERT_TRUE(b.send(Req::listenParam("plugin.modMain.gain", b.id(1))));
    a.poll();
    b.poll();
    const Message change = Req::changeParam(a.id(1), -1, oneValue(0, 0, 42));
    ASSERT_EQ(change.size(), 64u);
    ASSERT_TRUE(a.send(change));
    EXPECT_EQ(storedValue(param("gain"), 0, 0), 42);
    EXPECT_EQ(a.poll(), (std::vector<Message>{updateParam(a.id(1), oneValue(0, 0, 42))}));
    EXPECT_EQ(b.poll(), (std::vector<Message>{updateParam(b.id(1), oneValue(0, 0, 42))}));
    // No undo step was open: no gesture, no history.
    EXPECT_TRUE(gestures.events.empty());
    EXPECT_EQ(base->stepCount(), 0);
}

TEST_F(Endpoint, AChangeInAnotherFormatChangesNothing) {
    Editor& e = openEditor();
    ASSERT_TRUE(e.send(Req::listenParam("plugin.modMain.gain", e.id(1))));
    e.poll();
    struct Case {
        const char* name;
        std::function<void(UpdateRecord&)> edit;
    };
    const Case cases[] = {
        {"element size",
         [](UpdateRecord& u) {
             u.elementSize = 2, u.values = {1, 2};
         }},
        {"single group", [](UpdateRecord& u) { u.singleGroup = 1; }},
        {"single element", [](UpdateRecord& u) { u.singleElement = 1; }},
    };
    for (const Case& c : cases) {
        UpdateRecord u = oneValue(0, 0, 77);
        c.edit(u);
        EXPECT_TRUE(e.send(Req::changeParam(e.id(1), -1, u))) << c.name;
        EXPECT_EQ(storedValue(param("gain"), 0, 0), 11) << c.name;
        EXPECT_TRUE(e.poll().empty()) << c.name;
    }
}

TEST_F(Endpoint, MalformedRequestsFailAndApplyNothing) {
    Editor& e = openEditor();
    ASSERT_TRUE(e.send(Req::listenParam("plugin.modMain.eq.bands", e.id(1))));
    ASSERT_TRUE(e.send(Req::createUndoData(e.id(1), "Open", 0, -1)));
    e.poll();
    const int32_t id = e.id(1);
    auto change = [&](std::function<void(UpdateRecord&)> edit) {
        UpdateRecord u = oneValue(0, 0, 99);
        edit(u);
        return Req::changeParam(id, id, u);
    };
    Message truncated = Req::changeParam(id, id, oneValue(0, 0, 99));
    truncated.resize(truncated.size() - 4);
    Message longName = Bytes().str("listen-param").i32(70000).get();
    longName.resize(longName.size() + 70000, 'x');
    struct Case {
        const char* name;
        Message request;
    };
    const Case cases[] = {
        {"a value cut short", truncated},
        {"the format record", change([](UpdateRecord& u) { u.group = 9999; })},
        {"group 32", change([](UpdateRecord& u) { u.group = 32; })},
        {"group -1", change([](UpdateRecord& u) { u.group = -1; })},
        {"first element -1", change([](UpdateRecord& u) { u.first = -1; })},
        {"count -1", change([](UpdateRecord& u) { u.count = -1, u.values.clear(); })},
        {"a run past the element cap", change([](UpdateRecord& u) { u.first = 4096; })},
        {"a first element that overflows", change([](UpdateRecord& u) { u.first = 0x7FFFFFFF; })},
        {"a count the bytes cannot hold", change([](UpdateRecord& u) { u.count = 1000; })},
        {"element size 0", change([](UpdateRecord& u) { u.elementSize = 0; })},
        {"reset group -2", Req::resetParam(id, -2, 0, id, 0)},
        {"reset group 32", Req::resetParam(id, 32, 0, id, 0)},
        {"reset element -2", Req::resetParam(id, 0, -2, id, 0)},
        {"reset element at the cap", Req::resetParam(id, 0, 4096, id, 0)},
        {"reset cut short", Bytes().str("reset-param").i32(id).i32(0).i32(0).i32(id).get()},
        {"a negative listener id", Req::listenParam("plugin.modMain.gain", -5)},
        {"a name longer than the limit", longName},
        {"undo history for every client", Req::requestUndoHistory(-1)},
        {"create cut short", Bytes().str("create-undo-data").i32(id + 1).str("T").i32(0).get()},
        {"submit without its title", Bytes().str("submit-undo-data").i32(id).get()},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(e.send(c.request)) << c.name;
        EXPECT_EQ(groupOf(param("eq.bands")->values(), 0), (std::vector<double>{1, 2})) << c.name;
        EXPECT_EQ(base->paramListenerCount(), 1) << c.name;
        EXPECT_EQ(base->pendingUndoCount(), 1) << c.name;
        EXPECT_EQ(base->stepCount(), 0) << c.name;
        EXPECT_TRUE(e.poll().empty()) << c.name;
    }
    EXPECT_TRUE(gestures.events.empty());
}

TEST_F(Endpoint, AnUndoStepOpensOneGesturePerElementAndSubmittingEndsIt) {
    Editor& a = openEditor();
    Editor& b = openEditor();
    ASSERT_TRUE(a.send(Req::listenParam("plugin.modMain.eq.bands", a.id(1))));
    a.poll();
    const int32_t undo = a.id(1);
    ASSERT_TRUE(a.send(Req::createUndoData(undo, "Band change", 0, -1)));
    ASSERT_TRUE(a.send(Req::changeParam(a.id(1), undo, oneValue(0, 1, 20))));
    ASSERT_TRUE(a.send(Req::changeParam(a.id(1), undo, oneValue(0, 1, 30))));
    UpdateRecord two = oneValue(2, 0, 40);
    two.count = 2;
    two.values = {40, 41};
    ASSERT_TRUE(a.send(Req::changeParam(a.id(1), undo, two)));
    EXPECT_EQ(gestures.events,
              (std::vector<std::string>{"begin bands 0 1", "begin bands 2 0", "begin bands 2 1"}));
    a.poll();
    b.poll();
    gestures.events.clear();
    ASSERT_TRUE(a.send(Req::submitUndoData(undo, "")));
    // Ended element by element, then group by group.
    EXPECT_EQ(gestures.events, (std::vector<std::string>{"end bands 2 0", "end bands 0 1", "end bands 2 1"}));
    EXPECT_EQ(base->stepCount(), 1);
    for (Editor* e : {&a, &b}) {
        const auto got = e->poll();
        ASSERT_EQ(got.size(), 1u);
        ASSERT_EQ(Reply(got[0]).name(), "update-undo-history");
        const History h = historyOf(got[0]);
        EXPECT_EQ(h.position, 1);
        EXPECT_EQ(h.titles, (std::vector<std::string>{"Undo history start", "Band change"}));
    }
    // A title given at submission replaces the one given at creation.
    ASSERT_TRUE(a.send(Req::createUndoData(undo, "Old", 0, -1)));
    ASSERT_TRUE(a.send(Req::changeParam(a.id(1), undo, oneValue(1, 0, 9))));
    ASSERT_TRUE(a.send(Req::submitUndoData(undo, "New")));
    EXPECT_EQ(historyOf(b.poll().back()).titles.back(), "New");
}

TEST_F(Endpoint, MergingRemovingAndMovingInTheHistory) {
    Editor& a = openEditor();
    Editor& b = openEditor();
    ASSERT_TRUE(a.send(Req::listenParam("plugin.modMain.gain", a.id(1))));
    a.poll();
    const int32_t u = a.id(5);
    auto step = [&](const char* title, int32_t merge, int32_t mergeId, double value) {
        ASSERT_TRUE(a.send(Req::createUndoData(u, title, merge, mergeId)));
        ASSERT_TRUE(a.send(Req::changeParam(a.id(1), u, oneValue(0, 0, value))));
        ASSERT_TRUE(a.send(Req::submitUndoData(u, "")));
    };
    step("First", 0, -1, 20);
    step("Drag", 1, 7, 30);
    // Two histories queued for an editor that did not poll: the newer replaced the older.
    const auto histories = b.poll();
    ASSERT_EQ(histories.size(), 1u);
    EXPECT_EQ(historyOf(histories[0]).titles,
              (std::vector<std::string>{"Undo history start", "First", "Drag"}));
    // Same merge id, same element: folded into "Drag", nothing sent.
    step("Drag", 1, 7, 31);
    EXPECT_EQ(base->stepCount(), 2);
    EXPECT_TRUE(b.poll().empty());
    // Another merge id: a step of its own.
    step("Other", 1, 8, 32);
    EXPECT_EQ(base->stepCount(), 3);

    // Removing keeps the values and adds no step.
    ASSERT_TRUE(a.send(Req::createUndoData(u, "Dropped", 0, -1)));
    ASSERT_TRUE(a.send(Req::changeParam(a.id(1), u, oneValue(0, 0, 55))));
    ASSERT_TRUE(a.send(Req::removeUndoData(u)));
    EXPECT_EQ(storedValue(param("gain"), 0, 0), 55);
    EXPECT_EQ(base->stepCount(), 3);
    EXPECT_EQ(base->pendingUndoCount(), 0);
    EXPECT_EQ(gestures.events.back(), "end gain 0 0");
    a.poll();
    b.poll();

    // Back to position 2: "Other" undone, the value "Drag" left (31), everyone told.
    ASSERT_TRUE(b.send(Req::setUndoHistoryPos(2)));
    EXPECT_EQ(storedValue(param("gain"), 0, 0), 31);
    const auto got = a.poll();
    EXPECT_EQ(valuesOf(got), (std::vector<std::vector<double>>{{31}}));
    EXPECT_EQ(historyOf(got.back()).position, 2);
    EXPECT_EQ(historyOf(b.poll().back()).titles,
              (std::vector<std::string>{"Undo history start", "First", "Drag", "Other"}));
    // Positions that move nothing send nothing.
    for (int32_t position : {-1, 4, 2}) {
        ASSERT_TRUE(b.send(Req::setUndoHistoryPos(position)));
        EXPECT_TRUE(a.poll().empty()) << position;
        EXPECT_TRUE(b.poll().empty()) << position;
    }
    // Asking answers the asker only.
    ASSERT_TRUE(b.send(Req::requestUndoHistory(b.index())));
    EXPECT_TRUE(a.poll().empty());
    EXPECT_EQ(historyOf(b.poll().at(0)).position, 2);
}

TEST_F(Endpoint, OpenEditsAreAlwaysEnded) {
    struct Case {
        const char* name;
        std::function<void(ChannelWorld&, Editor&)> end;
    };
    const Case cases[] = {
        {"the record is replaced under its id",
         [](ChannelWorld&, Editor& e) { EXPECT_TRUE(e.send(Req::createUndoData(e.id(1), "Again", 0, -1))); }},
        {"the editor goes away", [](ChannelWorld& w, Editor& e) { w.closeEditorFor(e); }},
        {"the endpoint is released", [](ChannelWorld& w, Editor&) { w.destroyInstance(); }},
    };
    double value = 40.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!pluginRoot) rebuild();
        Editor& e = openEditor();
        gestures.events.clear();
        ASSERT_TRUE(e.send(Req::listenParam("plugin.modMain.gain", e.id(1))));
        ASSERT_TRUE(e.send(Req::createUndoData(e.id(1), "Open", 0, -1)));
        // A value the gain does not hold yet: a write that changes nothing begins no edit.
        ASSERT_TRUE(e.send(Req::changeParam(e.id(1), e.id(1), oneValue(0, 0, ++value))));
        EXPECT_EQ(gestures.events, (std::vector<std::string>{"begin gain 0 0"}));
        c.end(*this, e);
        EXPECT_EQ(gestures.events, (std::vector<std::string>{"begin gain 0 0", "end gain 0 0"}));
        while (!editors.empty()) closeEditor(*editors.back());
    }
}

// An editor writes a run up to the element it edits, the elements before it that the group does
// not hold yet at their defaults: the edit begins on the element the run changes and on no other.
// A replacing write that ends the group before an element changes that element too.
TEST_F(Endpoint, AnEditBeginsOnTheElementsAWriteChanges) {
    Editor& e = openEditor();
    ASSERT_TRUE(e.send(Req::listenParam("plugin.modMain.gain", e.id(1))));
    ASSERT_TRUE(e.send(Req::createUndoData(e.id(1), "Edit", 0, -1)));
    gestures.events.clear();
    const double first = storedValue(param("gain"), 0, 0);
    UpdateRecord run;
    run.count = 4;
    run.values = {first, 10.0, 10.0, 50.0}; // 10: the gain's default
    ASSERT_TRUE(e.send(Req::changeParam(e.id(1), e.id(1), run)));
    EXPECT_EQ(gestures.events, (std::vector<std::string>{"begin gain 0 3"}));
    run.values = {first, 10.0, 20.0, 60.0};
    ASSERT_TRUE(e.send(Req::changeParam(e.id(1), e.id(1), run)));
    EXPECT_EQ(gestures.events, (std::vector<std::string>{"begin gain 0 3", "begin gain 0 2"}));
    gestures.events.clear();
    ASSERT_TRUE(e.send(Req::createUndoData(e.id(2), "Shorter", 0, -1)));
    UpdateRecord shorter;
    shorter.count = 2;
    shorter.replace = 1;
    shorter.values = {first, 10.0};
    ASSERT_TRUE(e.send(Req::changeParam(e.id(1), e.id(2), shorter)));
    EXPECT_EQ(gestures.events, (std::vector<std::string>{"begin gain 0 2", "begin gain 0 3"}));
}

TEST_F(Endpoint, ResetWritesDefaultsAndAnswersLikeAChange) {
    Editor& e = openEditor();
    ASSERT_TRUE(e.send(Req::listenParam("plugin.modMain.eq.bands", e.id(1))));
    e.poll();
    ASSERT_TRUE(e.send(Req::changeParam(e.id(1), -1, oneValue(1, 0, 80))));
    ASSERT_TRUE(e.send(Req::changeParam(e.id(1), -1, oneValue(0, 1, 81))));
    e.poll();
    ASSERT_TRUE(e.send(Req::resetParam(e.id(1), 1, -1, -1, 0)));
    EXPECT_EQ(groupOf(param("eq.bands")->values(), 1), std::vector<double>{3});
    ASSERT_TRUE(e.send(Req::resetParam(e.id(1), -1, -1, -1, 0)));
    EXPECT_EQ(groupOf(param("eq.bands")->values(), 0), (std::vector<double>{1, 2}));
    EXPECT_FALSE(e.poll().empty());
    EXPECT_TRUE(gestures.events.empty());
}

TEST_F(Endpoint, AClientThatFallsBehindGetsItsParametersAgainInFull) {
    Editor& e = openEditor();
    Editor& other = openEditor();
    ASSERT_TRUE(e.send(Req::listenParam("plugin.modMain.eq.bands", e.id(1))));
    ASSERT_TRUE(e.send(Req::listenParam("plugin.modMain.gain", e.id(2))));
    ASSERT_TRUE(other.send(Req::listenParam("plugin.modMain.gain", other.id(1))));
    e.poll();
    other.poll();
    CAudioParam* bands = param("eq.bands");
    // Each write another extent: nothing merges, so the queue grows past its limit.
    const int32_t writes = CParamInterfaceBaseConnector::kQueueLimit + 100;
    for (int32_t i = 0; i < writes; ++i) writeValue(bands, 0, i, 100 - (i % 7));
    EXPECT_LE(baseConnector->queuedClientCount(e.index()), CParamInterfaceBaseConnector::kQueueLimit);
    // A reply that is not about parameters is kept.
    ASSERT_TRUE(e.send(Req::requestUndoHistory(e.index())));
    kel::test::CLogCapture log;
    const auto got = e.poll();
    EXPECT_TRUE(anyLine(log, "sent again in full"));
    // The undo history, then the state of both listenings: bands (information and three
    // groups) and gain (information and one group).
    EXPECT_EQ(namesOf(got), (std::vector<std::string>{"update-undo-history", "update-param-info",
                                                      "update-param", "update-param", "update-param",
                                                      "update-param-info", "update-param"}));
    Reply group0(got[2]);
    group0.i32();
    const UpdateRecord resent = group0.update();
    ASSERT_EQ(resent.count, writes);
    EXPECT_EQ(resent.values.back(), 100 - ((writes - 1) % 7));
    // The other editor was not behind; a second overflow is not logged again.
    EXPECT_TRUE(other.poll().empty());
    for (int32_t i = 0; i < writes; ++i) writeValue(bands, 0, i, 1);
    kel::test::CLogCapture again;
    e.poll();
    EXPECT_FALSE(anyLine(again, "sent again in full"));
}

TEST_F(Endpoint, HostAutomationOnAnotherThreadWhileTheEditorPolls) {
    Editor& e = openEditor();
    ASSERT_TRUE(e.send(Req::listenParam("plugin.modMain.gain", e.id(1))));
    e.poll();
    CAudioParam* gain = param("gain");
    std::atomic<bool> done{false};
    const int32_t writes = 2000;
    std::thread host([&] {
        for (int32_t i = 1; i <= writes; ++i) writeValue(gain, 0, 0, double(i % 100));
        done = true;
    });
    std::vector<double> seen;
    while (!done) {
        for (const auto& v : valuesOf(e.poll())) seen.push_back(v.at(0));
        std::this_thread::yield();
    }
    host.join();
    for (const auto& v : valuesOf(e.poll())) seen.push_back(v.at(0));
    ASSERT_FALSE(seen.empty());
    // Merged or not, the editor ends on the last value written.
    EXPECT_EQ(seen.back(), double(writes % 100));
}

} // namespace

} // namespace paramendpointtest
