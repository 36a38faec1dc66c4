// The stand-in's NodeIterator and TreeWalker. A filter of the managed-code
// side answers with the main loop running, so the tree may change during
// any question: the walk keeps references on the nodes it stands on and
// goes on from where they are afterwards.
#include "dom.h"

namespace sim::webengine::dom {
namespace {

// Counts x itself as inside. Once a filter's answer has moved x out of root, the climb ends at
// null and the walks that ask here stop there.
bool under(const xmlNode* x, const xmlNode* root) {
  for (const xmlNode* p = x; p; p = p->parent)
    if (p == root) return true;
  return false;
}

// libxml2 hangs an attribute's value below it as text nodes. Hiding them makes an attribute a
// leaf, so callers test this before they read x->last.
xmlNodePtr children(xmlNodePtr x) { return x->type == XML_ATTRIBUTE_NODE ? nullptr : x->children; }

// The next node in document order inside root, or null.
xmlNodePtr following(xmlNodePtr x, xmlNodePtr root, bool intoChildren = true) {
  // With root(A(B), C), B has neither child nor next sibling, so the climb reaches A and answers
  // C. The loop stops at root before looking at root's own siblings. Without intoChildren the
  // subtree of x is passed over.
  if (!under(x, root)) return nullptr;
  if (intoChildren && children(x)) return children(x);
  for (xmlNodePtr p = x; p && p != root; p = p->parent)
    if (p->next) return p->next;
  return nullptr;
}
// Goes by last children to the final node of the subtree in document order; a leaf answers itself.
xmlNodePtr lastDescendant(xmlNodePtr x) {
  while (children(x)) x = x->last;
  return x;
}
// The mirror of following(): with root(A(B, C), D), D gives C, the end of A's subtree, and B,
// having no previous sibling, gives A. Root has nothing before it here.
xmlNodePtr preceding(xmlNodePtr x, xmlNodePtr root) {
  if (!under(x, root) || x == root) return nullptr;
  if (x->prev) return lastDescendant(x->prev);
  return x->parent;
}

// Gate for the calls that move a traversal: returns null with the failure already set on the call,
// so callers just return. The exact type is compared because both kinds share the Traversal class.
Traversal* traversal(Call& c, Type t) {
  auto* tr = dynamic_cast<Traversal*>(c.target);
  if (!tr || tr->type != code(t)) {
    c.fail(NOT_SUPPORTED_ERR);
    return nullptr;
  }
  if (tr->detached) {
    c.fail(INVALID_STATE_ERR);
    return nullptr;
  }
  // The filter may run other code while it is asked; a nested step on the same traversal is
  // refused instead of moving the position under the outer one.
  if (tr->active) {
    c.fail(INVALID_STATE_ERR);
    return nullptr;
  }
  return tr;
}

// Marks a traversal busy for the length of a call.
class Active {
 public:
  explicit Active(Traversal* t) : t_(t) { t_->active = true; }
  ~Active() { t_->active = false; }

 private:
  // Holds the traversal until the flag is cleared, even if its last other reference goes during a
  // filter call. The destructor's body runs before this member is released.
  Ref<Traversal> t_;
};

// ---- NodeIterator -----------------------------------------------------------------------------------

void iteratorStep(Call& c, bool forward) {
  // The position is a node plus the side of it the iterator stands on. After nextNode returns B it
  // stands behind B, so previousNode offers B itself again and only the next such call goes before
  // it. Reject and skip are alike here: the walk goes on into the node's children in both cases.
  Traversal* t = traversal(c, Type::NodeIterator);
  if (!t || !t->root) return;
  Active busy(t);
  Ref<Node> candidate = t->reference;
  bool before = t->beforeReference;
  for (;;) {
    if (forward) {
      if (!before) candidate = wrap(following(candidate->x, t->root->x));
      before = false;
    } else {
      if (before) candidate = wrap(preceding(candidate->x, t->root->x));
      before = true;
    }
    // At the end, as after an exception, the stored position is left as it was; it moves only with
    // an accepted node.
    if (!candidate) return c.result(static_cast<Obj*>(nullptr));
    const int16_t answer = acceptNode(t, candidate.get());
    if (c.raised) return;
    if (answer == 1) {
      t->reference = candidate;
      t->beforeReference = !forward;
      return c.result(candidate.get());
    }
  }
}
void iteratorNextNode(Call& c) { iteratorStep(c, true); }
void iteratorPreviousNode(Call& c) { iteratorStep(c, false); }
void traversalDetach(Call& c) {
  // Later steps fail in traversal(), while the plain getters below do not go through that check
  // and still answer.
  if (auto* t = dynamic_cast<Traversal*>(c.target)) t->detached = true;
}
void traversalRoot(Call& c) {
  if (auto* t = dynamic_cast<Traversal*>(c.target)) c.result(t->root.get());
}
void traversalWhatToShow(Call& c) {
  // The unsigned mask goes out as a signed number: 0xFFFFFFFF becomes -1, and createTraversal
  // casts it back.
  if (auto* t = dynamic_cast<Traversal*>(c.target)) c.result(int32_t(t->whatToShow));
}
void traversalFilter(Call& c) {
  if (auto* t = dynamic_cast<Traversal*>(c.target)) c.result(t->filter.get());
}
void traversalExpand(Call& c) {
  if (auto* t = dynamic_cast<Traversal*>(c.target)) c.result(t->expandEntityReferences);
}

// ---- TreeWalker -----------------------------------------------------------------------------------

Traversal* walker(Call& c) { return traversal(c, Type::TreeWalker); }

// What a walker's answer for a node means: accept 1, reject 2 (not its
// subtree), skip 3 (its subtree still).
int16_t judge(Call& c, Traversal* t, Node* n) {
  const int16_t a = acceptNode(t, n);
  // An exception counts as reject, so no caller takes the node as accepted; callers still test
  // c.raised to end the walk.
  return c.raised ? 2 : a;
}

// Finds the nearest visible child. With current P(S(X), Y) and S skipped, the forward walk enters
// S and asks for X; if X is refused, it climbs back to S and asks for Y. The current node moves
// only on acceptance.
Node* walkerChild(Call& c, Traversal* t, bool first) {
  Ref<Node> node = t->current;
  xmlNodePtr x = node->x ? (first ? children(node->x) : (children(node->x) ? node->x->last : nullptr)) : nullptr;
  Ref<Node> n(wrap(x));
  while (n) {
    const int16_t a = judge(c, t, n.get());
    if (c.raised) return nullptr;
    if (a == 1) {
      t->current = n;
      return n.get();
    }
    if (a == 3 && children(n->x)) {
      n = wrap(first ? children(n->x) : n->x->last);
      continue;
    }
    // On to the sibling, or up until one has it.
    for (;;) {
      xmlNodePtr sibling = first ? n->x->next : n->x->prev;
      if (sibling) {
        n = wrap(sibling);
        break;
      }
      xmlNodePtr parent = n->x->parent;
      // Climbing back to the starting node or to root means its children are used up.
      if (!parent || parent == t->root->x || parent == node->x) return nullptr;
      n = wrap(parent);
    }
  }
  return nullptr;
}

Node* walkerSibling(Call& c, Traversal* t, bool next) {
  Ref<Node> node = t->current;
  // Root has no siblings within the walk, whatever stands beside it in the tree.
  if (node.get() == t->root.get()) return nullptr;
  for (;;) {
    xmlNodePtr s = next ? node->x->next : node->x->prev;
    while (s) {
      Ref<Node> n(wrap(s));
      const int16_t a = judge(c, t, n.get());
      if (c.raised) return nullptr;
      if (a == 1) {
        t->current = n;
        return n.get();
      }
      // A skipped sibling is entered from the near side: its first child when going forward, its
      // last when going back.
      xmlNodePtr inner = children(n->x) ? (next ? children(n->x) : n->x->last) : nullptr;
      if (a == 2 || !inner) s = next ? n->x->next : n->x->prev;
      else s = inner;
    }
    xmlNodePtr parent = node->x->parent;
    if (!parent || parent == t->root->x) return nullptr;
    node = wrap(parent);
    // A skipped or rejected parent is transparent, so its siblings count as siblings of the start.
    // An accepted parent is a real boundary and ends the search.
    if (judge(c, t, node.get()) == 1 || c.raised) return nullptr;
  }
}

void walkerParentNode(Call& c) {
  Traversal* t = walker(c);
  if (!t) return;
  Active busy(t);
  Ref<Node> n = t->current;
  // Root itself may be the answer: it is judged when the climb reaches it, and the loop ends after
  // that. From X in R(S(X)) with S skipped, the answer is R if the filter accepts it.
  while (n && n.get() != t->root.get()) {
    n = wrap(n->x->parent);
    if (n && judge(c, t, n.get()) == 1) {
      t->current = n;
      return c.result(n.get());
    }
    if (c.raised) return;
  }
  c.result(static_cast<Obj*>(nullptr));
}
void walkerFirstChild(Call& c) {
  if (Traversal* t = walker(c)) {
    Active busy(t);
    c.result(walkerChild(c, t, true));
  }
}
void walkerLastChild(Call& c) {
  if (Traversal* t = walker(c)) {
    Active busy(t);
    c.result(walkerChild(c, t, false));
  }
}
void walkerPreviousSibling(Call& c) {
  if (Traversal* t = walker(c)) {
    Active busy(t);
    c.result(walkerSibling(c, t, false));
  }
}
void walkerNextSibling(Call& c) {
  if (Traversal* t = walker(c)) {
    Active busy(t);
    c.result(walkerSibling(c, t, true));
  }
}
void walkerPreviousNode(Call& c) {
  Traversal* t = walker(c);
  if (!t) return;
  Active busy(t);
  Ref<Node> n = t->current;
  while (n && n.get() != t->root.get()) {
    xmlNodePtr s = n->x->prev;
    while (s) {
      Ref<Node> sibling(wrap(s));
      int16_t a = judge(c, t, sibling.get());
      // A node comes before its descendants, so going backwards the last descendant is asked for
      // first. From D in root(A(B, C), D), A is judged, then C, and C is returned; A gets its turn
      // when the walk climbs out of B.
      while (a != 2 && !c.raised && children(sibling->x)) {
        sibling = wrap(sibling->x->last);
        a = judge(c, t, sibling.get());
      }
      if (c.raised) return;
      if (a == 1) {
        t->current = sibling;
        return c.result(sibling.get());
      }
      s = sibling->x->prev;
      // Keeps the climb below starting from the sibling visited last.
      n = sibling;
    }
    if (n.get() == t->root.get() || !n->x->parent) break;
    n = wrap(n->x->parent);
    if (judge(c, t, n.get()) == 1) {
      t->current = n;
      return c.result(n.get());
    }
    if (c.raised) return;
  }
  c.result(static_cast<Obj*>(nullptr));
}
void walkerNextNode(Call& c) {
  Traversal* t = walker(c);
  if (!t) return;
  Active busy(t);
  Ref<Node> n = t->current;
  // The current node is not judged again; starting as accepted lets the walk enter its children.
  int16_t a = 1;
  for (;;) {
    while (a != 2 && n && children(n->x)) {
      n = wrap(children(n->x));
      a = judge(c, t, n.get());
      if (c.raised) return;
      if (a == 1) {
        t->current = n;
        return c.result(n.get());
      }
    }
    // The children of n were tried, rejected or absent, so the subtree is passed over. With
    // root(A(B), C) and B rejected, this goes from B up to A and on to C.
    xmlNodePtr next = n ? following(n->x, t->root->x, false) : nullptr;
    if (!next) return c.result(static_cast<Obj*>(nullptr));
    n = wrap(next);
    a = judge(c, t, n.get());
    if (c.raised) return;
    if (a == 1) {
      t->current = n;
      return c.result(n.get());
    }
  }
}
void walkerSetCurrentNode(Call& c) {
  auto* t = dynamic_cast<Traversal*>(c.target);
  auto* n = c.obj<Node>(0);
  if (!t) return c.fail(NOT_SUPPORTED_ERR);
  // Refusing null keeps current set, which the walks rely on when they read current->x. A node
  // outside root is accepted.
  if (!n) return c.fail(NOT_SUPPORTED_ERR);
  t->current = n;
}
void walkerCurrentNode(Call& c) {
  if (auto* t = dynamic_cast<Traversal*>(c.target)) c.result(t->current.get());
}

void createTraversal(Call& c, Type t) {
  auto* root = c.obj<Node>(0);
  if (!root) return c.fail(NOT_SUPPORTED_ERR);
  c.result(new Traversal(code(t), root, uint32_t(c.i32(1)), c.obj<Filter>(2), c.flag(3)));
}
void docCreateNodeIterator(Call& c) { createTraversal(c, Type::NodeIterator); }
void docCreateTreeWalker(Call& c) { createTraversal(c, Type::TreeWalker); }

// A trailing "=" marks the setter of a property. The shared getters cast to Traversal without
// comparing the type, so they serve both interfaces.
const Named kTraversal[] = {
    {"Document.createNodeIterator", &docCreateNodeIterator},
    {"Document.createTreeWalker", &docCreateTreeWalker},
    {"NodeIterator.nextNode", &iteratorNextNode},
    {"NodeIterator.previousNode", &iteratorPreviousNode},
    {"NodeIterator.detach", &traversalDetach},
    {"NodeIterator.root", &traversalRoot},
    {"NodeIterator.whatToShow", &traversalWhatToShow},
    {"NodeIterator.filter", &traversalFilter},
    {"NodeIterator.expandEntityReferences", &traversalExpand},
    {"TreeWalker.parentNode", &walkerParentNode},
    {"TreeWalker.firstChild", &walkerFirstChild},
    {"TreeWalker.lastChild", &walkerLastChild},
    {"TreeWalker.previousSibling", &walkerPreviousSibling},
    {"TreeWalker.nextSibling", &walkerNextSibling},
    {"TreeWalker.previousNode", &walkerPreviousNode},
    {"TreeWalker.nextNode", &walkerNextNode},
    {"TreeWalker.root", &traversalRoot},
    {"TreeWalker.whatToShow", &traversalWhatToShow},
    {"TreeWalker.filter", &traversalFilter},
    {"TreeWalker.expandEntityReferences", &traversalExpand},
    {"TreeWalker.currentNode=", &walkerSetCurrentNode},
    {"TreeWalker.currentNode", &walkerCurrentNode},
};

}  // namespace

int16_t acceptNode(Traversal* t, Node* node) {
  const uint16_t type = domNodeType(node->x);
  // Bit n-1 of the mask stands for node type n: a mask of 4 shows text nodes, type 3. A hidden
  // node is skipped, not rejected, so tree walkers still enter its children, and the filter is not
  // asked about it.
  if (type == 0 || type > 32 || !(t->whatToShow & (1u << (type - 1)))) return 3;
  if (!t->filter) return 1;
  // Node and filter are held here because the call below may drop their other references.
  Ref<Node> keep(node);
  Ref<Filter> filter = t->filter;
  StackHandle h(code(Type::Node), node);
  const int16_t a = filter->user->acceptNode(h.get());
  // Answers outside the three known values, such as 0, count as skip.
  return a == 1 || a == 2 ? a : 3;
}

void registerTraversalImpls() { registerImpls(kTraversal, sizeof kTraversal / sizeof kTraversal[0]); }

}  // namespace sim::webengine::dom
