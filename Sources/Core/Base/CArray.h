// The framework's growable array of plain values. The first 64 bytes of elements live inside the
// object (8 pointers, 16 ints), so small arrays never allocate; beyond that the elements move to a
// pool block, and a full array grows to n + n * 10 / 16 + 1 elements (1, 2, 4, 7, 12, 20, ...).
// Elements are moved by copying their bytes, so T must be trivially copyable. No locking: one
// thread at a time, or shared read-only; filling and emptying is safe on the audio thread.
#pragma once

#include "Core/Base/CMemoryPool.h"
#include "Core/Base/KelAssert.h"
#include "Core/Base/StorageFailure.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace kel {

// The capacity the arrays grow to from capacity until it holds at least wanted elements:
// capacity + capacity * 10 / 16 + 1, repeated. [audio thread]
inline int32_t arrayGrownCapacity(int32_t capacity, int32_t wanted) {
    int64_t c = capacity;
    while (c < wanted) c = c + c * 10 / 16 + 1;
    return c > INT32_MAX ? INT32_MAX : int32_t(c);
}

template <class T>
class CArray {
    static_assert(std::is_trivially_copyable_v<T>, "CArray moves elements by copying their bytes");
    static_assert(alignof(T) <= 16, "pool blocks are 16-byte aligned");

public:
    static constexpr int32_t kInlineBytes = 64;
    // Elements that fit the inline room.
    static constexpr int32_t kInlineCount = int32_t(kInlineBytes / sizeof(T));

    // No storage until the first element. [audio thread]
    CArray() noexcept = default;
    // A copy whose capacity is exactly the other's count (inline when that fits). [audio thread]
    CArray(const CArray& other) {
        if (other.m_count > 0) {
            if (!setCapacity(other.m_count)) storageExhausted(size_t(other.m_count) * sizeof(T));
            std::memcpy(static_cast<void*>(m_data), other.m_data, size_t(other.m_count) * sizeof(T));
            m_count = other.m_count;
        }
    }
    // Takes the other's pool block (or copies its inline elements); the other is left empty.
    // [audio thread]
    CArray(CArray&& other) noexcept { takeFrom(other); }
    // [audio thread]
    ~CArray() { releaseStorage(); }

    // Copies the other's elements, growing as an append would. [audio thread]
    CArray& operator=(const CArray& other) {
        if (this != &other) {
            m_count = 0;
            if (m_capacity < other.m_count) reserveFor(other.m_count);
            if (other.m_count > 0)
                std::memcpy(static_cast<void*>(m_data), other.m_data, size_t(other.m_count) * sizeof(T));
            m_count = other.m_count;
        }
        return *this;
    }
    // [audio thread]
    CArray& operator=(CArray&& other) noexcept {
        if (this != &other) {
            releaseStorage();
            takeFrom(other);
        }
        return *this;
    }

    int32_t count() const { return m_count; }       // [audio thread]
    int32_t capacity() const { return m_capacity; } // [audio thread]
    bool isEmpty() const { return m_count == 0; }   // [audio thread]
    // Whether the elements live in the inline room (or there is no storage yet). [audio thread]
    bool isInline() const { return m_data == nullptr || m_data == inlineData(); }

    // Element access, 0 <= index < count; last() needs a non-empty array. An index inside the
    // inline room but past the count reads no poisoned memory, so the check is ours. [audio thread]
    T& operator[](int32_t index) {
        KEL_ASSERT(index >= 0 && index < m_count);
        return m_data[index];
    }
    const T& operator[](int32_t index) const {
        KEL_ASSERT(index >= 0 && index < m_count);
        return m_data[index];
    }
    T& last() {
        KEL_ASSERT(m_count > 0);
        return m_data[m_count - 1];
    }
    const T& last() const {
        KEL_ASSERT(m_count > 0);
        return m_data[m_count - 1];
    }
    // The elements; null before any storage was needed. [audio thread]
    T* data() { return m_data; }
    const T* data() const { return m_data; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_count; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_count; }

    // Gives the array storage for exactly n elements, never fewer than its count: the inline room
    // while n fits it (and the array never left it), else a pool block resized in place of the
    // old one. Storage never returns to the inline room. Returns false, changing nothing, when n
    // is negative or memory ran out. [audio thread]
    bool setCapacity(int32_t n) {
        if (n < 0) return false;
        if (n < m_count) n = m_count;
        const size_t bytes = size_t(n) * sizeof(T);
        if (m_data == nullptr) {
            if (n <= kInlineCount) {
                m_data = inlineData();
            } else {
                T* block = static_cast<T*>(CMemoryPool::alloc(bytes));
                if (!block) return false;
                m_data = block;
            }
        } else if (m_data == inlineData()) {
            if (n > kInlineCount) {
                T* block = static_cast<T*>(CMemoryPool::alloc(bytes));
                if (!block) return false;
                if (m_count > 0) std::memcpy(static_cast<void*>(block), m_data, size_t(m_count) * sizeof(T));
                m_data = block;
            }
        } else if (n != m_capacity) {
            T* block = static_cast<T*>(CMemoryPool::realloc(m_data, bytes));
            if (!block) return false;
            m_data = block;
        }
        m_capacity = n;
        return true;
    }

    // Appends a copy of value (which may be an element of this array) and returns the new
    // element. [audio thread]
    T& add(const T& value) {
        const T copy = value;
        T& slot = addNew();
        slot = copy;
        return slot;
    }
    // Appends an uninitialised element and returns it. [audio thread]
    T& addNew() {
        if (m_count == m_capacity) reserveFor(m_count + 1);
        return m_data[m_count++];
    }
    // Inserts a copy of value before index (0 <= index <= count). [audio thread]
    T& insertAt(int32_t index, const T& value) {
        const T copy = value;
        if (index < 0) index = 0;
        if (index > m_count) index = m_count;
        if (m_count == m_capacity) reserveFor(m_count + 1);
        std::memmove(static_cast<void*>(m_data + index + 1), m_data + index,
                     size_t(m_count - index) * sizeof(T));
        ++m_count;
        m_data[index] = copy;
        return m_data[index];
    }
    // Removes the element at index, moving the following ones down. [audio thread]
    void removeAt(int32_t index) {
        if (index < 0 || index >= m_count) return;
        std::memmove(static_cast<void*>(m_data + index), m_data + index + 1,
                     size_t(m_count - index - 1) * sizeof(T));
        --m_count;
    }
    // Sets the count; new elements are value-initialised (zero for plain numbers and pointers).
    // [audio thread]
    void setCount(int32_t n) {
        if (n < 0) n = 0;
        if (n > m_capacity) reserveFor(n);
        for (int32_t i = m_count; i < n; ++i) new (static_cast<void*>(m_data + i)) T();
        m_count = n;
    }
    // Count 0; the storage stays. [audio thread]
    void clear() { m_count = 0; }

    // Index of the first element equal to value, or -1. [audio thread]
    int32_t indexOf(const T& value) const {
        for (int32_t i = 0; i < m_count; ++i)
            if (m_data[i] == value) return i;
        return -1;
    }

private:
    T* inlineData() { return reinterpret_cast<T*>(m_inline); }
    const T* inlineData() const { return reinterpret_cast<const T*>(m_inline); }

    // Grows by the growth step until wanted elements fit; running out of memory is fatal here.
    void reserveFor(int32_t wanted) {
        const int32_t n = arrayGrownCapacity(m_capacity, wanted);
        if (!setCapacity(n)) storageExhausted(size_t(n) * sizeof(T));
    }
    void releaseStorage() {
        if (m_data != nullptr && m_data != inlineData()) CMemoryPool::free(m_data);
        m_data = nullptr;
        m_capacity = 0;
        m_count = 0;
    }
    void takeFrom(CArray& other) {
        if (other.m_data == nullptr) {
            m_data = nullptr;
        } else if (other.m_data == other.inlineData()) {
            m_data = inlineData();
            if (other.m_count > 0) std::memcpy(m_inline, other.m_inline, size_t(other.m_count) * sizeof(T));
        } else {
            m_data = other.m_data;
        }
        m_capacity = other.m_capacity;
        m_count = other.m_count;
        other.m_data = nullptr;
        other.m_capacity = 0;
        other.m_count = 0;
    }

    int32_t m_capacity = 0;
    T* m_data = nullptr;
    alignas(alignof(T) > 8 ? alignof(T) : 8) unsigned char m_inline[kInlineBytes];
    int32_t m_count = 0;
};

} // namespace kel
