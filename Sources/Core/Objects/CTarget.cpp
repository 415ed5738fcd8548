// The part of the typed object reference that does not depend on the target's class: binding,
// moving the forwarded events, the lookup with change detection, and the report lines.
#include "Core/Objects/CTarget.h"

#include "Core/Base/CError.h"
#include "Core/Base/ErrorSink.h"
#include "Core/Base/KelAssert.h"
#include "Core/Base/KelLog.h"

namespace kel {

namespace {

const char* const kViewAreaUpdate = "view-area-update";
const char* const kRequestViewAreaUpdates = "request-view-area-updates";

// Every text placed into a report line is printed from its 8-bit form, so a wide text keeps the
// low byte of each character; the stored text does not change.
CString narrow(const CString& text) {
    return CString::initNarrowCopy(text);
}

// Runs an event on an object for a notification: its failure is the receiver's business and
// must not reach the code that merely looked the target up, so it is logged and dropped.
void runLogged(CObject* object, const CString& event) {
    logAndDrop(object->runEventNoArgs(event));
}

} // namespace

CTargetBase::CTargetBase(const CTargetBase& other)
    : CCheckedObject(), m_pathAttr(other.m_pathAttr), m_changeEvent(other.m_changeEvent),
      m_eventReceiver(other.m_eventReceiver), reportMissing(other.reportMissing), m_cached(other.m_cached),
      m_cachedTyped(other.m_cachedTyped), m_events(other.m_events),
      m_viewAreaUpdates(other.m_viewAreaUpdates), m_path(other.m_path), m_owner(other.m_owner) {}

CTargetBase::~CTargetBase() {
    reset();
}

CString CTargetBase::getTargetName() const {
    if (m_owner && !m_pathAttr.isEmpty()) return CString(m_owner->getAttrString(m_pathAttr));
    return m_path;
}

void CTargetBase::init(CObject* owner, const CString& path, const CString& changeEvent, CObject* receiver,
                       const CString& pathAttr) {
    KEL_ASSERT(owner != nullptr);
    if (!owner) {
        // Nothing to resolve from: drop the binding rather than keep listenings nobody can move.
        reset();
        return;
    }
    // Where the forwarded events are listened now: the name and listener they were registered
    // with, kept before the fields change.
    CObject* const oldOwner = m_owner;
    const CString oldFullName(m_resolvedFullName);

    m_pathAttr = pathAttr;
    m_changeEvent = changeEvent;
    m_eventReceiver = receiver ? receiver : owner;
    reportMissing = false;
    m_cached = nullptr;
    m_cachedTyped = nullptr;
    m_path = path;
    m_owner = owner;

    const CString name = getTargetName();
    m_resolvedFullName = name.isEmpty() ? CString() : owner->resolveFullName(name);

    if (!m_events.isEmpty()) {
        const CString previousFullName =
            m_previousName.isEmpty() ? CString() : owner->resolveFullName(m_previousName);
        // The previous name resolved now may no longer give the full name the listenings were
        // made under (an indexed or relative path over a changed tree, an attribute changed before
        // an addEvent, another owner); those are ended too, so no event of the old target keeps
        // reaching the owner.
        const bool endOld =
            oldOwner && !oldFullName.isEmpty() &&
            (oldOwner != owner || m_previousName.isEmpty() || !oldFullName.equals(previousFullName));
        for (auto* node = m_events.first(); node; node = node->next()) {
            if (endOld) oldOwner->unlistenObject(oldFullName, node->key);
            if (!m_previousName.isEmpty()) owner->unlistenObject(previousFullName, node->key);
            if (!name.isEmpty()) owner->listenObject(m_resolvedFullName, node->key, node->value);
        }
    }
    m_previousName = name;
    notifyTargetChange();
}

void CTargetBase::addEvent(const CString& eventName, const CString& handlerName) {
    // Copies first: the arguments may be texts of this reference's own map.
    const CString event(eventName);
    const CString handler(handlerName);
    m_events.findOrInsert(event)->value = handler;
    if (m_owner) {
        const CString name = getTargetName();
        if (!name.isEmpty()) {
            m_resolvedFullName = m_owner->resolveFullName(name);
            m_owner->listenObject(m_resolvedFullName, event, handler);
        }
    }
    if (event.equals(kViewAreaUpdate)) m_viewAreaUpdates = true;
}

void CTargetBase::reset() {
    if (!m_resolvedFullName.isEmpty()) {
        if (m_owner)
            for (auto* node = m_events.first(); node; node = node->next())
                m_owner->unlistenObject(m_resolvedFullName, node->key);
        m_resolvedFullName.setLength(0, false);
    }
    m_pathAttr.setLength(0, false);
    m_changeEvent.setLength(0, false);
    m_eventReceiver = nullptr;
    reportMissing = false;
    m_cached = nullptr;
    m_cachedTyped = nullptr;
    m_events.clear();
    m_viewAreaUpdates = false;
    m_path.setLength(0, false);
    m_owner = nullptr;
}

void* CTargetBase::resolveWith(CAcceptFn accept) {
    if (!m_owner) {
        if (reportMissing)
            logLine("Target object not found: %s (attr: %s)", narrow(getTargetName()).narrowData(),
                    narrow(m_pathAttr).narrowData());
        return nullptr;
    }
    const CString name = getTargetName();
    CObject* found = name.isEmpty() ? nullptr : m_owner->findObject(name);
    void* typed = found ? accept(found) : nullptr;
    if (!typed) found = nullptr;
    if (found != m_cached) {
        m_cached = found;
        m_cachedTyped = typed;
        notifyTargetChange();
    }
    // Read after the notification: its handlers may have rebound or reset this reference.
    if (reportMissing && !m_cached) {
        logLine("Target object not found: %s (attr: %s)", narrow(getTargetName()).narrowData(),
                narrow(m_pathAttr).narrowData());
        if (m_owner) logLine("Owner: %s", narrow(m_owner->getFullName()).narrowData());
    }
    return m_cachedTyped;
}

void* CTargetBase::getWith(CAcceptFn accept) {
    if (void* target = resolveWith(accept)) return target;
    writeLog("NULL pointer usage detected!", true);
    if (m_owner) logLine("Owner: %s", narrow(m_owner->getFullName()).narrowData());
    logLine("ObjectName: %s", narrow(getTargetName()).narrowData());
    return nullptr;
}

void CTargetBase::notifyTargetChange() {
    if (!m_changeEvent.isEmpty() && m_eventReceiver) runLogged(m_eventReceiver, CString(m_changeEvent));
    // The change event may have moved the reference on; the request goes to what is remembered now.
    if (m_viewAreaUpdates && m_cached) runLogged(m_cached, CString(kRequestViewAreaUpdates));
}

} // namespace kel
