// The precondition checks of the containers and strings, and what a pool-backed object does when
// the pool has no block for it. The index checks matter where AddressSanitizer is blind: an index
// inside the inline room (or inside a pool block's spare capacity) but past the count reads
// memory that belongs to the object, so only our own check sees it.
#include "Core/Base/CArray.h"
#include "Core/Base/CCheckedObject.h"
#include "Core/Base/CPtrArray.h"
#include "Core/Base/CString.h"
#include "Core/Base/CStringArray.h"
#include "Core/Base/KelAssert.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <new>

namespace preconditiontest {

using namespace kel;

namespace {

// Death tests fork; other tests of this program may have left threads running.
class PreconditionDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Keeps the compiler from dropping a read whose value nobody uses.
template <class T>
void use(const T& value) {
    volatile T sink = value;
    (void)sink;
}

CArray<int32_t> intsInline(int32_t n) {
    CArray<int32_t> a;
    for (int32_t i = 0; i < n; ++i) a.add(i);
    return a;
}

} // namespace

#if KEL_ASSERT_ENABLED

TEST_F(PreconditionDeathTest, OutOfRangeAccessIsCaught) {
    struct CCase {
        const char* what;
        std::function<void()> access;
    };
    const CCase cases[] = {
        {"array: index == count, inside the inline room",
         [] {
             CArray<int32_t> a = intsInline(3);
             ASSERT_TRUE(a.isInline());
             use(a[3]);
         }},
        {"array: negative index",
         [] {
             CArray<int32_t> a = intsInline(3);
             use(a[-1]);
         }},
        {"array: index inside a pool block's spare capacity",
         [] {
             CArray<int32_t> a;
             ASSERT_TRUE(a.setCapacity(100));
             a.setCount(20);
             ASSERT_FALSE(a.isInline());
             use(a[20]);
         }},
        {"array: const access at count",
         [] {
             const CArray<int32_t> a = intsInline(2);
             use(a[2]);
         }},
        {"array: last of an empty array with storage",
         [] {
             CArray<int32_t> a = intsInline(2);
             a.clear();
             use(a.last());
         }},
        {"array: last of a never-used array", [] { use(CArray<double>().last()); }},
        {"pointer array: object at count",
         [] {
             CPtrArray<int32_t> a;
             a.add(7);
             use(a[1]);
         }},
        {"pointer array: at() at count",
         [] {
             CPtrArray<int32_t> a;
             a.add(7);
             use(a.at(1));
         }},
        {"string array: last of an empty list",
         [] {
             CStringArray a;
             use(a.last().length());
         }},
        {"string array: index after removal",
         [] {
             CStringArray a;
             a.addCStr("x");
             a.addCStr("y");
             a.removeAt(0);
             use(a[1].length());
         }},
        {"narrow string: charAt(length) reads the terminator",
         [] {
             CString s("abc");
             use(s.charAt(3));
         }},
        {"narrow string: negative position",
         [] {
             CString s("abc");
             use(s.charAt(-1));
         }},
        {"wide string: charAt(length)",
         [] {
             CString s(U"a\u0400");
             ASSERT_TRUE(s.isWide());
             use(s.charAt(2));
         }},
        {"empty string: charAt(0)", [] { use(CString::emptyString.charAt(0)); }},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DEATH(c.access(), "assertion failed");
    }
}

#endif // KEL_ASSERT_ENABLED

// The edges of the valid range pass the checks (in every build).
TEST(Precondition, FirstAndLastElementsAreInRange) {
    CArray<int32_t> a = intsInline(16); // exactly the inline room
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[15], 15);
    EXPECT_EQ(a.last(), 15);
    a.add(16); // moves to a pool block
    EXPECT_EQ(a[16], 16);
    EXPECT_EQ(a.last(), 16);

    CStringArray list;
    list.addCStr("one");
    EXPECT_TRUE(list[0].equals("one"));
    EXPECT_TRUE(list.last().equals("one"));

    const CString wide(U"a\u0400");
    EXPECT_EQ(wide.charAt(0), U'a');
    EXPECT_EQ(wide.charAt(1), U'\u0400');
}

// A plain new expression of a pool-backed class has no way to return an error; when the pool
// cannot supply the block it ends the program with the containers' message instead of throwing.
// The nothrow form returns null, for callers that turn the failure into an error.
namespace {
struct CSmallChecked : CCheckedObject {
    int32_t value = 5;
};
} // namespace

TEST_F(PreconditionDeathTest, PlainNewOfACheckedObjectEndsTheProgramWhenThePoolFails) {
    // No object is that large, so the request the pool refuses is made through the class's own
    // allocation function, as a new expression would make it.
    EXPECT_DEATH(use(CSmallChecked::operator new(SIZE_MAX)), "out of memory for a block of");
}

TEST(Precondition, NothrowNewOfACheckedObjectReturnsNullWhenThePoolFails) {
    EXPECT_EQ(CSmallChecked::operator new(SIZE_MAX, std::nothrow), nullptr);
    // And a request the pool can serve builds the object in a pool block.
    CSmallChecked* object = new (std::nothrow) CSmallChecked();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->value, 5);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(object) % 16, 0u);
    delete object;
}

} // namespace preconditiontest
