// N elements of T that making the array leaves as they are: the room of a queue whose own count
// says which elements hold something, so that making its owner writes none of it (a queue of a
// few hundred steps costs tens of kilobytes of stores at every copy made on the audio thread, and
// room never used is never touched). T must be trivially copyable and destructible: an element
// is written whole (assignment) before it is read. Every function here is [any thread].
#pragma once

#include <cstdint>
#include <type_traits>

namespace kel {

template <class T, int32_t N>
class CUninitArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "an element is written whole before it is read and never destroyed");

public:
    static constexpr int32_t kCount = N;

    // Leaves every element unwritten.
    CUninitArray() {}
    CUninitArray(const CUninitArray&) = delete;
    CUninitArray& operator=(const CUninitArray&) = delete;

    T& operator[](int32_t i) { return m_items[i]; }
    const T& operator[](int32_t i) const { return m_items[i]; }
    T* data() { return m_items; }
    const T* data() const { return m_items; }

private:
    union {
        T m_items[N];
    };
};

} // namespace kel
