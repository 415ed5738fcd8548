// The modules' work of consecutive bands of a stack held back, so that a bank can run the bands
// together instead of module after module. While a band runs, each module of it that can wait
// takes its output buffer as always and queues what it has to compute into the band's record
// instead of computing it; a flush hands every queued band to the runner, which runs chains of
// complete bands through the bank and the rest item by item, each item exactly as its module
// would have run it. As with the deferred chain, buffers move through the graph as always and
// only their contents arrive late: every leaf that reads samples and does not queue into the open
// band flushes first (block preparation does it), and a module that cannot queue flushes before
// it computes. A stack activates its own queue while it runs its copies and flushes it before it
// returns. Everything here runs on the thread that runs the instance's blocks; the active queue
// is per thread.
#pragma once

#include "Core/Base/CUninitArray.h"

#include <cstdint>

namespace kel {

// One module's queued block: what it reads and writes, and how to run it alone.
struct CAudioBandItem {
    // Runs the item as its module's process would have. [audio thread]
    using Compute = void (*)(const CAudioBandItem& item);

    Compute compute = nullptr;
    void* module = nullptr;
    int32_t kind = 0; // the runner's classification of the module
    int32_t frames = 0;
    double* in[3] = {}; // the inputs the module reads, by its own order
    double* out = nullptr;
};

// The queued items of one band, in the order its modules ran.
struct CAudioBandRecord {
    static constexpr int32_t kItems = 12;
    CAudioBandItem items[kItems];
    int32_t count = 0;
    // The buffers the band's items write and nothing outside the band reads (inner signals such
    // as |x| and the levels): when the band closed, the queue let go of them, so that the next
    // bands reuse them while this one waits. Their addresses stay in the items only to tell the
    // band's signals apart; whoever runs the band gives each of them fresh room (runItems does).
    double* inner[kItems] = {};
    int32_t innerCount = 0;
    // A band queued whole (no items): the runner's own description of it, known to that runner
    // alone, and the buffers it reads and writes, each held by one reference until it has run.
    const void* whole = nullptr;
    static constexpr int32_t kHeld = 4;
    double* held[kHeld] = {};
    int32_t heldCount = 0;

    // Whether buffer is one of the band's inner buffers. [audio thread]
    bool isInner(const double* buffer) const;
    // Runs the items in order, each as its module would, the inner buffers in room taken from
    // the pool for the run and given back after it. [audio thread]
    void runItems() const;
};

class CAudioBandQueue {
public:
    // Bands held at most: a closed band holds only the buffers read after it (its outputs, two
    // for a stereo band), so a stack's 32 bands fit the pool's reserve at every block length and
    // oversampling factor.
    static constexpr int32_t kBands = 32;

    // Runs count queued bands in queue order; each item's output and its module's state must end
    // as its module's own process would have left them, except a closed band's inner buffers,
    // which nobody reads any more (runItems gives them room of their own). With lastOpen the last
    // band was still open: a reader outside the queue (a meter of the band) may read any of its
    // outputs; it has no inner buffers. [audio thread]
    using Runner = void (*)(CAudioBandRecord* bands, int32_t count, bool lastOpen);

    // Empty, inactive. [audio thread]
    CAudioBandQueue() = default;
    // Lets go of the buffers of anything still queued (an activation always flushes). [audio thread]
    ~CAudioBandQueue();
    CAudioBandQueue(const CAudioBandQueue&) = delete;
    CAudioBandQueue& operator=(const CAudioBandQueue&) = delete;

    // The queue active on this thread, or null. [audio thread]
    static CAudioBandQueue* active();

    // Opens a new band record run by runner (a full queue, or one of another runner, is flushed
    // first). [audio thread]
    void openBand(Runner runner);
    // Ends the open band; its items stay queued, holding only the buffers that a reader outside
    // the band may still read (any other holder than the band's items); the others become the
    // band's inner buffers. [audio thread]
    void closeBand();
    // Whether a band is open and takes items. [audio thread]
    bool isBandOpen() const { return m_open; }
    // Queues an item in the open band, taking one reference on each of its buffers until it has
    // run; true when queued. False when no band is open or it is full: then everything queued has
    // run (flush) and the caller computes the item itself. [audio thread]
    bool add(const CAudioBandItem& item);
    // Queues a band whole, closed, as runner's description plan (which must outlive its run) over
    // the n buffers it reads and writes (at most kHeld), taking one reference on each until it has
    // run. No band may be open. A full queue, or one of another runner, is flushed first.
    // [audio thread]
    void addWhole(Runner runner, const void* plan, double* const* buffers, int32_t n);
    // Records in the queue, the open one included. [audio thread]
    int32_t bandCount() const { return m_count; }
    // Record index when it is queued, closed and holds items; else null (it queued nothing, or a
    // flush ran it already). [audio thread]
    const CAudioBandRecord* closedBand(int32_t index) const {
        return !m_open && index >= 0 && index < m_count && m_bands[index].count > 0 ? &m_bands[index]
                                                                                    : nullptr;
    }
    // Runs everything queued (first the active deferred chain, whose outputs the bands may read)
    // and closes the open band: its remaining modules compute at once. [audio thread]
    void flush();
    bool isPending() const { return m_count > 0; } // [audio thread]

    // Makes a queue the active one for its lifetime (flushing the one it replaces first), then
    // flushes it and restores the one before. [audio thread]
    class CActivation {
    public:
        // With enabled false nothing is queued while it lasts (not even in an outer queue).
        explicit CActivation(CAudioBandQueue& queue, bool enabled = true);
        ~CActivation();
        CActivation(const CActivation&) = delete;
        CActivation& operator=(const CActivation&) = delete;

    private:
        CAudioBandQueue& m_queue;
        CAudioBandQueue* m_previous;
    };

private:
    void releaseAll();

    // Only the first m_count records hold anything; opening one sets its counts.
    CUninitArray<CAudioBandRecord, kBands> m_bands;
    int32_t m_count = 0; // records in use, the open one included
    bool m_open = false;
    Runner m_runner = nullptr;
};

} // namespace kel
