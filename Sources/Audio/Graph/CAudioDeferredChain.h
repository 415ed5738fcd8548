// Work on block buffers held back so that the stages of consecutive processes can run together:
// a filter stage queues its kernel call instead of running it, the next band's stage queues its
// own on the buffer the first one has yet to fill, and a flush runs each chain of queued calls in
// one go (a kernel that knows how interleaves the stages, the rest run one after the other). The
// buffers themselves move through the graph as always; only their contents arrive late, so every
// reader of samples flushes first: block preparation does it for every leaf process that does not
// declare that it hands its input only to queued work, and before it delays or combines inputs.
// A stack activates its own chain while it runs its copies and flushes it before it returns, so
// nothing pending leaves it. Everything here runs on the thread that runs the instance's blocks;
// the active chain is per thread.
#pragma once

#include "Core/Base/CUninitArray.h"

#include <cstdint>

namespace kel {

// One queued call: a runner and what it works on. Steps chain when each one's inputs are the
// previous one's outputs (channel by channel) and they share runner, kernel and frame count; the
// steps of a chain need not be neighbours in the queue.
struct CAudioDeferredStep {
    // Runs count steps in queue order (count > 1 only for a chain); the runner may interleave a
    // chain's steps as long as each step's outputs and state end as its own call would leave them.
    using Runner = void (*)(const CAudioDeferredStep* steps, int32_t count);

    Runner run = nullptr;
    const void* kernel = nullptr; // what the runner calls, opaque here
    void* context = nullptr;      // passed through to the runner
    void* state[2] = {};
    double* in[2] = {};
    double* out[2] = {};
    int32_t frames = 0;
    // Set by flush before the runner runs: whether out[c] is read by anybody but the next step
    // of the step's chain (a holder outside the queue, or another queued step). Where it is not,
    // the runner may hand the samples to the next step without writing them, except the last
    // frame, which the final steps (checks of a result) may read.
    bool outRead[2] = {true, true};
};

class CAudioDeferredChain {
public:
    static constexpr int32_t kCapacity = 128;

    // Empty, inactive. [audio thread]
    CAudioDeferredChain() = default;
    // Lets go of the buffers of anything still queued (an activation always flushes, so nothing
    // is). [audio thread]
    ~CAudioDeferredChain();
    CAudioDeferredChain(const CAudioDeferredChain&) = delete;
    CAudioDeferredChain& operator=(const CAudioDeferredChain&) = delete;

    // The chain active on this thread, or null. [audio thread]
    static CAudioDeferredChain* active();
    // Flushes the active chain if it holds work. [audio thread]
    static void flushActive();

    // Queues a step, taking one reference on each of its non-null buffers until it has run; a full
    // queue is flushed first. [audio thread]
    void add(const CAudioDeferredStep& step);
    // Queues a step that runs after every step queued with add, in the order these were queued
    // (a check of a result that changes only the state of its own stage). [audio thread]
    void addFinal(const CAudioDeferredStep& step);
    // Runs every queued step, chains together, then the final steps, then lets go of the
    // buffers. [audio thread]
    void flush();
    bool isPending() const { return m_count + m_finalCount > 0; } // [audio thread]

    // Makes a chain the active one for its lifetime (flushing the one it replaces first), then
    // flushes it and restores the one before. [audio thread]
    class CActivation {
    public:
        explicit CActivation(CAudioDeferredChain& chain);
        ~CActivation();
        CActivation(const CActivation&) = delete;
        CActivation& operator=(const CActivation&) = delete;

    private:
        CAudioDeferredChain& m_chain;
        CAudioDeferredChain* m_previous;
    };

private:
    // Sets outRead of every queued step.
    void markReaders(int32_t count, int32_t finals);

    // Only the first m_count steps and m_finalCount finals hold anything.
    CUninitArray<CAudioDeferredStep, kCapacity> m_steps;
    CUninitArray<CAudioDeferredStep, kCapacity> m_finals;
    CUninitArray<CAudioDeferredStep, kCapacity> m_chain; // the chain being run
    int32_t m_count = 0;
    int32_t m_finalCount = 0;
};

} // namespace kel
