/*
 * Exercises a red-black tree map, with its set and string-map forms, through insertion, lookup,
 * erasure, iteration, copying and destruction. Fixed cases pin down exact shapes, orders and
 * release sequences, while two long random runs apply the same operations to the map and to a
 * std::map and compare them. checkTree is the shared judge: it walks the raw nodes from the root,
 * hands the keys back in order, and reports through non-fatal expectations. The random loops
 * therefore ask the test framework for failures after each step and stop there. The lifetime tests
 * observe destructors through a global list or a counter that outlives the map.
 */
#include "Core/Base/COrderedMap.h"
#include "Core/Streams/CBuffer.h"
#include "Core/Text/CString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace c_ordered_map_test {
using namespace brm;

namespace {

// Checks every red-black and structural property of a map: header shape and
// colour, null root parent, black root, parent links, no red node with a red
// child, equal black heights, strictly increasing in-order keys, the count,
// and that the iterator visits exactly the in-order sequence. Returns the keys
// in order.
template <class K, class V>
std::vector<K> checkTree(const COrderedMap<K, V>& map) {
    using Node = typename COrderedMap<K, V>::Node;
    // The header stands in for missing children, so leaves point at it instead of at null. Since
    // it is black, a child's colour can be read without first testing whether the child exists.
    const COrderedMapNode* header = map.header();
    std::vector<K> keys;
    EXPECT_EQ(header->colour, COrderedMapBase::kBlack);
    EXPECT_EQ(header->left, header);
    EXPECT_EQ(header->right, header);
    if (map.root() == header) {
        EXPECT_EQ(map.count(), 0);
        EXPECT_TRUE(map.begin().atEnd());
        return keys;
    }
    EXPECT_EQ(map.root()->parent, nullptr);
    EXPECT_EQ(map.root()->colour, COrderedMapBase::kBlack);

    int nodes = 0;
    // Violations are gathered in one flag, so a broken tree gives one message instead of one per
    // node.
    bool ok = true;
    // Returns the black height of the subtree (header counts as 1).
    auto walk = [&](auto&& self, const COrderedMapNode* n) -> int {
        if (n == header)
            return 1;
        ++nodes;
        if (n->colour != COrderedMapBase::kRed && n->colour != COrderedMapBase::kBlack)
            ok = false;
        if (n->colour == COrderedMapBase::kRed &&
            (n->left->colour == COrderedMapBase::kRed || n->right->colour == COrderedMapBase::kRed))
            ok = false;
        // The header is skipped because many nodes can share it as a child, so its parent says
        // nothing about any one of them.
        if (n->left != header && n->left->parent != n)
            ok = false;
        if (n->right != header && n->right->parent != n)
            ok = false;
        // The key is stored between the two recursive calls, which is what makes the list
        // in-order. A lone black root returns 1 + 1 = 2; a red child under it returns 1, the same
        // as the header on the other side.
        int lh = self(self, n->left);
        keys.push_back(static_cast<const Node*>(n)->key);
        int rh = self(self, n->right);
        if (lh != rh)
            ok = false;
        return lh + (n->colour == COrderedMapBase::kBlack ? 1 : 0);
    };
    walk(walk, map.root());
    EXPECT_TRUE(ok) << "red-black or link property broken";
    EXPECT_EQ(nodes, map.count());
    // Requiring -1 rejects equal neighbours as well as swapped ones, so a duplicate key fails here
    // too.
    for (size_t i = 1; i < keys.size(); ++i)
        EXPECT_EQ(COrderedMapKeyOrder<K>::compare(keys[i - 1], keys[i]), -1) << "order broken at " << i;

    size_t i = 0;
    for (auto it = map.begin(); !it.atEnd(); it.next(), ++i) {
        // The bound check comes first: it protects keys[i] and also ends the loop if the iterator
        // runs past the expected number of nodes.
        if (i >= keys.size() || COrderedMapKeyOrder<K>::compare(it.node()->key, keys[i]) != 0) {
            ADD_FAILURE() << "iteration differs at " << i;
            break;
        }
    }
    EXPECT_EQ(i, keys.size());
    return keys;
}

using IntMap = COrderedMap<int32_t, int64_t>;

} // namespace

TEST(COrderedMap, FirstInsertionMakesABlackRootWithHeaderChildren) {
    COrderedMap<CString, CString> map;
    EXPECT_TRUE(map.begin().atEnd());
    auto* node = map.getOrAdd(CString("alpha"));
    EXPECT_EQ(map.root(), node);
    EXPECT_EQ(node->parent, nullptr);
    EXPECT_EQ(node->left, map.header());
    EXPECT_EQ(node->right, map.header());
    EXPECT_EQ(node->colour, COrderedMapBase::kBlack);
    EXPECT_TRUE(node->value.isEmpty());
    EXPECT_EQ(map.count(), 1);
}

TEST(COrderedMap, IncreasingKeysOneToSevenGiveRootTwo) {
    COrderedIntSet set;
    std::vector<COrderedIntSet::Node*> nodes;
    for (int32_t k = 1; k <= 7; ++k)
        nodes.push_back(set.insert(k));
    EXPECT_EQ(set.count(), 7);
    ASSERT_NE(set.rootNode(), nullptr);
    // Inserting 3 rotates 2 to the top. The later rotations, at 5 and 7, stay inside the right
    // subtree, so 2 remains the root.
    EXPECT_EQ(set.rootNode()->key, 2);
    EXPECT_EQ(set.rootNode()->colour, COrderedMapBase::kBlack);
    checkTree(set);

    bool added = true;
    // nodes[4] holds key 5, since keys start at 1 and indexes at 0. A repeated insertion must
    // return the existing node and set the flag to false.
    EXPECT_EQ(set.insert(5, &added), nodes[4]);
    EXPECT_FALSE(added);
    EXPECT_EQ(set.count(), 7);
}

TEST(COrderedMap, IteratorEndsAfterTheLargestNode) {
    IntMap map;
    for (int32_t k : {5, 1, 9, 3})
        map.getOrAdd(k)->value = k * 10;
    auto it = map.begin();
    std::vector<int32_t> seen;
    for (; !it.atEnd(); it.next())
        seen.push_back(it->key);
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 3, 5, 9}));

    // Starts directly on the largest key, so a single step has no successor to find and must reach
    // the end state.
    COrderedMap<int32_t, int64_t>::Iterator last(map.find(9), map.header());
    last.next();
    EXPECT_TRUE(last.atEnd());
}

TEST(COrderedMap, ErasingTheOnlyNodeEmptiesTheMap) {
    IntMap map;
    map.getOrAdd(42);
    EXPECT_TRUE(map.erase(42));
    EXPECT_EQ(map.root(), map.header());
    EXPECT_EQ(map.count(), 0);
    EXPECT_FALSE(map.erase(42));
    checkTree(map);
    map.getOrAdd(7); // still usable
    checkTree(map);
}

TEST(COrderedMap, KeysDifferingOnlyInWidthAreOneKey) {
    COrderedMap<CString, int64_t> map;
    CString narrow("ab");
    CString wide("ab");
    wide.makeWide();
    ASSERT_TRUE(wide.isWide());
    // The wide key goes in first, so the narrow one must match it by text, not by storage, and
    // must not replace it.
    auto* node = map.getOrAdd(wide);
    EXPECT_TRUE(node->key.isWide()); // the key keeps the width it was given
    bool added = true;
    EXPECT_EQ(map.getOrAdd(narrow, &added), node);
    EXPECT_FALSE(added);
    EXPECT_EQ(map.find(narrow), node);
    EXPECT_EQ(map.count(), 1);
}

TEST(COrderedMap, StringKeysFollowOrdinalOrder) {
    COrderedMap<CString, CString> map;
    // The byte 0xE9 is 233 unsigned, which sorts after 'b' (98). Read as a signed char it would be
    // -23 and come before 'B' (66).
    for (const char* k : {"b", "B", "abc", "ab", "", "\xE9", "a"})
        map.getOrAdd(CString(k))->value = CString(k);
    std::vector<std::string> seen;
    for (auto& node : map)
        seen.push_back(node.key.chars());
    // Unsigned byte order, shorter prefix first, no case folding.
    EXPECT_EQ(seen, (std::vector<std::string>{"", "B", "a", "ab", "abc", "b", "\xE9"}));
    checkTree(map);
}

// Random insertions and erasures against std::map, with every property and
// the node identity of every key checked after each operation.
TEST(COrderedMap, RandomOperationsKeepTheInvariantsAgainstStdMap) {
    IntMap map;
    std::map<int32_t, int64_t> reference;
    // Remembers the address of each live node. Erasing one key must leave the nodes of other keys
    // in place, so erasure has to relink nodes, not copy a key from one to another.
    std::map<int32_t, IntMap::Node*> nodeOf;
    // The fixed seed makes a failing step repeatable with the same standard library; the
    // distributions may map the generator's output differently in another one.
    std::mt19937 rng(20261213);
    std::uniform_int_distribution<int32_t> key(0, 159);
    std::uniform_int_distribution<int> op(0, 99);

    for (int step = 0; step < 100000; ++step) {
        int32_t k = key(rng);
        // Values 0 to 54 insert and 55 to 99 erase. With 160 possible keys, the map settles at
        // around 0.55 * 160 = 88 entries.
        if (op(rng) < 55) {
            bool added = false;
            auto* node = map.getOrAdd(k, &added);
            EXPECT_EQ(added, reference.count(k) == 0);
            if (added) {
                node->value = int64_t(step);
                reference[k] = step;
                nodeOf[k] = node;
            } else {
                EXPECT_EQ(node, nodeOf[k]) << "a node moved";
                EXPECT_EQ(node->value, reference[k]);
            }
        } else {
            bool erased = map.erase(k);
            EXPECT_EQ(erased, reference.erase(k) == 1);
            nodeOf.erase(k);
        }
        ASSERT_EQ(map.count(), int32_t(reference.size()));
        {
            std::vector<int32_t> keys = checkTree(map);
            std::vector<int32_t> expected;
            for (auto& [rk, rv] : reference)
                expected.push_back(rk);
            ASSERT_EQ(keys, expected) << "at step " << step;
            // Looking up each live key is done on one step in 16, which is 6250 of the 100000
            // steps.
            if (step % 16 == 0) {
                for (auto& [rk, node] : nodeOf) {
                    ASSERT_EQ(map.find(rk), node);
                }
            }
        }
        // Failures inside checkTree do not leave this loop by themselves, so this test stops the
        // run at the first bad step.
        if (::testing::Test::HasFailure()) {
            FAIL() << "stopped at step " << step;
        }
    }
    map.clear();
    checkTree(map);
}

// Every operation checked, on a small key range where the map keeps emptying
// and refilling (erasing roots, single nodes, header-only children).
TEST(COrderedMap, SmallRangeChurnChecksEveryStep) {
    IntMap map;
    std::map<int32_t, int64_t> reference;
    std::mt19937 rng(7);
    for (int step = 0; step < 20000; ++step) {
        // Taking remainders of the raw generator output avoids the distributions, so the sequence
        // is the same with any standard library.
        int32_t k = int32_t(rng() % 24);
        if (rng() % 2) {
            map.getOrAdd(k);
            reference[k];
        } else {
            map.erase(k);
            reference.erase(k);
        }
        std::vector<int32_t> keys = checkTree(map);
        ASSERT_EQ(keys.size(), reference.size());
        if (::testing::Test::HasFailure()) {
            FAIL() << "stopped at step " << step;
        }
    }
}

namespace {

// Shared by the destructors of both traced types. It also collects records from temporaries, so a
// test must clear it just before the releases it wants to see.
std::vector<std::string> g_releases;

// A key and a value that record their release.
struct TracedKey {
    int32_t k;
    TracedKey(int32_t v) : k(v) {}
    TracedKey(const TracedKey&) = default;
    ~TracedKey() { g_releases.push_back("key" + std::to_string(k)); }
    bool operator<(const TracedKey& o) const { return k < o.k; }
};
struct TracedValue {
    int32_t v = 0;
    // A default constructor is needed because getOrAdd creates the value before the test sets v.
    TracedValue() = default;
    TracedValue& operator=(const TracedValue&) = default;
    ~TracedValue() { g_releases.push_back("value" + std::to_string(v)); }
};

} // namespace

TEST(COrderedMap, DestructionDeletesNodesPostOrderValueBeforeKey) {
    g_releases.clear();
    {
        // The inner scope ends the map's life before the list is compared.
        COrderedMap<TracedKey, TracedValue> map;
        for (int32_t k = 1; k <= 7; ++k)
            map.getOrAdd(TracedKey(k))->value.v = k;
        g_releases.clear(); // drop the temporaries' records
        // Shape: 2 (1, 4 (3, 6 (5, 7))); post-order: 1 3 5 7 6 4 2.
    }
    std::vector<std::string> expected;
    // Each node contributes two records, so the list begins value1, key1, value3, key3 and has 14
    // entries. Children come before their parent, and the root 2 comes last.
    for (int k : {1, 3, 5, 7, 6, 4, 2}) {
        expected.push_back("value" + std::to_string(k));
        expected.push_back("key" + std::to_string(k));
    }
    EXPECT_EQ(g_releases, expected);
}

TEST(COrderedMap, CopyOfABufferMapKeepsShapeColoursAndBytes) {
    COrderedMap<CString, CBuffer> source;
    for (int i = 0; i < 40; ++i) {
        CString key;
        // Because 7 and 40 share no factor, i * 7 % 40 yields each number from 0 to 39 once, in
        // scrambled order. That gives 40 distinct keys; i = 6, for example, gives 2.
        key.setInt(i * 7 % 40, 3);
        // Lengths run from 0 to 117 in steps of 3, so the first buffer is empty.
        std::string bytes(size_t(i * 3), char('a' + i % 26));
        source.getOrAdd(key)->value.assign(bytes.data(), uint32_t(bytes.size()));
    }
    COrderedMap<CString, CBuffer> copy;
    // An entry already in the target shows that assign replaces the old contents instead of
    // merging into them.
    copy.getOrAdd(CString("stale"));
    copy.assign(source);
    checkTree(copy);
    ASSERT_EQ(copy.count(), source.count());
    EXPECT_EQ(copy.find(CString("stale")), nullptr);
    auto a = source.begin();
    auto b = copy.begin();
    for (; !a.atEnd(); a.next(), b.next()) {
        ASSERT_FALSE(b.atEnd());
        EXPECT_EQ(a->key, b->key);
        EXPECT_EQ(a->colour, b->colour);
        EXPECT_NE(a.node(), b.node());
        ASSERT_EQ(a->value.size(), b->value.size());
        // Two empty buffers need not have distinct data pointers, so the address and byte checks
        // apply only when there are bytes.
        if (a->value.size() > 0) {
            EXPECT_NE(a->value.data(), b->value.data());
            EXPECT_EQ(std::memcmp(a->value.data(), b->value.data(), a->value.size()), 0);
        }
    }
    EXPECT_TRUE(b.atEnd());
}

namespace {
struct Owned {
    explicit Owned(int* deleted) : deleted(deleted) {}
    // Must be virtual, because the map's unique_ptr deletes derived objects through this base
    // type.
    virtual ~Owned() = default;
    int* deleted;
};
struct OwnedDerived : Owned {
    using Owned::Owned;
    // The count rises here and not in the base, so it also proves that the derived destructor ran.
    // The counter is borrowed and must outlive the object.
    ~OwnedDerived() override { ++*deleted; }
};
} // namespace

TEST(COrderedMap, StringMapValuesStartAtZeroAndOwnedObjectsAreDeleted) {
    CStringMap<> names;
    EXPECT_EQ(names.getOrAdd(CString("x"))->value, nullptr);
    CStringMap<uint64_t> counts;
    EXPECT_EQ(counts.getOrAdd(CString("y"))->value, 0u);

    int deleted = 0;
    {
        COrderedMap<uintptr_t, std::unique_ptr<Owned>> objects;
        for (uintptr_t k = 1; k <= 5; ++k)
            objects.getOrAdd(k * 16)->value.reset(new OwnedDerived(&deleted));
        // This node's pointer stays null, so destroying it adds nothing to the count.
        objects.getOrAdd(99); // a node without an object
        // Key 32 belongs to k = 2, so one object goes now. The other four go with the map at the
        // end of the scope, which makes five.
        objects.erase(uintptr_t(32));
        EXPECT_EQ(deleted, 1);
    }
    EXPECT_EQ(deleted, 5);
}
} // namespace c_ordered_map_test
