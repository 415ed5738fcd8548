// Runs the process of its own definition once per frequency band: per band one band process, and
// per band and input port the crossover processes (low-pass, optional high-pass making a cascade,
// optional pre process) that split the signal; every band process is an output child, so the
// destinations combine the bands. The band count and crossover frequencies come from two
// parameters. init runs where the graph is built; update and process on the thread that runs the
// instance's blocks, which creates and deletes the inner processes.
#pragma once

#include "Audio/Graph/CAudioProcessBase.h"
#include "Core/Base/CArray.h"
#include "Core/Base/CPtrArray.h"
#include "Core/Base/CString.h"

#include <cstdint>

namespace kel {

class CAudioParamStorage;

class CAudioProcessMB : public CAudioProcessBase {
public:
    // One band: its band process and, per input port, its crossover processes.
    struct CBand {
        // Deletes the band process, then the crossovers, without unlinking them. [audio thread]
        ~CBand();
        int32_t index = 0;
        CArray<uint8_t> portFlags;
        CArray<CAudioProcessBase*> pre; // owned, by input port; null where there is none
        CArray<CAudioProcessBase*> lowPass;
        CArray<CAudioProcessBase*> highPass;
        CAudioProcessBase* band = nullptr; // owned
    };

    // Not a leaf. [audio thread]
    CAudioProcessMB();
    // Destroys the bands from the last to the first (disconnectAll must have run). [audio thread]
    ~CAudioProcessMB() override;

    // Binds the band-count and frequency parameters and takes the crossover definitions and
    // pass-through ports its definition resolved; reads no attribute. Fails without the two
    // parameter names or without a low-pass definition (with the error its lookup gave).
    // [audio thread]
    CError* init() override;
    // Resets itself and every inner process in run order. [audio thread]
    void reset() override;
    // After a port change or a write of either parameter: band count, ports, bands, run list.
    // [audio thread]
    void update() override;
    // One block: prepareBlock, finishBlock, every inner process in run order. [audio thread]
    void process() override;
    // Its own update at rest, then each child's it runs (CAudioProcessBase::prepareAtRest).
    // [audio thread]
    void prepareAtRest() override;
    // Disconnects every inner process, then itself. [audio thread]
    void disconnectAll() override;

    // For checks.
    const CPtrArray<CBand>& bands() const { return m_bands; }               // [audio thread]
    const CArray<CAudioProcessBase*>& runList() const { return m_runList; } // [audio thread]
    // The definition's pass-through ports (none before init). [audio thread]
    const CArray<int32_t>& passThroughPorts() const {
        static const CArray<int32_t> kNone{};
        return m_passThroughPorts ? *m_passThroughPorts : kNone;
    }

private:
    void setBandCount(int32_t count);
    void addBand(bool isLast);
    // Undoes every port of band k (the bands above it must be undone first).
    void unwireBand(int32_t k);
    void syncBandPorts(CBand& band, bool isLast, const CArray<uint8_t>& flags, bool activate);
    void activateBandPort(CBand& band, int32_t port, bool isLast);
    void deactivateBandPort(CBand& band, int32_t port);
    void rebuildRunList();
    CAudioProcessBase* make(const CAudioProcessDefBase* def, const CString* name, int32_t band);
    bool isPassThrough(int32_t port) const;
    void scheduleRetry();
    // Subscribes the parameters not bound yet; true when both are. [audio thread]
    bool bindParameters();

    CString m_lowPassName;
    CString m_highPassName;
    CString m_preName;
    CString m_bandName;
    const CAudioParamStorage* m_freqValue = nullptr;
    uint32_t m_freqMask = 0;
    const CAudioParamStorage* m_countValue = nullptr;
    uint32_t m_countMask = 0;
    CArray<CAudioProcessBase*> m_runList;
    CArray<uint8_t> m_usedPorts;
    CPtrArray<CBand> m_bands;
    const CAudioProcessDefBase* m_preDef = nullptr;
    const CAudioProcessDefBase* m_lowPassDef = nullptr;
    const CAudioProcessDefBase* m_highPassDef = nullptr;
    const CArray<int32_t>* m_passThroughPorts = nullptr; // the definition's
    bool m_freqBound = false;
    bool m_countBound = false;
    bool m_bound = true;
    bool m_retry = false;
    bool m_creationLogged = false;
    uint8_t m_retryFlag = 0;
};

} // namespace kel
