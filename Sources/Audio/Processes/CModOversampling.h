// The oversampled section of an instance's graph: the upsampler, what runs at the raised rate and
// the downsampler, made from sibling definitions (prototypes of the enclosing process definition)
// under their usual names, so that they bind the same parameters as anywhere else. When the
// oversampling factor changes, the section does not rebuild its chain in place (which would
// restart the whole equaliser from silence at the new rate): it makes a second chain for the new
// factor beside the old one, feeds both the same input, lets the new one settle unheard for
// "warm-length" seconds, fades from the old output to the new over "xfade-length" seconds (both
// aligned to the later of their latencies), then takes the old chain down. Each chain's
// resamplers are held at the factor it was made for. Runs on the thread that runs the
// instance's blocks, as every switch.
#pragma once

#include "Audio/Processes/CModProcessSwitch.h"

#include <cstdint>

namespace kel {

class CModOversampling;

// The definition, type "audio:modOversampling": "section" (the short names of the sibling
// definitions the chain is made of, in signal order, separated by ';'), "xfade-length" and
// "warm-length" (seconds); slot 0 is the oversampling mode, slot 1 the host's mode, as a
// resampler's. Built with the definition tree on the main thread, read-only afterwards.
class CModOversamplingDef : public CAudioProcessDefBase {
public:
    // The most definitions a section holds.
    static constexpr int32_t kMaxParts = 8;

    // [main thread]
    CModOversamplingDef() = default;
    // [main thread]
    ~CModOversamplingDef() override = default;

    // Base initChilds, then "section" (more than kMaxParts names fail), "warm-length", and one
    // entry per stage count (0 to CModResampler::kMaxStages), each fading over "xfade-length".
    // The siblings are looked up when a section process is made: they may follow this
    // definition. [main thread]
    CError* initChilds() override;

    // A new CModOversampling (pool-allocated, not initialised). [audio thread]
    CAudioProcessBase* newProcess() const override;

    int32_t partCount() const { return m_partCount; }                   // [any thread]
    const CString& partName(int32_t i) const { return m_partNames[i]; } // [any thread]
    // The entry of a stage count (held to 0 ... kMaxStages). [any thread]
    const CModProcessSwitchDef::CEntry* entry(int32_t stages) const;
    double warmSeconds() const { return m_warmSeconds; } // [any thread]

private:
    CString m_partNames[kMaxParts];
    int32_t m_partCount = 0;
    CModProcessSwitchDef::CEntry m_entries[4];
    double m_warmSeconds = 0.0;
};

// The section process: a switch whose index is the stage count the oversampling mode and the
// host's mode select, and whose content for a stage count is the whole chain of the section's
// definitions, resamplers held at that count. [audio thread], as its base.
class CModOversampling : public CModProcessSwitch {
public:
    // [audio thread]
    CModOversampling() = default;
    // [audio thread]
    ~CModOversampling() override = default;

    // Looks the parts' definitions up among the siblings of its definition (a name that names no
    // process definition there fails with the lookup's error) and names the parts after the
    // process that owns the section (its name up to the last '.'), so that they are the processes
    // the enclosing definition would have made. [audio thread]
    CError* init() override;
    // The largest stage count. [audio thread]
    int32_t lastSelectableIndex() const override;

protected:
    void readSelection(int32_t& index, int32_t& count) const override;
    const CModProcessSwitchDef::CEntry* entryFor(int32_t index) const override;
    bool makeChildren(const CModProcessSwitchDef::CEntry& entry, int32_t index, int32_t count,
                      CString& childName, CArray<CAudioProcessBase*>& made) override;
    int32_t warmFrames() const override;

private:
    // The parts' names: they stay the same for every chain, so that the chain being faded out
    // and the new one bind the same parameters, and never change while a part lives.
    CString m_partNames[CModOversamplingDef::kMaxParts];
    const CAudioProcessDefBase* m_parts[CModOversamplingDef::kMaxParts] = {};
    int32_t m_partCount = 0;
};

} // namespace kel
