// One segment of a partitioned convolver: count consecutive partitions of the impulse response,
// each n = 16 × 2^level taps long, convolved by overlap-save with FFTs of 2n points. The segment
// delays by one period of n samples; its owner lines segments up so that their delays agree.
// Until its first block after set-up or reset a segment is fresh: that block's first sample is
// taken as the input's value since forever, so the output starts in its steady state.
// Owned by a CFFTConvolver and run on its instance's render thread, set-up included.
#pragma once

#include "Audio/Env/CBlockBufferPool.h"
#include "Audio/Processes/CFFTPool.h"

#include <cstdint>

namespace kel {

class CFFTConvolverSegment {
public:
    // A buffer of 2n doubles in one of the segment's lists; the record and its buffer live as
    // long as the segment and move between the lists.
    struct CNode {
        CNode* next = nullptr;
        int32_t filled = 0;  // 0: the buffer holds nothing valid, the next product is stored
        double tailDC = 0.0; // impulse spectra only: bin 0 of every later partition, summed
        double* buffer = nullptr;
    };

    // A segment of count partitions of level 0..10, taking its buffers from pool. first: the
    // segment writes its output; every later one adds to it. It holds no FFT object yet.
    // [audio thread]
    CFFTConvolverSegment(CBlockBufferPool* pool, int32_t level, int32_t count, bool first);
    // Gives back the nodes, buffers and FFT object. [audio thread]
    ~CFFTConvolverSegment();
    CFFTConvolverSegment(const CFFTConvolverSegment&) = delete;
    CFFTConvolverSegment& operator=(const CFFTConvolverSegment&) = delete;

    // Takes an idle FFT object of order level + 5 from the pool unless the segment holds one;
    // false on a miss (the request stays with the segment for the next try). [audio thread]
    bool attachFFT();
    bool hasFFT() const { return m_fft != nullptr; } // [audio thread]

    // Transforms the partitions from the next count × n taps (tapCount of them are given; the
    // rest are zero) and makes the segment fresh. Requires hasFFT() and a segment not set up
    // before. Returns vecOk or the failing status; a record that cannot be had gives vecNoMemory.
    // [audio thread]
    VecStatus setup(const double* taps, int32_t tapCount);

    // Convolves frames samples of in and writes (first segment) or adds them to out. in and out
    // may be the same only for a first segment that runs alone. Requires a set-up segment.
    // Returns vecOk or the status of a failing transform; the output is then not valid.
    // [audio thread]
    VecStatus process(const double* in, double* out, int32_t frames);

    // The next block starts fresh again. [audio thread]
    void reset() { m_fresh = true; }

    bool isFresh() const { return m_fresh; }             // [audio thread]
    int32_t level() const { return m_level; }            // [audio thread]
    int32_t partitionCount() const { return m_count; }   // [audio thread]
    int32_t partitionLength() const { return m_length; } // [audio thread]
    // Sum of the segment's taps, as its spectra hold it. [audio thread]
    double tapSum() const { return m_fft ? m_dcSum * m_fft->size() : 0.0; }

private:
    struct CList {
        CNode* head = nullptr;
        CNode* tail = nullptr;
        void append(CNode* node); // at the tail
        void push(CNode* node);   // at the head
        CNode* pop();             // from the head; null when empty
    };

    CNode* takeNode(); // null only when no record could be had
    void freeList(CList& list);
    void prime(double x0);
    VecStatus completePeriod();

    bool m_fresh = true;
    bool m_first = false;
    bool m_primePending = false;
    CBlockBufferPool* m_pool = nullptr;
    int32_t m_level = 0;
    int32_t m_count = 0;
    int32_t m_order = 0;  // p: the partition length is 2^p
    int32_t m_length = 0; // n
    int32_t m_remaining = 0;
    CFFTObject* m_fft = nullptr;
    CFFTPool::CRequest m_request;
    double m_primeValue = 0.0;
    double m_steadyOutput = 0.0;
    double m_dcSum = 0.0;
    double* m_saved = nullptr;     // n doubles: the previous period's input
    double* m_transform = nullptr; // 2n doubles: current period, then the previous one
    CNode* m_current = nullptr;    // its first n samples are being played out
    CList m_accumulators;          // node k: the output due k periods after the next one
    CList m_spectra;               // node k: the spectrum of partition k
    CList m_spare;
};

} // namespace kel
