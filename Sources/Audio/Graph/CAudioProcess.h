// The container node of the processing graph. It keeps one entry per child definition of its
// CAudioProcessDef and makes a child's process only while an applied link uses it; from the links
// its definition asks for (an automatic chain, explicit links by state id, both), less those its
// active bypass states take out, it wires its children, and it runs them in an order where every
// child follows the children that feed it. Built on the main thread (init); resequenced and run on
// the thread that runs the instance's blocks, whenever a state parameter or its input changes.
#pragma once

#include "Audio/Graph/CAudioProcessBase.h"
#include "Core/Base/CArray.h"
#include "Core/Base/CMap.h"
#include "Core/Base/CPtrArray.h"
#include "Core/Base/CString.h"

#include <cstdint>

namespace kel {

class CAudioParamStorage;
class CAudioProcessBypassStateDef;
class CAudioProcessDef;
class CAudioProcessLinkDef;
class CAudioProcessLinkStateDef;

class CAudioProcess : public CAudioProcessBase {
public:
    struct CChild;

    // One link into a child (or into the container's output): from the source child's output port
    // (or, without a source, from the container's input port) into the destination port.
    struct CLink {
        CChild* source = nullptr;
        int32_t sourcePort = 0;
        int32_t destinationPort = 0;
        int32_t wanted = 0;  // how often the current configuration asks for it
        int32_t applied = 0; // the wanted count of the previous resequencing; above 0: connected
    };

    // The entry of one child definition. Its process exists while an applied link uses it.
    struct CChild {
        // Deletes the process without unlinking it. [audio thread]
        ~CChild();
        CString name; // the container's full name, '.', the short name: the process's name
        bool present = true;
        bool isNode = false;
        const CAudioProcessDefBase* def = nullptr;
        CAudioProcessBase* process = nullptr; // owned
        CArray<CLink> inputs;
        int32_t index = 0;
        // Scratch of the walks, and what creation left behind.
        uint32_t walkMark = 0;
        bool visited = false;
        bool expanding = false;
        bool creationFailed = false; // logged once
        bool retryCreation = false;  // the collector was busy: made again at the next block
    };

    // A parameter whose rounded value selects a link group.
    struct CLinkState {
        int32_t group = 0;
        int32_t state = -99999;
        const CAudioProcessLinkStateDef* def = nullptr;
        const CAudioParamStorage* value = nullptr;
        uint32_t changedMask = 0;
        bool bound = false;
    };

    // A bypass condition with its one or two bound parameters.
    struct CBypassState {
        int32_t group = 0;
        const CAudioProcessBypassStateDef* def = nullptr;
        const CAudioParamStorage* value = nullptr;
        uint32_t changedMask = 0;
        const CAudioParamStorage* andValue = nullptr;
        uint32_t andChangedMask = 0;
        bool bound = false;
        bool andBound = false;
    };

    // Needs resequencing, not a leaf. [audio thread]
    CAudioProcess();
    // Destroys every child entry with its process (disconnectAll of the container must have run),
    // then the records. [audio thread]
    ~CAudioProcess() override;

    // Registers the children (prototypes skipped), link states and bypass states of its
    // CAudioProcessDef; makes no child process. Fails for another definition class and for a
    // repeated short name. [audio thread]
    CError* init() override;
    // Resets itself and every child in run order. [audio thread]
    void reset() override;
    // Re-evaluates the states and resequences when something changed. [audio thread]
    void update() override;
    // One block: prepareBlock (which may resequence), finishBlock, then every child in run
    // order. [audio thread]
    void process() override;
    // Its own update at rest, then each child's it runs (CAudioProcessBase::prepareAtRest).
    // [audio thread]
    void prepareAtRest() override;
    // Disconnects every child with a process, then itself. [audio thread]
    void disconnectAll() override;
    // A child's process, its entry kept without one. [audio thread]
    CAudioProcessBase* takeOwnedChild() override;

    // Adds a child entry; a repeated short name fails. [audio thread]
    CError* addProcess(const CAudioProcessDefBase* def, const CString& shortName);
    // Marks a child removed; it goes at the next resequencing. Unknown names change nothing.
    // [audio thread]
    void removeProcess(const CString& shortName);
    // Make and bind one state record each. [audio thread]
    void addLinkState(const CAudioProcessLinkStateDef* def);
    void addBypassState(const CAudioProcessBypassStateDef* def);

    // Recomputes the wanted links, applies them and rebuilds the run list. [audio thread]
    void resequence();
    // Whether the record's condition holds for element index element; never inside a
    // CAudioRehearsalScope. [audio thread]
    bool isBypassStateActive(const CBypassState& state, int32_t element) const;
    // Asks for the bypass states to be read again at the next block, as after a change of their
    // parameters: the wrapper's rehearsal calls it when it starts and ends. [audio thread]
    void restateBypasses();
    // Stores the record's current state; true when it changed. [audio thread]
    bool updateLinkState(CLinkState& state);
    // Whether the child definition's "bypass-state-id" names an active bypass state. [audio thread]
    bool isChildBypassed(const CAudioProcessDefBase* def) const;
    // Whether one of the link's bypass-state ids names an active bypass state. [audio thread]
    bool isLinkBypassed(const CAudioProcessLinkDef* link) const;

    // The value of element e of group g of a storage as the graph reads state parameters: group
    // 0 of a single-group storage and element 0 of a single-element one; the stored value when the
    // group holds the element, else the default row e, else the first default row, else 0.
    // [any thread]
    static double elementValue(const CAudioParamStorage& storage, int32_t g, int32_t e);

    // For checks and owners.
    const CArray<CAudioProcessBase*>& runList() const { return m_runList; } // [audio thread]
    const CArray<CChild*>& childEntries() const { return m_children; }      // [audio thread]
    // The entry of a short name, or null. [audio thread]
    CChild* findChild(const CString& shortName) const;
    const CArray<CLink>& outputLinks() const { return m_outputLinks; } // [audio thread]
    // The use count of a child in the active set (null: the container's output); 0 when absent.
    // [audio thread]
    int32_t useCount(const CChild* child) const;
    const CPtrArray<CLinkState>& linkStates() const { return m_linkStates; }       // [audio thread]
    const CPtrArray<CBypassState>& bypassStates() const { return m_bypassStates; } // [audio thread]

private:
    CArray<CLink>& listOf(CChild* target) { return target ? target->inputs : m_outputLinks; }
    static void addLink(CArray<CLink>& list, CChild* source, int32_t sourcePort, int32_t destinationPort);
    void computeLinks(const CAudioProcessDef& def);
    void expandNode(CChild* node, CChild* target, int32_t port);
    void pruneUnfed();
    // Whether the child's first wanted port-0 links lead back to the container's input.
    bool isFed(CChild* child);
    void applyLinks(CArray<CLink>& list, CChild* destination);
    void acquireChild(CChild* child);
    void releaseChild(CChild* child);
    void orderChildren();
    void createChild(CChild* child);
    // Takes back every applied link of a child whose creation must be tried again, so that the
    // links are applied (and the child made) anew. [audio thread]
    void forgetChild(CChild* child);
    void bindStates();
    // Binds the parameter of a bypass state's "param" or "and-param"; a busy collector is noted
    // in m_bindingsBusy. [audio thread]
    bool bindBypassParam(const CString& param, const CAudioParamStorage** value, uint32_t* mask);
    void scheduleRetry();

    CArray<CLink> m_outputLinks;
    CMap<CString, CChild*, true> m_childMap;
    CArray<CChild*> m_children;
    CPtrArray<CLinkState> m_linkStates;
    CPtrArray<CBypassState> m_bypassStates;
    CMap<int32_t, CBypassState*> m_bypassMap;
    int32_t m_pendingRemovals = 0;
    bool m_needsResequencing = true;
    CMap<CChild*, int32_t> m_activeSet;
    CArray<CAudioProcessBase*> m_runList;
    CArray<CChild*> m_chain; // scratch of computeLinks
    uint32_t m_walkGeneration = 0;
    bool m_bindingsPending = false;
    // A pending binding met a busy collector (tried again at the next block); otherwise pending
    // bindings wait for their parameters to be made.
    bool m_bindingsBusy = false;
    bool m_retriesPending = false;
    uint8_t m_retryFlag = 0;
};

} // namespace kel
