// CTarget<T*>: the typed, named reference from an owner object to another object of its tree. The
// owner names the target by a path relative to itself, fixed in code or read from one of its own
// attributes (so the definitions choose the target). Every resolve or get walks the path again and
// accepts the object only when it is a T, so an object destroyed or replaced since the last use is
// never handed out; the last object found is remembered only to notice a change, which runs the
// change event on the receiver. The owner can forward named events of the target to its own
// handler events; those listenings are by full name and move when the reference is bound anew.
// It never owns, creates or destroys its target, its owner or its receiver, and it never fails its
// owner: what goes wrong is written to the log.
//
// Main thread only: a reference is used by the thread that runs its owner's object code and takes
// no lock of its own (listening takes the event registry's locks).
//
// The work that does not depend on T lives once in CTargetBase (CTarget.cpp); CTarget<T*> adds
// the class check. T is a CObject subclass, CObject itself (any object accepted), or an interface
// that is not a CObject (such as the dynamic-list provider): then the object found must also
// implement it.
#pragma once

#include "Core/Base/CCheckedObject.h"
#include "Core/Base/CMap.h"
#include "Core/Base/CString.h"
#include "Core/Objects/CObject.h"

#include <type_traits>

namespace kel {

class CTargetBase : public CCheckedObject {
public:
    // Resets (the owner stops listening to every forwarded event); the target is not told.
    // [main thread]
    ~CTargetBase() override;
    CTargetBase& operator=(const CTargetBase&) = delete;

    // Binds the reference to an owner (must not be null) and a name: path is the fixed path,
    // pathAttr (when not empty) names the owner's attribute that holds the path instead.
    // changeEvent (may be empty) runs on receiver, or on the owner when receiver is null, at the
    // end of every init and whenever resolve finds another object than the last time. Clears
    // reportMissing and the remembered object without a change event of its own; moves every
    // stored forwarded event from the previous name to the current one (the old listening of an
    // event goes before its new one is made, events in ascending name order). Looks nothing up.
    // [main thread]
    void init(CObject* owner, const CString& path, const CString& changeEvent, CObject* receiver,
              const CString& pathAttr);

    // The target's path as it reads now: the owner's attribute pathAttr in text form when both are
    // set (empty when the owner lacks it or its value has no text form, never the fixed path),
    // otherwise the fixed path. Read anew at every call. [main thread]
    CString getTargetName() const;

    // The owner is to handle event of the target by running its own event handlerName. The pair
    // is stored (one handler per event name, a later one replacing the stored name) and, while
    // the reference is bound to a non-empty name, the owner listens to it now by full name (a
    // listening that exists keeps its first handler until the next init). The event
    // "view-area-update" (exact case) also makes every newly found target be asked for its
    // view-area updates. Looks nothing up and runs no change event. [main thread]
    void addEvent(const CString& eventName, const CString& handlerName);

    // Unbinds: the owner stops listening to the stored events, then every field but the previous
    // name is cleared. Nothing is logged and no event runs; a second reset changes nothing.
    // [main thread]
    void reset();

    // The state a caller may want to see (the owner, the full name the forwarded events are
    // listened under, the name at the end of the last init, whether view-area updates are asked
    // for). [main thread]
    CObject* owner() const { return m_owner; }
    CObject* eventReceiver() const { return m_eventReceiver; }
    const CString& resolvedFullName() const { return m_resolvedFullName; }
    const CString& previousName() const { return m_previousName; }
    bool viewAreaUpdates() const { return m_viewAreaUpdates; }
    const CMap<CString, CString>& events() const { return m_events; }

protected:
    // Accepts the object found or gives null; returns the object as the caller's T*, type-erased.
    using CAcceptFn = void* (*)(CObject* found);

    // Unbound: every text empty, pointers null, flags false. [main thread]
    CTargetBase() = default;
    // Copies the binding without its listenings: the copy's resolved full name and previous name
    // start empty, so it unlistens nothing until it is bound with init. No event runs.
    // [main thread]
    CTargetBase(const CTargetBase& other);

    // Looks the target up from the owner, runs the change notification when the accepted object
    // differs from the remembered one, and reports a missing target when reportMissing is set.
    // Returns the remembered object (as read after the notification) as the caller's T*.
    // [main thread]
    void* resolveWith(CAcceptFn accept);
    // resolveWith; when it finds nothing, writes "NULL pointer usage detected!", "Owner: %s" (with
    // an owner) and "ObjectName: %s" whatever reportMissing says. [main thread]
    void* getWith(CAcceptFn accept);

private:
    // The change event on the receiver, then, with view-area updates asked for and an object
    // remembered, "request-view-area-updates" on that object. Errors are logged and dropped.
    void notifyTargetChange();

    // The binding.
    CString m_pathAttr;
    CString m_changeEvent;
    CObject* m_eventReceiver = nullptr; // not owned

public:
    // When set, a resolve that finds no target writes "Target object not found: %s (attr: %s)"
    // and, with an owner, "Owner: %s". Cleared by init and reset; set by the holder after init.
    // [main thread]
    bool reportMissing = false;

private:
    CString m_resolvedFullName;
    // The object found by the last resolution (its CObject part) and the same object as the
    // caller's T*; only compared with the next result, never handed out without a new lookup.
    CObject* m_cached = nullptr;
    void* m_cachedTyped = nullptr;
    CMap<CString, CString> m_events; // target's event name -> owner's handler event name
    bool m_viewAreaUpdates = false;
    CString m_path;
    CString m_previousName;
    CObject* m_owner = nullptr; // not owned
};

template <class P>
class CTarget;

template <class T>
class CTarget<T*> final : public CTargetBase {
public:
    // [main thread]
    CTarget() = default;
    // A copy of the binding that registers no listening and runs no event; owners keep
    // pool-allocated copies of parameter-bridge references this way. [main thread]
    CTarget(const CTarget& other) = default;
    CTarget& operator=(const CTarget&) = delete;

    // The target, looked up now and accepted only when it is a T, or null. May run the change
    // event (a first, replaced or vanished target); logs only when reportMissing is set. Callers
    // test the result. [main thread]
    [[nodiscard]] T* resolve() { return static_cast<T*>(resolveWith(&accept)); }
    // resolve; a null result is also written to the log, whatever reportMissing says. For uses
    // the definitions guarantee; callers still test the result and skip the work that needed it.
    // [main thread]
    [[nodiscard]] T* get() { return static_cast<T*>(getWith(&accept)); }

private:
    static void* accept(CObject* found) {
        if constexpr (std::is_same_v<T, CObject>) {
            return found;
        } else {
            // A downcast for a CObject class; a cross-cast for an interface the object implements.
            return dynamic_cast<T*>(found);
        }
    }
};

} // namespace kel
