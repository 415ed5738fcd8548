// The process switch: a node of the graph whose contents follow a parameter. Its definition maps
// whole-number indexes to process definitions; whenever the rounded "index" (or "count") changes,
// the switch takes down its children and builds those of the selected definition in their place:
// one child, or, as an all-pass bank, one copy per element above its own. An equaliser band uses
// it to change its filter structure with the band's filter type.
#pragma once

#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Graph/CAudioRetiredProcesses.h"
#include "Audio/Processes/HalmBandBankExecutor.h"
#include "Core/Base/CArray.h"
#include "Core/Base/CMap.h"
#include "Core/Base/CString.h"

#include <cstdint>

namespace kel {

class CAudioParamStorage;

// The definition, type "audio:modProcessSwitch": "process-list" (items index:path or
// index:path=name, separated by ';'), "def-index", "def-child-name" and "is-allpass-bank".
// Built with the definition tree on the main thread, read-only afterwards.
class CModProcessSwitchDef : public CAudioProcessDefBase {
public:
    // One selectable content: the definition its children are made from and the name they get
    // below the switch's own name (empty: the switch's name itself).
    struct CEntry {
        CString childName;
        const CAudioProcessDefBase* definition = nullptr;
        // Seconds over which the switch fades to this content from the one before: the switch's
        // own "xfade-length", else the entry definition's, else the longest among its children's
        // (the modules of a band carry it); 0 switches at once.
        double fadeSeconds = 0.0;
    };

    // [main thread]
    CModProcessSwitchDef() = default;
    // [main thread]
    ~CModProcessSwitchDef() override = default;

    // Base initChilds, then the entry table from "process-list": an item without ':', an index
    // that is not a whole number >= 0 or one used twice fails with its item number (counted from
    // 0 over the non-empty items); a path that does not lead to a process definition fails with
    // the lookup's error. Paths are read relative to this definition. [main thread]
    CError* initChilds() override;

    // A new CModProcessSwitch (pool-allocated, not initialised). [audio thread]
    CAudioProcessBase* newProcess() const override;

    // The entry of an index, else the entry of the default index, else null. [any thread]
    const CEntry* selectEntry(int32_t index) const;

    const CMap<int32_t, CEntry>& entries() const { return m_entries; }     // [any thread]
    int32_t defaultIndex() const { return m_defaultIndex; }                // [any thread]
    const CString& defaultChildName() const { return m_defaultChildName; } // [any thread]
    bool isAllpassBank() const { return m_isAllpassBank; }                 // [any thread]

private:
    CMap<int32_t, CEntry> m_entries;
    int32_t m_defaultIndex = 0;
    CString m_defaultChildName;
    bool m_isAllpassBank = false;
};

// The leaf a switch puts between its contents and its consumers while it replaces them: the new
// content's output on port 0, the old one's on port 1, both aligned to the later of their
// latencies by block preparation, blended from old to new along a raised cosine, then the new
// alone. Made and run by its switch, on the thread that runs the instance's blocks.
class CModSwitchFade : public CAudioProcessBase {
public:
    // [audio thread]
    CModSwitchFade() = default;
    // [audio thread]
    ~CModSwitchFade() override = default;

    // Starts a fade of frames samples (at least 1) from port 1 to port 0, after warmFrames
    // samples (0 or more) in which only port 1 is heard while port 0's content settles on the
    // same input. [audio thread]
    void start(int32_t frames, int32_t warmFrames = 0);
    // Whether the blend is over: only the new content is heard. [audio thread]
    bool isDone() const { return m_remaining <= 0 && m_warmRemaining <= 0; }
    // Declares port 0's channels at the input latency. [audio thread]
    void update() override;
    // Blends one block and hands it to the consumers. [audio thread]
    void process() override;

private:
    int32_t m_remaining = 0;
    int32_t m_warmRemaining = 0;
    double m_state = 0.5; // the old content's weight minus 0.5, e = 0.5 cos(k pi / h)
    double m_previous = 0.5;
    double m_coefficient = 2.0;
};

// The switch process. A container: while it has children its input port 0 (and every further
// port) feeds child 0, the children form a chain, and the last one serves the switch's consumers;
// without children port 0 passes straight through. When the selection moves to other content it
// keeps the old children running, fed from the same input, and fades from their output to the new
// children's (CModSwitchFade) over the entry's fade length, then takes the old ones down; a
// selection that keeps the same content keeps the children, which follow the parameter
// themselves. Made by its definition; every operation runs on the thread that runs the instance's
// blocks, rebuilds among them (inside block preparation).
class CModProcessSwitch : public CAudioProcessBase {
public:
    // The current index before the first build: no rounded parameter value equals it.
    static constexpr int32_t kNoIndex = -99999;

    // No children, current index kNoIndex, current count -1. [audio thread]
    CModProcessSwitch();
    // Takes the chain down and destroys the children. [audio thread]
    ~CModProcessSwitch() override;

    // The base's reset, then each child's, in chain order. [audio thread]
    void reset() override;
    // Keeps the extra ports wired to child 0, and rebuilds the children when the rounded index or
    // count selects other content (always at the first update with an input), fading from the
    // old content when there was one; a change during a fade is taken when it ends. A child that
    // cannot be made is left out of the chain and its error goes to CAudioLogQueue; one that
    // could not take the parameter lock is tried again at the next block, as is a new content
    // that a spent build budget (CAudioBuildBudget) holds back. [audio thread]
    void update() override;
    // Block preparation (which hands the input on to child 0), block finish, then each child's
    // process in chain order, the old children's and the fade's while a fade runs. A band of two
    // channels whose one child is a container runs it as a band of the active band queue, so
    // that the band bank can take it (HalmBandBankExecutor.h). [audio thread]
    void process() override;
    // Its own update at rest, then each child's, the old children's and the fade's while a fade
    // runs (CAudioProcessBase::prepareAtRest); the band's plan is taken anew at the next block.
    // [audio thread]
    void prepareAtRest() override;
    // Each child's disconnectAll (old children and fade included), then the base's. [audio thread]
    void disconnectAll() override;
    // Slot 0 ("index") and slot 1 ("count"). [audio thread]
    void bindParams() override;
    // A child of the content let go and not yet destroyed, then one of the old content, then of
    // the current one. [audio thread]
    CAudioProcessBase* takeOwnedChild() override;
    // Selects index from the next update on, whatever the parameter says; kNoIndex follows the
    // parameter again. The owner of the graph uses it to build every content a switch can select
    // once while no render runs, so that what these contents take from the memory pool is there
    // when the render thread builds them. [audio thread]
    void forceSelection(int32_t index);
    // The highest index that selects content of its own. [audio thread]
    virtual int32_t lastSelectableIndex() const;

    // For checks. [audio thread]
    int32_t childCount() const { return m_children.count(); }             // [audio thread]
    CAudioProcessBase* childAt(int32_t i) const { return m_children[i]; } // [audio thread]
    int32_t currentIndex() const { return m_currentIndex; }               // [audio thread]
    int32_t currentCount() const { return m_currentCount; }               // [audio thread]
    const CString& childName() const { return m_childName; }              // [audio thread]
    bool isFading() const { return m_fading; }                            // [audio thread]
    const CArray<int32_t>& linkedPorts() const { return m_linkedPorts; }  // [audio thread]

    // A slot's value at (group, element) under the parameter reading rules, rounded half away
    // from zero; 0 for a storage without values or a value that is not finite. [audio thread]
    static int32_t roundedValue(const CAudioParamStorage* storage, int32_t group, int32_t element);

protected:
    // What a derived switch selects its contents by. readSelection gives the current index and
    // count (by default the rounded "index" and "count" slots); entryFor the content of an index
    // (by default the definition's entry, else its default entry; null: nothing); makeChildren
    // makes the children of that content into made, in chain order, naming them after childName
    // (which it may set; the children keep a pointer to it), false when the parameters were busy
    // (nothing made, the selection is tried again at the next block); warmFrames the samples a
    // new content runs unheard, on the same input as the old one, before the fade to it begins.
    // [audio thread]
    virtual void readSelection(int32_t& index, int32_t& count) const;
    virtual const CModProcessSwitchDef::CEntry* entryFor(int32_t index) const;
    virtual bool makeChildren(const CModProcessSwitchDef::CEntry& entry, int32_t index, int32_t count,
                              CString& childName, CArray<CAudioProcessBase*>& made);
    virtual int32_t warmFrames() const { return 0; }

    // The bound slots, for derived switches that read them otherwise. [audio thread]
    const CAudioParamStorage* indexSlot() const { return m_indexValue; }
    const CAudioParamStorage* countSlot() const { return m_countValue; }

private:
    // Disconnects the chain from the switch and from itself, disconnects and destroys every
    // child; port 0 passes through again. [audio thread]
    void destroyChildren();
    // Wires the current children: port 0 and the extra ports to child 0, the chain, and the last
    // child to the consumers (to the fade's port 0 while fading). [audio thread]
    void wireChildren();
    // Moves the current children aside, still fed, their output to the fade's port 1, which
    // serves the consumers from now on. [audio thread]
    void startFade(int32_t frames);
    // Takes the old children and the fade out: the new children serve the consumers. [audio thread]
    void finishFade();
    // Disconnects a chain whose child 0 is fed by port 0 and the given ports, and destroys it
    // (collectRetired). [audio thread]
    void destroyChain(CArray<CAudioProcessBase*>& chain, CArray<int32_t>& ports);
    // Destroys the processes of contents let go as far as the block's teardown budget goes; the
    // rest at the next blocks. [audio thread]
    void collectRetired();
    // Wires every further port of the switch that is not yet linked to child 0, and unlinks
    // those no producer feeds any more. [audio thread]
    void syncExtraPorts();

    const CAudioParamStorage* m_indexValue = nullptr;
    uint32_t m_indexChanged = 0;
    const CAudioParamStorage* m_countValue = nullptr;
    uint32_t m_countChanged = 0;
    int32_t m_currentIndex = kNoIndex;
    int32_t m_currentCount = -1;
    CString m_childName;                   // the children's name: stays unchanged while they live
    CArray<CAudioProcessBase*> m_children; // owned, in chain order
    CArray<int32_t> m_linkedPorts;
    // Whether the content is one container of modules, the shape a band bank may take; settled
    // whenever the children are wired or go, so that no block needs a type lookup.
    bool m_bankContent = false;
    // The band's block as it last queued it, while it holds (HalmBandBankExecutor.h).
    CHalmBandPlan m_bandPlan;
    uint8_t m_retryDue = 0; // set by the retry timer after a deferred creation
    // The content being faded out and what it was named and wired with; the fade node (kept for
    // the next fade once made).
    CArray<CAudioProcessBase*> m_oldChildren; // owned, in chain order
    CString m_oldChildName;
    CArray<int32_t> m_oldLinkedPorts;
    CModSwitchFade* m_fade = nullptr; // owned
    bool m_fading = false;
    // Whether a block ran since the last reset: a selection made before the first block takes
    // over at once, as nothing was heard from the old one.
    bool m_playedSinceReset = false;
    // Set while the resting graph's walk brings this switch up to date (prepareAtRest).
    bool m_atRest = false;
    uint8_t m_fadeDue = 0; // set by a timer once the fade's blend is over
    int32_t m_forcedIndex = kNoIndex;
    uint8_t m_forceDue = 0; // set by a timer when the forced selection changed
    // Processes of contents let go, out of the graph, waiting to be destroyed.
    CAudioRetiredProcesses m_retired;
    uint8_t m_retireDue = 0; // set by a timer while processes wait to be destroyed
};

} // namespace kel
