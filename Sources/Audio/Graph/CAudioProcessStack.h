// Runs copies of the process of its own definition: one chain per channel group found on its
// input port 0 (one per channel of the group with "is-channel-stack"), each chain a series of
// stages whose length is the group's value of the "stack-param" parameter; stage i is made with
// element index i. The group's channel buffers go straight to the first stage; the last stage's
// copies are the stack's output children. init runs where the graph is built; update and process
// on the thread that runs the instance's blocks, which creates and deletes the copies.
#pragma once

#include "Audio/Graph/CAudioBandQueue.h"
#include "Audio/Graph/CAudioDeferredChain.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioRetiredProcesses.h"
#include "Core/Base/CArray.h"
#include "Core/Base/CPtrArray.h"

#include <cstdint>

namespace kel {

class CAudioParamStorage;

class CAudioProcessStack : public CAudioProcessBase {
public:
    static constexpr int32_t kCodes = 16;

    // One input port of the stack as one group sees it: the channel codes of that group.
    struct CPortRecord {
        int32_t portNumber = 0;
        CAudioProcessPort* port = nullptr;
        CArray<int32_t> codes;
        bool seen = false;
    };
    // One copy; in stage 0 also the connections the stack feeds, one slot per port record.
    struct CInstance {
        // Deletes the copy without unlinking it. [audio thread]
        ~CInstance();
        CAudioProcessBase* process = nullptr; // owned; null when it could not be made
        CArray<CAudioProcessConnection*> slots;
    };
    // One stage: its copies by column.
    struct CStage {
        CPtrArray<CInstance> columns;
    };
    // One channel group with its port records, columns and stages.
    struct CEntry {
        int32_t group = 0;
        CPtrArray<CPortRecord> ports;
        int32_t columnOfCode[kCodes] = {};
        int32_t totalReferences = 0;
        int32_t referencesOfCode[kCodes] = {};
        int32_t codeOfColumn[kCodes] = {};
        int32_t columnCount = 0;
        CPtrArray<CStage> stages;
    };
    // Hands one input channel to the first stage every block.
    struct CFeed {
        CAudioProcessConnection* connection = nullptr;
        CAudioChannelDesc* const* channel = nullptr;
    };

    // Not a leaf. [audio thread]
    CAudioProcessStack();
    // Destroys the groups with their copies (disconnectAll must have run). [audio thread]
    ~CAudioProcessStack() override;

    // Binds "stack-param" for every group; no copy exists yet. Never fails. [audio thread]
    CError* init() override;
    // Resets itself and every copy in run order. [audio thread]
    void reset() override;
    // After an input-layout change or a write of the stack parameter: groups, port records,
    // stage counts, run list and feeds. Under a build budget (CAudioBuildBudget) each new stage
    // takes one build; stages beyond it are made at the next blocks. [audio thread]
    void update() override;
    // One block: prepareBlock, the feeds, finishBlock, every copy in run order with the stack's
    // deferred chain and band queue active (both flushed before returning). [audio thread]
    void process() override;
    // Its own update at rest, then each child's it runs (CAudioProcessBase::prepareAtRest).
    // [audio thread]
    void prepareAtRest() override;
    // Disconnects every copy, then itself. [audio thread]
    void disconnectAll() override;
    // A copy taken down and not yet destroyed, else a copy's process from the last stage down,
    // its record kept without one. [audio thread]
    CAudioProcessBase* takeOwnedChild() override;
    // Has the stage counts read again at the next block: a rehearsal at the graph's extent
    // (CAudioRehearsalScope::isAtExtent) begins or ends, in which every group runs the most stages
    // its parameter allows. [main thread]
    void restateExtent();

    // For checks.
    const CPtrArray<CEntry>& entries() const { return m_entries; }          // [audio thread]
    const CArray<CAudioProcessBase*>& runList() const { return m_runList; } // [audio thread]

private:
    void syncGroups();
    void syncPorts(CEntry& entry);
    void syncPortRecord(CEntry& entry, CAudioProcessPort& port);
    void addColumn(CEntry& entry, int32_t code);
    void removeColumn(CEntry& entry, int32_t code);
    void syncStageCount(CEntry& entry);
    void setStageCount(CEntry& entry, int32_t target);
    void rebuildFeeds();
    CAudioProcessBase* createInstance(int32_t group, int32_t stage);
    int32_t targetStages(const CEntry& entry) const;
    void destroyEntry(CEntry& entry);
    void scheduleRetry();
    // Binds the stack parameter and reads its largest value; false while it cannot be bound.
    bool bindStackParam();

    bool m_hasStackParam = false;
    bool m_bound = false;
    const CAudioParamStorage* m_stackValue = nullptr;
    int32_t m_stackMax = 1; // the stack parameter's largest value: the stages of a rehearsal at the extent
    uint32_t m_stackMask = 0;
    CPtrArray<CEntry> m_entries;
    CArray<CAudioProcessBase*> m_runList;
    CArray<CFeed> m_feeds; // ends with a null connection
    bool m_retry = false;
    bool m_creationLogged = false;
    uint8_t m_retryFlag = 0;
    // A group has fewer stages than its value asks (a build budget stopped the growth), or copies
    // taken down wait for the next block's teardown budget.
    bool m_growDue = false;
    // Copies of stages taken down, out of the graph, waiting to be destroyed.
    CAudioRetiredProcesses m_retired;
    CAudioDeferredChain m_deferred; // the stages' queued kernels while the copies run
    CAudioBandQueue m_bands;        // the bands' queued module work while the copies run
};

} // namespace kel
