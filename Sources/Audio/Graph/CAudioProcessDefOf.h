// The definition of a process type that adds nothing to the common process attributes: all it
// does beyond its base is make a TProcess. Each such type names its definition as an alias of
// this template, so the creator table and the code that names the definitions keep their names.
// Built with the definition tree on the main thread, read-only afterwards.
#pragma once

#include "Audio/Graph/CAudioProcessDefBase.h"

namespace kel {

template <class TProcess>
class CAudioProcessDefOf : public CAudioProcessDefBase {
public:
    // [main thread]
    CAudioProcessDefOf() = default;
    // [main thread]
    ~CAudioProcessDefOf() override = default;

    // A new TProcess (pool-allocated, not initialised), owned by the caller. [audio thread]
    CAudioProcessBase* newProcess() const override { return new TProcess(); }
};

} // namespace kel
