// The one object a test puts in a tree to hear what other objects send: it listens to events of
// named objects and records each one with its sender and arguments, for the test to read back as
// records, counts or lines. A suite whose tests journal events in an order of their own (together
// with what other probes write) makes a type of its own from it that sets the events and a
// reaction. Test code only; main thread.
#pragma once

#include "Core/Base/CError.h"
#include "Core/Base/CString.h"
#include "Core/Base/CStringArray.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectTypeRecord.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Support/KelTestSupport.h"

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kel::test {

// One event as a recorder heard it: its name, its sender's full name, and its other arguments as
// UTF-8 texts (empty for a value without a text form). The entries the event registry adds for
// its own delivery ("listener", "listener-id", "listener-proc") are left out.
struct CHeardEvent {
    std::string event;
    std::string sender;
    std::map<std::string, std::string> args;
};

// Type "test:event-recorder". Attributes: "targets", the objects it listens to ('|' between
// names, each resolved from the recorder, so "^x" names a sibling); "events", the events it
// listens to on each of them ('|' between names; a suite's own type may give them in its
// constructor instead); "line-args", the arguments whose values follow the event name in a line
// ('|' between names).
class CEventRecorder : public CObject {
public:
    static constexpr const char* kType = "test:event-recorder";

    explicit CEventRecorder(const char* events = "") : m_events(events) {}

    // Everything heard since the last take, oldest first.
    std::vector<CHeardEvent> heard;
    // Runs after each event is recorded, with that record; its error is the handler's. It may
    // destroy the recorder.
    std::function<CError*(const CHeardEvent&)> onHeard;

    CError* init() override {
        if (CError* error = CObject::init()) return error;
        const CString events = getAttrString("events");
        if (!events.isEmpty()) m_events = text(events);
        CStringArray targets;
        getAttrString("targets").split(U'|', targets, true, true);
        for (int32_t i = 0; i < targets.count(); ++i) listen(text(targets[i]));
        return nullptr;
    }

    // Listens to each of the recorder's events of target (resolved from the recorder).
    void listen(const std::string& target) {
        const CString full = resolveFullName(CString(target.c_str()));
        CStringArray events;
        CString(m_events.c_str()).split(U'|', events, true, true);
        for (int32_t i = 0; i < events.count(); ++i) listenObject(full, events[i], CString(kHandler));
    }

    // How many events of that name were heard since the last take.
    int count(const std::string& event) const {
        int n = 0;
        for (const CHeardEvent& h : heard) n += h.event == event;
        return n;
    }

    // One line per event heard ("<event>", then " <value>" for each of "line-args" the event
    // carries); the records are dropped.
    std::vector<std::string> take() {
        CStringArray shown;
        getAttrString("line-args").split(U'|', shown, true, true);
        std::vector<std::string> lines;
        for (CHeardEvent& h : heard) {
            std::string line = h.event;
            for (int32_t i = 0; i < shown.count(); ++i) {
                const auto arg = h.args.find(text(shown[i]));
                if (arg != h.args.end()) line += " " + arg->second;
            }
            lines.push_back(std::move(line));
        }
        heard.clear();
        return lines;
    }

    static void registerTypeEvents(CObjectTypeRecord& record) {
        CObject::registerTypeEvents(record);
        record.setEventParamHandler(kHandler, [](CObject* o, CAttrMap& arguments) -> CError* {
            return static_cast<CEventRecorder*>(o)->hear(arguments);
        });
    }

    // Registers "test:event-recorder" unless it is (a finished application drops every type, so
    // a suite calls this for each tree it builds).
    static void registerType() {
        if (CObjectTypeRegistry::findCreator(CString(kType))) return;
        static const CObjectCreatorEntry table[] = {
            {kType, createObjectOf<CEventRecorder>, CEventRecorder::registerTypeEvents},
            {"", nullptr, nullptr},
        };
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
    }

private:
    static constexpr const char* kHandler = "on-heard";

    CError* hear(CAttrMap& arguments) {
        CHeardEvent h;
        for (CAttrMap::CNode* n = arguments.first(); n; n = n->next()) {
            const std::string key = text(n->key, CHighChars::Utf8);
            const CString* value = n->value.readText();
            const std::string v = value ? text(*value, CHighChars::Utf8) : std::string();
            if (key == "event-name")
                h.event = v;
            else if (key == "sender")
                h.sender = v;
            else if (key != "listener" && key != "listener-id" && key != "listener-proc")
                h.args[key] = v;
        }
        heard.push_back(h);
        // A copy: the reaction may destroy the recorder, and with it the member.
        const std::function<CError*(const CHeardEvent&)> react = onHeard;
        return react ? react(h) : nullptr;
    }

    std::string m_events;
};

} // namespace kel::test
