/*
 * Runs a chain of processes at a selectable number of resampling stages, treating each stage count
 * as a separate content of a process switch. The definition splits its section into part names and
 * holds one fade entry per stage count. The process resolves those names to definitions in init,
 * which has to come before makeChildren, since that loops over the resolved parts. The selection
 * yields a stage count, and makeChildren builds the chain for it in section order, handing the
 * count to the resamplers.
 */
#include "Audio/Processes/CModOversampling.h"

#include "Audio/Env/CAudioLogQueue.h"
#include "Audio/Processes/CModResampler.h"
#include "Core/Base/CError.h"
#include "Core/Base/CStringArray.h"
#include "Core/Base/KelLog.h"

#include <cmath>

#define KEL_SOURCE "Audio/CModOversampling"

namespace kel {

namespace {
// Stage counts run from 0 to kMaxStages inclusive, hence the one extra entry.
constexpr int32_t kEntryCount = CModResampler::kMaxStages + 1;

} // namespace

// --- CModOversamplingDef ----------------------------------------------------------------------

CError* CModOversamplingDef::initChilds() {
    KEL_TRY_IN(CAudioProcessDefBaseInit::initChilds(), getFullName());
    CStringArray names;
    getAttrString("section").split(U';', names, true, true);
    // Checked before the count and names are stored, so a rejected section leaves both as they
    // were.
    if (names.count() > kMaxParts)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
                          CString("A section holds at most %1 processes."), CString::fromInt(kMaxParts));
    m_partCount = names.count();
    for (int32_t i = 0; i < m_partCount; ++i) m_partNames[i] = names[i];
    m_warmSeconds = getAttrDouble("warm-length");
    // Written as a negated test so that NaN becomes 0 as well as negative values.
    if (!(m_warmSeconds > 0.0)) m_warmSeconds = 0.0;
    static_assert(sizeof(m_entries) / sizeof(m_entries[0]) == kEntryCount);
    for (CModProcessSwitchDef::CEntry& entry : m_entries) {
        // Every stage count is a content of its own; the entry only carries the fade.
        entry.definition = this;
        entry.fadeSeconds = xfadeLength() > 0.0 ? xfadeLength() : 0.0;
    }
    return nullptr;
}

CAudioProcessBase* CModOversamplingDef::newProcess() const {
    return new CModOversampling();
}

// Clamps instead of failing: -1 gives the entry of 0 stages, anything above kMaxStages the last
// one, so the result is never null.
const CModProcessSwitchDef::CEntry* CModOversamplingDef::entry(int32_t stages) const {
    if (stages < 0) stages = 0;
    if (stages >= kEntryCount) stages = kEntryCount - 1;
    return &m_entries[stages];
}

// --- CModOversampling -------------------------------------------------------------------------

CError* CModOversampling::init() {
    auto* definition =
        const_cast<CModOversamplingDef*>(dynamic_cast<const CModOversamplingDef*>(this->definition()));
    if (!definition) return nullptr;
    // The parts are named as the owner names its own children.
    const CString& own = name();
    // The prefix keeps its dot: a process named "a.b.os" with the part "eq" gives "a.b.eq". A name
    // without a dot gives an empty prefix.
    const int32_t cut = own.findLast(".");
    const CString prefix = cut >= 0 ? CString::substring(own, 0, cut + 1) : CString();
    m_partCount = 0;
    for (int32_t i = 0; i < definition->partCount(); ++i) {
        CString path("^");
        path.append(definition->partName(i));
        CAudioProcessDefBase* part = nullptr;
        KEL_TRY_IN(definition->findObjectChecked(part, path), name());
        m_parts[m_partCount] = part;
        m_partNames[m_partCount] = prefix;
        m_partNames[m_partCount].append(definition->partName(i));
        // Counted only once definition and name are both stored, so a failed lookup leaves just
        // complete parts in the count.
        ++m_partCount;
    }
    return nullptr;
}

int32_t CModOversampling::lastSelectableIndex() const {
    return CModResampler::kMaxStages;
}

void CModOversampling::readSelection(int32_t& index, int32_t& count) const {
    index = CModResampler::selectedStages(indexSlot(), countSlot(), group(), elementIndex());
    count = 0;
}

const CModProcessSwitchDef::CEntry* CModOversampling::entryFor(int32_t index) const {
    const auto* definition = dynamic_cast<const CModOversamplingDef*>(this->definition());
    return definition ? definition->entry(index) : nullptr;
}

// Rounded to the nearest frame: 0.01 s at an input rate of 48000 Hz gives 480.
int32_t CModOversampling::warmFrames() const {
    const auto* definition = dynamic_cast<const CModOversamplingDef*>(this->definition());
    return definition ? int32_t(std::lround(inputRate() * definition->warmSeconds())) : 0;
}

bool CModOversampling::makeChildren(const CModProcessSwitchDef::CEntry&, int32_t index, int32_t,
                                    CString& childName, CArray<CAudioProcessBase*>& made) {
    // The parts keep their own names; the switch's child name only labels the chain.
    childName = name();
    for (int32_t k = 0; k < m_partCount; ++k) {
        // Without oversampling the resamplers would pass their input through: they stay out.
        if (index == 0 && dynamic_cast<const CModResamplerDef*>(m_parts[k])) continue;
        CAudioProcessBase* child = nullptr;
        bool retryLater = false;
        CError* error = m_parts[k]->createProcess(child, &m_partNames[k], context(), group(), elementIndex(),
                                                  bufferPool(), false, false, &retryLater);
        // A child returned along with an error is not in made yet, so it has to be disconnected
        // and deleted here.
        if (error || !child) {
            if (child) {
                child->disconnectAll();
                delete child;
            }
            if (retryLater) {
                // The parameters were in use: no half-built chain.
                CError::destroy(error);
                // Deletes everything in made, so the caller must not pass in processes it still
                // needs.
                for (CAudioProcessBase* part : made) {
                    part->disconnectAll();
                    delete part;
                }
                made.clear();
                return false;
            }
            // A part that cannot be made is left out: the chain goes on without it.
            if (error) {
                // A null child without an error is skipped too, but leaves no log line.
                for (const CString& line : error->lines())
                    CAudioLogQueue::global().push("Process %s: %s", logName(name()), logName(line));
                CError::destroy(error);
            }
            continue;
        }
        if (auto* resampler = dynamic_cast<CModResampler*>(child)) resampler->holdStages(index);
        made.add(child);
    }
    return true;
}

} // namespace kel
