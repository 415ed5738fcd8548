// Common root of the framework's polymorphic classes. It adds no data; it gives every derived
// object a virtual destructor and places it in a block of the memory pool, so objects may be made
// and dropped on any thread without the general allocator.
#pragma once

#include "Core/Base/CMemoryPool.h"

#include <cstddef>
#include <new>

namespace kel {

class CCheckedObject {
public:
    virtual ~CCheckedObject() = default;

    static void* operator new(size_t size) {
        void* p = CMemoryPool::alloc(size);
        if (!p) throw std::bad_alloc();
        return p;
    }
    static void* operator new(size_t size, const std::nothrow_t&) noexcept { return CMemoryPool::alloc(size); }
    static void operator delete(void* p) noexcept { CMemoryPool::free(p); }
    static void operator delete(void* p, const std::nothrow_t&) noexcept { CMemoryPool::free(p); }
};

} // namespace kel
