// A quantifier whose condition reads its item only through where one key
// falls in a key index and parts walking nothing: each item told apart by
// those, each distinct telling decided once.
#include "evaluation/bound_evaluator.h"
#include "evaluation/decision_key.h"
#include "evaluation/place_table.h"
#include "evaluation/record_index.h"

#include <algorithm>
#include <array>
#include <deque>
#include <map>

namespace mq::bound_walk {

namespace {

// A place table over the items of a walk, which reads records through the
// key member's column kept beside the graph (first met: on the first
// record) where the key's expression reads that member alone: records
// written alike fall alike.
template <class T>
class ItemPlaces : public PlaceTable<T> {
 public:
  ItemPlaces(const KeyIndex& index, const std::optional<std::string>& member, const ItemReads* reads)
      : PlaceTable<T>(index, member), member_(member), reads_(reads) {}

  T& at(const ItemRef& item, std::string_view variable, const RecordReader& reader, bool& met,
        size_t* placed = nullptr) {
    if (const RecordRef* r = item.record(); r && !kind_) {
      kind_ = r->kind;
      if (member_ && reads_ && reads_->members().size() == 1 && reads_->members()[0] == *member_) {
        auto columns = reads_->columns(reader, r->kind);
        if (columns.size() == 1) {
          const uint32_t distinct = columns[0]->distinct;
          this->use_column(r->kind, std::shared_ptr<const std::vector<uint32_t>>(columns[0], &columns[0]->keys),
                           distinct);
        }
      }
    }
    return PlaceTable<T>::at(item, variable, reader, met, placed);
  }

 private:
  const std::optional<std::string>& member_;
  const ItemReads* reads_;
  std::optional<RecordKind> kind_;
};

// A kept expansion given again: a literal, a quantifier's evaluated chain,
// or a node kept for the evaluation; none for any other.
std::optional<Node> copied(const Node& n) {
  switch (n.kind) {
    case Node::Kind::Literal: return Node::literal(n.value);
    case Node::Kind::Chain: {
      Node c{Node::Kind::Chain};
      c.chain = n.chain;
      return c;
    }
    case Node::Kind::Kept: {
      Node c{Node::Kind::Kept};
      c.kept = n.kept;
      return c;
    }
    default: return std::nullopt;
  }
}

}  // namespace

PolicyExpected<Node> BoundEvaluator::node_kept_by_place(const Expression& e) {
  PlaceKept& kept = *place_slot_->kept;
  if (kept.node) {
    if (!*kept.node) return unexpected(kept.node->error());
    if (auto again = copied(**kept.node)) return std::move(*again);
  }
  // The part's own walk reaches no slot of this one.
  PlaceSlot* slot = std::exchange(place_slot_, nullptr);
  auto made = expand_node(e);
  place_slot_ = slot;
  if (!made) kept.node.emplace(unexpected(made.error()));
  else if (auto again = copied(*made)) kept.node.emplace(std::move(*again));
  return made;
}

PolicyExpected<std::optional<json::Value>> BoundEvaluator::operand_kept_by_place(const Expression& e) {
  PlaceKept& kept = *place_slot_->kept;
  if (kept.operand) return *kept.operand;
  PlaceSlot* slot = std::exchange(place_slot_, nullptr);
  auto made = direct_operand(e);
  place_slot_ = slot;
  kept.operand = made;
  return made;
}

// Nothing but the place tells items apart: each place's decision made by
// its first item and kept (finding a place expands nothing, so the plan's
// choices come in the order the expansion meets them).
// Where the part's condition is its key test alone and its value reads
// none of its records, the place's decision follows from how many records
// the key meets (a key of none meets as many as a key no record holds;
// null its own): each count's decision made once. For a grouping, by the
// groups the key's records fall in, as many times each: their numbers in
// the index of the member it groups by.
struct BoundEvaluator::PlaceAloneWalk {
  using Decided = ItemDecision;
  BoundEvaluator& ev;
  const expr::Quantifier& q;
  const KeyIndex& index;
  const bool by_count;
  // Each place holds only where its decision is: an entry the size of a
  // decision made at every new place cost more than placing it.
  ItemPlaces<const Decided*> decided_at;
  std::deque<Decided> made;
  const KeyIndex* groups;
  std::optional<KeyIndex::ByKey> records_by_key;
  std::vector<uint32_t> fell;
  // A decision kept by count reads: whether the value is null, how many
  // records its key meets, and for a grouping the groups each of them
  // falls in (sorted): nothing else of the value.
  std::map<std::string, Decided> by_counts;
  DecisionKey counted;

  PlaceAloneWalk(BoundEvaluator& ev, const expr::Quantifier& q, const EvaluationPlan::QuantifierChoice& choice,
                 const KeyIndex& index, const ItemReads* key_reads)
      : ev(ev), q(q), index(index), by_count(choice.by_key_place_counts),
        decided_at(index, choice.by_key_place->key.value.member, key_reads),
        groups(by_count && !choice.by_key_place_groups.empty()
                   ? &ev.plan_.key_index(choice.by_key_place->collection, choice.by_key_place_groups)
                   : nullptr) {}

  // What a decision kept by count reads of the place `at`, into `counted`.
  void count_at(size_t at) {
    counted.clear();
    if (at == decided_at.null_place()) {
      counted.flag(DecisionKey::Tag::NullKey);
      return;
    }
    const uint64_t count = decided_at.count(at);
    if (!groups || count == 0) {
      counted.number(DecisionKey::Tag::Count, count);
      return;
    }
    if (!records_by_key) records_by_key = index.by_key();
    fell.clear();
    for (uint32_t i = records_by_key->start[at]; i < records_by_key->start[at + 1]; ++i)
      fell.push_back(groups->key_of(records_by_key->ordinals[i]));
    EvaluationWork::walk(fell.size());
    std::sort(fell.begin(), fell.end());
    counted.numbers(DecisionKey::Tag::Groups, fell);
  }

  ItemFailure visit(const ItemRef& item, QuantifierFold& fold) {
    bool met = false;
    size_t at = 0;
    const Decided*& decided = decided_at.at(item, q.variable, ev.reader_, met, by_count ? &at : nullptr);
    if (!decided) {
      if (by_count) count_at(at);
      auto alike = by_count ? by_counts.find(counted.bytes()) : by_counts.end();
      if (alike == by_counts.end()) {
        auto decision = ev.decide_item(q, item, fold);
        if (!decision) return std::move(decision).error();
        if (by_count) alike = by_counts.emplace(counted.bytes(), std::move(*decision)).first;
        else decided = &made.emplace_back(std::move(*decision));
      }
      if (by_count) decided = &alike->second;
    }
    fold_decided(fold, *decided);
    return std::nullopt;
  }
};

// Items told apart by their place, by what the parts on the names around
// expand to and by what the other parts reading the item expand to.
struct BoundEvaluator::PlaceToldWalk {
  using Decided = ItemDecision;
  struct Kept {
    std::unique_ptr<PlaceKept> part;  // made where other parts read the item
    const Decided* decided = nullptr;  // into `decisions`
  };
  // A condition that is the part compared with one member of the item:
  // past the place's first item, its operand kept there is compared with
  // the member read where it lies, as the comparison's expansion folds
  // two literals, without expanding the condition. Where that expansion
  // would not fold them (neither null, an operator left for the
  // evaluation) or the operand kept is no literal, the item is expanded.
  struct Compared { BinaryOp op; bool part_left; const expr::MemberAccess* member; };
  // Telling items apart pays while, of many told, enough met a telling met
  // before.
  struct Telling {
    size_t told = 0, found = 0;
    bool pays() const { return told < kTried || found * 8 >= told; }
  };

  BoundEvaluator& ev;
  const expr::Quantifier& q;
  const EvaluationPlan::QuantifierChoice& choice;
  // The keyed part's shape (with its parts on the names around), or the
  // bare test of a lookup.
  const Expression& keyed_part;
  const std::string_view inner_variable;
  const std::vector<const Expression*>& outer;
  const std::vector<const Expression*>& beside;
  const KeyIndex& index;
  std::deque<Decided> decisions;
  // Kept by place alone where the part reads no name around, else by the
  // key of both. Kept by: the place's entry (where the key's value falls
  // in the index), and each part on the names around (what it expands to
  // and how it is met).
  TextMap<Kept> by_text;
  DecisionKey text;
  // Each part on the names around that reads the item alone, compiled on
  // it: run on a record of the kind it was made for, it gives what the
  // part expands to without expanding it (made on the first record).
  // The same of the other parts reading the item, after those.
  std::vector<std::unique_ptr<CompiledCondition::Walker>> compiled;
  std::optional<RecordKind> compiled_kind;
  ItemPlaces<Kept> places;
  bool found = false;  // whether tell() met its entry before
  // Each item's decision by its kept part and what the other parts reading
  // it expand to. Kept by: the item's kept part (its entry), and each other
  // part reading the item (what it expands to and how it is met).
  TextMap<Decided> decided;
  DecisionKey beside_text;
  bool first = true;
  Telling by_place, by_beside;
  // Items alike in every member the condition reads decide alike: one met
  // before is taken by its members' numbers, before its key is placed or
  // its other parts expanded (reading members expands nothing).
  DistinctItems<Decided> alike;
  std::optional<Compared> compared;
  std::optional<RecordKind> member_kind;
  RecordField member_field = RecordField::Absent;

  PlaceToldWalk(BoundEvaluator& ev, const expr::Quantifier& q, const EvaluationPlan::QuantifierChoice& choice,
                const KeyIndex& index, const ItemReads* key_reads)
      : ev(ev), q(q), choice(choice), keyed_part(*choice.by_key_place_part),
        inner_variable(choice.by_key_place_item), outer(choice.by_key_place->outer),
        beside(choice.by_key_place_parts), index(index), compiled(outer.size() + beside.size()),
        places(index, choice.by_key_place->key.value.member, key_reads),
        alike(*ev.reads_of(*q.condition, q.variable), ev.reader_, q.variable), compared(compared_of()) {}

  std::optional<Compared> compared_of() const {
    const auto* b = q.condition->as<expr::Binary>();
    if (!b || !outer.empty() || beside.size() != 1 || choice.by_key_place_operands != 1 || b->op == BinaryOp::And ||
        b->op == BinaryOp::Or)
      return std::nullopt;
    const bool part_left = b->left.get() == &keyed_part;
    const Expression* other = part_left ? b->right.get() : b->left.get();
    const auto* m = other->as<expr::MemberAccess>();
    if ((part_left || b->right.get() == &keyed_part) && other == beside[0] && m && m->object == q.variable)
      return Compared{b->op, part_left, m};
    return std::nullopt;
  }

  const Expression& part(size_t i) const { return i < outer.size() ? *outer[i] : *beside[i - outer.size()]; }

  void compile_parts(const ItemRef& item) {
    if (compiled.empty() || compiled_kind) return;
    const RecordRef* r = item.record();
    if (!r) return;
    compiled_kind = r->kind;
    for (size_t i = 0; i < compiled.size(); ++i) {
      const Expression& e = part(i);
      // A part on the names around is expanded with the inner item bound.
      if (i < outer.size() && (inner_variable == q.variable || mentions(e, inner_variable))) continue;
      const CompiledCondition* compiled_part = ev.plan_.part(e, q.variable, ev.env_);
      if (compiled_part && compiled_part->outer_uses().empty())
        compiled[i] = std::make_unique<CompiledCondition::Walker>(*compiled_part, ev.policy_, ev.graph_,
                                                                  std::vector<json::Value>(), r->kind);
    }
  }

  Conjunct part_of(size_t i, const ItemRef& item) {
    const RecordRef* r = item.record();
    if (compiled[i] && r && r->kind == *compiled_kind) {
      auto value = compiled[i]->value(item);
      Conjunct c;
      if (!value) {
        c.failed = std::move(value).error();
        return c;
      }
      if (*value) {
        c.value = ev.literal_truth(**value);
        c.literal = std::move(**value);
        return c;
      }
    }
    return ev.conjunct(part(i));
  }

  // Where the item's kept expansion is: by where the key's value falls in
  // the index (one key, null, or no record's key) and the texts of the
  // parts on the names around, expanded as the part expands them (two
  // levels down, its first record bound). Null where that nests too deep:
  // the item is then expanded.
  Kept* tell(const ItemRef& item) {
    compile_parts(item);
    Kept* place = &places.at(item, q.variable, ev.reader_, found);
    if (outer.empty()) return place;
    NestingGuard condition_level;
    NestingGuard records_level;
    if (!condition_level || !records_level) return nullptr;
    ev.env_.emplace_back(q.variable, item, ev.reader_);
    // The place's entry stands for it: its address.
    text.clear();
    text.address(DecisionKey::Tag::Entry, place);
    if (index.size() > 0) {
      ev.env_.emplace_back(inner_variable, index.record(0), ev.reader_);
      for (size_t i = 0; i < outer.size(); ++i) add_conjunct(text, part_of(i, item));
      ev.env_.pop_back();
    }
    ev.env_.pop_back();
    auto [it, inserted] = by_text.try_emplace(text.bytes());
    found = !inserted;
    return &it->second;
  }

  // Tells the item by its kept part and what the other parts reading it
  // expand to (one level down with the item bound, as the condition
  // expands them), into `beside_text`: an operand compared with the part
  // told by its value, none by a text that leaves it unknown. False where
  // that nests too deep.
  bool tell_beside(const Kept& kept, const ItemRef& item) {
    NestingGuard condition_level;
    if (!condition_level) return false;
    beside_text.clear();
    beside_text.address(DecisionKey::Tag::Entry, &kept);
    ev.env_.emplace_back(q.variable, item, ev.reader_);
    bool told = true;
    for (size_t i = 0; i < beside.size() && told; ++i) {
      const Conjunct c = part_of(outer.size() + i, item);
      told = i >= choice.by_key_place_operands || c.failed || c.literal;
      add_conjunct(beside_text, c);
    }
    ev.env_.pop_back();
    return told;
  }

  // The decision the comparison folds to, or none where the item is
  // expanded.
  std::optional<PolicyExpected<Decided>> compare(const Kept& kept, const ItemRef& item, const QuantifierFold& fold) {
    if (!kept.part || !kept.part->operand || !*kept.part->operand || !**kept.part->operand) return std::nullopt;
    const json::Value& at_place = ***kept.part->operand;
    json::Value own;
    if (const RecordRef* r = item.record()) {
      if (member_kind != r->kind) {
        member_kind = r->kind;
        member_field = record_field(r->kind, compared->member->member);
      }
      own = ev.reader_.member(*r, member_field, compared->member->member);
    } else if (const json::Value* m = item.value()->find(compared->member->member)) {
      own = *m;
    }
    const json::Value& l = compared->part_left ? at_place : own;
    const json::Value& r = compared->part_left ? own : at_place;
    if (!l.is_null() && !r.is_null() && !folds_literal_operands(compared->op)) return std::nullopt;
    // The item itself is counted by the walk; nothing else is read.
    // As the expansion folds them into a literal and the evaluation reads
    // it (a bool as itself).
    auto folded = fold_literals_or_null(compared->op, l, r);
    if (!folded) return PolicyExpected<Decided>(unexpected(std::move(folded).error()));
    Decided d;
    const bool is_bool = folded->is_bool();
    d.true_literal = is_bool && folded->as_bool();
    if (fold.wants_value())
      d.value = is_bool ? PolicyExpected<TriState>(from_bool(folded->as_bool()))
                        : ev.evaluate(Node::literal(std::move(*folded)));
    return PolicyExpected<Decided>(std::move(d));
  }

  // The item's decision as what told it gives it: folded (none), or its
  // error; no decision where the item is expanded. `told_beside` says
  // whether it was told by the other parts (in `beside_text`).
  std::optional<ItemFailure> fold_told(Kept& kept, const ItemRef& item, QuantifierFold& fold, bool& told_beside) {
    if (beside.empty() && kept.decided) {
      fold_decided(fold, alike.put(*kept.decided));
      return ItemFailure();
    }
    if (compared) {
      if (auto d = compare(kept, item, fold)) {
        if (!*d) return ItemFailure(std::move(*d).error());
        fold_decided(fold, alike.put(std::move(**d)));
        return ItemFailure();
      }
    }
    // Told by the other parts while, at places met before, they repeat.
    if (!beside.empty() && by_beside.pays() && (told_beside = tell_beside(kept, item))) {
      by_beside.told += found;
      if (auto it = decided.find(beside_text.bytes()); it != decided.end()) {
        ++by_beside.found;
        fold_decided(fold, alike.put(it->second));
        return ItemFailure();
      }
    }
    return std::nullopt;
  }

  // The item's condition expanded, the keyed part's expansion given from
  // where it is kept (and kept there when made), where other parts read
  // the item: else the decision itself is kept.
  ItemFailure expand(const ItemRef& item, Kept* kept, bool told_beside, QuantifierFold& fold) {
    PlaceKept made_first;
    if (kept && !beside.empty() && !kept->part) kept->part = std::make_unique<PlaceKept>();
    PlaceSlot slot{&keyed_part, ev.env_.size() + 1, kept && kept->part ? kept->part.get() : &made_first};
    PlaceSlot* around = std::exchange(ev.place_slot_, (kept || first) && !beside.empty() ? &slot : nullptr);
    auto decision = ev.decide_item(q, item, fold);
    ev.place_slot_ = around;
    if (!decision) return std::move(decision).error();
    if (first) {
      first = false;
      kept = tell(item);
      if (kept && !found && !beside.empty()) kept->part = std::make_unique<PlaceKept>(std::move(made_first));
      told_beside = kept && !beside.empty() && tell_beside(*kept, item);
    }
    fold_decided(fold, alike.put(*decision));
    if (kept && beside.empty()) kept->decided = &decisions.emplace_back(std::move(*decision));
    else if (told_beside) decided.emplace(beside_text.bytes(), std::move(*decision));
    return std::nullopt;
  }

  ItemFailure visit(const ItemRef& item, QuantifierFold& fold) {
    if (const Decided* d = alike.find(item)) {
      fold_decided(fold, *d);
      return std::nullopt;
    }
    // The first item is expanded before it is told, so that what the plan
    // chooses inside comes in the order the expansion meets it. Telling by
    // a text stops once many items were told and few met one kept before.
    const bool telling = outer.empty() || by_place.pays();
    Kept* kept = telling && !first ? tell(item) : nullptr;
    bool told_beside = false;
    if (kept) {
      ++by_place.told;
      by_place.found += found;
      if (auto done = fold_told(*kept, item, fold, told_beside)) return std::move(*done);
    }
    return expand(item, kept, told_beside, fold);
  }
};

PolicyExpected<Node> BoundEvaluator::expand_by_key_place(const expr::Quantifier& q,
                                                         const EvaluationPlan::QuantifierChoice& choice) {
  const KeyedShape& shape = *choice.by_key_place;
  const KeyIndex& index = plan_.key_index(shape.collection, shape.key.inner_key);
  const ItemReads* key_reads = shape.key.value.member ? reads_of(*shape.key_leaf, q.variable) : nullptr;
  QuantifierFold fold(q.quantifier);
  PolicyStatus walked;
  if (shape.outer.empty() && choice.by_key_place_parts.empty()) {
    PlaceAloneWalk walk(*this, q, choice, index, key_reads);
    walked = each_item(q, [&](const ItemRef& item) { return walk.visit(item, fold); });
  } else {
    PlaceToldWalk walk(*this, q, choice, index, key_reads);
    walked = each_item(q, [&](const ItemRef& item) { return walk.visit(item, fold); });
  }
  if (!walked) return unexpected(std::move(walked).error());
  return quantified(q, fold.finish());
}

BoundValue BoundEvaluator::bound_value_by_key_place(std::string_view variable, const Expression& part,
                                                    const KeyedShape& shape, bool by_count) {
  // The projection's value, one per place, made by the first item there;
  // by count, made by the first item whose key meets as many records
  // (null its own, a key of none as a key no record holds). A place holds
  // only where its value is.
  using Value = PolicyExpected<std::optional<json::Value>>;
  const KeyIndex& index = plan_.key_index(shape.collection, shape.key.inner_key);
  struct Kept {
    ItemPlaces<const Value*> places;
    std::deque<Value> made;
    std::map<uint64_t, Value> by_count;
    std::optional<Value> at_null;
  };
  auto kept = std::make_shared<Kept>(
      Kept{ItemPlaces<const Value*>(index, shape.key.value.member,
                                    shape.key.value.member ? reads_of(*shape.key_leaf, variable) : nullptr),
           {}, {}, std::nullopt});
  return [this, kept, variable, by_count, each = bound_value_each(variable, part)](const ItemRef& item) {
    bool met = false;
    size_t at = 0;
    const Value*& value = kept->places.at(item, variable, reader_, met, by_count ? &at : nullptr);
    if (value) return *value;
    if (!by_count) {
      value = &kept->made.emplace_back(each(item));
    } else if (at == kept->places.null_place()) {
      if (!kept->at_null) kept->at_null.emplace(each(item));
      value = &*kept->at_null;
    } else {
      const uint64_t count = kept->places.count(at);
      auto it = kept->by_count.find(count);
      if (it == kept->by_count.end()) it = kept->by_count.emplace(count, each(item)).first;
      value = &it->second;
    }
    return *value;
  };
}

}  // namespace mq::bound_walk
