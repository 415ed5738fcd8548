#include "Audio/Graph/CDSPModDelay.h"

#include "Audio/Env/CBlockBufferPool.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kel {

namespace {

constexpr double kPi = 3.14159265358979323846;

} // namespace

// --- CDSPModDelayTap -------------------------------------------------------------------------

void CDSPModDelayTap::clear(CDSPModDelayBase* owner, double gain) {
    m_owner = owner;
    m_delay = 0;
    m_previousDelay = 0;
    m_pendingDelay = -1;
    m_gain = gain;
    m_previousGain = gain;
    m_pendingGain = -1.0;
    m_fading = false;
    m_fadeValue = 0.5;
    m_previousFadeValue = 0.5;
    m_fadeCoefficient = 2.0;
    m_fadeRemaining = 0;
}

void CDSPModDelayTap::startFade() {
    const int32_t f = m_owner->m_fadeLength;
    const double step = kPi / double(f);
    m_fading = true;
    m_fadeRemaining = f;
    // s_k = 0.5 cos(k pi / F) by s_k+1 = 2 cos(pi / F) s_k - s_k-1, started from s_0 = 0.5 and
    // s_-1 = s_1.
    m_fadeValue = 0.5;
    m_previousFadeValue = 0.5 * std::cos(step);
    m_fadeCoefficient = 2.0 * std::cos(step);
}

void CDSPModDelayTap::setTarget(int32_t delay, double gain) {
    KEL_ASSERT(delay >= 0);
    if (delay < 0) delay = 0;
    if (m_fading) {
        m_pendingDelay = delay == m_delay ? -1 : delay;
        m_pendingGain = gain == m_gain ? -1.0 : gain;
        return;
    }
    if (delay == m_delay && gain == m_gain) return;
    if (m_owner->fresh) {
        m_delay = delay;
        m_gain = gain;
        m_owner->resizeForDelay();
        return;
    }
    m_previousDelay = m_delay;
    m_delay = delay;
    m_pendingDelay = -1;
    m_previousGain = m_gain;
    m_gain = gain;
    m_pendingGain = -1.0;
    startFade();
    m_owner->selectVariant();
    m_owner->resizeForDelay();
}

void CDSPModDelayTap::advanceFade(int32_t samples) {
    if (samples < m_fadeRemaining) {
        m_fadeRemaining -= samples;
        return;
    }
    if (m_pendingDelay >= 0) {
        m_previousDelay = m_delay;
        m_delay = m_pendingDelay;
        m_pendingDelay = -1;
    } else if (m_pendingGain >= 0.0) {
        // Only the gain changes: the next fade runs between two reads at the same delay.
        m_previousDelay = m_delay;
    } else {
        m_fading = false;
        m_owner->selectVariant();
        m_owner->resizeForDelay();
        return;
    }
    m_previousGain = m_gain;
    if (m_pendingGain >= 0.0) {
        m_gain = m_pendingGain;
        m_pendingGain = -1.0;
    }
    startFade();
    m_owner->resizeForDelay();
}

bool CDSPModDelayTap::finishAtOnce() {
    if (!m_fading) return false;
    bool delayChanged = false;
    if (m_pendingDelay >= 0) {
        m_delay = m_pendingDelay;
        m_pendingDelay = -1;
        delayChanged = true;
    }
    if (m_pendingGain >= 0.0) {
        m_gain = m_pendingGain;
        m_pendingGain = -1.0;
    }
    m_fading = false;
    m_fadeRemaining = 0;
    return delayChanged;
}

// --- CDSPModDelayBase ------------------------------------------------------------------------

CDSPModDelayBase::CDSPModDelayBase() {
    mainTap.clear(this, 0.5);
    feedbackTap.clear(this, 0.0);
}

CDSPModDelayBase::~CDSPModDelayBase() {
    releaseBlocks();
}

void CDSPModDelayBase::setup(CBlockBufferPool* pool, int32_t blockLength, int32_t fadeLength,
                             bool primeWithFirstSample, int32_t minimumCapacity) {
    KEL_ASSERT(pool != nullptr && blockLength >= 1 && fadeLength >= 1 && minimumCapacity >= 0);
    releaseBlocks();
    m_feedbackEnabled = false;
    m_pool = pool;
    m_blockLength = blockLength < 1 ? 1 : blockLength;
    m_fadeLength = fadeLength < 1 ? 1 : fadeLength;
    m_primeWithFirstSample = primeWithFirstSample;
    m_minimumCapacity = minimumCapacity < 0 ? 0 : minimumCapacity;
    fillValue = 0.0;
    // The ring storage goes too: a new set-up may use another block length.
    m_ring = CArray<double*>();
    m_ringLength = 0;
    mainTap.clear(this, 0.5);
    feedbackTap.clear(this, 0.0);
    m_variant = Variant::plain;
    reset();
    resizeForDelay();
}

void CDSPModDelayBase::releaseBlocks() {
    for (double*& block : m_ring) {
        if (block) CBlockBufferPool::release(block);
        block = nullptr;
    }
}

void CDSPModDelayBase::reset() {
    releaseBlocks();
    m_writeBlock = 0;
    m_writeOffset = 0;
    m_writePosition = m_ringLength;
    fresh = true;
    const bool mainChanged = mainTap.finishAtOnce();
    const bool feedbackChanged = feedbackTap.finishAtOnce();
    selectVariant();
    if (mainChanged || feedbackChanged) resizeForDelay();
}

void CDSPModDelayBase::selectVariant() {
    if (!m_feedbackEnabled)
        m_variant = mainTap.m_fading ? Variant::faded : Variant::plain;
    else
        m_variant = mainTap.m_fading || feedbackTap.m_fading ? Variant::feedbackFaded : Variant::feedback;
}

void CDSPModDelayBase::setFeedbackEnabled(bool enabled) {
    m_feedbackEnabled = enabled;
    selectVariant();
    resizeForDelay();
}

void CDSPModDelayBase::resizeForDelay() {
    int32_t m = mainTap.m_delay;
    if (mainTap.m_fading) m = std::max(m, mainTap.m_previousDelay);
    if (m_feedbackEnabled) {
        m = std::max(m, feedbackTap.m_delay);
        if (feedbackTap.m_fading) m = std::max(m, feedbackTap.m_previousDelay);
    }
    resizeRing(m);
}

void CDSPModDelayBase::resizeRing(int32_t maximumDelay) {
    const int32_t b = m_blockLength;
    const int32_t n = m_ring.count();
    const int32_t wanted = (b + std::max(maximumDelay, m_minimumCapacity) + kMaxChunk - 1) / b;
    if (wanted == n) return;

    // Rotate so that the write block is block 0; the blocks behind it (the recent past) are then
    // the last ones.
    if (n > 0) std::rotate(m_ring.begin(), m_ring.begin() + m_writeBlock, m_ring.end());
    double* const writeBlock = n > 0 ? m_ring[0] : nullptr;
    const int32_t offset = m_writeOffset;

    if (wanted > n) {
        // The new blocks go between the write block and the oldest block, so every sample keeps
        // its age. Part of the write block, from the write offset on, holds the oldest samples:
        // they move to the block that now sits at their age, and their old place reads as never
        // written.
        m_ring.setCount(wanted);
        const int32_t added = wanted - n;
        if (n > 0) {
            std::memmove(m_ring.data() + 1 + added, m_ring.data() + 1, sizeof(double*) * size_t(n - 1));
            for (int32_t i = 1; i <= added; ++i) m_ring[i] = nullptr;
        }
        if (writeBlock && offset == 0) {
            // The whole write block is the oldest: it moves, and writing starts on a new block.
            m_ring[added] = writeBlock;
            m_ring[0] = nullptr;
        } else if (writeBlock) {
            double* oldest = m_pool->acquire(int32_t(sizeof(double)) * b);
            std::fill(oldest, oldest + offset, fillValue);
            std::memcpy(oldest + offset, writeBlock + offset, sizeof(double) * size_t(b - offset));
            std::fill(writeBlock + offset, writeBlock + b, fillValue);
            m_ring[added] = oldest;
        }
    } else {
        // The oldest blocks go. The write block's part from the write offset on must then hold the
        // samples of the same age, which the newest dropped block holds.
        const int32_t dropped = n - wanted;
        double* const source = m_ring[dropped];
        if (offset == 0) {
            // The whole write block is the oldest: the newest dropped block takes its place.
            if (writeBlock) CBlockBufferPool::release(writeBlock);
            m_ring[0] = source;
            m_ring[dropped] = nullptr;
        } else if (writeBlock) {
            if (source)
                std::memcpy(writeBlock + offset, source + offset, sizeof(double) * size_t(b - offset));
            else
                std::fill(writeBlock + offset, writeBlock + b, fillValue);
        }
        for (int32_t i = 1; i <= dropped; ++i)
            if (m_ring[i]) CBlockBufferPool::release(m_ring[i]);
        std::memmove(m_ring.data() + 1, m_ring.data() + 1 + dropped, sizeof(double*) * size_t(wanted - 1));
        m_ring.setCount(wanted);
    }
    m_ringLength = wanted * b;
    m_writeBlock = 0;
    m_writePosition = m_ringLength + offset;
}

double* CDSPModDelayBase::blockAt(int32_t position) {
    const int32_t index = (position / m_blockLength) % m_ring.count();
    double*& block = m_ring[index];
    if (!block) {
        // Written blocks are filled too: with a ring of one block, or a read far behind the write
        // position, the unwritten rest of the write block is read before it is written.
        block = m_pool->acquire(int32_t(sizeof(double)) * m_blockLength);
        std::fill(block, block + m_blockLength, fillValue);
    }
    return block;
}

void CDSPModDelayBase::advanceWrite(int32_t n) {
    m_writePosition += n;
    m_writeOffset += n;
    if (m_writeOffset == m_blockLength) {
        m_writeOffset = 0;
        if (++m_writeBlock == m_ring.count()) {
            m_writeBlock = 0;
            m_writePosition = m_ringLength;
        }
    }
}

// --- CDSPModDelay ----------------------------------------------------------------------------

void CDSPModDelay::mulAdd(const double* a, const double* b, double* out, int32_t n, double gain) {
    for (int32_t i = 0; i < n; ++i) out[i] = b[i] * gain + a[i];
}

void CDSPModDelay::add(const double* src, double* dst, int32_t n) {
    for (int32_t i = 0; i < n; ++i) dst[i] += src[i];
}

namespace {

// The samples from position p to the end of its block.
inline int32_t leftInBlock(int32_t p, int32_t blockLength) {
    return blockLength - p % blockLength;
}

// The faded mix of two reads, s running along its recurrence; returns nothing, updates s.
inline void fadeMix(const double* oldRead, double oldGain, const double* newRead, double newGain, double* out,
                    int32_t n, double& s, double& previous, double coefficient) {
    for (int32_t i = 0; i < n; ++i) {
        out[i] = (0.5 + s) * oldGain * oldRead[i] + (0.5 - s) * newGain * newRead[i];
        const double next = coefficient * s - previous;
        previous = s;
        s = next;
    }
}

} // namespace

template <bool Feedback>
int32_t CDSPModDelay::processChunk(const double* in, double* out, int32_t frames) {
    const int32_t b = m_blockLength;
    const int32_t w = m_writePosition;
    CDSPModDelayTap& main = mainTap;
    CDSPModDelayTap& fb = feedbackTap;
    const bool mainFades = main.m_fading;
    const bool fbFades = Feedback && fb.m_fading;

    // The chunk: at most kMaxChunk and frames, inside the write block and every block read, and
    // inside the running fades.
    int32_t n = std::min({frames, kMaxChunk, b - m_writeOffset});
    const int32_t readPos = w - main.m_delay;
    n = std::min(n, leftInBlock(readPos, b));
    const int32_t oldPos = w - main.m_previousDelay;
    if (mainFades) n = std::min({n, leftInBlock(oldPos, b), main.m_fadeRemaining});
    // A feedback delay of 0 would read the samples being written; such a tap feeds nothing back.
    const bool fbReads = Feedback && fb.m_delay > 0;
    const bool fbOldReads = fbFades && fb.m_previousDelay > 0;
    const int32_t fbPos = w - fb.m_delay;
    const int32_t fbOldPos = w - fb.m_previousDelay;
    // A feedback read must not reach into the chunk being written, whose input is added only
    // after the read: the chunk ends within the feedback delays.
    if (fbReads) n = std::min({n, leftInBlock(fbPos, b), fb.m_delay});
    if (fbOldReads) n = std::min({n, leftInBlock(fbOldPos, b), fb.m_previousDelay});
    if (fbFades) n = std::min(n, fb.m_fadeRemaining);

    // Write.
    double* const write = blockAt(w) + m_writeOffset;
    if constexpr (Feedback) {
        if (fbFades) {
            static const double kZeros[kMaxChunk] = {};
            const double* oldRead = fbOldReads ? blockAt(fbOldPos) + fbOldPos % b : kZeros;
            const double* newRead = fbReads ? blockAt(fbPos) + fbPos % b : kZeros;
            fadeMix(oldRead, fb.m_previousGain, newRead, fb.m_gain, write, n, fb.m_fadeValue,
                    fb.m_previousFadeValue, fb.m_fadeCoefficient);
            add(in, write, n);
        } else if (fbReads) {
            mulAdd(in, blockAt(fbPos) + fbPos % b, write, n, fb.m_gain);
        } else {
            std::memmove(write, in, sizeof(double) * size_t(n));
        }
    } else {
        std::memmove(write, in, sizeof(double) * size_t(n));
    }

    // Read; writing first lets delays shorter than the chunk read what was just written.
    const double* const read = blockAt(readPos) + readPos % b;
    if (mainFades) {
        const double* const oldRead = blockAt(oldPos) + oldPos % b;
        fadeMix(oldRead, 1.0, read, 1.0, out, n, main.m_fadeValue, main.m_previousFadeValue,
                main.m_fadeCoefficient);
    } else {
        std::memmove(out, read, sizeof(double) * size_t(n));
    }

    advanceWrite(n);
    // Last: the end of a fade may resize the ring, which rebases the write position.
    if (fbFades) fb.advanceFade(n);
    if (mainFades) main.advanceFade(n);
    return n;
}

void CDSPModDelay::process(const double* in, double* out, int32_t frames) {
    KEL_ASSERT(!fresh || frames <= 0);
    KEL_ASSERT(m_pool != nullptr && m_ring.count() > 0);
    while (frames > 0) {
        int32_t n;
        switch (m_variant) {
        case Variant::plain:
        case Variant::faded:
            n = processChunk<false>(in, out, frames);
            break;
        default:
            n = processChunk<true>(in, out, frames);
            break;
        }
        in += n;
        out += n;
        frames -= n;
    }
}

} // namespace kel
