// A parameter filter: derives the values of destination parameters from source parameters (bypass
// by group solo, mid/side pairing, oversampling). A process makes one per filter definition, inits
// it with full parameter names and attaches it to its sources; from then on every write of a
// source runs it, inside the source's lock, on the writer's thread (main or host thread, never
// the render thread), and it writes its destinations through the ordinary write path.
#pragma once

#include "Audio/Params/CAudioParam.h"
#include "Core/Base/CArray.h"
#include "Core/Base/CCheckedObject.h"

#include <cstdint>

namespace kel {

class CAudioParamCollector;
class CAudioParamFilterDef;
class CAudioParamInfo;
class CAudioParamStorage;
class CError;
class CStringArray;

// What a run holds of one source or destination: the parameter, its info, its value storage and
// the lock to read and write it under (the writer's own lock for the source that was written).
struct CAudioParamFilterAccess {
    CAudioParam* param = nullptr;
    const CAudioParamInfo* info = nullptr;
    const CAudioParamStorage* values = nullptr;
    CAudioParamLock* lock = nullptr;
};

class CAudioParamFilter : public CCheckedObject {
public:
    // A filter never holds more sources or destinations than this.
    static constexpr int32_t kMaxParams = 9;

    // Empty and inactive. [any thread, not audio]
    CAudioParamFilter() = default;
    // When active, takes itself out of every source's filter list (under the sources' locks);
    // destinations keep their last values. [any thread, not audio]
    ~CAudioParamFilter() override;
    CAudioParamFilter(const CAudioParamFilter&) = delete;
    CAudioParamFilter& operator=(const CAudioParamFilter&) = delete;

    // Keeps definition and collector, checks the number of source and destination names against
    // what the kind needs (at least getSourceCount / getDestinationCount, at most kMaxParams) and
    // resolves every full name through the collector's remapping. [any thread, not audio]
    virtual CError* init(const CAudioParamFilterDef& definition, CAudioParamCollector& collector,
                         const CStringArray& sources, const CStringArray& destinations);
    // Sources and destinations the kind needs. [any thread]
    virtual int32_t getSourceCount() const = 0;
    virtual int32_t getDestinationCount() const = 0;

    // Attaches the filter to every source, passing each source's current state through it once
    // (defaults, then each group), and makes it active; nothing when it is active already.
    // [any thread, not audio]
    void attach();

    // Runs the filter for one write of a source: lock is the writer's lock on that source, update
    // the write, context the writer's. Sources and destinations are locked (the written one through
    // lock); a source or destination without a defined format skips the run. The destinations are
    // written without undo, with the writer's deferred list and immediate flag. Called by the
    // source's write path. [any thread, not audio]
    virtual void run(CAudioParamLock& lock, const CAudioParamUpdate& update,
                     const CAudioParamChangeContext& context);

    bool isActive() const { return m_active; }                              // [any thread]
    const CAudioParamFilterDef* definition() const { return m_definition; } // [any thread]
    CAudioParamCollector* collector() const { return m_collector; }         // [any thread]
    // The resolved parameters, in the order of the names. [any thread]
    const CArray<CAudioParam*>& sources() const { return m_sources; }
    const CArray<CAudioParam*>& destinations() const { return m_destinations; }

protected:
    // Computes and writes the destinations from the locked tables (sourceCount and
    // destinationCount records). The base maps element by element through mapElement (element
    // size 1): over the update's group and element range, each destination gets the values
    // mapElement produced for it and keeps its own values where mapElement produced none.
    // [any thread, not audio]
    virtual void filter(const CAudioParamFilterAccess* sources, int32_t sourceCount,
                        const CAudioParamFilterAccess* destinations, int32_t destinationCount,
                        const CAudioParamUpdate& update, const CAudioParamChangeContext& context);
    // The values of one element for the first destinations (one value each) into valuesOut (room
    // for kMaxParams); returns how many it produced. The base produces none. [any thread, not audio]
    virtual int32_t mapElement(const CAudioParamFilterAccess* sources, int32_t sourceCount, int32_t group,
                               int32_t element, double* valuesOut);

    // Writes value as the single element of group of a destination: first element 0, count 1,
    // replace, the trigger's sender, the destination's format from its info. [any thread, not audio]
    static void writeSingleValue(const CAudioParamFilterAccess& destination, int32_t group, double value,
                                 const CAudioParamUpdate& trigger, const CAudioParamChangeContext& context);
    // The first value of a source: group 0, element 0 when group 0 has an element, else its first
    // default element value (0 without one). [any thread, not audio]
    static double firstValue(const CAudioParamFilterAccess& source);

private:
    bool m_active = false;
    const CAudioParamFilterDef* m_definition = nullptr;
    CAudioParamCollector* m_collector = nullptr;
    CArray<CAudioParam*> m_sources;      // 8 inline
    CArray<CAudioParam*> m_destinations; // 8 inline
};

} // namespace kel
