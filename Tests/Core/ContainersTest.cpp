/*
 * Exercises the array, pointer array, string array, byte buffer and map containers, checking
 * contents together with storage behaviour. Pool allocation counts, block sizes and element
 * addresses show when data sits in the object's inline room, when it moves to a pool block and
 * when a copy has storage of its own. A static log, switched on by a scope object declared before
 * the containers, records the order of destruction. Map tests compare against std::map or
 * CString::compare and walk the tree after changes to verify its links, colours and order.
 */
#include "Core/Base/CArray.h"
#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CMap.h"
#include "Core/Base/CPtrArray.h"
#include "Core/Base/CString.h"
#include "Core/Base/CStringArray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace containerstest {

using namespace kel;

namespace {

// Counts the pool allocations made on this thread since the watch was constructed; releases do not
// lower the number. Setup that allocates has to come before the watch, or it is counted too.
struct CAllocWatch {
    uint64_t start = CMemoryPool::threadAllocCount();
    uint64_t count() const { return CMemoryPool::threadAllocCount() - start; }
};

// An element that records its destruction, to check the order in which arrays destroy.
struct CTracked {
    // Shared by all instances. While it is null, destructors record nothing. Copies log as well,
    // each with the id it was copied with.
    static std::vector<int>* log;
    int id = -1;
    CTracked() = default;
    explicit CTracked(int i) : id(i) {}
    CTracked(const CTracked&) = default;
    ~CTracked() {
        if (log) log->push_back(id);
    }
};
std::vector<int>* CTracked::log = nullptr;

// Directs the log to this object's vector for its lifetime. Declare it before the containers under
// test: locals are destroyed in reverse order, so late destructors still find the vector alive.
// Scopes must not be nested, since the inner one would switch logging off when it ends.
struct CTrackScope {
    std::vector<int> destroyed;
    CTrackScope() { CTracked::log = &destroyed; }
    ~CTrackScope() { CTracked::log = nullptr; }
};

// Capacities of the growth rule n + n * 10 / 16 + 1 from 0, computed independently.
std::vector<int32_t> growthSequence(int count) {
    std::vector<int32_t> v;
    int32_t c = 0;
    while (int(v.size()) < count) {
        // The division truncates, so the steps are 0 → 1, 1 → 2, 2 → 4, 4 + 2 + 1 = 7, 7 + 4 + 1 =
        // 12 and 12 + 7 + 1 = 20. The added 1 is what lets the sequence leave zero.
        c = c + (c * 10) / 16 + 1;
        v.push_back(c);
    }
    return v;
}

} // namespace

// --- CArray -------------------------------------------------------------------------------------

TEST(CArray, CapacitiesFollowTheGrowthRule) {
    const std::vector<int32_t> expected = {1, 2, 4, 7, 12, 20, 33, 54, 88, 144, 235};
    EXPECT_EQ(growthSequence(11), expected);

    CArray<int64_t> a;
    EXPECT_EQ(a.capacity(), 0);
    EXPECT_EQ(a.data(), nullptr);
    // Notes each capacity when it changes. 200 elements need a step beyond 144, so the sequence
    // ends with 235, its eleventh value.
    std::vector<int32_t> seen;
    for (int i = 0; i < 200; ++i) {
        const int32_t before = a.capacity();
        a.add(i);
        if (a.capacity() != before) seen.push_back(a.capacity());
        // 8-byte elements: inline up to 7, the 8th moves them into a block for 12.
        if (i < 7) {
            EXPECT_TRUE(a.isInline()) << i;
        }
        if (i == 7) {
            EXPECT_FALSE(a.isInline());
            EXPECT_EQ(a.capacity(), 12);
            // The pool may hand out more than was asked for, so the block has to hold 12 × 8 = 96
            // bytes at least, not exactly.
            EXPECT_GE(CMemoryPool::blockSize(a.data()), 12 * sizeof(int64_t));
        }
    }
    EXPECT_EQ(seen, expected);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(a[i], i);
    }

    // 4-byte elements fill 16 inline slots: capacity 12 is inline, 20 is not.
    CArray<int32_t> b;
    for (int i = 0; i < 12; ++i) b.add(i);
    EXPECT_TRUE(b.isInline());
    // The thirteenth element makes the capacity 20, and 20 × 4 = 80 bytes exceed the 64 bytes of
    // inline room.
    b.add(12);
    EXPECT_FALSE(b.isInline());
    EXPECT_EQ(b.capacity(), 20);
}

TEST(CArray, InlineRoomCostsNoAllocation) {
    CAllocWatch watch;
    CArray<void*> pointers;
    for (int i = 0; i < 7; ++i) pointers.add(nullptr);
    CArray<int32_t> ints;
    for (int i = 0; i < 12; ++i) ints.add(i);
    EXPECT_EQ(watch.count(), 0u);
    // Growth goes from 7 straight to 12 elements, which 64 bytes of pointers cannot hold.
    pointers.add(nullptr);
    EXPECT_EQ(watch.count(), 1u);
    // Explicitly sized, all 8 pointers fit the inline room.
    CArray<void*> sized;
    // 8 × 8 = 64 bytes fill the inline room exactly. Growth by adding would have skipped this
    // capacity, going from 7 to 12.
    ASSERT_TRUE(sized.setCapacity(8));
    for (int i = 0; i < 8; ++i) sized.add(nullptr);
    EXPECT_TRUE(sized.isInline());
    EXPECT_EQ(watch.count(), 1u);
}

TEST(CArray, SetCapacityNeverDropsElementsNorReturnsInline) {
    CArray<int32_t> a;
    for (int i = 0; i < 30; ++i) a.add(i * 3);
    EXPECT_TRUE(a.setCapacity(5)); // not below the count
    // Adding 30 elements had grown the capacity to 33. The request for 5 is raised to the element
    // count, so the surplus goes and no element is lost.
    EXPECT_EQ(a.capacity(), 30);
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(a[i], i * 3);
    }
    a.clear();
    EXPECT_TRUE(a.setCapacity(4));
    // Once the array is empty the capacity can really shrink to 4. Those 16 bytes would fit
    // inline, yet the elements stay in a pool block.
    EXPECT_EQ(a.capacity(), 4);
    EXPECT_FALSE(a.isInline()); // storage never returns to the inline room
    EXPECT_FALSE(a.setCapacity(-1));

    CArray<int32_t> c;
    // Sixteen 4-byte elements are the 64 bytes of inline room; one more forces a block.
    EXPECT_TRUE(c.setCapacity(16));
    EXPECT_TRUE(c.isInline());
    EXPECT_NE(c.data(), nullptr);
    EXPECT_TRUE(c.setCapacity(17));
    EXPECT_FALSE(c.isInline());
}

TEST(CArray, AddOfOwnElementWhileGrowing) {
    CArray<int64_t> a;
    for (int i = 0; i < 7; ++i) a.add(100 + i);
    // The array has to be full at this point, or the next add would not grow and the test would
    // prove nothing.
    ASSERT_EQ(a.count(), a.capacity());
    a.add(a[0]); // the storage moves while the value is read
    EXPECT_EQ(a[7], 100);
}

TEST(CArray, InsertRemoveSetCountCopyMove) {
    CArray<int32_t> a;
    for (int i = 0; i < 5; ++i) a.add(i);
    a.insertAt(0, -1);
    // The index refers to the array as already changed: after -1 went to the front the elements
    // are -1, 0, 1, 2, 3, 4, so 99 lands between 1 and 2.
    a.insertAt(3, 99);
    a.insertAt(100, 7); // clamped to the end
    EXPECT_EQ(std::vector<int32_t>(a.begin(), a.end()), (std::vector<int32_t>{-1, 0, 1, 99, 2, 3, 4, 7}));
    // The higher position goes first. Removing index 0 beforehand would shift 99 down to index 2,
    // and index 3 would then remove the wrong element.
    a.removeAt(3);
    a.removeAt(0);
    a.removeAt(50); // ignored
    EXPECT_EQ(std::vector<int32_t>(a.begin(), a.end()), (std::vector<int32_t>{0, 1, 2, 3, 4, 7}));
    EXPECT_EQ(a.indexOf(3), 3);
    EXPECT_EQ(a.indexOf(42), -1);
    // Six elements remain, so this adds indexes 6 and 7, which must read as zero rather than as
    // leftovers of the elements removed above.
    a.setCount(8);
    EXPECT_EQ(a[6], 0);
    EXPECT_EQ(a[7], 0);
    a.setCount(2);
    EXPECT_EQ(a.count(), 2);

    CArray<int32_t> big;
    for (int i = 0; i < 40; ++i) big.add(i);
    CArray<int32_t> copy(big);
    // The source grew to capacity 54 by adding; the copy does not inherit that surplus.
    EXPECT_EQ(copy.capacity(), 40); // exactly the count
    EXPECT_NE(copy.data(), big.data());
    EXPECT_EQ(std::vector<int32_t>(copy.begin(), copy.end()), std::vector<int32_t>(big.begin(), big.end()));
    // Remembered before the move, to prove that the pool block itself changes hands and no
    // elements are copied.
    const int32_t* block = big.data();
    CArray<int32_t> moved(std::move(big));
    EXPECT_EQ(moved.data(), block);
    EXPECT_EQ(big.count(), 0);
    CArray<int32_t> small;
    small.add(5);
    // Inline elements live inside the object, so there is no block to hand over; the move has to
    // transfer the element itself.
    CArray<int32_t> movedSmall(std::move(small));
    EXPECT_TRUE(movedSmall.isInline());
    EXPECT_EQ(movedSmall[0], 5);
    copy = movedSmall;
    EXPECT_EQ(copy.count(), 1);
    EXPECT_EQ(copy[0], 5);
}

// --- CPtrArray and CStringArray -------------------------------------------------------------

TEST(CStringArray, SetCountDestroysFromTheLast) {
    // Declared before the array, so the two elements left at the end can still log when the array
    // is destroyed.
    CTrackScope scope;
    CPtrArray<CTracked> a;
    for (int i = 0; i < 5; ++i) a.addNew(i);
    a.setCount(2);
    EXPECT_EQ(scope.destroyed, (std::vector<int>{4, 3, 2}));
    EXPECT_EQ(a.count(), 2);

    CStringArray s;
    s.addCStr("a");
    s.addCStr("b");
    // Growing a string array creates real empty strings, so the new positions can be used at once.
    s.setCount(5);
    ASSERT_EQ(s.count(), 5);
    EXPECT_TRUE(s[1].equals("b"));
    for (int i = 2; i < 5; ++i) {
        EXPECT_EQ(s[i].length(), 0);
    }
    EXPECT_GE(s.capacity(), 5);
}

TEST(CStringArray, ClearAndDestructionGoLastFirst) {
    CTrackScope scope;
    {
        CPtrArray<CTracked> a;
        for (int i = 0; i < 3; ++i) a.addNew(i);
        const int32_t capacity = a.capacity();
        a.clear();
        EXPECT_EQ(scope.destroyed, (std::vector<int>{2, 1, 0}));
        EXPECT_EQ(a.capacity(), capacity); // storage stays
        a.addNew(7);
        a.addNew(8);
    }
    // Destroying the array behaves like clear: the elements added afterwards, 7 and 8, go last
    // first and follow the earlier entries in the same log.
    EXPECT_EQ(scope.destroyed, (std::vector<int>{2, 1, 0, 8, 7}));
}

TEST(CStringArray, CopyHasExactCapacityAndDeepElements) {
    // 8 and 9 lie on either side of the inline room, which holds eight 8-byte pointers. The source
    // with 8 strings has grown to capacity 12 and left its inline room, but its copy needs exactly
    // 8 and is inline again.
    for (int n : {8, 9, 0, 1, 30}) {
        SCOPED_TRACE(n);
        CStringArray a;
        for (int i = 0; i < n; ++i) a.add(CString::fromInt(i));
        CStringArray b(a);
        EXPECT_EQ(b.count(), n);
        EXPECT_EQ(b.capacity(), n);
        EXPECT_EQ(b.isInline(), n <= 8);
        for (int i = 0; i < n; ++i) {
            EXPECT_TRUE(b[i].equals(a[i]));
            EXPECT_NE(&b[i], &a[i]);
        }
        if (n > 0) {
            b[0].assignCStr("changed");
            EXPECT_TRUE(a[0].equals("0"));
        }
    }
    CPtrArray<CStringArray> rows;
    rows.addNew().addCStr("x");
    rows.addNew().addCStr("y");
    // The elements are arrays themselves, so the copy must go two levels down: the inner strings
    // need addresses of their own too.
    CPtrArray<CStringArray> rowsCopy(rows);
    ASSERT_EQ(rowsCopy.count(), 2);
    EXPECT_TRUE(rowsCopy[1][0].equals("y"));
    EXPECT_NE(&rowsCopy[1][0], &rows[1][0]);
}

TEST(CStringArray, AssignReplacesElementsAndSurvivesSelfAssignment) {
    CStringArray a;
    a.addCStr("one");
    a.addCStr("two");
    CStringArray b;
    for (int i = 0; i < 12; ++i) b.addCStr("old");
    b = a;
    ASSERT_EQ(b.count(), 2);
    EXPECT_TRUE(b[0].equals("one"));
    EXPECT_TRUE(b[1].equals("two"));

    CStringArray c;
    c.addCStr("z");
    c.assign(a);
    EXPECT_EQ(c.count(), 2);
    EXPECT_GE(c.capacity(), 2);

    // Source and destination are the same object. Dropping the old elements before copying would
    // destroy the texts that are about to be read.
    a.assign(a);
    ASSERT_EQ(a.count(), 2);
    EXPECT_TRUE(a[1].equals("two"));
}

TEST(CStringArray, RemoveAtMovesPointersNotTexts) {
    CStringArray a;
    for (const char* t : {"a", "b", "c", "d"}) a.addCStr(t);
    // The array stores pointers to separately held strings. Removing an entry shifts the pointers,
    // so addresses taken before the removal stay valid for the strings that remain.
    CString* c = &a[2];
    CString* d = &a[3];
    a.removeAt(1);
    ASSERT_EQ(a.count(), 3);
    EXPECT_EQ(&a[1], c);
    EXPECT_EQ(&a[2], d);
    EXPECT_TRUE(a[1].equals("c"));
    a.removeAt(7); // ignored
    EXPECT_EQ(a.count(), 3);

    EXPECT_TRUE(a.removeValue("d"));
    EXPECT_FALSE(a.removeValue("nothing"));
    EXPECT_EQ(a.count(), 2);
    a.insertAt(0, "first");
    EXPECT_TRUE(a[0].equals("first"));
    // After "d" is gone and "first" is put in front, the array is first, a, c.
    EXPECT_EQ(a.indexOf("c"), 2);
    int n = 0;
    for (CString& s : a) n += s.length();
    EXPECT_EQ(n, 5 + 1 + 1);
}

// --- CByteBuffer ---------------------------------------------------------------------------------

TEST(CByteBuffer, InlineAndPoolTransitions) {
    CByteBuffer b;
    EXPECT_EQ(b.data(), nullptr);
    {
        CAllocWatch watch;
        ASSERT_TRUE(b.resize(64));
        EXPECT_EQ(watch.count(), 0u);
    }
    EXPECT_TRUE(b.isInline());
    // Multiplying by the odd number 7 gives 64 different bytes, so a copy that shifts or repeats
    // bytes on the way to the pool block is noticed.
    for (int i = 0; i < 64; ++i) b.data()[i] = uint8_t(i * 7);
    ASSERT_TRUE(b.resize(65));
    EXPECT_FALSE(b.isInline());
    EXPECT_GE(CMemoryPool::blockSize(b.data()), 65u);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(b.data()[i], uint8_t(i * 7));
    }

    // Shrinking keeps the block and the bytes; growing within the block does not move it.
    const uint8_t* block = b.data();
    ASSERT_TRUE(b.resize(10));
    EXPECT_EQ(b.data(), block);
    ASSERT_TRUE(b.resize(65));
    EXPECT_EQ(b.data(), block);
    // Ten bytes are compared, not 64: after the shrink to 10, the content beyond that is no longer
    // promised.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(b.data()[i], uint8_t(i * 7));
    }
    ASSERT_TRUE(b.resize(5000)); // large block
    // A large block has exactly the requested size, while the 65-byte request above may be rounded
    // up.
    EXPECT_EQ(CMemoryPool::blockSize(b.data()), 5000u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(b.data()[i], uint8_t(i * 7));
    }

    // allocate discards: inline again for small sizes, a fresh block for large ones.
    ASSERT_TRUE(b.allocate(65));
    EXPECT_FALSE(b.isInline());
    EXPECT_EQ(b.size(), 65);
    ASSERT_TRUE(b.allocate(10));
    EXPECT_TRUE(b.isInline());
    EXPECT_FALSE(b.resize(-1));
    // A refused size leaves the buffer as it was.
    EXPECT_EQ(b.size(), 10);
}

TEST(CByteBuffer, CopyIsExactAndMoveTakesTheBlock) {
    // 64 and 65 lie on either side of the inline room, 4080 and 4081 on either side of the limit
    // beyond which a block gets exactly its requested size.
    for (int n : {0, 1, 64, 65, 4080, 4081, 10000}) {
        SCOPED_TRACE(n);
        CByteBuffer a;
        ASSERT_TRUE(a.allocate(n));
        for (int i = 0; i < n; ++i) a.data()[i] = uint8_t(i ^ 0x5A);
        CByteBuffer b(a);
        EXPECT_EQ(b.size(), n);
        EXPECT_EQ(b.isInline(), n <= 64);
        if (n > 4080) {
            EXPECT_EQ(CMemoryPool::blockSize(b.data()), size_t(n)); // a large block of exactly n
        }
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(b.data()[i], uint8_t(i ^ 0x5A));
        }
        CByteBuffer c;
        c = a;
        EXPECT_EQ(c.size(), n);
        if (n > 0) {
            EXPECT_EQ(c.data()[n - 1], a.data()[n - 1]);
        }
        const uint8_t* block = a.data();
        CByteBuffer d(std::move(a));
        // Up to 64 bytes sit inside the object and cannot keep their address, so pointer identity
        // is asked of pool blocks only.
        if (n > 64) {
            EXPECT_EQ(d.data(), block);
        }
        EXPECT_EQ(d.size(), n);
        EXPECT_EQ(a.size(), 0);
    }
}

// --- CMap ----------------------------------------------------------------------------------------

namespace {

// Checks every red-black rule and the links of the subtree; returns its black height.
template <class Map>
int checkSubtree(const CMapNodeBase* n, const CMapNodeBase* parent,
                 std::vector<typename Map::CNode*>& inOrder) {
    // An empty child counts as black with height 1. That makes the heights of a missing and a
    // present subtree comparable.
    if (!n) return 1;
    EXPECT_EQ(n->parent, parent);
    EXPECT_TRUE(n->color == CMapNodeBase::kRed || n->color == CMapNodeBase::kBlack);
    if (n->color == CMapNodeBase::kRed) {
        EXPECT_FALSE(n->left && n->left->color == CMapNodeBase::kRed);
        EXPECT_FALSE(n->right && n->right->color == CMapNodeBase::kRed);
    }
    const int left = checkSubtree<Map>(n->left, n, inOrder);
    // Appending between the two recursive calls lists the nodes in tree order, which the caller
    // can compare with sorted keys.
    inOrder.push_back(static_cast<typename Map::CNode*>(const_cast<CMapNodeBase*>(n)));
    const int right = checkSubtree<Map>(n->right, n, inOrder);
    // Unequal black heights are reported here, where they meet. The walk goes on with the left
    // value, so one fault can also cause reports further up.
    EXPECT_EQ(left, right);
    return left + (n->color == CMapNodeBase::kBlack ? 1 : 0);
}

template <class Map>
std::vector<typename Map::CNode*> checkTree(const Map& map) {
    std::vector<typename Map::CNode*> inOrder;
    // An empty map has a null root, so colour and parent are looked at only when there is one. The
    // comparison with count() below then covers the empty case as well.
    if (map.root()) {
        EXPECT_EQ(map.root()->color, CMapNodeBase::kBlack);
        EXPECT_EQ(map.root()->parent, nullptr);
    }
    checkSubtree<Map>(map.root(), nullptr, inOrder);
    EXPECT_EQ(int32_t(inOrder.size()), map.count());
    return inOrder;
}

} // namespace

TEST(CMap, RandomInsertsAndErasesMatchStdMapAndKeepTheRules) {
    using Map = CMap<int32_t, int32_t>;
    Map map;
    std::map<int32_t, int32_t> reference;
    std::map<int32_t, Map::CNode*> addresses;
    std::mt19937 rng(2024);
    for (int step = 0; step < 10000; ++step) {
        // Keys run from -750 to 749. So small a range over 10000 steps makes many keys come up
        // again, so that inserts meet existing entries and erases find something to remove.
        const int32_t key = int32_t(rng() % 1500) - 750;
        if (rng() % 3 != 0) {
            bool inserted = false;
            Map::CNode* node = map.findOrInsert(key, &inserted);
            // Compared before the reference map is updated, since afterwards it would contain the
            // key in both cases.
            EXPECT_EQ(inserted, reference.count(key) == 0);
            if (inserted) {
                EXPECT_EQ(node->value, 0);
                node->value = step;
                reference[key] = step;
                addresses[key] = node;
            }
            EXPECT_EQ(node->key, key);
        } else {
            Map::CNode* node = map.find(key);
            ASSERT_EQ(node != nullptr, reference.count(key) == 1);
            if (node) {
                map.removeNode(node);
                reference.erase(key);
                addresses.erase(key);
            }
            // The key is absent by now, either because it was never there or because its node was
            // just removed, so a removal by key must report false.
            EXPECT_FALSE(map.remove(key));
        }
        // The whole tree is checked after each step, so a broken rule is caught at the operation
        // that caused it.
        const std::vector<Map::CNode*> nodes = checkTree(map);
        ASSERT_EQ(nodes.size(), reference.size());
        auto it = reference.begin();
        for (Map::CNode* n : nodes) {
            ASSERT_EQ(n->key, it->first);
            ASSERT_EQ(n->value, it->second);
            ASSERT_EQ(n, addresses[n->key]); // nodes never move
            ++it;
        }
        // The EXPECT checks inside checkTree do not end the test. Stopping at the first bad step
        // keeps one fault from being reported thousands of times.
        if (::testing::Test::HasFailure()) break;
    }
    // Iteration both ways without a stack.
    std::vector<int32_t> forward;
    for (auto& node : map) forward.push_back(node.key);
    std::vector<int32_t> expected;
    for (auto& [k, v] : reference) expected.push_back(k);
    EXPECT_EQ(forward, expected);
    std::vector<int32_t> backward;
    // Walks from the largest key down and inserts each one at the front, so the result is
    // ascending and can be compared with the same list.
    for (Map::CNode* n = map.last(); n; n = n->previous()) backward.insert(backward.begin(), n->key);
    EXPECT_EQ(backward, expected);
    while (Map::CNode* n = map.first()) map.removeNode(n);
    EXPECT_EQ(map.count(), 0);
    EXPECT_EQ(map.root(), nullptr);
}

TEST(CMap, IncreasingKeysOneToSeven) {
    CMap<int32_t, int32_t> map;
    for (int32_t k = 1; k <= 7; ++k) map.findOrInsert(k)->value = k * 10;
    // Inserting 3 rotates 2 to the top. The later rotations take place in its right subtree, first
    // around 4 and then around 6, so 2 stays the root.
    EXPECT_EQ(map.rootNode()->key, 2);
    checkTree(map);
    int32_t expected = 1;
    for (auto* n = map.first(); n; n = n->next()) {
        EXPECT_EQ(n->key, expected);
        EXPECT_EQ(n->value, expected * 10);
        ++expected;
    }
    EXPECT_EQ(expected, 8);
}

TEST(CMap, FindOrInsertOfAnExistingKeyKeepsTheEntry) {
    CMap<CString, CString> map;
    auto* node = map.findOrInsertCStr("name");
    EXPECT_EQ(node->value.length(), 0); // a new text value is empty
    node->value.assignCStr("value");
    // Starts as true so that the false below shows that the call wrote the flag even though
    // nothing was inserted.
    bool inserted = true;
    auto* again = map.findOrInsert(CString("name"), &inserted);
    EXPECT_FALSE(inserted);
    EXPECT_EQ(again, node);
    EXPECT_TRUE(again->value.equals("value"));
    EXPECT_EQ(map.count(), 1);
}

TEST(CMap, RemovingTheRootOfTwoEntries) {
    CMap<int32_t, int32_t> map;
    map.findOrInsert(10);
    auto* other = map.findOrInsert(20);
    ASSERT_EQ(map.rootNode()->key, 10);
    map.removeNode(map.rootNode());
    EXPECT_EQ(map.count(), 1);
    // The remaining node itself moves up to the root, keeping its address, and must turn black
    // with no parent. The child of a black root in a two-entry tree is red before that.
    EXPECT_EQ(map.rootNode(), other);
    EXPECT_EQ(other->color, CMapNodeBase::kBlack);
    EXPECT_EQ(other->parent, nullptr);
}

TEST(CMap, NarrowAndWideTextsAreOneKey) {
    CMap<CString, int32_t> map;
    map.findOrInsertCStr("abc")->value = 1;
    bool inserted = true;
    auto* wideNode = map.findOrInsert(CString(U"abc"), &inserted);
    EXPECT_FALSE(inserted);
    EXPECT_EQ(wideNode->value, 1);
    EXPECT_EQ(map.count(), 1);
    map.findOrInsertCStr("abd");
    map.findOrInsertCStr("ab");
    std::vector<std::string> order;
    for (auto& n : map) order.emplace_back(n.key.narrowData());
    EXPECT_EQ(order, (std::vector<std::string>{"ab", "abc", "abd"}));

    // Started after the inserts, which may allocate. The range includes building the temporary
    // wide key, so neither a short text nor the search may use the pool.
    CAllocWatch watch;
    EXPECT_NE(map.findCStr("abd"), nullptr);
    EXPECT_EQ(map.findCStr("zzz"), nullptr);
    EXPECT_NE(map.find(CString(U"ab")), nullptr);
    EXPECT_EQ(watch.count(), 0u);
}

// Lookups order most keys by their first eight characters packed into a number; the keys here sit
// where that number ties or clips (a ninth character, ends inside the eight, bytes 0xFF against
// code points above 255, code points that compare as negative numbers), and the map must still
// keep CString::compare order and find every key in both widths.
TEST(CMap, TextKeysKeepTheTextOrderWhereTheirFirstCharactersTie) {
    // Read as a signed 32-bit number this is -2147483647.
    const char32_t negative = char32_t(0x80000001u); // sorts below every other character
    std::vector<CString> keys = {
        CString(""),
        CString("a"),
        CString("run-event"),
        CString("run-event-params"),
        CString("run-event-target"),
        CString("run-even"),
        CString("run-evem"),
        CString("run-eveo-z"),
        CString("abcdefgh"),
        CString("abcdefgh\x01"),
        CString("abcdefg\xff"),
        CString(U"abcdefg\u0100"),
        CString(U"abcdefg\u0100x"),
        CString("abcdefg\xfe"),
        CString("\xff"),
        CString(U"\u0101"),
        CString(U"\u0100"),
    };
    std::u32string withNegative = U"ab";
    withNegative.push_back(negative);
    keys.emplace_back(withNegative.c_str());
    withNegative.push_back(U'z');
    keys.emplace_back(withNegative.c_str());
    keys.emplace_back("ab");
    keys.emplace_back("ab\x01");

    std::vector<CString> expected = keys;
    // The expected order comes from CString::compare alone, independently of any shortcut the map
    // uses during lookup.
    std::sort(expected.begin(), expected.end(),
              [](const CString& a, const CString& b) { return CString::compare(a, b) < 0; });

    // Several insertion orders, so the keys meet each other at different places of the tree.
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        std::vector<CString> order = keys;
        std::shuffle(order.begin(), order.end(), random);
        CMap<CString, int32_t> map;
        // The value is the position in this round's insertion order. Finding the right number
        // later proves that the lookup reached this key's node and not a neighbour with the same
        // first characters.
        for (size_t i = 0; i < order.size(); ++i) map.findOrInsert(order[i])->value = int32_t(i);
        // A smaller count would mean that two different keys were taken for one.
        ASSERT_EQ(map.count(), int32_t(keys.size()));

        std::vector<CString> walked;
        for (auto& n : map) walked.push_back(n.key);
        ASSERT_EQ(walked.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(CString::compare(walked[i], expected[i]), 0) << "round " << round << ", entry " << i;

        for (size_t i = 0; i < order.size(); ++i) {
            const CString& key = order[i];
            const auto* node = map.find(key);
            ASSERT_NE(node, nullptr) << "round " << round << ", key " << i;
            EXPECT_EQ(node->value, int32_t(i));
            // The other width of a key whose characters all fit in a byte is the same key.
            bool narrowable = true;
            for (int32_t c = 0; c < key.length(); ++c) narrowable = narrowable && key.charAt(c) < 256;
            if (!narrowable) continue;
            std::u32string wide;
            std::string narrow;
            for (int32_t c = 0; c < key.length(); ++c) {
                wide.push_back(key.charAt(c));
                narrow.push_back(char(key.charAt(c)));
            }
            EXPECT_EQ(map.find(CString(wide.c_str())), node);
            // findCStr receives a zero-terminated text, so a key with a zero inside would be cut
            // short and be another key.
            if (narrow.find('\0') == std::string::npos) {
                EXPECT_EQ(map.findCStr(narrow.c_str()), node);
            }
        }
        // Near misses are not found.
        for (const char* absent : {"run-event-", "run-evenu", "abcdefg", "abcdefgh\x02", "b", "\xfe"})
            EXPECT_EQ(map.findCStr(absent), nullptr) << absent;
        // Differs from a stored key in the eighth character only, 0x101 against 0x100. Both are
        // above 255, so a comparison that clips them to one value would wrongly find it.
        EXPECT_EQ(map.find(CString(U"abcdefg\u0101")), nullptr);
    }
}

namespace {
// Its defaults include a value other than zero, which tells a properly constructed map value from
// memory that was merely cleared.
struct CSlot {
    int32_t value = -1;
    bool flag = false;
};
} // namespace

TEST(CMap, ValueDefaultsAndDeepCopies) {
    CMap<int32_t, CSlot> slots;
    auto* s = slots.findOrInsert(4);
    EXPECT_EQ(s->value.value, -1);
    EXPECT_FALSE(s->value.flag);
    CMap<int32_t, double> reals;
    EXPECT_EQ(reals.findOrInsert(1)->value, 0.0);
    CMap<const void*, int32_t> byAddress;
    int x = 0, y = 0;
    byAddress.findOrInsert(&x)->value = 1;
    byAddress.findOrInsert(&y)->value = 2;
    EXPECT_EQ(byAddress.find(static_cast<const void*>(&y))->value, 2);

    CMap<int32_t, CMap<int32_t, int32_t>> nested;
    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < i; ++j) nested.findOrInsert(i)->value.findOrInsert(j)->value = i * j;
    // The outer map has 19 entries, since for i = 0 the inner loop does not run and creates
    // nothing. Copying has to duplicate the inner maps as well.
    CMap<int32_t, CMap<int32_t, int32_t>> copy(nested);
    ASSERT_EQ(copy.count(), nested.count());
    checkTree(copy);
    for (auto& n : nested) {
        auto* c = copy.find(n.key);
        ASSERT_NE(c, nullptr);
        EXPECT_NE(c, &n);
        EXPECT_EQ(c->color, n.color); // same shape and colours
        EXPECT_EQ(c->value.count(), n.value.count());
        for (auto& inner : n.value) {
            EXPECT_EQ(c->value.find(inner.key)->value, inner.value);
        }
    }
    copy.find(5)->value.findOrInsert(3)->value = -1;
    // The original still holds 5 × 3 = 15 after the copy's entry was set to -1, so the inner maps
    // are not shared.
    EXPECT_EQ(nested.find(5)->value.find(3)->value, 15);

    CMap<CString, CByteBuffer> items;
    auto* item = items.findOrInsertCStr("blob");
    // 100 bytes exceed the buffer's inline room, so the comparison of addresses at the end is
    // about two pool blocks.
    ASSERT_TRUE(item->value.allocate(100));
    item->value.data()[99] = 42;
    CMap<CString, CByteBuffer> itemsCopy;
    itemsCopy = items;
    EXPECT_EQ(itemsCopy.findCStr("blob")->value.data()[99], 42);
    EXPECT_NE(itemsCopy.findCStr("blob")->value.data(), item->value.data());
}

TEST(CMap, OwningMapDeletesItsValues) {
    CTrackScope scope;
    {
        // With true as the third argument the map deletes the objects its values point to. They
        // are created with poolNew and not deleted by the test.
        CMap<int32_t, CTracked*, true> owned;
        for (int i = 0; i < 5; ++i) owned.findOrInsert(i)->value = poolNew<CTracked>(i);
        EXPECT_TRUE(owned.remove(3));
        EXPECT_EQ(scope.destroyed, (std::vector<int>{3}));
    }
    // The first entry is the 3 removed explicitly. The order in which the map destroys the others
    // is not part of the expectation, so the ids are sorted before the comparison.
    std::vector<int> rest(scope.destroyed.begin() + 1, scope.destroyed.end());
    std::sort(rest.begin(), rest.end());
    EXPECT_EQ(rest, (std::vector<int>{0, 1, 2, 4}));
}

} // namespace containerstest
