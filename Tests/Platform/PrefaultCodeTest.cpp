// Mapping a loaded object's code and constant data in ahead of the audio thread's first use.
#include "Platform/PlatformSystem.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace prefaultcodetest {

using namespace kel::platform;

namespace {

// A constant table nothing else reads: its pages stay unmapped until something does. Far larger
// than the pages the system maps around one fault, so most of it stays out before the call.
constexpr int kTableBytes = 1 << 20;
struct CTable {
    unsigned char bytes[kTableBytes];
};
constexpr CTable makeTable() {
    CTable table{};
    // Two loops: one of a million steps is more than the compiler evaluates at build time.
    for (int high = 0; high < kTableBytes; high += 1024)
        for (int i = high; i < high + 1024; ++i) table.bytes[i] = static_cast<unsigned char>(i * 7 + 1);
    return table;
}
// Made at build time, so it lies in the object's read-only data, as the product's tables do.
constexpr CTable kTable = makeTable();

// How many of the pages inside [start, start + bytes) are mapped into this process, from the
// system's page map (bit 63 of each page's entry).
int mappedPages(const void* start, size_t bytes, int& pages) {
    const long pageSize = sysconf(_SC_PAGESIZE);
    const uintptr_t first =
        (reinterpret_cast<uintptr_t>(start) + uintptr_t(pageSize) - 1) / uintptr_t(pageSize);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(start) + bytes) / uintptr_t(pageSize);
    const int fd = open("/proc/self/pagemap", O_RDONLY);
    if (fd < 0) return -1;
    int mapped = 0;
    pages = 0;
    for (uintptr_t page = first; page < end; ++page, ++pages) {
        uint64_t entry = 0;
        if (pread(fd, &entry, sizeof entry, off_t(page * sizeof entry)) != sizeof entry) {
            close(fd);
            return -1;
        }
        mapped += (entry >> 63) & 1 ? 1 : 0;
    }
    close(fd);
    return mapped;
}

TEST(PrefaultCode, MapsEveryPageOfTheObjectsConstantData) {
    // The system may have mapped the table in with its neighbours already: its pages are let go
    // first (they are the file's, unchanged, so a later read maps them in again as they were).
    const uintptr_t pageSize = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(&kTable) + pageSize - 1) & ~(pageSize - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(&kTable) + sizeof kTable) & ~(pageSize - 1);
    ASSERT_EQ(madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED), 0);
    int pages = 0;
    const int before = mappedPages(&kTable, sizeof kTable, pages);
    if (before < 0) GTEST_SKIP() << "no page map to read here";
    ASSERT_GT(pages, 200);
    ASSERT_EQ(before, 0);

    prefaultCodeOf(&kTable);

    EXPECT_EQ(mappedPages(&kTable, sizeof kTable, pages), pages);
    // Mapping in changed nothing that the program reads.
    EXPECT_EQ(kTable.bytes[12345], static_cast<unsigned char>(12345 * 7 + 1));
}

TEST(PrefaultCode, AnAddressNoLoadedObjectHoldsDoesNothing) {
    int onTheStack = 0;
    prefaultCodeOf(&onTheStack);
    prefaultCodeOf(nullptr);
    SUCCEED();
}

} // namespace

} // namespace prefaultcodetest
