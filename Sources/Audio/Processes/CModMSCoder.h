// The mid/side coder: turns chosen pairs of channels into mid and side signals (the encoder) or
// back into left and right (the decoder), and hands every other channel through untouched. Its
// slots are read at the process level: "pairs" (per channel index, group 0: 0 unpaired, k pair
// k), "mode" (0 encoder, else decoder) and "bypass" (every channel passes when >= 0.5). The
// product runs an encoder after the input router and a decoder before the output router, so that
// the equaliser works on mid and side. Made by its definition; run on the thread that runs the
// instance's blocks.
#pragma once

#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDefOf.h"

#include <cstdint>

namespace kel {

class CAudioParamStorage;

class CModMSCoder : public CAudioProcessBase {
public:
    // A formed pair: its number, and the port-0 positions and channel indexes of its members
    // (first: the earlier channel in port order, which gets mid or left).
    struct CPair {
        int32_t number = 0;
        int32_t first = -1;
        int32_t second = -1;
        int32_t firstChannel = -1;
        int32_t secondChannel = -1;
    };

    // Encoder, nothing paired. [audio thread]
    CModMSCoder() = default;
    // [audio thread]
    ~CModMSCoder() override = default;

    // On an input format change: one output per input channel, same code, group and latency.
    // When "pairs" or "bypass" changed (and at every format change): the pairing anew. When
    // "mode" changed: encoder for a rounded 0, decoder otherwise. [audio thread]
    void update() override;
    // Block preparation; every unpaired channel's buffer goes on as it is; each pair gets two new
    // buffers (mid and side, or left and right); block finish. A pair a member of which carries
    // no buffer this block delivers nothing. [audio thread]
    void process() override;
    // Slot 0 "pairs", slot 1 "mode", slot 2 "bypass". [audio thread]
    void bindParams() override;

    // mid = (a + b) / 2 and side = (a - b) / 2 over n samples, computed as c = (b - a) x (-0.5),
    // mid = b + c, side = c. The outputs may not alias the inputs. [any thread]
    static void encode(const double* a, const double* b, double* mid, double* side, int32_t n);
    // left = mid + side, right = mid - side over n samples. [any thread]
    static void decode(const double* mid, const double* side, double* left, double* right, int32_t n);

    // For checks. [audio thread]
    bool isDecoder() const { return m_decoder; }
    int32_t pairCount() const { return m_pairCount; }
    const CPair& pairAt(int32_t i) const { return m_pairs[i]; }
    int32_t passCount() const { return m_passCount; }
    // The port-0 position of pass-through channel i, in channel order. [audio thread]
    int32_t passAt(int32_t i) const { return m_pass[i]; }

private:
    // Clears the pairs, then, unless bypassed, pairs the channels by their rounded "pairs" values;
    // pairs left with one member are dropped; every channel not paired passes.
    void rebuildPairing();
    // Hands buffer to every destination under code: owned gives away the caller's reference,
    // otherwise each destination gets one of its own. [audio thread]
    void handOut(int32_t code, double* buffer, bool owned);

    const CAudioParamStorage* m_pairsValue = nullptr;
    uint32_t m_pairsChanged = 0;
    const CAudioParamStorage* m_modeValue = nullptr;
    uint32_t m_modeChanged = 0;
    const CAudioParamStorage* m_bypassValue = nullptr;
    uint32_t m_bypassChanged = 0;

    bool m_decoder = false;
    CPair m_pairs[kAudioPortChannels / 2];
    int32_t m_pairCount = 0;
    int32_t m_pass[kAudioPortChannels] = {};
    int32_t m_passCount = 0;
};

// The definition, type "audio:modMSCoder": the common process attributes and the three slots.
// Built with the definition tree on the main thread, read-only afterwards.
using CModMSCoderDef = CAudioProcessDefOf<CModMSCoder>;

} // namespace kel
