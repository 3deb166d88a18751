#include "Core/Base/COrderedMap.h"

namespace brm {

COrderedMapBase::COrderedMapBase() : m_header{&m_header, &m_header, nullptr, kBlack}, m_root(&m_header), m_count(0) {}

void COrderedMapBase::resetEmpty() {
    m_root = &m_header;
    m_header.parent = nullptr;
    m_count = 0;
}

namespace {

// The tree steps take the two sides as template arguments (Near, Far: the
// child links &COrderedMapNode::left and &COrderedMapNode::right in either
// order), so each mirror case is one text compiled twice.
using Link = COrderedMapNode* COrderedMapNode::*;
constexpr Link kLeft = &COrderedMapNode::left;
constexpr Link kRight = &COrderedMapNode::right;
constexpr int32_t kRed = COrderedMapBase::kRed;
constexpr int32_t kBlack = COrderedMapBase::kBlack;

// Rotates x down to the Near side: its Far child y takes its place
// (<kLeft, kRight> is a left rotation). A rotation never writes the header's
// links; a node whose parent link becomes null is the new root.
template <Link Near, Link Far>
void rotate(COrderedMapNode*& root, const COrderedMapNode* header, COrderedMapNode* x) {
    COrderedMapNode* y = x->*Far;
    x->*Far = y->*Near;
    if (y->*Near != header)
        (y->*Near)->parent = x;
    y->parent = x->parent;
    if (x->parent == nullptr)
        root = y;
    else if (x == x->parent->*Near)
        x->parent->*Near = y;
    else
        x->parent->*Far = y;
    y->*Near = x;
    x->parent = y;
}

// One insert fix-up step for the red x whose red parent is its grandparent's
// Near child; returns the node to continue from.
template <Link Near, Link Far>
COrderedMapNode* insertStep(COrderedMapNode*& root, const COrderedMapNode* header, COrderedMapNode* x) {
    COrderedMapNode* p = x->parent;
    COrderedMapNode* g = p->parent; // p is red, so it is not the root: g exists
    COrderedMapNode* u = g->*Far;
    if (u->colour == kRed) {
        p->colour = kBlack;
        u->colour = kBlack;
        g->colour = kRed;
        return g;
    }
    if (x == p->*Far) {
        x = p;
        rotate<Near, Far>(root, header, x);
    }
    x->parent->colour = kBlack;
    g->colour = kRed;
    rotate<Far, Near>(root, header, g);
    return x;
}

// One erase fix-up step for the doubly black x, its parent's Near child;
// returns the node to continue from.
template <Link Near, Link Far>
COrderedMapNode* eraseStep(COrderedMapNode*& root, const COrderedMapNode* header, COrderedMapNode* x) {
    COrderedMapNode* p = x->parent;
    COrderedMapNode* w = p->*Far;
    if (w->colour == kRed) {
        w->colour = kBlack;
        p->colour = kRed;
        rotate<Near, Far>(root, header, p);
        w = p->*Far;
    }
    if ((w->*Near)->colour == kBlack && (w->*Far)->colour == kBlack) {
        w->colour = kRed;
        return p;
    }
    if ((w->*Far)->colour == kBlack) {
        (w->*Near)->colour = kBlack;
        w->colour = kRed;
        rotate<Far, Near>(root, header, w);
        w = p->*Far;
    }
    w->colour = p->colour;
    p->colour = kBlack;
    (w->*Far)->colour = kBlack;
    rotate<Near, Far>(root, header, p);
    return root;
}

} // namespace

void COrderedMapBase::rotateLeft(COrderedMapNode* x) { rotate<kLeft, kRight>(m_root, &m_header, x); }

void COrderedMapBase::rotateRight(COrderedMapNode* x) { rotate<kRight, kLeft>(m_root, &m_header, x); }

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
        if (x->parent == x->parent->parent->left)
            x = insertStep<kLeft, kRight>(map.m_root, &map.m_header, x);
        else
            x = insertStep<kRight, kLeft>(map.m_root, &map.m_header, x);
    }
    map.m_root->colour = kBlack;
    return map.m_root;
}

void COrderedMapBase::unlinkNode(COrderedMapNode* z) {
    COrderedMapNode* const nil = &m_header;
    // y: the node that leaves its position (z itself, or z's successor).
    COrderedMapNode* y = (z->left == nil || z->right == nil) ? z : leftmost(nil, z->right);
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

    if (y->colour == kBlack)
        rebalanceAfterErase(*this, x);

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

void COrderedMapBase::rebalanceAfterErase(COrderedMapBase& map, COrderedMapNode* x) {
    while (x != map.m_root && x->colour == kBlack) {
        if (x == x->parent->left)
            x = eraseStep<kLeft, kRight>(map.m_root, &map.m_header, x);
        else
            x = eraseStep<kRight, kLeft>(map.m_root, &map.m_header, x);
    }
    x->colour = kBlack;
}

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
    while (n->parent != nullptr) {
        if (n != n->parent->right)
            return n->parent;
        n = n->parent;
    }
    return nullptr;
}

} // namespace brm
