// What the strings and containers do when the general allocator cannot supply a block they must
// grow into. Operations that size storage explicitly (CString::setLength, CArray<T>::setCapacity,
// CByteBuffer::resize and allocate) report that by returning false; operations that grow as a side
// effect (appending, inserting, copying) cannot return it without losing data silently, so they
// end the program with a message instead.
#pragma once

#include <cstddef>

namespace kel {

// Writes a line naming the request to standard error and aborts. [audio thread]
[[noreturn]] void storageExhausted(size_t bytes);

} // namespace kel
