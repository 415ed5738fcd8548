// Events: running handlers, sending to listeners through the tree's registry (direct calls on the
// bridge's own thread, posted calls through bridges), listening by name, cancellation of waiting
// calls, posted calls checked against the listener's id, and delivery by registry id.
//
// Every scenario builds a fresh tree: a root with an event registry; "ui", a real event bridge
// delivering on this thread's run loop; "remote", an object owning a recording bridge whose
// thread is another one; "bare", with no bridge on its line. Listener order "by address" is not
// deterministic, so no expectation depends on it.
#include "Core/Objects/CEventRegistry.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectEventBridge.h"
#include "Core/Objects/CObjectEventBridgeHandler.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Core/Objects/CStdEventBridge.h"
#include "Core/Objects/CUIEventBridge.h"
#include "Platform/CMainRunLoop.h"

#include "Core/DefinitionTestSupport.h"
#include "Core/ObjectTestTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace eventstest {

using namespace kel;
using objtest::LogCapture;
using objtest::SharedRootScope;
using objtest::str;
using objtest::takeLines;

namespace {

// Drives event delivery between small object trees and compares the order of what ran with an
// expected list of lines. World builds the tree, a sender created under its root sends, and
// handlers or the recording bridge append a line to g_log, which the test compares at the end.
// Calls posted to the ui bridge run only when pump() is called, so a line's place before or after
// "returned" or "pumped" tells a direct call from a posted one. g_log has no lock: the two-thread
// test logs to its own CrossingState under a mutex instead.
std::vector<std::string> g_log;
// Lets only the first of several identical handlers act, since which listener is called first is
// not known. World's constructor resets it together with g_log, so a test that uses it must build
// a World first.
bool g_once = false;

std::string shortName(CObject* o) {
    return str(o->getShortName());
}

// Gives "-" both when the map has no such attribute and when its value yields no text, so an
// expected line can state that an argument was absent.
std::string text(CAttrMap& map, const char* name) {
    auto* node = map.findCStr(name);
    const CString* t = node ? node->value.readText() : nullptr;
    return t ? str(*t) : std::string("-");
}

// A listener with a handful of handler events.
class CListener : public CObject {
public:
    static void registerTypeEvents(CObjectTypeRecord& record) {
        CObject::registerTypeEvents(record);
        record.setEventHandler("on-ping", [](CObject* o) -> CError* {
            g_log.push_back(shortName(o) + " ping");
            return nullptr;
        });
        record.setEventHandler("on-other", [](CObject* o) -> CError* {
            g_log.push_back(shortName(o) + " other");
            return nullptr;
        });
        // The only handler here that takes the argument map. It prints the four routing arguments,
        // so the expected lines show which of them a direct, a posted and a bridged call carry.
        record.setEventParamHandler("on-args", [](CObject* o, CAttrMap& a) -> CError* {
            g_log.push_back(shortName(o) + " args sender=" + text(a, "sender") +
                            " event=" + text(a, "event-name") + " listener=" + text(a, "listener") +
                            " proc=" + text(a, "listener-proc"));
            return nullptr;
        });
        // The error starts with the message and this location with the listener's full name; each
        // caller that passes it up adds a line. A failure seen through sendEvent therefore has
        // three lines: "Handler failed.", "Tests/Listener( 1 ) // ui.l" and the sender's own.
        record.setEventHandler("on-fail", [](CObject* o) -> CError* {
            g_log.push_back(shortName(o) + " fail");
            return chainError(nullptr, KEL_LOC("Tests/Listener", 1), o->getFullName(),
                              CString("@kelstr_CListener_onFail_Fail Handler failed."));
        });
        // The first of these to run unlistens the object named by "other" from "target"/"event".
        record.setEventHandler("on-unlisten-other", [](CObject* o) -> CError* {
            // Logged before g_once is tested, so a second listener whose call was not cancelled
            // would show up as a second "unlistener ran".
            g_log.push_back("unlistener ran");
            if (!g_once) {
                g_once = true;
                o->findObject(o->getAttrString("other"))
                    ->unlistenObject(o->getAttrString("target"), o->getAttrString("event"));
            }
            return nullptr;
        });
        // The first of these to run sends "nested" of the object named by "target".
        record.setEventHandler("on-nest", [](CObject* o) -> CError* {
            g_log.push_back(shortName(o) + " nest");
            if (!g_once) {
                // Set before the nested send, because that send runs the other listener's waiting
                // on-nest call. With the flag still false, that call would start a nested send of
                // its own.
                g_once = true;
                CError* error =
                    o->findObject(o->getAttrString("target"))->sendEventNoArgs(CString("nested"), false);
                g_log.push_back("nested send returned");
                return error;
            }
            return nullptr;
        });
    }
};

// A bridge that records what is posted to it (and can refuse), owned by an object made on another
// thread, so that its listeners are always posted to.
class CRecordingBridge : public CObjectEventBridge {
public:
    // Logs and stores the call before it looks at refuse, so a refused post still leaves its "post
    // ..." line. Nothing is ever run from here: a listener below this bridge shows only that it
    // was posted to.
    CError* postEvent(CAttrMap& arguments) override {
        g_log.push_back("post " + text(arguments, "listener") + " " + text(arguments, "listener-proc"));
        // Stores a copy, because the map belongs to the sender, which goes on using it for its
        // other listeners.
        posted.push_back(arguments);
        if (refuse)
            return chainError(nullptr, KEL_LOC("Tests/RecordingBridge", 1), CString::emptyString,
                              CString("@kelstr_CRecordingBridge_postEvent_Refused Refused."));
        return nullptr;
    }
    std::vector<CAttrMap> posted;
    bool refuse = false;
};

class CRemote : public CObjectEventBridgeHandler {
public:
    // The bridge is a member and is already constructed when the constructor body runs, so its
    // address can be handed over here. It comes into being on whichever thread creates the
    // CRemote, which is why the tests choose that thread with care.
    CRemote() { setOwnedEventBridge(&bridge); }
    CRecordingBridge bridge;
};

// Two listeners whose direct handlers run on two threads at once, each sending the other's sender
// an event while it runs. The first waits, inside its handler, for the second to be inside its own,
// then sends; the second waits for that send to return before it sends in turn, so a delivery that
// waited for the other thread's running handler shows as a timed-out wait, never as a hang.
struct CrossingState {
    // Guards the two counters and the log. It is not recursive, so a handler must release it
    // before sending an event whose handler locks it too.
    std::mutex mutex;
    std::condition_variable changed;
    // Number of on-cross handlers that have been entered. It is never lowered, so 2 means that
    // both have started.
    int inside = 0;
    // Number of nested sends that have come back. It goes from 0 to 1 when the first thread's send
    // returns and to 2 after the second's, and the handlers take turns by it.
    int nestedReturned = 0;
    std::vector<std::string> log;

    // Waits for ready under the lock; false after a wait far longer than the scenario needs.
    template <class Ready>
    bool await(std::unique_lock<std::mutex>& lock, Ready ready) {
        // Releases the lock while it waits and holds it again on return. The result is the
        // condition's value at the end, so a wait that times out just as the condition comes true
        // still succeeds.
        return changed.wait_for(lock, std::chrono::seconds(15), ready);
    }
};
// Handlers are plain functions without a context, so they reach the test's state through this
// pointer. It must be set before the threads start and may be cleared only after both are joined.
CrossingState* g_crossing = nullptr;

class CCrossing : public CObject {
public:
    static void registerTypeEvents(CObjectTypeRecord& record) {
        CObject::registerTypeEvents(record);
        // With both handlers inside, the first sends while the second waits for nestedReturned to
        // be 1; then the second sends while the first waits for 2. Each nested send thus runs
        // while the other thread's handler is still active, and the order of the log is fixed:
        // l1's two lines, then l2's two.
        record.setEventHandler("on-cross", [](CObject* o) -> CError* {
            CrossingState& c = *g_crossing;
            const bool first = str(o->getAttrString("role")) == "first";
            CObject* other = o->findObject(o->getAttrString("target"));
            std::unique_lock<std::mutex> lock(c.mutex);
            ++c.inside;
            c.changed.notify_all();
            // A timeout here is only logged and the handler carries on. The extra line is enough
            // to make the final comparison of the log fail.
            if (!c.await(lock, [&] { return c.inside == 2; })) c.log.push_back("never both inside");
            // On a timeout the second handler returns without sending. That ends its delivery, so
            // a first thread blocked on it can move again, and the test finishes with a failure
            // instead of hanging.
            if (!first && !c.await(lock, [&] { return c.nestedReturned == 1; })) {
                c.log.push_back("the first thread's delivery waited for this handler");
                return nullptr;
            }
            // The nested "pong" is heard by on-pong on this same thread, and on-pong locks the
            // same mutex. Sending with the lock still held would block the thread on itself.
            lock.unlock();
            CError::destroy(other->sendEventNoArgs(CString("pong"), false));
            lock.lock();
            ++c.nestedReturned;
            c.log.push_back(shortName(o) + " nested send returned");
            c.changed.notify_all();
            // Keeps the first handler running until the second's nested send is back. Without this
            // wait the first delivery could already be over, and the second send would no longer
            // cross a running handler.
            if (first && !c.await(lock, [&] { return c.nestedReturned == 2; }))
                c.log.push_back("the second thread never sent");
            return nullptr;
        });
        record.setEventHandler("on-pong", [](CObject* o) -> CError* {
            std::lock_guard<std::mutex> lock(g_crossing->mutex);
            g_crossing->log.push_back(shortName(o) + " pong");
            return nullptr;
        });
    }
};

// Called from SetUp before each test. The creator table is registered by the initialiser of a
// function-local static, so this happens once per process however many tests run. The tags
// "test:object" and "ui:ui-event-bridge" used by World are not in this table.
void registerEventTypes() {
    static const bool done = [] {
        static const CObjectCreatorEntry table[] = {
            {"test-ev:listener", createObjectOf<CListener>, CListener::registerTypeEvents},
            {"test-ev:crossing", createObjectOf<CCrossing>, CCrossing::registerTypeEvents},
            {"test-ev:remote", createObjectOf<CRemote>, CObject::registerTypeEvents},
            {"", nullptr, nullptr},
        };
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
        return true;
    }();
    (void)done;
    objtest::registerCommonTypes();
    deftest::registerCoreTypes();
}

// A fresh tree with its own registry, run loop and virtual clock. Posted calls stay in the loop
// until pump() runs them on the test's thread.
class World {
public:
    World() {
        g_log.clear();
        g_once = false;
        // The loop gets its clock and is bound to this thread before any object is made, so that
        // both are in place when the ui bridge is created below.
        loop.setClock(&clock);
        loop.bindToCurrentThread();
        // Handed to makeRoot and never deleted by World itself, unlike the registries some tests
        // make for themselves and free with poolDelete.
        registry = poolNew<CEventRegistry>();
        root = objtest::makeRoot(registry);
        ui = static_cast<CStdEventBridge*>(add(root, "ui:ui-event-bridge", "ui"));
        // Made on a thread of its own: its bridge's thread is not this one.
        std::thread([&] { remote = static_cast<CRemote*>(add(root, "test-ev:remote", "remote")); }).join();
        bare = add(root, "test:object", "bare");
    }
    // Destroys the tree in the destructor body, while the loop and the clock, which are members,
    // still exist.
    ~World() { root->destroy(); }

    // Creates a child by type tag and name. A failure is recorded by EXPECT_EQ but does not stop
    // the test; child starts as null, so that is what comes back if addChild never sets it.
    CObject* add(CObject* parent, const char* tag, const char* name) {
        CObject* child = nullptr;
        CError* error = parent->addChild(child, CString(tag), CString(name), false);
        EXPECT_EQ(error, nullptr);
        CError::destroy(error);
        return child;
    }
    CObject* listener(CObject* parent, const char* name) { return add(parent, "test-ev:listener", name); }
    // Senders sit directly under the root, so their full name is just their name. That is why the
    // tests can ask the registry for "s", while a listener below the ui bridge is "ui.l".
    CObject* sender(const char* name) { return add(root, "test:object", name); }

    static void listen(CObject* who, CObject* target, const char* event, const char* handler) {
        who->listenObject(target->getFullName(), CString(event), CString(handler));
    }
    // Takes the target as a name, which allows listening to an object that does not exist yet.
    static void listen(CObject* who, const char* target, const char* event, const char* handler) {
        who->listenObject(CString(target), CString(event), CString(handler));
    }
    // Sends with an empty map that the caller never sees and returns the lines of the resulting
    // error, an empty list meaning success. Tests that look at what was written into the map call
    // sendEvent themselves.
    static std::vector<std::string> send(CObject* sender, const char* event, bool postAlways = false) {
        CAttrMap args;
        return takeLines(sender->sendEvent(CString(event), args, postAlways));
    }
    void pump() { loop.runUntilIdle(); }

    // Declared before loop, so it is destroyed after it: the loop keeps a pointer to this clock.
    CVirtualClock clock;
    CMainRunLoop loop;
    CEventRegistry* registry;
    CObject* root;
    CStdEventBridge* ui;
    CRemote* remote = nullptr;
    CObject* bare;
};

class Events : public ::testing::Test {
protected:
    void SetUp() override { registerEventTypes(); }
    // A second tree that lives next to each test's World and has no event registry.
    SharedRootScope shared;
};

// --- The table of delivery cases -----------------------------------------------------------------

struct Scenario {
    // Printed when the comparison fails, as the cases share a single test and the line number
    // alone would not tell them apart.
    const char* name;
    std::function<void(World&)> run;
    std::vector<std::string> expected;
};

TEST_F(Events, DeliveryCases) {
    const Scenario scenarios[] = {
        {"no listener: nothing, map untouched",
         [](World& w) {
             CAttrMap args;
             // One attribute of the caller's own. The count stays 1 because, with no record for
             // the sender, neither "sender" nor "event-name" is written.
             args.findOrInsertCStr("mine")->value.setInt(1);
             EXPECT_EQ(w.sender("s")->sendEvent(CString("ping"), args, false), nullptr);
             g_log.push_back("count " + std::to_string(args.count()));
         },
         {"count 1"}},
        {"listeners of another event only: sender and event-name written, nothing run",
         [](World& w) {
             CObject* s = w.sender("s");
             World::listen(w.listener(w.ui, "l"), s, "other", "on-ping");
             CAttrMap args;
             EXPECT_EQ(s->sendEvent(CString("ping"), args, false), nullptr);
             // The count of 2 is exactly "sender" and "event-name": no call was posted, so
             // "listener" and "listener-proc" were not added.
             g_log.push_back("count " + std::to_string(args.count()) + " " + text(args, "sender") + " " +
                             text(args, "event-name"));
         },
         {"count 2 s ping"}},
        {"direct listener runs before sendEvent returns",
         [](World& w) {
             CObject* s = w.sender("s");
             World::listen(w.listener(w.ui, "l"), s, "ping", "on-args");
             EXPECT_EQ(World::send(s, "ping"), std::vector<std::string>{});
             g_log.push_back("returned");
             // Pumping after "returned" would reveal a call that had been posted as well as run
             // directly, as a third line.
             w.pump();
         },
         {"l args sender=s event=ping listener=- proc=-", "returned"}},
        {"posted call is handed over first; the direct handler then sees its arguments",
         [](World& w) {
             CObject* s = w.sender("s");
             World::listen(w.listener(w.ui, "near"), s, "ping", "on-args");
             // Both listeners get the same map. Posting to "far" writes its name and handler into
             // it, and the direct call to "near" that follows still finds them there, which is how
             // the expected line proves the order.
             World::listen(w.listener(w.remote, "far"), s, "ping", "on-ping");
             EXPECT_EQ(World::send(s, "ping"), std::vector<std::string>{});
         },
         {"post remote.far on-ping", "near args sender=s event=ping listener=remote.far proc=on-ping"}},
        {"post always: a listener on this thread runs only through its bridge, later",
         [](World& w) {
             CObject* s = w.sender("s");
             World::listen(w.listener(w.ui, "l"), s, "ping", "on-args");
             EXPECT_EQ(World::send(s, "ping", true), std::vector<std::string>{});
             g_log.push_back("returned");
             w.pump();
         },
         {"returned", "l args sender=s event=ping listener=ui.l proc=on-args"}},
        {"a listener without a bridge on its line receives nothing",
         [](World& w) {
             CObject* s = w.sender("s");
             World::listen(w.listener(w.bare, "l"), s, "ping", "on-ping");
             EXPECT_EQ(World::send(s, "ping"), std::vector<std::string>{});
             // Tried in both modes, because a listener without a bridge can be neither run
             // directly nor posted to.
             EXPECT_EQ(World::send(s, "ping", true), std::vector<std::string>{});
             w.pump();
             g_log.push_back("done");
         },
         {"done"}},
        {"listening twice keeps the first handler; unlistening removes the listening",
         [](World& w) {
             CObject* s = w.sender("s");
             CObject* l = w.listener(w.ui, "l");
             World::listen(l, s, "ping", "on-ping");
             // Were this second listening to win, the line would be "l other"; were both kept,
             // there would be two lines.
             World::listen(l, s, "ping", "on-other");
             World::send(s, "ping");
             l->unlistenObject(s->getFullName(), CString("ping"));
             World::send(s, "ping");
             // "ping" was the only event listened to on "s", so removing that listening takes the
             // target's whole record with it.
             g_log.push_back(w.registry->hasRecord(CString("s")) ? "record kept" : "record gone");
         },
         {"l ping", "record gone"}},
        {"a handler that unlistens another listener stops its waiting call; the rest run once",
         [](World& w) {
             CObject* s = w.sender("s");
             CObject* x = w.listener(w.ui, "x");
             CObject* y = w.listener(w.ui, "y");
             CObject* z = w.listener(w.ui, "z");
             for (CObject* o : {x, y}) {
                 // x and y are set up as mirror images, each naming the other, so the result is
                 // the same whichever is called first.
                 o->setAttr(CString("other"), CString(o == x ? "ui.y" : "ui.x"), true);
                 o->setAttr(CString("target"), CString("s"), true);
                 o->setAttr(CString("event"), CString("ping"), true);
                 World::listen(o, s, "ping", "on-unlisten-other");
             }
             World::listen(z, s, "ping", "on-ping");
             World::send(s, "ping");
             // z may run before, between or after the unlisteners' turns, so the lines are sorted
             // and only their number and content count.
             std::sort(g_log.begin(), g_log.end());
         },
         // Whichever of x and y runs first unlistens the other before its call is taken.
         {"unlistener ran", "z ping"}},
        {"unlistening one event cancels the listener's waiting calls for every event of the target",
         [](World& w) {
             CObject* s = w.sender("s");
             CObject* f1 = w.listener(w.ui, "f1");
             CObject* f2 = w.listener(w.ui, "f2");
             for (CObject* f : {f1, f2}) {
                 World::listen(f, s, "ping", "on-fail");
                 World::listen(f, s, "other", "on-ping");
             }
             // The first call fails and ends the delivery: the other one is left waiting.
             EXPECT_EQ(World::send(s, "ping").size(), 3u);
             g_log.push_back("waiting " + std::to_string(w.registry->waitingCallCount(CString("s"))));
             // Only "other" is unlistened, yet the call that waits is for "ping". Both listeners
             // do it because it is not known which of them still has a waiting call.
             f1->unlistenObject(CString("s"), CString("other"));
             f2->unlistenObject(CString("s"), CString("other"));
             g_log.push_back("waiting " + std::to_string(w.registry->waitingCallCount(CString("s"))));
             // A delivery nobody listens to would run a call still waiting; none is left.
             EXPECT_EQ(World::send(s, "unheard"), std::vector<std::string>{});
             g_log[0] = "one fail";
         },
         {"one fail", "waiting 1", "waiting 0"}},
        {"a waiting call left by a failure runs in the next delivery of the sender, before its own",
         [](World& w) {
             CObject* s = w.sender("s");
             CObject* f1 = w.listener(w.ui, "f1");
             CObject* f2 = w.listener(w.ui, "f2");
             for (CObject* f : {f1, f2}) World::listen(f, s, "ping", "on-fail");
             World::listen(w.listener(w.ui, "p"), s, "pong", "on-ping");
             // Of f1 and f2 one runs and fails here, and the other's call is left waiting. The
             // "pong" delivery starts with that call, which fails too and leaves p's call waiting,
             // and the "unheard" delivery finally runs p: fail, fail, p ping.
             EXPECT_EQ(World::send(s, "ping").size(), 3u);
             // The waiting call fails again and ends this delivery; its own call then waits.
             EXPECT_EQ(World::send(s, "pong").size(), 3u);
             EXPECT_EQ(World::send(s, "unheard"), std::vector<std::string>{});
             g_log[0] = g_log[1] = "fail";
         },
         {"fail", "fail", "p ping"}},
        {"a handler sending the same sender again runs the outer waiting call first",
         [](World& w) {
             CObject* s = w.sender("s");
             for (const char* name : {"a", "b"}) {
                 CObject* l = w.listener(w.ui, name);
                 l->setAttr(CString("target"), CString("s"), true);
                 World::listen(l, s, "ping", "on-nest");
             }
             World::listen(w.listener(w.ui, "c"), s, "nested", "on-ping");
             // If a is called first, it logs "a nest" and sends "nested". That delivery first
             // takes b's waiting call, then runs c, and only then returns to a. The log is a nest,
             // b nest, c ping, nested send returned.
             World::send(s, "ping");
             // First and second are a and b in either order.
             if (g_log.size() == 4 && g_log[1] == "a nest") std::swap(g_log[0], g_log[1]);
         },
         {"a nest", "b nest", "c ping", "nested send returned"}},
        {"a posted call for a listener replaced under the same name is dropped",
         [](World& w) {
             CObject* s = w.sender("s");
             CObject* l = w.listener(w.ui, "l");
             World::listen(l, s, "ping", "on-ping");
             // Leaves a call for "ui.l" and "on-ping" in the run loop. The successor has the same
             // full name and also knows "on-ping", so a check by name alone would run it and put
             // "l ping" ahead of "pumped".
             World::send(s, "ping", true);
             l->destroy();
             CObject* successor = w.listener(w.ui, "l");
             World::listen(successor, s, "ping", "on-other");
             w.pump();
             g_log.push_back("pumped");
             World::send(s, "ping");
         },
         {"pumped", "l other"}},
        {"listening before the target exists; the successor of the target is heard too",
         [](World& w) {
             CObject* l = w.listener(w.ui, "l");
             // Neither "box" nor "box.item" exists yet. The listening is kept under the target's
             // name, so it serves the first item and also the one created after its destruction.
             World::listen(l, "box.item", "ping", "on-ping");
             CObject* box = w.sender("box");
             CObject* item = w.add(box, "test:object", "item");
             World::send(item, "ping");
             item->destroy();
             World::send(w.add(box, "test:object", "item"), "ping");
         },
         {"l ping", "l ping"}},
        {"a failed post ends the delivery with its error",
         [](World& w) {
             CObject* s = w.sender("s");
             World::listen(w.listener(w.remote, "far"), s, "ping", "on-ping");
             w.remote->bridge.refuse = true;
             const auto lines = World::send(s, "ping");
             // Joins the first and last lines, the cause and the place in the sender. The empty
             // check comes first because indexing an empty list is undefined.
             g_log.push_back(lines.empty() ? "no error" : lines[0] + " | " + lines.back());
         },
         {"post remote.far on-ping", "Refused. | Core/CObject( 815 ) // s"}},
    };
    for (const Scenario& scenario : scenarios) {
        // Built inside the loop, so each case starts with a new tree, an empty log and nothing
        // left waiting. The log is compared while this world is still alive.
        World world;
        scenario.run(world);
        EXPECT_EQ(g_log, scenario.expected) << scenario.name;
    }
}

// --- Running events ------------------------------------------------------------------------------

TEST_F(Events, RunEventAndItsErrors) {
    World w;
    CObject* l = w.listener(w.ui, "l");
    CAttrMap args;
    args.findOrInsertCStr("sender")->value.setText(CString("x"));
    ASSERT_EQ(l->runEvent(CString("on-args"), args), nullptr);
    // The map used in the previous call is not remembered: without arguments the handler gets none
    // of them, and "sender" is "-" again.
    ASSERT_EQ(l->runEventNoArgs(CString("on-args")), nullptr);
    EXPECT_EQ(g_log, (std::vector<std::string>{"l args sender=x event=- listener=- proc=-",
                                               "l args sender=- event=- listener=- proc=-"}));
    struct Case {
        std::function<CError*()> call;
        std::vector<std::string> lines;
    } cases[] = {
        {[&] { return l->runEvent(CString("nope"), args); },
         {"Unknown event 'nope'.", "Core/CObject( 473 ) // ui.l"}},
        {[&] { return l->runEventNoArgs(CString("nope")); },
         {"Unknown event 'nope'.", "Core/CObject( 504 ) // ui.l"}},
        {[&] { return l->runEvent(CString("on-fail"), args); },
         {"Handler failed.", "Tests/Listener( 1 ) // ui.l", "Core/CObject( 467 ) // ui.l"}},
        {[&] { return l->runEventNoArgs(CString("on-fail")); },
         {"Handler failed.", "Tests/Listener( 1 ) // ui.l", "Core/CObject( 498 ) // ui.l"}},
    };
    // An unknown name gives two lines, as the error starts in the run method itself. A failing
    // handler gives three, the run method's place being added to the handler's. The differing
    // numbers show which of the two run methods reported it.
    for (auto& c : cases) EXPECT_EQ(takeLines(c.call()), c.lines);
}

TEST_F(Events, DirectHandlerErrorTravelsUpThroughSendEvent) {
    World w;
    CObject* s = w.sender("s");
    World::listen(w.listener(w.ui, "l"), s, "ping", "on-fail");
    EXPECT_EQ(World::send(s, "ping"),
              (std::vector<std::string>{"Handler failed.", "Tests/Listener( 1 ) // ui.l",
                                        "Core/CObject( 815 ) // s"}));
    // Same failure, but the last line differs from the one above, so each of the two send methods
    // adds its own place. The listener is still registered after its first failure.
    EXPECT_EQ(takeLines(s->sendEventNoArgs(CString("ping"), false)),
              (std::vector<std::string>{"Handler failed.", "Tests/Listener( 1 ) // ui.l",
                                        "Core/CObject( 833 ) // s"}));
}

TEST_F(Events, UnknownHandlerNameIsLoggedAndNothingIsRegistered) {
    World w;
    CObject* s = w.sender("s");
    CObject* l = w.listener(w.ui, "l");
    // Started after the world is built, so that only lines logged by the listen call below are
    // compared.
    LogCapture log;
    World::listen(l, s, "ping", "no-such-handler");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "Event handler 'no-such-handler' not found in listenObject(). // ui.l"}));
    EXPECT_EQ(w.registry->listenerCount(CString("s"), CString("ping")), 0);
    EXPECT_EQ(World::send(s, "ping"), std::vector<std::string>{});
    EXPECT_TRUE(g_log.empty());
}

TEST_F(Events, ObjectOutsideAnyRegistryNeitherSendsNorHears) {
    World w;
    // The shared tree has no registry: its objects keep their listenings to themselves.
    CObject* loose = w.listener(shared.root, "loose");
    // An object outside a registry has id -1, while ids handed out by a registry can be 0.
    EXPECT_EQ(loose->listenerId(), -1);
    loose->listenObject(CString("s"), CString("ping"), CString("on-ping"));
    CObject* s = w.sender("s");
    EXPECT_FALSE(w.registry->hasRecord(CString("s")));
    EXPECT_EQ(World::send(s, "ping"), std::vector<std::string>{});
    // The reverse direction: l belongs to the world's registry, but loose has no registry through
    // which its sends could find l.
    World::listen(w.listener(w.ui, "l"), loose, "ping", "on-ping");
    EXPECT_EQ(loose->sendEventNoArgs(CString("ping"), false), nullptr);
    EXPECT_TRUE(g_log.empty());
}

TEST_F(Events, DestroyedListenerLosesItsWaitingCallsAndItsRecords) {
    World w;
    CObject* s = w.sender("s");
    CObject* l = w.listener(w.ui, "l");
    World::listen(l, s, "ping", "on-ping");
    // Listens to a second event, so the record of "s" disappears only if destroying the listener
    // removes both listenings.
    World::listen(l, s, "pong", "on-ping");
    EXPECT_EQ(w.registry->listenerCount(CString("s"), CString("ping")), 1);
    l->destroy();
    EXPECT_FALSE(w.registry->hasRecord(CString("s")));
    EXPECT_EQ(World::send(s, "ping"), std::vector<std::string>{});
    EXPECT_TRUE(g_log.empty());
}

// --- Bridged calls checked against the listener id ----------------------------------------------

TEST_F(Events, BridgedCallNeedsTheListenersId) {
    World w;
    CObject* l = w.listener(w.ui, "l");
    // A second registry hands out id 0 again: l now holds the id a missing "listener-id" would
    // have been read as.
    CEventRegistry* other = poolNew<CEventRegistry>();
    // Remembered so that l can be put back under the registry it came from.
    CEventRegistry* own = l->eventRegistry();
    l->setEventRegistry(other);
    // The cases depend on this value: with any other id, a missing "listener-id" mistaken for 0
    // would be rejected anyway and the first case would prove nothing.
    ASSERT_EQ(l->listenerId(), 0);
    struct Case {
        const char* what;
        std::function<void(CAttrMap&)> id;
        bool runs;
    } cases[] = {
        {"missing", [](CAttrMap&) {}, false},
        {"not a number",
         [](CAttrMap& a) { a.findOrInsertCStr("listener-id")->value.setText(CString("abc")); }, false},
        {"another id", [](CAttrMap& a) { a.findOrInsertCStr("listener-id")->value.setInt(7); }, false},
        {"the id", [](CAttrMap& a) { a.findOrInsertCStr("listener-id")->value.setInt(0); }, true},
        {"the id as text",
         [](CAttrMap& a) { a.findOrInsertCStr("listener-id")->value.setText(CString("0")); }, true},
    };
    for (const Case& c : cases) {
        g_log.clear();
        CAttrMap args;
        args.findOrInsertCStr("listener")->value.setText(CString("ui.l"));
        args.findOrInsertCStr("listener-proc")->value.setText(CString("on-ping"));
        c.id(args);
        // A dropped call returns no error, so only the log tells whether the handler ran. The text
        // "0" is accepted as id 0, while "abc" is not.
        EXPECT_EQ(w.ui->handleBridgedEvent(args), nullptr) << c.what;
        EXPECT_EQ(g_log.size(), c.runs ? 1u : 0u) << c.what;
    }
    // l must leave the second registry before that is deleted, and must be back in its own before
    // the world destroys the tree.
    l->setEventRegistry(own);
    poolDelete(other);
}

TEST_F(Events, BridgedCallForAnUnknownListenerIsDroppedAndHandlerErrorsAreLocated) {
    World w;
    w.listener(w.ui, "l");
    CAttrMap args;
    args.findOrInsertCStr("listener")->value.setText(CString("ui.gone"));
    args.findOrInsertCStr("listener-id")->value.setInt(1);
    args.findOrInsertCStr("listener-proc")->value.setText(CString("on-ping"));
    // The name is looked up first and leads to nothing, so the call is dropped without an error
    // even though its id and handler look valid.
    EXPECT_EQ(w.ui->handleBridgedEvent(args), nullptr);

    CObject* l = w.root->findObject(CString("ui.l"));
    args.findOrInsertCStr("listener")->value.setText(CString("ui.l"));
    args.findOrInsertCStr("listener-id")->value.setInt(l->listenerId());
    args.findOrInsertCStr("listener-proc")->value.setText(CString("on-fail"));
    // The error gains a line at each level on its way up: the handler, runEvent on the listener,
    // then the bridge object "ui" that took the call.
    EXPECT_EQ(takeLines(w.ui->handleBridgedEvent(args)),
              (std::vector<std::string>{"Handler failed.", "Tests/Listener( 1 ) // ui.l",
                                        "Core/CObject( 467 ) // ui.l", "Core/CObject( 1873 ) // ui"}));
}

TEST_F(Events, PostBridgedEventAsksTheNearestBridge) {
    World w;
    CObject* l = w.listener(w.ui, "l");
    CAttrMap args;
    // The arguments are filled in from the call: "sender" is the given name and "listener" and
    // "listener-proc" describe l. No event name is involved, hence event=- in the line below.
    l->postBridgedEvent(CString("someone"), CString("on-args"), args);
    EXPECT_TRUE(g_log.empty());
    w.pump();
    EXPECT_EQ(g_log, (std::vector<std::string>{"l args sender=someone event=- listener=ui.l proc=on-args"}));
    // Without a bridge on the line nothing happens.
    CObject* b = w.listener(w.bare, "b");
    b->postBridgedEvent(CString("someone"), CString("on-args"), args);
    w.pump();
    EXPECT_EQ(g_log.size(), 1u);
}

// --- Direct handlers on two threads -------------------------------------------------------------

// Each thread owns a bridge and delivers its sender's "ping" to a listener of its own, whose handler
// sends the other thread's sender a "pong" heard by a listener of its own thread. A delivery holding
// its sender's record while the handler ran would make each thread wait for the other's record for
// good; here both nested deliveries run while both handlers are still inside.
TEST_F(Events, HandlersOnTwoThreadsSendingEachOthersSendersDoNotWaitForEachOther) {
    World w;
    CrossingState state;
    g_crossing = &state;
    CObject* a = w.sender("a");
    CObject* b = w.sender("b");
    CObject* owners[2] = {};
    std::latch madeFirst(1), madeSecond(1), go(1);
    const auto run = [&](int index, CObject* sender) {
        // Makes the second thread add its owner only after the first has added r1, so the two
        // never change the root's children at the same time.
        if (index == 1) madeFirst.wait();
        // Must run on this thread, since the bridge inside belongs to the thread that creates it.
        // Listeners placed below it are then called directly when this thread sends.
        owners[index] = w.add(w.root, "test-ev:remote", index == 0 ? "r1" : "r2");
        (index == 0 ? madeFirst : madeSecond).count_down();
        // Holds both threads until the main thread has added and connected the listeners, so the
        // tree is complete before either "ping" is sent.
        go.wait();
        CError::destroy(sender->sendEventNoArgs(CString("ping"), false));
    };
    std::thread first(run, 0, a), second(run, 1, b);
    // The second owner is made after the first, so waiting for this latch is enough for both
    // entries of owners to be set and visible here.
    madeSecond.wait();
    CObject* l1 = w.add(owners[0], "test-ev:crossing", "l1");
    CObject* l2 = w.add(owners[1], "test-ev:crossing", "l2");
    l1->setAttr(CString("role"), CString("first"), true);
    l1->setAttr(CString("target"), CString("b"), true);
    l2->setAttr(CString("role"), CString("second"), true);
    l2->setAttr(CString("target"), CString("a"), true);
    World::listen(l1, a, "ping", "on-cross");
    // l1 sends b's "pong" and hears it as well, so that nested delivery stays on the first thread.
    // l2 does the same with a.
    World::listen(l1, b, "pong", "on-pong");
    World::listen(l2, b, "ping", "on-cross");
    World::listen(l2, a, "pong", "on-pong");
    go.count_down();
    first.join();
    second.join();
    g_crossing = nullptr;
    EXPECT_EQ(state.log, (std::vector<std::string>{"l1 pong", "l1 nested send returned", "l2 pong",
                                                   "l2 nested send returned"}));
    // Nothing was posted: every call ran on the thread that delivered it.
    for (CObject* owner : owners) EXPECT_TRUE(static_cast<CRemote*>(owner)->bridge.posted.empty());
}

// --- Delivery by registry id --------------------------------------------------------------------

TEST_F(Events, DeliveryByRegistryIdAlwaysPosts) {
    World w;
    CObject* s = w.sender("s");
    World::listen(w.listener(w.ui, "l"), s, "ping", "on-ping");
    CAttrMap args;
    ASSERT_EQ(CEventRegistry::dispatchById(w.registry->id(), CString("s"), CString("ping"), args), nullptr);
    // l is on this thread and would be run directly by a plain sendEvent, so an empty log here
    // shows that the call was posted.
    EXPECT_TRUE(g_log.empty());
    w.pump();
    EXPECT_EQ(g_log, (std::vector<std::string>{"l ping"}));
    // An id no longer (or never) in use is no error.
    EXPECT_EQ(CEventRegistry::dispatchById(w.registry->id() + 1000, CString("s"), CString("ping"), args),
              nullptr);

    World::listen(w.listener(w.remote, "far"), s, "ping", "on-ping");
    w.remote->bridge.refuse = true;
    const auto lines =
        takeLines(CEventRegistry::dispatchById(w.registry->id(), CString("s"), CString("ping"), args));
    // Guards back(). Only the last line is compared, and it names the dispatching code with no
    // object after it, unlike errors that pass through sendEvent.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(), "Core/CNotifyServer( 132 )");
}

TEST_F(Events, RegistriesGetIncreasingIdsAndLeaveTheMapWhenDestroyed) {
    CEventRegistry* a = poolNew<CEventRegistry>();
    CEventRegistry* b = poolNew<CEventRegistry>();
    // Holds only as long as no other registry is created between the two lines above.
    EXPECT_EQ(b->id(), a->id() + 1);
    // Copied out because a cannot be read after it is deleted.
    const int32_t gone = a->id();
    poolDelete(a);
    CAttrMap args;
    EXPECT_EQ(CEventRegistry::dispatchById(gone, CString("s"), CString("ping"), args), nullptr);
    // The map stays empty, so the dispatch gave up before writing "sender" or "event-name".
    EXPECT_EQ(args.count(), 0);
    poolDelete(b);
}

} // namespace

} // namespace eventstest
