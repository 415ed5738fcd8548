// The object types of the raster resources ("imageset", "font"), as one creator table for the
// editor's start-up to register. [main thread]
#pragma once

#include "Core/Objects/CObjectTypeRecord.h"

namespace kel {

const CObjectCreatorEntry* resourceCreatorTable();

} // namespace kel
