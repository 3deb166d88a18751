#pragma once
// The framework's ordered map: a red-black tree whose sentinel header lives
// inside the map object itself.
//
//  - Every missing child link points at the header; an empty map's root is the
//    header. The header is black, its own left and right links point at
//    itself, and its parent link is scratch space used while erasing.
//  - The root's parent link is null.
//  - Nodes are single pool blocks holding the links, the key and the value;
//    keys and values never move between nodes, so a node pointer stays valid
//    until that node itself is erased.
//  - Destroying or clearing a map deletes its nodes in post-order; each node
//    releases its value, then its key, then itself.
//
// Values release what they own through their own destructors: strings,
// arrays, buffers and inner maps free their storage, and a value that owns a
// polymorphic object is a std::unique_ptr<T> (deleted through T's virtual
// destructor). A new node's value is value-initialised: empty, or zero.
//
// Keys are ordered by `K::compare` when K has one (CString: ordinal, across
// widths), otherwise by `std::less` (integers, pointers as addresses, and
// plain records that define operator<).
//
// No operation reports an error and nothing locks: a map is used by one thread
// at a time or under its owner's lock.
#include "Core/Base/CMemoryPool.h"

#include <cstdint>
#include <functional>
#include <new>
#include <utility>

namespace brm {

class CString;

/// Links and colour shared by every node kind; the header is one of these.
struct COrderedMapNode {
    COrderedMapNode* left;
    COrderedMapNode* right;
    COrderedMapNode* parent;
    int32_t colour; ///< kRed (1) or kBlack (0)
};

/// The tree algorithms, shared by every key and value type.
class COrderedMapBase {
public:
    static constexpr int32_t kRed = 1;
    static constexpr int32_t kBlack = 0;

    COrderedMapBase();
    COrderedMapBase(const COrderedMapBase&) = delete;
    COrderedMapBase& operator=(const COrderedMapBase&) = delete;

    int32_t count() const { return m_count; }
    bool isEmpty() const { return m_root == &m_header; }

    /// The sentinel; every missing child points here.
    const COrderedMapNode* header() const { return &m_header; }
    /// The root node, or the header when the map is empty.
    const COrderedMapNode* root() const { return m_root; }

    /// Restores the red-black properties after the red node x was linked in;
    /// returns the root.
    static COrderedMapNode* rebalanceAfterInsert(COrderedMapBase& map, COrderedMapNode* x);
    /// Restores them after a black node was unlinked; x is the node that took
    /// its place (possibly the header, whose parent link then holds the spot).
    static void rebalanceAfterErase(COrderedMapBase& map, COrderedMapNode* x);

    /// The leftmost node below n (n itself when it has no left child).
    static COrderedMapNode* leftmost(const COrderedMapNode* header, COrderedMapNode* n);
    /// The in-order successor of n, or null after the last node.
    static COrderedMapNode* successor(const COrderedMapNode* header, COrderedMapNode* n);

protected:
    ~COrderedMapBase() = default;

    /// Links a new red node under parent (null: as the root of an empty map),
    /// rebalances and counts it.
    void linkNode(COrderedMapNode* node, COrderedMapNode* parent, bool asLeft);
    /// Takes z out of the tree and rebalances; the caller releases z.
    void unlinkNode(COrderedMapNode* z);
    /// Forgets every node without releasing any (after a subtree deletion).
    void resetEmpty();

    void rotateLeft(COrderedMapNode* x);
    void rotateRight(COrderedMapNode* x);

    COrderedMapNode m_header;
    COrderedMapNode* m_root;
    int32_t m_count;
};

/// Ordering of map keys: three-way, -1 / 0 / 1.
template <class K>
struct COrderedMapKeyOrder {
    static int compare(const K& a, const K& b) {
        if constexpr (requires { a.compare(b); }) {
            int c = a.compare(b);
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        } else {
            if (std::less<K>{}(a, b))
                return -1;
            if (std::less<K>{}(b, a))
                return 1;
            return 0;
        }
    }
};

/// The value of a key-only map (COrderedIntSet); takes no room in the node.
struct CNoValue {};

template <class K, class V>
class COrderedMap : public COrderedMapBase {
public:
    /// One pool block: links, then the key, then the value.
    struct Node : COrderedMapNode {
        K key;
        [[no_unique_address]] V value;

        explicit Node(const K& k) : COrderedMapNode{}, key(k), value() {}

        Node* leftNode() const { return static_cast<Node*>(left); }
        Node* rightNode() const { return static_cast<Node*>(right); }
        Node* parentNode() const { return static_cast<Node*>(parent); }
    };

    /// In-order iterator: a current node (null at the end) and the header.
    class Iterator {
    public:
        Iterator() = default;
        Iterator(Node* node, const COrderedMapNode* header) : m_node(node), m_header(header) {}

        /// Steps to the in-order successor; null after the last node.
        void next() { m_node = static_cast<Node*>(successor(m_header, m_node)); }
        Node* node() const { return m_node; }
        bool atEnd() const { return m_node == nullptr; }

        Node& operator*() const { return *m_node; }
        Node* operator->() const { return m_node; }
        Iterator& operator++() {
            next();
            return *this;
        }
        bool operator==(const Iterator& other) const { return m_node == other.m_node; }

    private:
        Node* m_node = nullptr;
        const COrderedMapNode* m_header = nullptr;
    };

    COrderedMap() = default;
    ~COrderedMap() { deleteAll(); }

    /// An iterator on the smallest node; at its end in an empty map.
    Iterator begin() const {
        if (isEmpty())
            return Iterator(nullptr, &m_header);
        return Iterator(static_cast<Node*>(leftmost(&m_header, m_root)), &m_header);
    }
    Iterator end() const { return Iterator(nullptr, &m_header); }

    /// The node with that key, or null.
    Node* find(const K& key) const {
        COrderedMapNode* n = m_root;
        while (n != &m_header) {
            Node* node = static_cast<Node*>(n);
            int c = COrderedMapKeyOrder<K>::compare(node->key, key);
            if (c == 0)
                return node;
            n = c > 0 ? node->left : node->right;
        }
        return nullptr;
    }

    /// The node with that key, inserted with a default value (empty string,
    /// zero, empty container) when absent. *added tells which happened.
    Node* getOrAdd(const K& key, bool* added = nullptr) {
        COrderedMapNode* parent = nullptr;
        bool asLeft = false;
        COrderedMapNode* n = m_root;
        while (n != &m_header) {
            Node* node = static_cast<Node*>(n);
            int c = COrderedMapKeyOrder<K>::compare(node->key, key);
            if (c == 0) {
                if (added)
                    *added = false;
                return node;
            }
            parent = n;
            asLeft = c > 0;
            n = asLeft ? node->left : node->right;
        }
        Node* node = newNode(key);
        linkNode(node, parent, asLeft);
        if (added)
            *added = true;
        return node;
    }

    /// Key-only form (COrderedIntSet).
    Node* insert(const K& key, bool* added = nullptr) { return getOrAdd(key, added); }

    /// Unlinks z, rebalances and releases it. z must belong to this map.
    void erase(Node* z) {
        unlinkNode(z);
        deleteNode(z);
    }

    /// Erases the node with that key; false when there is none.
    bool erase(const K& key) {
        Node* z = find(key);
        if (!z)
            return false;
        erase(z);
        return true;
    }

    /// Deletes every node (post-order); the map stays usable and empty.
    void clear() {
        deleteAll();
        resetEmpty();
    }

    /// Releases one node: value, then key, then the block.
    static void deleteNode(Node* n) {
        n->~Node(); // members go in reverse order: value, then key
        CMemoryPool::free(n);
    }

    /// Deletes n's left subtree, its right subtree, then n (post-order),
    /// never descending into the header.
    static void deleteSubtree(const COrderedMapNode* header, Node* n) {
        if (n->left != header)
            deleteSubtree(header, n->leftNode());
        if (n->right != header)
            deleteSubtree(header, n->rightNode());
        deleteNode(n);
    }

    /// Copies the subtree of another map rooted at n, node for node (same
    /// shape and colours), under parent in this map; returns the copy. The
    /// caller links the returned node and sets the count.
    Node* copySubtree(const COrderedMapNode* otherHeader, const Node* n, COrderedMapNode* parent) {
        Node* copy = newNode(n->key);
        copy->value = n->value;
        copy->colour = n->colour;
        copy->parent = parent;
        copy->left = n->left == otherHeader ? &m_header : copySubtree(otherHeader, n->leftNode(), copy);
        copy->right = n->right == otherHeader ? &m_header : copySubtree(otherHeader, n->rightNode(), copy);
        return copy;
    }

    /// Makes this map a copy of another (a different map).
    void assign(const COrderedMap& other) {
        if (&other == this)
            return;
        clear();
        if (!other.isEmpty()) {
            m_root = copySubtree(&other.m_header, static_cast<const Node*>(other.m_root), nullptr);
            m_count = other.m_count;
        }
    }

    Node* rootNode() const { return isEmpty() ? nullptr : static_cast<Node*>(m_root); }

private:
    Node* newNode(const K& key) {
        void* block = CMemoryPool::alloc(sizeof(Node));
        Node* node = new (block) Node(key);
        node->left = &m_header;
        node->right = &m_header;
        node->parent = nullptr;
        node->colour = kRed;
        return node;
    }

    void deleteAll() {
        if (m_root != &m_header)
            deleteSubtree(&m_header, static_cast<Node*>(m_root));
    }
};

/// Ordered set of signed 32-bit integers; nodes carry no value.
using COrderedIntSet = COrderedMap<int32_t, CNoValue>;

/// Map from strings to an 8-byte value that is zero when its node is made.
template <class V = void*>
using CStringMap = COrderedMap<CString, V>;

} // namespace brm
