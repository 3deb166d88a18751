#include "Core/Base/CArray.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Base/CPtrArray.h"
#include "Core/Text/CString.h"
#include "Core/Text/CStringPtrArray.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace c_array_test {
using namespace brm;

namespace {
// Smallest 2^k - 1 that is at least n: where c -> 2c + 1 from 0 lands.
int32_t expectedCapacity(int32_t n) {
    int32_t c = 1;
    while (c < n)
        c = c * 2 + 1;
    return c;
}
} // namespace

TEST(CArray, FreshArrayHasNoStorage) {
    CArray<void*, 4> a;
    EXPECT_EQ(a.count(), 0);
    EXPECT_EQ(a.capacity(), 0);
    EXPECT_EQ(a.data(), nullptr);
}

// Capacities 1, 3, 7, 15 ...: inline while they fit the four slots, then a
// pool block of exactly the capacity's size holding every earlier element.
TEST(CArray, GrowsToTwiceCapacityPlusOneMovingToThePool) {
    CArray<intptr_t, 4> a;
    for (int32_t n = 1; n <= 40; ++n) {
        const intptr_t* slot = a.add(intptr_t(n) * 1000);
        EXPECT_EQ(slot, a.data() + n - 1);
        ASSERT_EQ(a.count(), n);
        ASSERT_EQ(a.capacity(), expectedCapacity(n)) << "after " << n << " appends";
        EXPECT_EQ(a.isInline(), a.capacity() <= 4);
        if (!a.isInline()) {
            EXPECT_EQ(CMemoryPool::tag(a.data()), CMemoryPool::sizeClassOf(uint64_t(a.capacity()) * sizeof(intptr_t)));
        }
        for (int32_t i = 0; i < n; ++i)
            ASSERT_EQ(a[i], intptr_t(i + 1) * 1000);
    }
}

// Appending one of the array's own elements when the append grows the
// storage: the element must be copied before its old storage is released.
TEST(CArray, AddingItsOwnElementAcrossEveryGrowth) {
    for (const int32_t full : {1, 3, 7, 15, 31}) { // count == capacity: the next add grows
        for (const bool last : {false, true}) {
            for (const bool viaAppend : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << full << (last ? " last" : " first") << (viaAppend ? " append" : " add"));
                CArray<intptr_t, 4> a;
                for (int32_t i = 0; i < full; ++i)
                    a.add(intptr_t(i + 1) * 7);
                ASSERT_EQ(a.capacity(), full);
                const intptr_t& own = last ? a[full - 1] : a[0];
                const intptr_t expected = own;
                viaAppend ? a.append(own) : a.add(own);
                ASSERT_EQ(a.count(), full + 1);
                EXPECT_EQ(a[full], expected);
                EXPECT_EQ(a[0], 7);
            }
        }
    }
}

TEST(CArray, SetCapacityBackToInlineFreesTheBlock) {
    CArray<int64_t, 4> a;
    for (int64_t v : {11, 22, 33, 44})
        a.add(v);
    a.setCount(3);
    ASSERT_EQ(a.capacity(), 7);
    ASSERT_FALSE(a.isInline());
    a.setCapacity(3);
    EXPECT_TRUE(a.isInline());
    EXPECT_EQ(a.capacity(), 3);
    EXPECT_EQ(a.count(), 3);
    EXPECT_EQ(a[0], 11);
    EXPECT_EQ(a[1], 22);
    EXPECT_EQ(a[2], 33);
    a.setCapacity(9); // back to a block, the elements along
    EXPECT_FALSE(a.isInline());
    EXPECT_EQ(a[2], 33);
}

// Shrinking the capacity below the count cuts the count, so that an append
// can never write beyond the storage.
TEST(CArray, SetCapacityBelowCountCutsTheCount) {
    CArray<int32_t, 2> a;
    for (int32_t v = 0; v < 6; ++v)
        a.add(v);
    a.setCapacity(2);
    EXPECT_EQ(a.count(), 2);
    a.add(99);
    EXPECT_EQ(a.count(), 3);
    EXPECT_EQ(a.capacity(), 5);
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[1], 1);
    EXPECT_EQ(a[2], 99);
}

TEST(CArray, SetCountKeepsTailOnShrinkAndZeroesOnGrowth) {
    CArray<int64_t, 4> a;
    for (int64_t v = 1; v <= 5; ++v)
        a.add(v);
    int64_t* data = a.data();
    a.setCount(2);
    EXPECT_EQ(a.count(), 2);
    EXPECT_EQ(a.capacity(), 7);
    EXPECT_EQ(a.data(), data);
    EXPECT_EQ(data[2], 3); // untouched beyond the count
    EXPECT_EQ(data[4], 5);
    a.setCount(6);
    EXPECT_EQ(a.count(), 6);
    for (int32_t i = 2; i < 6; ++i)
        EXPECT_EQ(a[i], 0) << i;
    a.setCount(20); // beyond the capacity: grows 7 -> 15 -> 31
    EXPECT_EQ(a.capacity(), 31);
    EXPECT_EQ(a[1], 2);
    EXPECT_EQ(a[19], 0);
}

// Removal at each place, inline and in a pool block, against a std::vector
// doing the same erasures: order kept, storage and capacity untouched.
TEST(CArray, RemoveAtKeepsTheOrderOfTheRest) {
    for (int32_t n : {1, 3, 4, 9}) {
        for (int32_t i = 0; i < n; ++i) {
            CArray<int64_t, 4> a;
            std::vector<int64_t> reference;
            for (int32_t v = 0; v < n; ++v) {
                a.add(100 + v);
                reference.push_back(100 + v);
            }
            int64_t* data = a.data();
            const int32_t capacity = a.capacity();
            a.removeAt(i);
            reference.erase(reference.begin() + i);
            ASSERT_EQ(a.count(), n - 1) << n << " " << i;
            EXPECT_EQ(a.data(), data);
            EXPECT_EQ(a.capacity(), capacity);
            for (int32_t k = 0; k < a.count(); ++k)
                EXPECT_EQ(a[k], reference[size_t(k)]) << n << " " << i << " " << k;
        }
    }
    // An owning array: the removed element is handed back to the caller, not
    // deleted (the sanitizer build reports a double delete or a leak).
    CPtrArray<CString> names;
    for (const char* text : {"a", "b", "c", "d", "e"})
        names.add(new CString(text));
    CString* middle = names[2];
    names.removeAt(2);
    delete middle;
    CString* first = names[0];
    names.removeAt(0);
    delete first;
    ASSERT_EQ(names.count(), 3);
    EXPECT_TRUE(equalsAscii(*names[0], "b"));
    EXPECT_TRUE(equalsAscii(*names[1], "d"));
    EXPECT_TRUE(equalsAscii(*names[2], "e"));
}

TEST(CArray, LargerRecordsAndCopies) {
    struct Rec {
        double x;
        int32_t y;
    };
    CArray<Rec, 3> a;
    for (int i = 0; i < 10; ++i)
        a.add(Rec{i * 0.5, i});
    CArray<Rec, 3> b(a);
    a[0].y = 100;
    ASSERT_EQ(b.count(), 10);
    EXPECT_NE(b.data(), a.data());
    EXPECT_EQ(b[0].y, 0);
    EXPECT_EQ(b[9].x, 4.5);
    CArray<Rec, 3> c;
    c.add(Rec{1, 1});
    c = b;
    EXPECT_EQ(c.count(), 10);
    EXPECT_EQ(c[9].y, 9);
}

TEST(CArray, InlineRoomGivenInBytes) {
    struct Rec12 {
        int32_t a, b, c;
    };
    EXPECT_EQ((CArrayInlineBytes<double, 40>::kInlineRoom), 5);
    EXPECT_EQ((CArrayInlineBytes<Rec12, 48>::kInlineRoom), 4);
    EXPECT_EQ((CArrayInlineBytes<Rec12, 8>::kInlineRoom), 1);
    CArrayInlineBytes<double, 40> a;
    for (int i = 0; i < 7; ++i)
        a.add(i);
    EXPECT_EQ(a.capacity(), 7);
    EXPECT_FALSE(a.isInline()); // 7 > 5
}

TEST(CArray, ArrayOnItsOwnComesFromThePool) {
    auto* a = new CArray<double, 4>();
    // The byte before a pool block is its size class.
    EXPECT_EQ(CMemoryPool::tag(a), CMemoryPool::sizeClassOf(sizeof(CArray<double, 4>)));
    a->add(1.5);
    delete a;
}

namespace {

// Records, at its destruction, its index and the count its array shows.
struct Probe {
    static std::vector<std::pair<int, int>>& log() {
        static std::vector<std::pair<int, int>> entries;
        return entries;
    }
    Probe(int index, const CArray<Probe*, 4>* owner) : index(index), owner(owner) {}
    virtual ~Probe() { log().push_back({index, owner->count()}); }
    int index;
    const CArray<Probe*, 4>* owner;
};

struct DerivedProbe : Probe {
    DerivedProbe(int index, const CArray<Probe*, 4>* owner, int* flag) : Probe(index, owner), flag(flag) {}
    ~DerivedProbe() override { ++*flag; }
    int* flag;
};

} // namespace

// Elements go from the last to the first, each seeing the count already
// lowered past it; null slots are skipped; virtual destructors run.
TEST(CPtrArray, DeletesLastToFirstWithTheCountLowered) {
    Probe::log().clear();
    int derivedDeleted = 0;
    {
        CPtrArray<Probe> a;
        a.add(new Probe(0, &a));
        a.add(nullptr);
        a.add(new DerivedProbe(2, &a, &derivedDeleted));
        a.add(new Probe(3, &a));
        a.add(new Probe(4, &a));
    }
    std::vector<std::pair<int, int>> expected = {{4, 4}, {3, 3}, {2, 2}, {0, 0}};
    EXPECT_EQ(Probe::log(), expected);
    EXPECT_EQ(derivedDeleted, 1);
}

TEST(CStringPtrArray, AddCopiesWithTheSameWidth) {
    CStringPtrArray a;
    CString wide("wide");
    wide.makeWide();
    CString* copy = a.add(wide);
    EXPECT_NE(copy, &wide);
    EXPECT_TRUE(copy->isWide());
    EXPECT_EQ(*copy, CString("wide"));
    CString* narrow = a.add(CString("narrow"));
    EXPECT_FALSE(narrow->isWide());
    EXPECT_EQ(a.count(), 2);
}

TEST(CStringPtrArray, AssignMakesADeepCopy) {
    CStringPtrArray source;
    for (const char* t : {"one", "two", "three", "four", "five"}) {
        CString s(t);
        s.makeWide();
        source.add(s);
    }
    CStringPtrArray target;
    target.add(CString("old"));
    ASSERT_EQ(target.capacity(), 1);
    target.assign(source);
    EXPECT_EQ(target.capacity(), 7); // 1 -> 3 -> 7
    ASSERT_EQ(target.count(), 5);
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_NE(target.at(i), source.at(i));
        EXPECT_TRUE(target.at(i)->isWide());
        EXPECT_EQ(*target.at(i), *source.at(i));
    }

    target.assign(target); // self: unchanged
    EXPECT_EQ(target.count(), 5);
    EXPECT_EQ(*target.at(4), CString("five"));

    CStringPtrArray empty;
    target.assign(empty);
    EXPECT_EQ(target.count(), 0);
    EXPECT_EQ(target.capacity(), 7);
}
} // namespace c_array_test
