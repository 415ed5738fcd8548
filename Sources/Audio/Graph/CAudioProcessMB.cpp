/*
 * Splits the input into frequency bands with crossover filters and runs one copy of the
 * definition's process on each band. init fixes the names and crossover definitions; update
 * derives the number of bands from the count and frequency parameters, brings the wiring in line
 * with the ports in use, adds or removes bands and rebuilds the run list, which process then
 * walks. A band's wiring depends on its index and on whether it is the last, so bands are undone
 * from the top down and wired from the bottom up. A lock missed on the way leads to a retry at the
 * next block.
 */
#include "Audio/Graph/CAudioProcessMB.h"

#include "Audio/Env/CAudioLogQueue.h"
#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Params/Converters/CAudioParamConverter.h"
#include "Core/Base/CError.h"
#include "Core/Base/CStringArray.h"

#include <cmath>

namespace kel {

namespace {

// X feeds Y at port p: X's output port 0 into Y's input port p, when both exist.
void feedAt(CAudioProcessBase* from, CAudioProcessBase* to, int32_t port) {
    if (from && to) from->addInput(to, port, 0);
}
void unfeedAt(CAudioProcessBase* from, CAudioProcessBase* to, int32_t port) {
    if (from && to) from->removeInput(to, port, 0);
}

// The per-port lists are only as long as the highest port in use, so an index past the end means
// that there is no process, just as a null entry does.
CAudioProcessBase* at(const CArray<CAudioProcessBase*>& list, int32_t i) {
    return i >= 0 && i < list.count() ? list[i] : nullptr;
}

// Takes the slot by reference so that the list entry itself becomes null. The links are cut before
// the delete, while the process still exists.
void dropProcess(CAudioProcessBase*& process) {
    if (!process) return;
    process->disconnectAll();
    delete process;
    process = nullptr;
}

} // namespace

// The lists hold null for ports that have no filter of that kind, which delete ignores.
CAudioProcessMB::CBand::~CBand() {
    delete band;
    for (CAudioProcessBase* p : highPass) delete p;
    for (CAudioProcessBase* p : lowPass) delete p;
    for (CAudioProcessBase* p : pre) delete p;
}

CAudioProcessMB::CAudioProcessMB() {
    m_isLeaf = false;
}

// The inner processes were given the addresses of this object's name strings, so the bands are
// emptied here, before those members are destroyed. They go from the last down, since a band may
// be fed by the high-pass of the band below.
CAudioProcessMB::~CAudioProcessMB() {
    while (m_bands.count() > 0) m_bands.removeAt(m_bands.count() - 1);
    m_usedPorts.clear();
    m_runList.clear();
}

// --- Set-up -----------------------------------------------------------------------------------

CError* CAudioProcessMB::init() {
    const CAudioProcessDefBase* def = m_definition;
    if (!def || def->multibandFreqParam().isEmpty())
        return chainError(
            nullptr, KEL_LOC("Audio/CAudioProcessMB", __LINE__), name(),
            CString("@kelstr_CAudioProcessMB_init_NoMBFreqParamDefined No 'multiband-freq-param' "
                    "attribute defined."));
    if (def->multibandCountParam().isEmpty())
        return chainError(
            nullptr, KEL_LOC("Audio/CAudioProcessMB", 20), name(),
            CString("@kelstr_CAudioProcessMB_init_NoMBCountParamDefined No 'multiband-count-param' "
                    "attribute defined."));
    m_bound = bindParameters();
    if (!m_bound) {
        // The collector's lock was taken: what is missing is bound at the next block.
        clearBindingDeferred();
        scheduleRetry();
    }
    m_runList.clear();

    // The crossovers were looked up once, on the main thread, when the tree was complete: here
    // nothing is read from the definition's attributes and nothing is looked up in the tree.
    if (!def->isMultibandResolved())
        return chainError(
            nullptr, KEL_LOC("Audio/CAudioProcessMB", 36), name(),
            CString("@kelstr_CAudioProcessMB_init_NoLowPass No 'multiband-lp' definition found."));
    // Tested before the missing low-pass, so that the lookup's own error reaches the caller
    // instead of the general message. The error is a fresh copy that this call owns and chains.
    if (CError* error = def->multibandLowPassError())
        return chainError(error, KEL_LOC("Audio/CAudioProcessMB", 36), name());
    if (!def->multibandLowPass())
        return chainError(
            nullptr, KEL_LOC("Audio/CAudioProcessMB", 36), name(),
            CString("@kelstr_CAudioProcessMB_init_NoLowPass No 'multiband-lp' definition found."));
    m_preDef = def->multibandPre();
    m_lowPassDef = def->multibandLowPass();
    m_highPassDef = def->multibandHighPass();

    // With the name "mix.eq" the inner names are "mix.eq.lp", "mix.eq.hp", "mix.eq.pre" and
    // "mix.eq.mod". They are members because createProcess needs the name to live as long as the
    // process.
    const struct {
        CString* target;
        const char* suffix;
    } names[] = {
        {&m_lowPassName, ".lp"}, {&m_highPassName, ".hp"}, {&m_preName, ".pre"}, {&m_bandName, ".mod"}};
    for (const auto& n : names) {
        *n.target = name();
        n.target->append(n.suffix);
    }
    m_passThroughPorts = &def->multibandPassThroughPorts();
    return nullptr;
}

// Each flag stays set once its parameter is bound, so a repeated call binds only what is still
// missing.
bool CAudioProcessMB::bindParameters() {
    // On the render thread the collector may be busy: what could not be bound is tried again.
    if (!m_freqBound)
        m_freqBound = bindNamedParam(
            CAudioProcessDefBaseInit::resolveParamName(m_definition->multibandFreqParam(), name()),
            &m_freqValue, &m_freqMask, false, true);
    if (!m_countBound)
        m_countBound = bindNamedParam(
            CAudioProcessDefBaseInit::resolveParamName(m_definition->multibandCountParam(), name()),
            &m_countValue, &m_countMask, false, false);
    return m_freqBound && m_countBound;
}

void CAudioProcessMB::scheduleRetry() {
    // A timer that runs out at once keeps the update hook running at the next block.
    m_retryFlag = 0;
    addTimer(0.0, &m_retryFlag);
}

bool CAudioProcessMB::isPassThrough(int32_t port) const {
    return m_passThroughPorts && m_passThroughPorts->indexOf(port) >= 0;
}

// Returns null when there is no definition or the process could not be made; the wiring code
// accepts null ends. The bands share one name string and group, so the band number passed as
// element index is what tells their processes apart.
CAudioProcessBase* CAudioProcessMB::make(const CAudioProcessDefBase* def, const CString* processName,
                                         int32_t band) {
    if (!def) return nullptr;
    CAudioProcessBase* process = nullptr;
    bool retryLater = false;
    // Both ignore flags are set because the band's own process is made from m_definition, the
    // multiband definition itself, which would otherwise give another multiband process inside
    // this one.
    CError* error =
        def->createProcess(process, processName, m_context, m_group, band, m_pool, true, true, &retryLater);
    if (!error) return process;
    // A process that could not be made is absent: nothing is wired through it.
    dropProcess(process);
    if (retryLater) {
        m_retry = true;
    } else if (!m_creationLogged) {
        // Only the first lasting failure is logged, so rebuilding bands does not fill the log with
        // the same message. A missed lock is not logged, as it is tried again.
        m_creationLogged = true;
        const CString line = error->lines().count() > 0 ? error->lines()[0] : CString();
        CAudioLogQueue::global().push("Audio process %s not created: %s",
                                      processName->isWide() ? "?" : processName->narrowData(),
                                      line.isWide() ? "?" : line.narrowData());
    }
    CError::destroy(error);
    return nullptr;
}

// --- update -----------------------------------------------------------------------------------

void CAudioProcessMB::update() {
    // While a parameter is unbound or a retry is pending, the work below runs even though no value
    // or format has changed.
    if (!formatChanged() && m_freqMask == 0 && m_countMask == 0 && !m_retry && m_bound) return;
    if (!m_bound) {
        m_bound = bindParameters();
        clearBindingDeferred();
    }
    if (m_retry) {
        // Inner processes the collector's lock kept from us: every band is built anew.
        m_retry = false;
        // All bands are unwired before the first is removed: deactivateBandPort finds the last
        // band from the list's length, so removing one in between would make a middle band look
        // like the last. With the list empty, setBandCount below builds every band again.
        for (int32_t k = m_bands.count() - 1; k >= 0; --k) unwireBand(k);
        while (m_bands.count() > 0) m_bands.removeAt(m_bands.count() - 1);
    }

    double v = 1.0;
    if (m_countValue && m_countValue->isFormatDefined())
        v = CAudioProcess::elementValue(*m_countValue, m_group, 0);
    const int32_t limit = CAudioParamConverter::roundToInt32(v);

    // The crossover frequencies: the group's elements, else the default rows.
    const double* frequencies = nullptr;
    int32_t frequencyCount = 0;
    int32_t stride = 1;
    if (m_freqValue && m_freqValue->isFormatDefined()) {
        const CAudioParamStorage& s = *m_freqValue;
        // At least 1, because it divides the default count below. Only the first value of each
        // element is read: 4 default values with an element size of 2 give 2 frequencies.
        stride = s.elementSize() > 0 ? s.elementSize() : 1;
        const int32_t g = s.isSingleGroup() ? 0 : m_group;
        if (g >= 0 && g < s.groupCount() && s.elementCount(g) > 0) {
            frequencies = s.groupValues(g);
            frequencyCount = s.elementCount(g);
        } else {
            frequencies = s.defaultValues();
            frequencyCount = s.defaultCount() / stride;
        }
    }
    // One band needs no crossover and each further band needs one. With a limit of 4, crossovers
    // at 200, 2000 and 30000 and a rate of 48000, the third is not below 24000, so 3 bands result.
    // The first frequency that is too high, falling or not a number ends the search, and later
    // ones are ignored. A limit below 1 still leaves one band.
    int32_t count = 1;
    double previous = 0.0;
    const double nyquist = inputRate() / 2.0;
    while (count < limit && count - 1 < frequencyCount) {
        const double f = frequencies[(count - 1) * stride];
        if (!(f < nyquist) || f < previous) break;
        previous = f;
        ++count;
    }

    // Flags indexed by port number, with gaps left at 0: ports 0 and 2 give 1, 0, 1.
    m_usedPorts.clear();
    for (int32_t i = 0; i < portCount(); ++i) {
        const int32_t number = portAt(i)->number;
        while (m_usedPorts.count() <= number) m_usedPorts.add(0);
        m_usedPorts[number] = 1;
    }
    // Ports that went are undone from the last band down, since a band's wiring may hang on the
    // high-pass of the band below; ports that came are wired from the first band up, for the same
    // reason.
    const int32_t bands = m_bands.count();
    for (int32_t k = bands - 1; k >= 0; --k) syncBandPorts(m_bands[k], k == bands - 1, m_usedPorts, false);
    for (int32_t k = 0; k < bands; ++k) syncBandPorts(m_bands[k], k == bands - 1, m_usedPorts, true);
    // Follows the port passes, which must see the band count that the existing wiring was made
    // for.
    setBandCount(count);
    rebuildRunList();
    if (m_retry || !m_bound) scheduleRetry();
}

// Brings the band's port flags in line with the wanted ones. Without activate it only takes ports
// away and leaves new ones for a later pass. Missing entries in flags count as unwanted, so an
// empty array undoes the whole band.
void CAudioProcessMB::syncBandPorts(CBand& band, bool isLast, const CArray<uint8_t>& flags, bool activate) {
    const int32_t n = flags.count() > band.portFlags.count() ? flags.count() : band.portFlags.count();
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t want = i < flags.count() ? flags[i] : 0;
        if (i >= band.portFlags.count()) {
            if (!activate) continue;
            band.portFlags.add(want);
            if (want) activateBandPort(band, i, isLast);
            continue;
        }
        if (band.portFlags[i] == want) continue;
        if (want && activate) {
            band.portFlags[i] = 1;
            activateBandPort(band, i, isLast);
        } else if (!want) {
            band.portFlags[i] = 0;
            deactivateBandPort(band, i);
        }
    }
    // Trailing unused ports are cut off: 1, 0, 0 shrinks to length 1. The filter entries cut with
    // them are already null, since deactivateBandPort drops a port's processes when its flag is
    // cleared.
    int32_t length = band.portFlags.count();
    while (length > 0 && band.portFlags[length - 1] == 0) --length;
    band.portFlags.setCount(length);
    if (band.pre.count() > length) band.pre.setCount(length);
    if (band.lowPass.count() > length) band.lowPass.setCount(length);
    if (band.highPass.count() > length) band.highPass.setCount(length);
}

// Makes the filters of one port and wires them. With a high-pass definition the bands form a
// cascade: of three bands, the first gets lp0, the second lp1 fed by hp0, and the last hp1 fed by
// hp0. The band below must therefore have been wired for this port already.
void CAudioProcessMB::activateBandPort(CBand& band, int32_t i, bool isLast) {
    while (band.pre.count() <= i) band.pre.add(nullptr);
    while (band.lowPass.count() <= i) band.lowPass.add(nullptr);
    while (band.highPass.count() <= i) band.highPass.add(nullptr);
    const int32_t k = band.index;
    CAudioProcessBase* target = band.band;
    const auto forward = [&](CAudioProcessBase* to, int32_t port) {
        if (to) connectPort(i, to, port);
    };
    CAudioProcessBase* below = k > 0 ? at(m_bands[k - 1].highPass, i) : nullptr;
    // With a single band there is nothing to split, so the input goes to the band's process
    // unfiltered, as it does for a pass-through port.
    if (isPassThrough(i) || (k == 0 && isLast)) {
        forward(target, i);
        return;
    }
    // Without a high-pass each band, the last included, filters the input with its own low-pass,
    // so no band depends on another.
    if (!m_highPassDef) {
        CAudioProcessBase* lp = band.lowPass[i] = make(m_lowPassDef, &m_lowPassName, k);
        forward(lp, 0);
        feedAt(lp, target, i);
        return;
    }
    // The last band takes what the high-pass below leaves over and needs no filter of its own.
    if (isLast) {
        feedAt(below, target, i);
        return;
    }
    CAudioProcessBase* lp = band.lowPass[i] = make(m_lowPassDef, &m_lowPassName, k);
    CAudioProcessBase* hp = band.highPass[i] = make(m_highPassDef, &m_highPassName, k);
    if (k == 0) {
        forward(lp, 0);
        forward(hp, 0);
    } else {
        feedAt(below, lp, 0);
        feedAt(below, hp, 0);
    }
    // If the pre process cannot be made, this port of the band stays unfed; the low-pass is not
    // wired past it.
    if (m_preDef) {
        CAudioProcessBase* pre = band.pre[i] = make(m_preDef, &m_preName, k);
        feedAt(lp, pre, 0);
        feedAt(pre, target, i);
    } else {
        feedAt(lp, target, i);
    }
}

// Takes the same branches as activateBandPort to undo its links, so the band must still be in the
// list, at the position and with the last-band status it was wired with.
void CAudioProcessMB::deactivateBandPort(CBand& band, int32_t i) {
    const int32_t k = band.index;
    const bool isLast = k == m_bands.count() - 1;
    CAudioProcessBase* target = band.band;
    CAudioProcessBase* below = k > 0 ? at(m_bands[k - 1].highPass, i) : nullptr;
    CAudioProcessBase* lp = at(band.lowPass, i);
    CAudioProcessBase* hp = at(band.highPass, i);
    CAudioProcessBase* pre = at(band.pre, i);
    const auto unforward = [&](CAudioProcessBase* to, int32_t port) {
        if (to) disconnectPort(i, to, port);
    };
    if (isPassThrough(i) || (k == 0 && isLast)) {
        unforward(target, i);
    } else if (!m_highPassDef) {
        unforward(lp, 0);
        unfeedAt(lp, target, i);
    } else if (isLast) {
        unfeedAt(below, target, i);
    } else {
        if (k == 0) {
            unforward(lp, 0);
            unforward(hp, 0);
        } else {
            unfeedAt(below, lp, 0);
            unfeedAt(below, hp, 0);
        }
        if (pre) {
            unfeedAt(lp, pre, 0);
            unfeedAt(pre, target, i);
        } else {
            unfeedAt(lp, target, i);
        }
    }
    // Dropped only after the links above are undone, since those calls still use the processes.
    if (i < band.pre.count()) dropProcess(band.pre[i]);
    if (i < band.highPass.count()) dropProcess(band.highPass[i]);
    if (i < band.lowPass.count()) dropProcess(band.lowPass[i]);
}

// The index is set and the band's process made before the ports are synced, because the wiring
// reads both. If that process cannot be made, the filters are still built, as the next band may
// need this one's high-pass.
void CAudioProcessMB::addBand(bool isLast) {
    CBand& band = m_bands.addNew();
    band.index = m_bands.count() - 1;
    band.band = make(m_definition, &m_bandName, band.index);
    syncBandPorts(band, isLast, m_usedPorts, true);
    if (band.band) addEntryProcess(band.band);
}

// Leaves the band in the list with its own process unlinked but alive; the caller removes it once
// all the bands concerned are unwired.
void CAudioProcessMB::unwireBand(int32_t k) {
    CBand& band = m_bands[k];
    const CArray<uint8_t> none{};
    syncBandPorts(band, k == m_bands.count() - 1, none, false);
    if (band.band) {
        removeEntryProcess(band.band);
        band.band->disconnectAll();
    }
}

void CAudioProcessMB::setBandCount(int32_t target) {
    const int32_t current = m_bands.count();
    if (target == current) return;
    if (target < current) {
        // In a cascade the new last band must lose its filters, so going from 4 to 3 keeps two
        // bands and rebuilds the third. Without a high-pass, 4 to 2 simply keeps the first two,
        // while going to 1 rebuilds the only band without a filter.
        const int32_t keep = (m_highPassDef || target < 2) ? target - 1 : target;
        for (int32_t k = current - 1; k >= keep; --k) unwireBand(k);
        while (m_bands.count() > keep) m_bands.removeAt(m_bands.count() - 1);
        // The band that becomes the last is wired differently (cascade, or a single band fed
        // unfiltered): it is built anew.
        if (target == 1 || m_highPassDef) addBand(true);
        return;
    }
    // The old last band is rebuilt because it stops being the last: going from 2 to 4 in a cascade
    // removes the second band and adds three. Without a high-pass, two or more bands stay as they
    // are and new ones are appended.
    if (current == 1 || (m_highPassDef && current > 0)) {
        unwireBand(current - 1);
        m_bands.removeAt(current - 1);
    }
    while (m_bands.count() < target) addBand(m_bands.count() == target - 1);
}

// Within a band the low-pass comes before the pre process and both before the band's process, and
// lower bands come first, so each process runs after those that feed it. The list owns nothing and
// must be rebuilt after bands or ports change, or it would point at deleted processes.
void CAudioProcessMB::rebuildRunList() {
    m_runList.clear();
    for (const CBand& band : m_bands) {
        for (CAudioProcessBase* p : band.lowPass)
            if (p) m_runList.add(p);
        for (CAudioProcessBase* p : band.pre)
            if (p) m_runList.add(p);
        for (CAudioProcessBase* p : band.highPass)
            if (p) m_runList.add(p);
        if (band.band) m_runList.add(band.band);
    }
}

// --- Blocks -----------------------------------------------------------------------------------

void CAudioProcessMB::process() {
    // The run list is read only after the block is prepared, and its order lets each inner process
    // find its sources already computed.
    prepareBlock();
    finishBlock();
    for (CAudioProcessBase* p : m_runList) p->process();
}

void CAudioProcessMB::prepareAtRest() {
    prepareOwnAtRest();
    for (CAudioProcessBase* p : m_runList) p->prepareAtRest();
}

void CAudioProcessMB::reset() {
    CAudioProcessBase::reset();
    for (CAudioProcessBase* p : m_runList) p->reset();
}

void CAudioProcessMB::disconnectAll() {
    // The port flags keep their values, so syncBandPorts does not wire these links again by
    // itself.
    for (CAudioProcessBase* p : m_runList) p->disconnectAll();
    CAudioProcessBase::disconnectAll();
}

} // namespace kel
