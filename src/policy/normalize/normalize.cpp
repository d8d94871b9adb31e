// Normalisation, bottom-up and without recursion.
//
// The result of flattening a commutative operator is kept as a pending chain
// (operands ordered by canonical text, each text computed once) until a
// parent of another kind needs the tree. A left-deep input chain of n
// operands then costs O(n log n): each level inserts one operand into the
// pending chain instead of re-flattening and re-sorting the whole chain.
// Every shortcut gives exactly the result of the plain rewrite rules.
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "policy/expression_children.h"
#include "policy/normalize/normalized_expression.h"
#include "policy/operator_facts.h"
#include "support/table_probes.h"

namespace mq {
namespace {

bool is_flattened(BinaryOp op) { return operator_facts(op).flattens; }

bool is_connective(BinaryOp op) { return op == BinaryOp::And || op == BinaryOp::Or; }
BinaryOp dual_of(BinaryOp op) { return op == BinaryOp::And ? BinaryOp::Or : BinaryOp::And; }

const expr::Binary* as_binary(const Expression& e, BinaryOp op) {
  const auto* b = e.as<expr::Binary>();
  return b && b->op == op ? b : nullptr;
}

struct Entry {
  ExprPtr tree;
  // Read access: the normaliser only reads an operand once it is in a list.
  const Expression& node() const { return *tree; }
};

struct Operand {
  std::string key;  // canonical text
  Entry entry;
};

Operand make_operand(ExprPtr tree) {
  Operand o;
  o.entry.tree = std::move(tree);
  o.key = canonical_text(o.entry.node());
  return o;
}

// A flattened chain of two or more operands in list order; it stands for the
// left-deep tree of its operands. Operands are in canonical-text order and,
// for And and Or, free of absorbing pairs and (unless `equal_neighbours`)
// of neighbouring duplicates.
struct Chain {
  using Map = std::multimap<std::string, Entry, std::less<>>;
  // Operands by an equality text (equal trees share it, though their
  // canonical texts may differ in decimal scale), then by their canonical
  // text, which views the key of their entry.
  using Index = std::multimap<std::pair<std::string, std::string_view>, Map::iterator>;
  BinaryOp op;
  Map entries;
  // For And and Or: every operand, and the dual operands by each of their
  // own two operands, so that the operands equal to a given tree, or
  // containing it, are found without a scan, in canonical-text order.
  Index by_equality;
  Index dual_by_operand;
  // Absorption removed an operand from between two equal ones (equal trees
  // whose texts differ only in decimal scale). The rules drop the second of
  // them at the next flatten, which then has to be a full one.
  bool equal_neighbours = false;

  // Every operand goes in and out through these, which keep the indexes
  // in step with the entries.
  Map::iterator insert(Map::const_iterator hint, std::string key, Entry entry) {
    auto it = entries.emplace_hint(hint, std::move(key), std::move(entry));
    count(it, +1);
    return it;
  }
  // Removes one operand without a look at its neighbours.
  void drop(Map::iterator entry) {
    count(entry, -1);
    entries.erase(entry);
  }

  // Removes one operand; notes when two equal operands become neighbours.
  void erase(Map::iterator entry) {
    count(entry, -1);
    auto next = entries.erase(entry);
    if (next != entries.begin() && next != entries.end() &&
        Expression::eq(std::prev(next)->second.node(), next->second.node()))
      equal_neighbours = true;
  }

 private:
  // Called after inserting an entry (+1) and before erasing it (-1).
  void count(Map::iterator entry, int delta) {
    if (!is_connective(op)) return;
    const Expression& node = entry->second.node();
    std::string_view text = entry->first;
    edit(by_equality, equality_text(node), text, entry, delta);
    if (const auto* bin = as_binary(node, dual_of(op)))
      for (const Expression* child : {bin->left.get(), bin->right.get()})
        edit(dual_by_operand, equality_text(*child), text, entry, delta);
  }

  static void edit(Index& index, std::string key, std::string_view text, Map::iterator entry, int delta) {
    if (delta > 0) {
      index.emplace(std::pair<std::string, std::string_view>(std::move(key), text), entry);
      return;
    }
    auto [lo, hi] = index.equal_range(std::pair<std::string, std::string_view>(std::move(key), text));
    for (auto i = lo; i != hi; ++i) {
      if (i->second == entry) {
        index.erase(i);
        return;
      }
    }
  }
};

// A normalised result: a tree, or a pending chain, or nothing (an absent
// optional child).
struct Norm {
  ExprPtr tree;
  std::unique_ptr<Chain> chain;
};

ExprPtr materialize(Norm&& n) {
  if (!n.chain) return std::move(n.tree);
  Chain& c = *n.chain;
  ExprPtr acc;
  for (auto& [key, entry] : c.entries) {
    if (!acc) acc = std::move(entry.tree);
    else acc = ExprPtr::make(expr::Binary{c.op, std::move(acc), std::move(entry.tree)});
  }
  return acc;
}

// A view of a normalised value or of the left part of a pending chain (its
// first `count` operands), for equality tests without building trees.
struct View {
  const Expression* tree = nullptr;
  const Chain* chain = nullptr;
  size_t count = 0;
  Chain::Map::const_iterator last;  // operand `count - 1`
};

View tree_view(const Expression* t) { return View{t, nullptr, 0, {}}; }

View chain_view(const Chain& c, size_t count, Chain::Map::const_iterator last) {
  if (count == 1) return tree_view(last->second.tree.get());
  return View{nullptr, &c, count, last};
}

View view_of(const Norm& n) {
  if (n.tree) return tree_view(n.tree.get());
  return chain_view(*n.chain, n.chain->entries.size(), std::prev(n.chain->entries.end()));
}

bool view_eq(View a, View b) {
  // Walk down the left spines while at least one side is a pending chain;
  // right operands are trees on both sides.
  while (a.chain || b.chain) {
    auto split = [](const View& v, BinaryOp& op, const Expression*& right, View& left) {
      if (v.chain) {
        op = v.chain->op;
        right = v.last->second.tree.get();
        left = chain_view(*v.chain, v.count - 1, std::prev(v.last));
        return true;
      }
      const auto* bin = v.tree->as<expr::Binary>();
      if (!bin) return false;
      op = bin->op;
      right = bin->right.get();
      left = tree_view(bin->left.get());
      return true;
    };
    BinaryOp opa, opb;
    const Expression *ra, *rb;
    View la, lb;
    if (!split(a, opa, ra, la) || !split(b, opb, rb, lb)) return false;
    if (opa != opb || !Expression::eq(*ra, *rb)) return false;
    a = la;
    b = lb;
  }
  return Expression::eq(*a.tree, *b.tree);
}

// absorb(x, other, dual): other is a Binary of `dual` with an operand equal to x.
bool absorbs(const View& x, const Norm& other, BinaryOp dual) {
  if (other.chain) {
    const Chain& c = *other.chain;
    if (c.op != dual) return false;
    auto last = std::prev(c.entries.end());
    return view_eq(x, tree_view(last->second.tree.get())) ||
           view_eq(x, chain_view(c, c.entries.size() - 1, std::prev(last)));
  }
  const auto* bin = as_binary(*other.tree, dual);
  return bin && (view_eq(x, tree_view(bin->left.get())) || view_eq(x, tree_view(bin->right.get())));
}

bool absorbs(const Expression& x, const Expression& other, BinaryOp dual) {
  const auto* bin = as_binary(other, dual);
  return bin && (Expression::eq(x, *bin->left) || Expression::eq(x, *bin->right));
}

// The operands of a chain of `op`, taking the tree apart.
void flatten_into(BinaryOp op, ExprPtr tree, std::vector<ExprPtr>& out) {
  std::vector<ExprPtr> stack;
  stack.push_back(std::move(tree));
  while (!stack.empty()) {
    ExprPtr e = std::move(stack.back());
    stack.pop_back();
    // Looked at through const access first: an operand may be a leaf shared
    // with the input, which a mutable access would copy.
    if (const auto* b = std::as_const(e)->as<expr::Binary>(); b && b->op == op) {
      auto* bin = e->as<expr::Binary>();  // the normaliser's own node: not copied
      stack.push_back(std::move(bin->right));
      stack.push_back(std::move(bin->left));
    } else {
      out.push_back(std::move(e));
    }
  }
}

// Absorption over an ordered operand list: for each i and each later j, if
// operand i absorbs into j, j goes; else if j absorbs into i, i goes. Only
// pairs where one side is a Binary of the dual connective can match; those
// are found through indexes on equality texts, which equal trees share.
// Returns whether an operand was removed.
bool absorb_list(std::vector<Operand>& ops, BinaryOp op) {
  const BinaryOp dual = dual_of(op);
  if (std::none_of(ops.begin(), ops.end(), [dual](const Operand& o) { return as_binary(o.entry.node(), dual); }))
    return false;

  std::vector<std::string> texts(ops.size());
  std::multimap<std::string_view, size_t> by_text;           // operands by their equality texts
  std::multimap<std::string, size_t, std::less<>> by_child;  // dual operands by their operands' equality texts
  for (size_t i = 0; i < ops.size(); ++i) {
    texts[i] = equality_text(ops[i].entry.node());
    by_text.emplace(texts[i], i);
    if (const auto* bin = as_binary(ops[i].entry.node(), dual)) {
      by_child.emplace(equality_text(*bin->left), i);
      by_child.emplace(equality_text(*bin->right), i);
    }
  }

  std::vector<bool> removed(ops.size(), false);
  std::vector<size_t> cand;
  for (size_t i = 0; i < ops.size(); ++i) {
    if (removed[i]) continue;
    const Expression& oi = ops[i].entry.node();
    cand.clear();
    // j that may contain operand i.
    auto [lo, hi] = by_child.equal_range(texts[i]);
    for (auto it = lo; it != hi; ++it) cand.push_back(it->second);
    // j that operand i may contain.
    if (const auto* bin = as_binary(oi, dual)) {
      for (const Expression* child : {bin->left.get(), bin->right.get()}) {
        auto [clo, chi] = by_text.equal_range(equality_text(*child));
        for (auto it = clo; it != chi; ++it) cand.push_back(it->second);
      }
    }
    std::sort(cand.begin(), cand.end());
    cand.erase(std::unique(cand.begin(), cand.end()), cand.end());
    for (size_t j : cand) {
      if (j <= i || removed[j]) continue;
      CandidatesCompared::add(1);
      const Expression& oj = ops[j].entry.node();
      if (absorbs(oi, oj, dual)) {
        removed[j] = true;
      } else if (absorbs(oj, oi, dual)) {
        removed[i] = true;
        break;
      }
    }
  }
  size_t w = 0;
  for (size_t i = 0; i < ops.size(); ++i) {
    if (removed[i]) continue;
    if (w != i) ops[w] = std::move(ops[i]);
    ++w;
  }
  const bool any_removed = w != ops.size();
  ops.resize(w);
  return any_removed;
}

bool has_equal_neighbours(const std::vector<Operand>& ops) {
  for (size_t i = 1; i < ops.size(); ++i)
    if (Expression::eq(ops[i - 1].entry.node(), ops[i].entry.node())) return true;
  return false;
}

// `absorbed`: absorption removed operands, so equal ones may now be neighbours.
Norm from_operands(BinaryOp op, std::vector<Operand>&& ops, bool absorbed = false) {
  if (ops.size() == 1) return Norm{std::move(ops[0].entry.tree), nullptr};
  auto chain = std::make_unique<Chain>();
  chain->op = op;
  chain->equal_neighbours = absorbed && has_equal_neighbours(ops);
  for (auto& o : ops)
    chain->insert(chain->entries.end(), std::move(o.key), std::move(o.entry));
  return Norm{nullptr, std::move(chain)};
}

void take_operands(BinaryOp op, Norm&& n, std::vector<Operand>& out) {
  if (n.chain && n.chain->op == op) {
    auto& m = n.chain->entries;
    while (!m.empty()) {
      auto node = m.extract(m.begin());
      out.push_back(Operand{std::move(node.key()), std::move(node.mapped())});
    }
    return;
  }
  std::vector<ExprPtr> trees;
  flatten_into(op, materialize(std::move(n)), trees);
  for (auto& t : trees) out.push_back(make_operand(std::move(t)));
}

// The general flatten: operands of both sides, stable sort by canonical
// text, neighbour deduplication and absorption for And and Or.
Norm flatten_general(BinaryOp op, Norm&& l, Norm&& r) {
  std::vector<Operand> ops;
  take_operands(op, std::move(l), ops);
  take_operands(op, std::move(r), ops);
  std::stable_sort(ops.begin(), ops.end(), [](const Operand& a, const Operand& b) { return a.key < b.key; });
  bool absorbed = false;
  if (is_connective(op)) {
    size_t w = 0;
    for (size_t i = 0; i < ops.size(); ++i) {
      if (w > 0 && Expression::eq(ops[w - 1].entry.node(), ops[i].entry.node())) continue;
      if (w != i) ops[w] = std::move(ops[i]);
      ++w;
    }
    ops.resize(w);
    absorbed = absorb_list(ops, op);
  }
  return from_operands(op, std::move(ops), absorbed);
}

// Absorption over a chain whose operands absorb nothing among themselves
// but the new one, `r`, exactly as the full pass over the list would go.
// Two kinds of operand pair with r: X, the operands r contains (r is a
// Binary of the dual connective with an operand equal to them), and Y, the
// dual operands that contain r. Walking the list, an operand of Y before r
// goes when its turn comes, until an operand of X before r removes r; with r
// still there, r's own turn removes the operands of Y after it, until one
// of X after it removes r. None of X or Y shares r's text or one another's
// (equal texts are equal trees, and neighbours). So only the first X on each
// side of r is looked for, and only the Y that go are visited: the indexes
// hold each kind in text order.
Norm absorb_new_operand(Norm&& chain_norm, Chain::Map::iterator it) {
  Chain& c = *chain_norm.chain;
  const BinaryOp dual = dual_of(c.op);
  const Expression& r = it->second.node();
  const std::string& key = it->first;
  using Iter = Chain::Map::iterator;
  using Key = std::pair<std::string, std::string_view>;

  // The first operand equal to `child` from text `from` on, if any.
  auto first_equal = [&](const Expression& child, const std::string& text, std::string_view from) -> const std::string* {
    for (auto j = c.by_equality.lower_bound(Key(text, from)); j != c.by_equality.end() && j->first.first == text;
         ++j) {
      CandidatesCompared::add(1);
      if (j->second != it && Expression::eq(j->second->second.node(), child)) return &j->second->first;
    }
    return nullptr;
  };
  // The first X operand on each side of r, by text.
  const std::string* x_before = nullptr;
  const std::string* x_after = nullptr;
  if (const auto* bin = as_binary(r, dual)) {
    for (const Expression* child : {bin->left.get(), bin->right.get()}) {
      const std::string text = equality_text(*child);
      const std::string* first = first_equal(*child, text, {});
      if (!first) continue;
      if (*first < key) {
        if (!x_before || *first < *x_before) x_before = first;
        first = first_equal(*child, text, key);
      }
      if (first && (!x_after || *first < *x_after)) x_after = first;
    }
  }
  // The Y operands that go: those before the first X before r, or with no X
  // before r, those before the first X after it.
  const std::string* bound = x_before ? x_before : x_after;
  std::vector<Iter> gone;
  const std::string text = equality_text(r);
  for (auto j = c.dual_by_operand.lower_bound(Key(text, {})); j != c.dual_by_operand.end() &&
                                                                j->first.first == text &&
                                                                (!bound || j->first.second < *bound);
       ++j) {
    CandidatesCompared::add(1);
    Iter y = j->second;
    if (y != it && absorbs(r, y->second.node(), dual) && (gone.empty() || gone.back() != y)) gone.push_back(y);
  }
  if (!x_before && !x_after && gone.empty()) return std::move(chain_norm);
  for (Iter j : gone) c.erase(j);
  if (x_before || x_after) c.erase(it);
  if (c.entries.size() == 1) {
    auto only = c.entries.begin();
    return Norm{std::move(only->second.tree), nullptr};
  }
  return std::move(chain_norm);
}

// One new operand joins a pending chain: placed after equal texts when it
// comes from the right side, before them when from the left.
Norm flatten_insert(BinaryOp op, Norm&& chain_norm, ExprPtr tree, bool from_right) {
  Chain& c = *chain_norm.chain;
  Operand o = make_operand(std::move(tree));
  auto hint = from_right ? c.entries.upper_bound(o.key) : c.entries.lower_bound(o.key);
  auto it = c.insert(hint, std::move(o.key), std::move(o.entry));
  if (!is_connective(op)) return std::move(chain_norm);

  // The chain holds no equal neighbours, so only the new operand's own
  // neighbours can be dropped as duplicates.
  const Expression& r = it->second.node();
  if (it != c.entries.begin() && Expression::eq(std::prev(it)->second.node(), r)) {
    c.drop(it);
    return std::move(chain_norm);
  }
  if (auto next = std::next(it); next != c.entries.end() && Expression::eq(next->second.node(), r)) {
    c.drop(next);
  }

  // The earlier operands absorb nothing among themselves; only pairs with
  // the new operand can.
  return absorb_new_operand(std::move(chain_norm), it);
}

bool is_single_operand(BinaryOp op, const Norm& n) {
  if (n.chain) return n.chain->op != op;
  return !as_binary(*n.tree, op);
}

Norm literal_bool(bool b) { return Norm{box(Expression::literal(json::Value(b))), nullptr}; }

Norm normalize_binary(BinaryOp op, Norm&& l, Norm&& r) {
  if (is_connective(op)) {
    const bool unit = op == BinaryOp::And;  // And: true is the identity, false absorbs
    auto is_unit = [&](const Norm& n) { return n.tree && (unit ? is_true_literal(*n.tree) : is_false_literal(*n.tree)); };
    auto is_zero = [&](const Norm& n) { return n.tree && (unit ? is_false_literal(*n.tree) : is_true_literal(*n.tree)); };
    if (is_unit(l)) return std::move(r);
    if (is_unit(r)) return std::move(l);
    if (is_zero(l) || is_zero(r)) return literal_bool(!unit);
    if (view_eq(view_of(l), view_of(r))) return std::move(l);
    const BinaryOp dual = dual_of(op);
    if (absorbs(view_of(l), r, dual)) return std::move(l);
    if (absorbs(view_of(r), l, dual)) return std::move(r);
  }
  if (!is_flattened(op)) {
    return Norm{ExprPtr::make(expr::Binary{op, materialize(std::move(l)), materialize(std::move(r))}), nullptr};
  }
  if (l.chain && l.chain->op == op && !l.chain->equal_neighbours && is_single_operand(op, r))
    return flatten_insert(op, std::move(l), materialize(std::move(r)), true);
  if (r.chain && r.chain->op == op && !r.chain->equal_neighbours && is_single_operand(op, l))
    return flatten_insert(op, std::move(r), materialize(std::move(l)), false);
  return flatten_general(op, std::move(l), std::move(r));
}

Norm normalize_not(Norm&& operand) {
  ExprPtr t = materialize(std::move(operand));
  // Only a Unary or Binary is changed, and those are the normaliser's own
  // nodes; a leaf shared with the input is only read.
  const Expression& e = *std::as_const(t);
  if (const auto* u = e.as<expr::Unary>(); u && u->op == UnaryOp::Not)
    return Norm{std::move(t->as<expr::Unary>()->operand), nullptr};
  if (const auto* b = e.as<expr::Binary>()) {
    if (auto neg = operator_facts(b->op).negated) {
      t->as<expr::Binary>()->op = *neg;
      return Norm{std::move(t), nullptr};
    }
  }
  return Norm{ExprPtr::make(expr::Unary{UnaryOp::Not, std::move(t)}), nullptr};
}

// Builds the normal form of one node from the normal forms of its children
// (in child-slot order; absent optional children are empty). `holder` holds
// `src` in the input tree (null for the root): a leaf is its own normal form,
// so the result shares it instead of copying it.
Norm build(const Expression& src, const ExprPtr* holder, std::vector<Norm>& results, size_t first) {
  auto child = [&](size_t i) -> Norm&& { return std::move(results[first + i]); };
  if (holder && detail::child_slots(src).count == 0) return Norm{*holder, nullptr};
  if (const auto* b = src.as<expr::Binary>()) return normalize_binary(b->op, child(0), child(1));
  if (const auto* u = src.as<expr::Unary>()) {
    if (u->op == UnaryOp::Not) return normalize_not(child(0));
    return Norm{ExprPtr::make(expr::Unary{UnaryOp::Negate, materialize(child(0))}), nullptr};
  }
  ExprPtr out = ExprPtr::make(detail::shallow_copy(src.node()));
  auto slots = detail::child_slots(*out);
  for (int i = 0; i < slots.count; ++i) *slots.slot[i] = materialize(child(i));
  return Norm{std::move(out), nullptr};
}

}  // namespace

bool is_true_literal(const Expression& e) {
  const auto* lit = e.as<expr::Literal>();
  return lit && lit->value.is_bool() && lit->value.as_bool();
}

bool is_false_literal(const Expression& e) {
  const auto* lit = e.as<expr::Literal>();
  return lit && lit->value.is_bool() && !lit->value.as_bool();
}

Expression normalize_expression(const Expression& root) {
  struct Frame {
    const Expression* src;
    const ExprPtr* holder;  // null for the root
    int next;
    size_t first_result;
  };
  std::vector<Frame> stack;
  std::vector<Norm> results;
  stack.push_back(Frame{&root, nullptr, 0, 0});
  while (!stack.empty()) {
    Frame& f = stack.back();
    auto slots = detail::child_slots(*f.src);
    if (f.next == 0) f.first_result = results.size();
    if (f.next < slots.count) {
      const ExprPtr& c = *slots.slot[f.next++];
      if (c) stack.push_back(Frame{c.get(), &c, 0, 0});
      else results.emplace_back();
      continue;
    }
    const Expression* src = f.src;
    const ExprPtr* holder = f.holder;
    size_t first = f.first_result;
    stack.pop_back();
    Norm n = build(*src, holder, results, first);
    results.resize(first);
    results.push_back(std::move(n));
  }
  ExprPtr out = materialize(std::move(results.back()));
  if (!out.unique()) return *std::as_const(out);  // a leaf shared with the input
  return std::move(*out);
}

NormalizedExpression NormalizedExpression::make(const Expression& e) {
  Expression normal = normalize_expression(e);
  uint64_t h = mq::stable_hash(normal);
  return NormalizedExpression{std::move(normal), h};
}

bool is_equivalent(const Expression& a, const Expression& b) {
  return NormalizedExpression::eq(NormalizedExpression::make(a), NormalizedExpression::make(b));
}

}  // namespace mq
