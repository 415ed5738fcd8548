// The base of the workspaces a kernel context keeps by key, so that the context can delete any
// of them through the virtual destructor. Made and used on the thread that runs the instance.
#pragma once

#include "Core/Base/CCheckedObject.h"

namespace kel {

class CDCDAWContextWorkspace : public CCheckedObject {
public:
    // [audio thread]
    ~CDCDAWContextWorkspace() override = default;
};

} // namespace kel
