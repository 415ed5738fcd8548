// The IIR band filter: filters one channel through a chain of IIR stages that a generator, chosen
// by an index into a generator array, makes from the bound parameter values (frequency, gain,
// bandwidth, ...). Its terminal builds it and calls every operation on the instance's render thread.
//
// Retuning glides: the biquad and one-pole kernels move to new coefficients over 25 ms and 15 ms.
// When a retune leaves fewer stages than before (a band moved above half the rate, harmonics of a
// harmonic band that cross it), the surplus stages do not keep filtering at their old frequencies:
// each one is cross-faded out to its own input over 25 ms and then dropped, so the chain ends up
// as the remaining stages alone without a step. A stage that comes back while it fades is faded in
// again; a stage added to a chain that already ran fades in from its input. A change of the index
// itself drops the chain at once: the terminal cross-fades between instances for that.
#pragma once

#include "Audio/DCDAW/CDCDAWCallFrame.h"
#include "Audio/DCDAW/DCDAWIirKernels.h"
#include "Audio/Filters/CDCDAWKernelList.h"
#include "Audio/Graph/CAudioBandQueue.h"
#include "Audio/Graph/CAudioModule.h"
#include "Audio/Graph/CAudioProcessDefOf.h"
#include "Audio/Graph/CAudioProcessTerminal.h"
#include "Core/Base/CArray.h"
#include "Core/Base/CMap.h"
#include "Core/Base/CString.h"

#include <cstdint>

namespace kel {

class CAudioDeferredChain;
class CAudioFilterGen;
class CAudioFilterGenArray;
class CAudioParamStorage;
struct CAudioDeferredStep;

class CModFilterIIRModule : public CAudioModule {
public:
    // [audio thread]
    CModFilterIIRModule() = default;
    // Releases every stage's state block and the stages of the last generation. [audio thread]
    ~CModFilterIIRModule() override;
    CModFilterIIRModule(const CModFilterIIRModule&) = delete;
    CModFilterIIRModule& operator=(const CModFilterIIRModule&) = delete;

    // Binds slot 0 as the selector, with its own changed flag. The owner is set. [audio thread]
    void registerParams() override;
    // The first time: finds the generator array named by the definition's "gen-array" (a missing
    // one is logged as "The 'gen-array' '<path>' not found." with " // " and the owner's name) and
    // binds every further slot whose parameter is not "count", "index" or "points" as a generator
    // value under its name, in slot order. Every time: drops the chain and marks the module fresh.
    // The owner, pool, context and sample rate are set. [audio thread]
    void init() override;
    // Restarts every stage from silence with its current coefficients; stages fading out go at
    // once, stages fading in are in. [audio thread]
    void reset() override;
    // After a format change drops the chain and marks the module fresh; then applyParams.
    // [audio thread]
    void update() override;
    // Runs the chain over blockLength frames of input 0 into output 0; without stages output 0 is
    // input 0 itself with one more holder. A block whose last output sample is not finite leaves
    // the stages restarted (as reset), so a fault upstream is not kept. The module has an input
    // and an output. [audio thread]
    void process() override;
    // The same block for this module and other (another module of the same terminal), giving for
    // each exactly what process gives: stages that the two chains run with the same kernel go
    // through its two-channel form. [audio thread]
    void processWith(CModFilterIIRModule& other);
    // In an open band of the band queue a steady one-biquad chain queues its block there.
    // [audio thread]
    bool joinsBandQueue() const override { return true; }
    // Queues the block in the open band of the active band queue when the chain is one steady
    // biquad stage; false (nothing done) otherwise. [audio thread]
    bool queueBandBlock();
    // Runs a queued block: the stage from in[0] into out, then the check of its output.
    // [audio thread]
    static void computeQueued(const CAudioBandItem& item);
    // The one steady biquad stage of the chain, as the band bank runs it: its form and steady view;
    // false while the chain is anything else. [audio thread]
    bool bankStage(CDCDAWBiquadForm& form, CDCDAWBiquadSteady& view) const;
    // After the bank ran the stage: the check of its output (as computeQueued does) on the last
    // sample it wrote. [audio thread]
    void finishBankBlock(double lastOutput) { checkLastOutput(lastOutput); }

    // Reads the selector and the generator values for the module's group and element and
    // regenerates when the selector or a value really changed (value by value). An index without a
    // generator (outside the array, negative, not finite) drops the chain: the module passes its
    // input through. Nothing happens without a generator array or while a generator slot is
    // unbound. [audio thread]
    void applyParams();
    // Runs the current generator and hands each stage's coefficients to the stage record at its
    // position: a new record starts from silence, a running one glides; records past the new
    // stage count fade out. A stage without kernels (FIR, no context) drops the chain. A current
    // generator is set. [audio thread]
    void regenerate();

    // For checks. [audio thread]
    int32_t recordCount() const { return m_records.count(); }
    // Records that are fading out (past the current stage count), for checks. [audio thread]
    int32_t fadingOutCount() const;
    int32_t currentIndex() const { return m_currentIndex; }                   // [audio thread]
    const CAudioFilterGen* currentGenerator() const { return m_generator; }   // [audio thread]
    const CAudioFilterGenArray* generatorArray() const { return m_genArray; } // [audio thread]
    const CDCDAWKernelList& stages() const { return m_stages; }               // [audio thread]
    const CMap<CString, int32_t>& paramNames() const { return m_names; }      // [audio thread]
    int32_t fadeLength() const { return m_fadeLength; }                       // [audio thread]

private:
    // One running stage: its state block and a copy of its kernels, and where its fade stands.
    // fadePos runs 0 (flat: the output is the input) .. fadeLength (the stage fully in).
    struct CStageRecord {
        double* state;
        CDCDAWKernelDesc desc;
        int32_t fadePos;
        int32_t fadeStep; // -1 fading out, +1 fading in, 0 steady
    };

    // Releases every record's state block and empties the records and the stages.
    void dropChain();
    // Builds (in a rehearsal) or lets go of (after it) the rehearsal's largest design.
    void rehearseLargestDesign();
    void releaseRehearsalDesign();
    // The coefficient buffer of a stage (its prepared buffer with one more holder, or a new block
    // buffer holding list A then list B) and its coefficient count; the caller releases it.
    double* coefficientBuffer(const CDCDAWStage& stage, int32_t& count);
    // Makes record's state block hold at least desc's bytes and runs desc's init kernel on it.
    void initRecord(CStageRecord& record, const CDCDAWKernelDesc& desc, double* coefficients, int32_t count);
    // Mixes a fading record's output with its input, advancing its fade over the block.
    void applyFade(CStageRecord& record, double* output, const double* input, int32_t frames) const;
    // After a stage's kernel ran from stageInput into output: the stage's fade, and stageInput
    // released unless it is the chain's own input.
    void finishStage(CStageRecord& record, double* output, double* stageInput, const double* chainInput);
    // Hands output on as the module's output, restarts a chain that produced a non-finite sample
    // (once output is written: with a deferred chain, when that chain runs) and drops the records
    // that have faded out.
    void finishChain(double* output, CAudioDeferredChain* chain);
    // finishChain for the chains of two modules that queued their stages together (other may be
    // null): one check in the deferred chain runs both.
    void finishChains(double* output, CModFilterIIRModule* other, double* otherOutput,
                      CAudioDeferredChain* chain);
    // Drops the records that have faded out: they pass their input unchanged.
    void dropFadedRecords();
    // Restarts the stages when the last sample of output is not finite.
    void checkChainOutput(const double* output);
    // The same check given the last sample of the block.
    void checkLastOutput(double last);
    static void runChainCheck(const CAudioDeferredStep* steps, int32_t count);
    // No stage is fading in or out (a fade reads the stage's output at once).
    bool isSteady() const;

    bool m_firstInit = true;
    const CAudioParamStorage* m_indexSlot = nullptr;
    uint8_t m_indexChanged = 0;
    CMap<CString, int32_t> m_names;
    CAudioFilterGenArray* m_genArray = nullptr;
    CArray<const CAudioParamStorage*> m_paramSlots;
    uint8_t m_valuesChanged = 0;
    bool m_fresh = true;
    // The chain has run with the current generator: stages added now fade in.
    bool m_chainStarted = false;
    int32_t m_currentIndex = 0;
    CAudioFilterGen* m_generator = nullptr;
    CArray<double> m_values;
    CArray<CStageRecord> m_records;
    CDCDAWKernelList m_stages;
    // In a set-up's rehearsal (CAudioRehearsalScope): the design of the generator with the most
    // stages, with a state block and a coefficient buffer per stage, held beside the real chain
    // until the next update after the rehearsal, so that the memory of every band's largest
    // filter is asked for once there, all bands at once, and waits on the pools' free lists for
    // a type chosen later on the render thread.
    CDCDAWKernelList m_rehearsalDesign;
    CArray<double*> m_rehearsalBlocks;
    int32_t m_fadeLength = 1;
    // Set by the terminal for one call of process or processWith: where a steady chain queues its
    // stages instead of running them (null: they run at once).
    CAudioDeferredChain* m_deferred = nullptr;

    friend class CModFilterIIR;
};

// The band filter's terminal: one CModFilterIIRModule per channel. A change of a slot with
// "is-smooth-update" (the selector in the product) makes it cross-fade from the module in service
// to a fresh one over the definition's "xfade-length"; other changes reach the module in place.
// Made by its definition, run on the thread that runs the instance's blocks.
class CModFilterIIR : public CAudioProcessTerminal<CModFilterIIRModule> {
public:
    // [audio thread]
    CModFilterIIR() = default;
    // Destroys the module instances, newest first. [audio thread]
    ~CModFilterIIR() override = default;

protected:
    // Runs the modules two at a time (processWith) while the vector executors are on; inside a
    // stack (an active CAudioDeferredChain) and without a cross-fade, steady modules queue their
    // stages there, so that the bands of the stack run together. [audio thread]
    void runModules(CAudioModule* const* runList, int32_t frames) override;
    // True: runModules runs the queued work itself before any module reads its input at once.
    // [audio thread]
    bool takesDeferredInput() const override;
};

// The definition of a band filter, type "audio:modFilterIIR": the common process attributes, the
// parameter slots, and "gen-array", the path of the generator array its modules select from.
// Built with the definition tree on the main thread, read-only afterwards.
using CModFilterIIRDef = CAudioProcessDefOf<CModFilterIIR>;

} // namespace kel
