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

PolicyExpected<Node> BoundEvaluator::expand_by_key_place(const expr::Quantifier& q,
                                                         const EvaluationPlan::QuantifierChoice& choice) {
  // The keyed part's shape (with its parts on the names around), or the
  // bare test of a lookup.
  const KeyedShape& shape = *choice.by_key_place;
  const Expression& keyed_part = *choice.by_key_place_part;
  const std::string_view inner_variable = choice.by_key_place_item;
  const std::vector<const Expression*>& outer = shape.outer;
  const KeyIndex& index = plan_.key_index(shape.collection, shape.key.inner_key);
  const std::optional<std::string>& key_member = shape.key.value.member;
  const Expression& key_leaf = *shape.key_leaf;
  const std::vector<const Expression*>& beside = choice.by_key_place_parts;
  using Decided = ItemDecision;
  struct Kept {
    std::unique_ptr<PlaceKept> part;  // made where other parts read the item
    const Decided* decided = nullptr;  // into `decisions`
  };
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
  std::vector<std::unique_ptr<CompiledCondition::Walker>> compiled(outer.size() + beside.size());
  std::optional<RecordKind> compiled_kind;
  auto compile_parts = [&](const ItemRef& item) {
    if (compiled.empty() || compiled_kind) return;
    const RecordRef* r = item.record();
    if (!r) return;
    compiled_kind = r->kind;
    for (size_t i = 0; i < compiled.size(); ++i) {
      const Expression& e = i < outer.size() ? *outer[i] : *beside[i - outer.size()];
      // A part on the names around is expanded with the inner item bound.
      if (i < outer.size() && (inner_variable == q.variable || mentions(e, inner_variable))) continue;
      const CompiledCondition* part = plan_.part(e, q.variable, env_);
      if (part && part->outer_uses().empty())
        compiled[i] = std::make_unique<CompiledCondition::Walker>(*part, policy_, graph_, std::vector<json::Value>(),
                                                                  r->kind);
    }
  };
  auto part_of = [&](size_t i, const ItemRef& item) -> Conjunct {
    const RecordRef* r = item.record();
    if (compiled[i] && r && r->kind == *compiled_kind) {
      auto value = compiled[i]->value(item);
      Conjunct c;
      if (!value) {
        c.failed = std::move(value).error();
        return c;
      }
      if (*value) {
        c.value = literal_truth(**value);
        c.literal = std::move(**value);
        return c;
      }
    }
    return conjunct(i < outer.size() ? *outer[i] : *beside[i - outer.size()]);
  };
  const ItemReads* key_reads = key_member ? reads_of(key_leaf, q.variable) : nullptr;
  ItemPlaces<Kept> places(index, key_member, key_reads);
  // Where the item's kept expansion is: by where the key's value falls in
  // the index (one key, null, or no record's key) and the texts of the
  // parts on the names around, expanded as the part expands them (two
  // levels down, its first record bound). Null where that nests too deep:
  // the item is then expanded.
  bool found = false;
  auto tell = [&](const ItemRef& item) -> Kept* {
    compile_parts(item);
    Kept* place = &places.at(item, q.variable, reader_, found);
    if (outer.empty()) return place;
    NestingGuard condition_level;
    NestingGuard records_level;
    if (!condition_level || !records_level) return nullptr;
    env_.emplace_back(q.variable, item, reader_);
    // The place's entry stands for it: its address.
    text.clear();
    text.address(DecisionKey::Tag::Entry, place);
    if (index.size() > 0) {
      env_.emplace_back(inner_variable, index.record(0), reader_);
      for (size_t i = 0; i < outer.size(); ++i) add_conjunct(text, part_of(i, item));
      env_.pop_back();
    }
    env_.pop_back();
    auto [it, inserted] = by_text.try_emplace(text.bytes());
    found = !inserted;
    return &it->second;
  };
  // Each item's decision by its kept part and what the other parts reading
  // it expand to (one level down with the item bound, as the condition
  // expands them): an operand compared with the part told by its value,
  // none by a text that leaves it unknown. False where that nests too deep.
  // Kept by: the item's kept part (its entry), and each other part reading
  // the item (what it expands to and how it is met).
  TextMap<Decided> decided;
  DecisionKey beside_text;
  auto tell_beside = [&](const Kept& kept, const ItemRef& item) -> bool {
    NestingGuard condition_level;
    if (!condition_level) return false;
    beside_text.clear();
    beside_text.address(DecisionKey::Tag::Entry, &kept);
    env_.emplace_back(q.variable, item, reader_);
    bool told = true;
    for (size_t i = 0; i < beside.size() && told; ++i) {
      const Conjunct c = part_of(outer.size() + i, item);
      told = i >= choice.by_key_place_operands || c.failed || c.literal;
      add_conjunct(beside_text, c);
    }
    env_.pop_back();
    return told;
  };
  QuantifierFold fold(q.quantifier);
  if (outer.empty() && beside.empty()) {
    // Nothing but the place tells items apart: each place's decision made
    // by its first item and kept (finding a place expands nothing, so the
    // plan's choices come in the order the expansion meets them).
    // Where the part's condition is its key test alone and its value
    // reads none of its records, the place's decision follows from how
    // many records the key meets (a key of none meets as many as a key no
    // record holds; null its own): each count's decision made once.
    // For a grouping, by the groups the key's records fall in, as many
    // times each: their numbers in the index of the member it groups by.
    const bool by_count = choice.by_key_place_counts;
    // Each place holds only where its decision is: an entry the size of
    // a decision made at every new place cost more than placing it.
    ItemPlaces<const Decided*> decided_at(index, key_member, key_reads);
    std::deque<Decided> made;
    const KeyIndex* groups = by_count && !choice.by_key_place_groups.empty()
                                 ? &plan_.key_index(shape.collection, choice.by_key_place_groups)
                                 : nullptr;
    std::optional<KeyIndex::ByKey> records_by_key;
    std::vector<uint32_t> fell;
    // A decision kept by count reads: whether the value is null, how many
    // records its key meets, and for a grouping the groups each of them
    // falls in (sorted): nothing else of the value.
    std::map<std::string, Decided> by_counts;
    DecisionKey counted;
    auto count_at = [&](size_t at) {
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
    };
    auto walked = each_item(q, [&](const ItemRef& item) -> ItemFailure {
      bool met = false;
      size_t at = 0;
      const Decided*& decided = decided_at.at(item, q.variable, reader_, met, by_count ? &at : nullptr);
      if (!decided) {
        if (by_count) count_at(at);
        auto alike = by_count ? by_counts.find(counted.bytes()) : by_counts.end();
        if (alike == by_counts.end()) {
          auto decision = decide_item(q, item, fold);
          if (!decision) return std::move(decision).error();
          if (by_count) alike = by_counts.emplace(counted.bytes(), std::move(*decision)).first;
          else decided = &made.emplace_back(std::move(*decision));
        }
        if (by_count) decided = &alike->second;
      }
      fold_decided(fold, *decided);
      return std::nullopt;
    });
    if (!walked) return unexpected(std::move(walked).error());
    return quantified(q, fold.finish());
  }
  bool first = true;
  size_t told_items = 0, found_items = 0, beside_told = 0, beside_found = 0;
  // Items alike in every member the condition reads decide alike: one met
  // before is taken by its members' numbers, before its key is placed or
  // its other parts expanded (reading members expands nothing).
  DistinctItems<Decided> alike(*reads_of(*q.condition, q.variable), reader_, q.variable);
  // A condition that is the part compared with one member of the item:
  // past the place's first item, its operand kept there is compared with
  // the member read where it lies, as the comparison's expansion folds
  // two literals, without expanding the condition. Where that expansion
  // would not fold them (neither null, an operator left for the
  // evaluation) or the operand kept is no literal, the item is expanded.
  struct Compared {
    BinaryOp op;
    bool part_left;
    const expr::MemberAccess* member;
  };
  std::optional<Compared> compared;
  if (const auto* b = q.condition->as<expr::Binary>();
      b && outer.empty() && beside.size() == 1 && choice.by_key_place_operands == 1 && b->op != BinaryOp::And &&
      b->op != BinaryOp::Or) {
    const bool part_left = b->left.get() == &keyed_part;
    const Expression* other = part_left ? b->right.get() : b->left.get();
    const auto* m = other->as<expr::MemberAccess>();
    if ((part_left || b->right.get() == &keyed_part) && other == beside[0] && m && m->object == q.variable)
      compared = Compared{b->op, part_left, m};
  }
  std::optional<RecordKind> member_kind;
  RecordField member_field = RecordField::Absent;
  // The decision the comparison folds to, or none where the item is
  // expanded.
  auto compare = [&](const Kept& kept, const ItemRef& item) -> std::optional<PolicyExpected<Decided>> {
    if (!kept.part || !kept.part->operand || !*kept.part->operand || !**kept.part->operand) return std::nullopt;
    const json::Value& at_place = ***kept.part->operand;
    json::Value own;
    if (const RecordRef* r = item.record()) {
      if (member_kind != r->kind) {
        member_kind = r->kind;
        member_field = record_field(r->kind, compared->member->member);
      }
      own = reader_.member(*r, member_field, compared->member->member);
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
                        : evaluate(Node::literal(std::move(*folded)));
    return PolicyExpected<Decided>(std::move(d));
  };
  auto walked = each_item(q, [&](const ItemRef& item) -> ItemFailure {
    if (const Decided* d = alike.find(item)) {
      fold_decided(fold, *d);
      return std::nullopt;
    }
    // The first item is expanded before it is told, so that what the plan
    // chooses inside comes in the order the expansion meets it. Telling by
    // a text stops once many items were told and few met one kept before.
    const bool telling = outer.empty() || told_items < kTried || found_items * 8 >= told_items;
    Kept* kept = telling && !first ? tell(item) : nullptr;
    bool by_beside = false;
    if (kept) {
      ++told_items;
      found_items += found;
      if (beside.empty() && kept->decided) {
        fold_decided(fold, alike.put(*kept->decided));
        return std::nullopt;
      }
      if (compared) {
        if (auto d = compare(*kept, item)) {
          if (!*d) return std::move(*d).error();
          fold_decided(fold, alike.put(std::move(**d)));
          return std::nullopt;
        }
      }
      // Told by the other parts while, at places met before, they repeat.
      if (!beside.empty() && (beside_told < kTried || beside_found * 8 >= beside_told) &&
          (by_beside = tell_beside(*kept, item))) {
        beside_told += found;
        if (auto it = decided.find(beside_text.bytes()); it != decided.end()) {
          ++beside_found;
          fold_decided(fold, alike.put(it->second));
          return std::nullopt;
        }
      }
    }
    // The item's condition expanded, the keyed part's expansion given
    // from where it is kept (and kept there when made), where other parts
    // read the item: else the decision itself is kept.
    PlaceKept made_first;
    if (kept && !beside.empty() && !kept->part) kept->part = std::make_unique<PlaceKept>();
    PlaceSlot slot{&keyed_part, env_.size() + 1, kept && kept->part ? kept->part.get() : &made_first};
    PlaceSlot* around = std::exchange(place_slot_, (kept || first) && !beside.empty() ? &slot : nullptr);
    auto decision = decide_item(q, item, fold);
    place_slot_ = around;
    if (!decision) return std::move(decision).error();
    if (first) {
      first = false;
      kept = tell(item);
      if (kept && !found && !beside.empty()) kept->part = std::make_unique<PlaceKept>(std::move(made_first));
      by_beside = kept && !beside.empty() && tell_beside(*kept, item);
    }
    fold_decided(fold, alike.put(*decision));
    if (kept && beside.empty()) kept->decided = &decisions.emplace_back(std::move(*decision));
    else if (by_beside) decided.emplace(beside_text.bytes(), std::move(*decision));
    return std::nullopt;
  });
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
