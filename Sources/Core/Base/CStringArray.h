// The framework's list of texts: an array of owned CString objects (message lines, split pieces,
// argument lists, CSV cells). Elements never move once made, so a reference to one stays valid
// until it is removed. One thread at a time; usable on the audio thread.
#pragma once

#include "Core/Base/CPtrArray.h"
#include "Core/Base/CString.h"

#include <cstdint>

namespace kel {

class CStringArray : public CPtrArray<CString> {
public:
    // [audio thread]
    CStringArray() noexcept = default;
    // Deep copy; the capacity is exactly the other's count (inline up to 8). [audio thread]
    CStringArray(const CStringArray& other) = default;
    CStringArray(CStringArray&& other) noexcept = default;
    // Destroys the own texts, then appends copies of the other's. [audio thread]
    CStringArray& operator=(const CStringArray& other) = default;
    CStringArray& operator=(CStringArray&& other) noexcept = default;

    // Inherited, with their meaning for texts:
    //   add (text): appends a copy; addNew (): appends an empty text; insertAt (index, text);
    //   setCount (n): appends empty texts or destroys the surplus, last first;
    //   removeAt (index); clear (); assign (other).

    // Appends a new text built from a zero-terminated byte text. [audio thread]
    CString& addCStr(const char* text);
    // Removes the first element equal to text; false when there is none. [audio thread]
    bool removeValue(const CString& text);
    // Position of the first element equal to text, or -1. [audio thread]
    int32_t indexOf(const CString& text) const;
};

} // namespace kel
