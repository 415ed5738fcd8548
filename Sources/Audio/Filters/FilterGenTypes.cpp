/*
 * Ties the type names of the filter generators, and of the items that the array and serial
 * generators have, to the functions that create them, and hands the whole table to the object type
 * registry in one call.
 */
#include "Audio/Filters/FilterGenTypes.h"

#include "Audio/Filters/CAudioFilterBypassGen.h"
#include "Audio/Filters/CAudioFilterFIRLPGen.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Filters/CAudioFilterHBFGen.h"
#include "Audio/Filters/CAudioFilterLPHP1Gen.h"
#include "Audio/Filters/CAudioFilterMagnusGen.h"
#include "Audio/Filters/CAudioFilterRBJGen.h"
#include "Audio/Filters/CAudioFilterSerialGen.h"
#include "Core/Objects/CObjectTypeRegistry.h"

namespace kel {

// A new type goes in at its sorted place, not at the end: "audio:fltgen-comb" would sit between
// the bypass and firlp rows. A name that is a prefix of another comes first, as array does before
// array-item.
const CObjectCreatorEntry kFilterGenCreatorTable[] = {
    {"audio:fltgen-array", createObjectOf<CAudioFilterGenArray>, CObject::registerTypeEvents},
    {"audio:fltgen-array-item", createObjectOf<CAudioFilterGenArrayItem>, CObject::registerTypeEvents},
    {"audio:fltgen-bypass", createObjectOf<CAudioFilterBypassGen>, CObject::registerTypeEvents},
    {"audio:fltgen-firlp", createObjectOf<CAudioFilterFIRLPGen>, CObject::registerTypeEvents},
    {"audio:fltgen-hbf", createObjectOf<CAudioFilterHBFGen>, CObject::registerTypeEvents},
    {"audio:fltgen-lphp1", createObjectOf<CAudioFilterLPHP1Gen>, CObject::registerTypeEvents},
    {"audio:fltgen-magnus", createObjectOf<CAudioFilterMagnusGen>, CObject::registerTypeEvents},
    {"audio:fltgen-rbj", createObjectOf<CAudioFilterRBJGen>, CObject::registerTypeEvents},
    {"audio:fltgen-serial", createObjectOf<CAudioFilterSerialGen>, CObject::registerTypeEvents},
    {"audio:fltgen-serial-item", createObjectOf<CAudioFilterSerialGenItem>, CObject::registerTypeEvents},
    {"", nullptr, nullptr},
};

// The registry's result goes back unchanged, so handling an error is left to the caller.
CError* registerFilterGenTypes() {
    // No row count is passed along, so the empty row has to stay last.
    return CObjectTypeRegistry::registerCreatorTable(kFilterGenCreatorTable);
}

} // namespace kel
