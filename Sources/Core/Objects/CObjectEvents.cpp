// Events of an object: running a handler of its own type, sending to the objects that listen to
// it (through the tree's event registry), and listening to other objects by full name.
#include "Core/Objects/CObject.h"

#include "Core/Base/KelLog.h"
#include "Core/Objects/CEventRegistry.h"

#include <cstdio>

namespace kel {

namespace {

const char* const kMsgUnknownEvent = "@kelstr_CObject_runEvent_UnknownEvent Unknown event '%1'.";
const char* const kMsgUnknownEventNoArgs = "@kelstr_CObject_runEventNoArgs_UnknownEvent Unknown event '%1'.";

} // namespace

// Looks the name up among this object's own handlers and calls the match directly, without the
// registry that sendEvent goes through. An unknown name is an error here, not a silent miss. The
// handler gets the caller's map by reference, so whatever it changes there is visible to the
// caller afterwards.
CError* CObject::runEvent(const CString& eventName, CAttrMap& arguments) {
    const auto* node = m_eventHandlers->find(eventName);
    if (!node)
        return chainError(nullptr, KEL_LOC("Core/CObject", 473), getFullName(), CString(kMsgUnknownEvent),
                          eventName);
    const CEventHandlerEntry& entry = node->value;
    // The flag tells which of the entry's two handler pointers to call; a handler without
    // parameters runs normally and the map is ignored.
    if (entry.takesParameters) {
        if (CError* error = entry.paramHandler(this, arguments))
            return chainError(error, KEL_LOC("Core/CObject", 463), getFullName());
    } else if (CError* error = entry.handler(this)) {
        return chainError(error, KEL_LOC("Core/CObject", 467), getFullName());
    }
    return nullptr;
}

CError* CObject::runEventNoArgs(const CString& eventName) {
    const auto* node = m_eventHandlers->find(eventName);
    if (!node)
        return chainError(nullptr, KEL_LOC("Core/CObject", 504), getFullName(),
                          CString(kMsgUnknownEventNoArgs), eventName);
    const CEventHandlerEntry& entry = node->value;
    if (entry.takesParameters) {
        // A handler that takes parameters still needs a map, so it gets an empty one that lives
        // only for this call; it must not keep a reference to it.
        CAttrMap arguments;
        if (CError* error = entry.paramHandler(this, arguments))
            return chainError(error, KEL_LOC("Core/CObject", 494), getFullName());
    } else if (CError* error = entry.handler(this)) {
        return chainError(error, KEL_LOC("Core/CObject", 498), getFullName());
    }
    return nullptr;
}

CError* CObject::sendEvent(const CString& eventName, CAttrMap& arguments, bool postAlways) {
    // An object without a registry has nobody to reach, so sending succeeds and does nothing.
    if (!m_eventRegistry) return nullptr;
    if (CError* error = m_eventRegistry->dispatch(getFullName(), eventName, arguments, postAlways))
        return chainError(error, KEL_LOC("Core/CObject", 815), getFullName());
    return nullptr;
}

CError* CObject::sendEventNoArgs(const CString& eventName, bool postAlways) {
    if (!m_eventRegistry) return nullptr;
    CAttrMap arguments;
    if (CError* error = m_eventRegistry->dispatch(getFullName(), eventName, arguments, postAlways))
        return chainError(error, KEL_LOC("Core/CObject", 833), getFullName());
    return nullptr;
}

// The handler must already be in m_eventHandlers. A missing one is only logged, so the caller gets
// no sign that nothing was registered.
void CObject::listenObject(const CString& target, const CString& eventName, const CString& handlerName) {
    const auto* handler = m_eventHandlers->find(handlerName);
    if (!handler) {
        char line[1024];
        std::snprintf(line, sizeof line, "Event handler '%s' not found in listenObject().",
                      narrowForLog(handlerName).narrowData());
        const CString& self = getFullName();
        if (self.isEmpty()) {
            writeLog(line, true);
        } else {
            // The line holds at most 1023 characters and the separator 4, which leaves 252 for the
            // object's name before it is cut.
            char withContext[1280];
            std::snprintf(withContext, sizeof withContext, "%s // %s", line, narrowForLog(self).narrowData());
            writeLog(withContext, true);
        }
        return;
    }
    // Inserted only after the handler check, so a refused call leaves no empty entry for the
    // target.
    CMap<CString, CEventHandlerEntry>& events = m_listenMap.findOrInsert(target)->value;
    bool inserted = false;
    auto* node = events.findOrInsert(eventName, &inserted);
    // The first registration for a target and event stays, whatever handler it named.
    if (!inserted) return;
    node->value = handler->value;
    if (m_eventRegistry) m_eventRegistry->addListener(this, handlerName, target, eventName, handler->value);
}

// Undoes listenObject for one target and event; a pair that was never registered is ignored and
// the registry is not told. Since the first registration wins, changing the handler of a pair from
// A to B takes this call before listenObject with B.
void CObject::unlistenObject(const CString& target, const CString& eventName) {
    auto* events = m_listenMap.find(target);
    if (!events) return;
    auto* node = events->value.find(eventName);
    if (!node) return;
    events->value.removeNode(node);
    // A target stays in the map only while it has at least one event.
    if (events->value.isEmpty()) m_listenMap.removeNode(events);
    if (m_eventRegistry) m_eventRegistry->removeListener(this, target, eventName);
}

} // namespace kel
