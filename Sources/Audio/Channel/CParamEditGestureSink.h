// Where the audio-side endpoint reports that an editor began or ended editing one element of a
// parameter. The plug-in wrapper implements it to open and close the host's automation gesture
// of the host parameter behind that element; the endpoint holds it without owning it.
// Every begin is followed by exactly one end for the same (parameter, group, element): when the
// editor submits or discards its undo step, when it opens a new step under the same id, when its
// editor goes away, or when the endpoint is released.
// Called on the main thread, inside the endpoint's mutexes: an implementation must not send
// requests on the channel.
#pragma once

#include <cstdint>

namespace kel {

class CAudioParam;

class CParamEditGestureSink {
public:
    virtual ~CParamEditGestureSink() = default;
    // [main thread]
    virtual void beginParamEdit(CAudioParam& param, int32_t group, int32_t element) = 0;
    // [main thread]
    virtual void endParamEdit(CAudioParam& param, int32_t group, int32_t element) = 0;
};

} // namespace kel
