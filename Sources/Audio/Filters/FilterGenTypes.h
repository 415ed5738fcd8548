// The object types of the filter generators, for the creator tables the library registers while
// it loads.
#pragma once

#include "Core/Base/CError.h"
#include "Core/Objects/CObjectTypeRecord.h"

namespace kel {

// "audio:fltgen-array", "audio:fltgen-array-item", "audio:fltgen-bypass", ... in ascending order
// of type name, closed by an empty row.
extern const CObjectCreatorEntry kFilterGenCreatorTable[];

// Registers kFilterGenCreatorTable. [main thread]
CError* registerFilterGenTypes();

} // namespace kel
