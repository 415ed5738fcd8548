// The terminal process of one module class: everything but making a module is the base's. Every
// module process of the DSP library is one of these over its module class, made by its definition
// on the thread that runs the instance's blocks.
#pragma once

#include "Audio/Graph/CAudioProcessTerminalBase.h"

namespace kel {

template <class TModule>
class CAudioProcessTerminal : public CAudioProcessTerminalBase {
public:
    // [audio thread]
    CAudioProcessTerminal() = default;
    // [audio thread]
    ~CAudioProcessTerminal() override = default;

    // One TModule, built in a block of the memory pool (its CCheckedObject new). [audio thread]
    CAudioModule* newModule() override { return new TModule(); }
};

} // namespace kel
