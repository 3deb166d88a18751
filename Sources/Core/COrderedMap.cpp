/*
 * Keeps the links and colours of a red-black tree and knows nothing of keys: the caller picks the
 * place for linkNode and still holds the node after unlinkNode. The embedded header stands in for
 * every missing child and is black, so colours can be read without null checks, while the root is
 * the node whose parent is null. Linking and unlinking each repair the colours through the two
 * rotations. leftmost and successor then give the walk in order.
 */
#include "Core/COrderedMap.h"

namespace brm {

COrderedMapBase::COrderedMapBase() : m_header{&m_header, &m_header, nullptr, kBlack}, m_root(&m_header), m_count(0) {}

// No node is visited or freed here, so the caller must have dealt with them beforehand.
void COrderedMapBase::resetEmpty() {
    m_root = &m_header;
    m_header.parent = nullptr;
    m_count = 0;
}

// A rotation never writes the header's links; a node whose parent link becomes
// null is the new root.
void COrderedMapBase::rotateLeft(COrderedMapNode* x) {
    COrderedMapNode* y = x->right;
    x->right = y->left;
    // The header may be carrying the erase position in its parent link at this moment; overwriting
    // it would send the fix-up to the wrong place.
    if (y->left != &m_header)
        y->left->parent = x;
    y->parent = x->parent;
    if (x->parent == nullptr)
        m_root = y;
    else if (x == x->parent->left)
        x->parent->left = y;
    else
        x->parent->right = y;
    y->left = x;
    x->parent = y;
}

void COrderedMapBase::rotateRight(COrderedMapNode* x) {
    COrderedMapNode* y = x->left;
    x->left = y->right;
    if (y->right != &m_header)
        y->right->parent = x;
    y->parent = x->parent;
    if (x->parent == nullptr)
        m_root = y;
    else if (x == x->parent->right)
        x->parent->right = y;
    else
        x->parent->left = y;
    y->right = x;
    x->parent = y;
}

// A null parent is right only for an empty map, since the node then becomes the root. The node
// starts red because that leaves the black count of every path unchanged; only a red parent then
// needs repair.
void COrderedMapBase::linkNode(COrderedMapNode* node, COrderedMapNode* parent, bool asLeft) {
    node->left = &m_header;
    node->right = &m_header;
    node->parent = parent;
    node->colour = kRed;
    if (parent == nullptr)
        m_root = node;
    else if (asLeft)
        parent->left = node;
    else
        parent->right = node;
    rebalanceAfterInsert(*this, node);
    m_root->colour = kBlack;
    ++m_count;
}

COrderedMapNode* COrderedMapBase::rebalanceAfterInsert(COrderedMapBase& map, COrderedMapNode* x) {
    while (x != map.m_root && x->parent->colour == kRed) {
        COrderedMapNode* p = x->parent;
        COrderedMapNode* g = p->parent; // p is red, so it is not the root: g exists
        if (p == g->left) {
            COrderedMapNode* u = g->right;
            // A red uncle needs recolouring only, but g turns red and may clash with its own
            // parent, so the check moves up two levels.
            if (u->colour == kRed) {
                p->colour = kBlack;
                u->colour = kBlack;
                g->colour = kRed;
                x = g;
            } else {
                // An inner grandchild is first turned outward. With g = 30, p = 10 and x = 20,
                // rotating 10 left puts 20 above 10, and rotating 30 right then leaves black 20
                // over red 10 and 30.
                if (x == p->right) {
                    x = p;
                    map.rotateLeft(x);
                }
                x->parent->colour = kBlack;
                g->colour = kRed;
                map.rotateRight(g);
            }
        } else {
            COrderedMapNode* u = g->left;
            if (u->colour == kRed) {
                p->colour = kBlack;
                u->colour = kBlack;
                g->colour = kRed;
                x = g;
            } else {
                if (x == p->left) {
                    x = p;
                    map.rotateRight(x);
                }
                x->parent->colour = kBlack;
                g->colour = kRed;
                map.rotateLeft(g);
            }
        }
    }
    // The climb can leave the root red; blackening it adds one to every path alike.
    map.m_root->colour = kBlack;
    return map.m_root;
}

// Removing black 20 above red 10 and 30 picks y = 30, which ends as the black root with 10 on its
// left.
void COrderedMapBase::unlinkNode(COrderedMapNode* z) {
    COrderedMapNode* const nil = &m_header;
    // y: the node that leaves its position (z itself, or z's successor).
    COrderedMapNode* y = (z->left == nil || z->right == nil) ? z : leftmost(nil, z->right);
    // y has at most one real child; with none, x is the header.
    COrderedMapNode* x = y->left != nil ? y->left : y->right;

    // x takes y's position; when x is the header its parent link carries the
    // position for the fix-up.
    x->parent = y->parent;
    if (y->parent == nullptr)
        m_root = x;
    else if (y == y->parent->left)
        y->parent->left = x;
    else
        y->parent->right = x;

    // Taking out a red node changes no black count, so only a black y needs the fix-up.
    if (y->colour == kBlack)
        rebalanceAfterErase(*this, x);

    // z stayed linked during the fix-up, so its links and colour are read only now, after any
    // rotations have changed them.
    if (y != z) {
        // y moves into z's place with z's links and colour; nodes never swap
        // keys or values.
        y->left = z->left;
        y->right = z->right;
        y->parent = z->parent;
        y->colour = z->colour;
        if (y->left != nil)
            y->left->parent = y;
        if (y->right != nil)
            y->right->parent = y;
        if (z->parent == nullptr)
            m_root = y;
        else if (z == z->parent->left)
            z->parent->left = y;
        else
            z->parent->right = y;
    }
    if (m_root == nil)
        m_header.parent = nullptr;
    --m_count;
}

// Paths through x are one black node short. The loop moves that shortage up or settles it by
// rotation; a red x ends it by turning black.
void COrderedMapBase::rebalanceAfterErase(COrderedMapBase& map, COrderedMapNode* x) {
    while (x != map.m_root && x->colour == kBlack) {
        COrderedMapNode* p = x->parent;
        if (x == p->left) {
            // The sibling is never the header: its side holds one more black node than x's side.
            COrderedMapNode* w = p->right;
            // Rotating a red sibling up gives x a black one, which the cases below rely on.
            if (w->colour == kRed) {
                w->colour = kBlack;
                p->colour = kRed;
                map.rotateLeft(p);
                w = p->right;
            }
            // Reddening w makes both sides equally short, so the shortage passes to p.
            if (w->left->colour == kBlack && w->right->colour == kBlack) {
                w->colour = kRed;
                x = p;
            } else {
                // The last rotation needs a red far child, so a red near child is turned outward
                // first.
                if (w->right->colour == kBlack) {
                    w->left->colour = kBlack;
                    w->colour = kRed;
                    map.rotateRight(w);
                    w = p->right;
                }
                w->colour = p->colour;
                p->colour = kBlack;
                w->right->colour = kBlack;
                map.rotateLeft(p);
                // The counts are level again; moving x to the root ends the loop.
                x = map.m_root;
            }
        } else {
            COrderedMapNode* w = p->left;
            if (w->colour == kRed) {
                w->colour = kBlack;
                p->colour = kRed;
                map.rotateRight(p);
                w = p->left;
            }
            if (w->right->colour == kBlack && w->left->colour == kBlack) {
                w->colour = kRed;
                x = p;
            } else {
                if (w->left->colour == kBlack) {
                    w->right->colour = kBlack;
                    w->colour = kRed;
                    map.rotateLeft(w);
                    w = p->left;
                }
                w->colour = p->colour;
                p->colour = kBlack;
                w->left->colour = kBlack;
                map.rotateRight(p);
                x = map.m_root;
            }
        }
    }
    x->colour = kBlack;
}

// For an empty subtree n is the header, whose left link is itself, so the header is returned.
COrderedMapNode* COrderedMapBase::leftmost(const COrderedMapNode* header, COrderedMapNode* n) {
    while (n->left != header)
        n = n->left;
    return n;
}

COrderedMapNode* COrderedMapBase::successor(const COrderedMapNode* header, COrderedMapNode* n) {
    if (n == nullptr)
        return nullptr;
    if (n->right != header)
        return leftmost(header, n->right);
    // Without a right subtree, the next node is the first ancestor reached from its left side. In
    // a tree of 20 over 10 and 30, 10 leads to 20, while 30 climbs past the root and gives null.
    while (n->parent != nullptr) {
        if (n != n->parent->right)
            return n->parent;
        n = n->parent;
    }
    return nullptr;
}

} // namespace brm
