#include "Core/Base/CMap.h"

namespace kel {

namespace {

using Node = CMapNodeBase;

inline bool isRed(const Node* n) {
    return n && n->color == Node::kRed;
}

// Replaces child's link from its parent (or the root) by replacement.
inline void relink(Node*& root, Node* child, Node* replacement) {
    Node* p = child->parent;
    if (!p)
        root = replacement;
    else if (p->left == child)
        p->left = replacement;
    else
        p->right = replacement;
}

// x's right child takes x's place; x becomes its left child.
void rotateLeft(Node*& root, Node* x) {
    Node* y = x->right;
    x->right = y->left;
    if (y->left) y->left->parent = x;
    y->parent = x->parent;
    relink(root, x, y);
    y->left = x;
    x->parent = y;
}

// x's left child takes x's place; x becomes its right child.
void rotateRight(Node*& root, Node* x) {
    Node* y = x->left;
    x->left = y->right;
    if (y->right) y->right->parent = x;
    y->parent = x->parent;
    relink(root, x, y);
    y->right = x;
    x->parent = y;
}

// Exchanges the places of z and its in-order successor y (the leftmost node of z's right
// subtree) by rewriting links only, so that neither node moves in memory; the colours follow the
// places.
void swapWithSuccessor(Node*& root, Node* z, Node* y) {
    Node* zParent = z->parent;
    Node* zLeft = z->left;
    Node* zRight = z->right;
    Node* yParent = y->parent;
    Node* yRight = y->right; // y has no left child

    // y takes z's place under z's parent.
    if (!zParent)
        root = y;
    else if (zParent->left == z)
        zParent->left = y;
    else
        zParent->right = y;
    y->parent = zParent;

    y->left = zLeft;
    zLeft->parent = y;

    if (yParent == z) {
        // y was z's right child: z becomes y's right child.
        y->right = z;
        z->parent = y;
    } else {
        y->right = zRight;
        zRight->parent = y;
        yParent->left = z;
        z->parent = yParent;
    }

    z->left = nullptr;
    z->right = yRight;
    if (yRight) yRight->parent = z;

    const int32_t c = z->color;
    z->color = y->color;
    y->color = c;
}

} // namespace

void CMapBase::rebalanceAfterInsert(CMapBase& map, CMapNodeBase* x, CMapNodeBase* p) {
    Node*& root = map.m_root;
    while (p && p->color == Node::kRed) {
        Node* g = p->parent; // a red node is never the root, so g exists
        const bool parentIsLeft = g->left == p;
        Node* u = parentIsLeft ? g->right : g->left;
        if (isRed(u)) {
            p->color = Node::kBlack;
            u->color = Node::kBlack;
            g->color = g == root ? Node::kBlack : Node::kRed;
            x = g;
            p = x->parent;
            continue;
        }
        if (parentIsLeft) {
            if (x == p->right) {
                rotateLeft(root, p);
                Node* t = x;
                x = p;
                p = t;
            }
            p->color = Node::kBlack;
            g->color = Node::kRed;
            rotateRight(root, g);
        } else {
            if (x == p->left) {
                rotateRight(root, p);
                Node* t = x;
                x = p;
                p = t;
            }
            p->color = Node::kBlack;
            g->color = Node::kRed;
            rotateLeft(root, g);
        }
        break;
    }
}

void CMapBase::eraseNode(CMapBase& map, CMapNodeBase* z) {
    Node*& root = map.m_root;
    if (z->left && z->right) swapWithSuccessor(root, z, leftmost(z->right));

    // z now has at most one child.
    Node* c = z->right ? z->right : z->left;

    if (z->color == Node::kBlack) {
        if (isRed(c)) {
            // The red child takes z's place and z's black.
            c->color = Node::kBlack;
        } else {
            // z is a black leaf: its side of the tree will be one black short. Fix that while z
            // is still linked, treating z as the node that carries the extra black.
            Node* x = z;
            for (;;) {
                Node* p = x->parent;
                if (!p) break;
                const bool xIsLeft = p->left == x;
                Node* s = xIsLeft ? p->right : p->left; // exists: the other side has a black node
                if (isRed(s)) {
                    s->color = Node::kBlack;
                    p->color = Node::kRed;
                    if (xIsLeft)
                        rotateLeft(root, p);
                    else
                        rotateRight(root, p);
                    s = xIsLeft ? p->right : p->left;
                }
                Node* nearChild = xIsLeft ? s->left : s->right;
                Node* farChild = xIsLeft ? s->right : s->left;
                if (!isRed(nearChild) && !isRed(farChild)) {
                    s->color = Node::kRed;
                    if (p->color == Node::kRed) {
                        p->color = Node::kBlack;
                        break;
                    }
                    x = p;
                    continue;
                }
                if (!isRed(farChild)) {
                    nearChild->color = Node::kBlack;
                    s->color = Node::kRed;
                    if (xIsLeft)
                        rotateRight(root, s);
                    else
                        rotateLeft(root, s);
                    s = xIsLeft ? p->right : p->left;
                    farChild = xIsLeft ? s->right : s->left;
                }
                s->color = p->color;
                p->color = Node::kBlack;
                farChild->color = Node::kBlack;
                if (xIsLeft)
                    rotateLeft(root, p);
                else
                    rotateRight(root, p);
                break;
            }
        }
    }

    // Unlink z.
    relink(root, z, c);
    if (c) c->parent = z->parent;
    if (root) root->color = Node::kBlack;
    z->left = z->right = z->parent = nullptr;
}

CMapNodeBase* CMapBase::leftmost(CMapNodeBase* n) {
    if (!n) return nullptr;
    while (n->left) n = n->left;
    return n;
}

CMapNodeBase* CMapBase::rightmost(CMapNodeBase* n) {
    if (!n) return nullptr;
    while (n->right) n = n->right;
    return n;
}

CMapNodeBase* CMapBase::nextNode(const CMapNodeBase* n) {
    if (n->right) return leftmost(n->right);
    const Node* p = n->parent;
    while (p && p->right == n) {
        n = p;
        p = p->parent;
    }
    return const_cast<Node*>(p);
}

CMapNodeBase* CMapBase::previousNode(const CMapNodeBase* n) {
    if (n->left) return rightmost(n->left);
    const Node* p = n->parent;
    while (p && p->left == n) {
        n = p;
        p = p->parent;
    }
    return const_cast<Node*>(p);
}

} // namespace kel
