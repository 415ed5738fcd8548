/*
 * Maps resource type names to their create and event-registration functions in one static table.
 */
#include "Other/ResourceTypes.h"

#include "Other/CFontObject.h"
#include "Other/CImageSetObject.h"

namespace kel {

namespace {
// Callers get only a pointer and no count, so the null entry must stay last.
const CObjectCreatorEntry kResourceTypes[] = {
    {"imageset", createObjectOf<CImageSetObject>, CImageSetObject::registerTypeEvents},
    {"font", createObjectOf<CFontObject>, CFontObject::registerTypeEvents},
    {"", nullptr, nullptr},
};
} // namespace

const CObjectCreatorEntry* resourceCreatorTable() {
    return kResourceTypes;
}

} // namespace kel
