// A selector of generators by index (the equaliser's filter types, the oversampling filter
// choices). Shared, read-only after initChilds (main thread); getGen on any thread.
#pragma once

#include "Audio/Filters/CAudioFilterGen.h"
#include "Core/Base/CArray.h"

namespace kel {

// One entry of a generator array: "index" and the generator named by "fltgen".
class CAudioFilterGenArrayItem : public CObject {
public:
    // The parent must be a CAudioFilterGenArray; resolves "fltgen" (required), reads "index".
    // [main thread]
    CError* init() override;

    CAudioFilterGen* generator = nullptr;
    int32_t index = 0;
};

class CAudioFilterGenArray : public CObject {
public:
    // Places every item child with index >= 0 at its index; a later item replaces an earlier one
    // of the same index. [main thread]
    CError* initChilds() override;
    // The generator at index; null below 0, at or beyond the count, or where no item was placed.
    // [any thread]
    CAudioFilterGen* getGen(int32_t index) const;
    int32_t count() const { return m_items.count(); } // [any thread]

private:
    CArray<CAudioFilterGenArrayItem*> m_items;
};

} // namespace kel
