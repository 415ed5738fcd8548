// Common root of the framework's polymorphic classes. It adds no data; it gives every derived
// object a virtual destructor and places it in a block of the memory pool, so objects may be made
// and dropped on any thread without the general allocator.
#pragma once

#include "Core/Base/CMemoryPool.h"
#include "Core/Base/StorageFailure.h"

#include <cstddef>
#include <new>

namespace kel {

class CCheckedObject {
public:
    virtual ~CCheckedObject() = default; // [audio thread]

    // Out of memory, the two forms follow the containers' rule. A plain new expression has no way
    // to hand back an error, and the framework never throws (these objects are also made on the
    // render thread, where an exception would cross the host's call): like a container that
    // grows as a side effect, it ends the program with a message (storageExhausted). Code that
    // can report the failure as an error uses new (std::nothrow), which gives null, and checks
    // it (object creation from definitions, application start-up). [audio thread]
    static void* operator new(size_t size) noexcept {
        void* p = CMemoryPool::alloc(size);
        if (!p) storageExhausted(size);
        return p;
    }
    static void* operator new(size_t size, const std::nothrow_t&) noexcept {
        return CMemoryPool::alloc(size);
    }
    static void operator delete(void* p) noexcept { CMemoryPool::free(p); }
    static void operator delete(void* p, const std::nothrow_t&) noexcept { CMemoryPool::free(p); }
};

} // namespace kel
