// A quantifier whose condition reads its item only through where one key
// falls in a key index and parts walking nothing: each item told apart by
// those, each distinct telling decided once.
#include "evaluation/bound_evaluator.h"

namespace mq::bound_walk {

PolicyExpected<Node> BoundEvaluator::expand_by_key_place(const expr::Quantifier& q,
                                                         const EvaluationPlan::QuantifierChoice& choice) {
  // The quantifier keyed (with its parts on the names around), or the bare
  // test of a lookup.
  const KeyedShape& shape = *choice.by_key_place;
  const expr::Quantifier& inner = *choice.by_key_place_inner;
  const std::vector<const Expression*>& beside = choice.by_key_place_parts;
  const std::vector<const Expression*>& outer = shape.outer;
  const KeyIndex& index = plan_.key_index(shape.collection, shape.key.inner_key);
  const size_t key_binding = shape.key.value.binding;
  const std::optional<std::string>& key_member = shape.key.value.member;
  const Expression& key_leaf = *shape.key_leaf;
  using Decided = ItemDecision;
  TextMap<Decided> decided;
  Decided unkept;
  std::string text;
  EvaluationWork* work = EvaluationWork::tallied();
  // Each part on the names around that reads the item alone, compiled on
  // it: run on a record of the kind it was made for, it gives what the
  // part expands to without expanding it (made on the first record).
  // The same of the parts beside the quantifier, after those.
  std::vector<std::unique_ptr<CompiledCondition::Walker>> compiled(outer.size() + beside.size());
  std::optional<RecordKind> compiled_kind;
  auto compile_parts = [&](const ItemRef& item) {
    const RecordRef* r = item.record();
    if (!r || compiled_kind) return;
    compiled_kind = r->kind;
    for (size_t i = 0; i < compiled.size(); ++i) {
      const Expression& e = i < outer.size() ? *outer[i] : *beside[i - outer.size()];
      // A part on the names around is expanded with the inner item bound.
      if (i < outer.size() && (inner.variable == q.variable || mentions(e, inner.variable))) continue;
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
  std::optional<RecordKind> key_kind;
  std::shared_ptr<const ContentKeyColumn> key_column;
  constexpr uint32_t kUnplaced = UINT32_MAX - 2;  // neither a key, KeyValue::kNoKey nor KeyIndex::kNull
  std::vector<uint32_t> column_places;
  // What tells the item's decision from another's, into `text`: where the
  // key's value falls in the index (one key, null, or no record's key),
  // the texts of the parts on the names around, expanded as the decision
  // expands them (two levels down, the inner quantifier's first record
  // bound), and those of the parts beside the quantifier. False where that
  // nests too deep: the item is then expanded.
  auto tell = [&](const ItemRef& item) -> bool {
    compile_parts(item);
    NestingGuard condition_level;
    NestingGuard records_level;
    if (!condition_level || !records_level) return false;
    text.clear();
    // Without records the quantifier decides alike for every item.
    if (index.size() == 0) {
      env_.emplace_back(q.variable, item, reader_);
      for (size_t i = outer.size(); i < compiled.size(); ++i) add_conjunct_text(text, part_of(i, item));
      env_.pop_back();
      return true;
    }
    const RecordRef* r = item.record();
    if (r && !key_kind) {
      key_kind = r->kind;
      // The item's key member numbered beside the graph: records whose key
      // is written alike fall alike, each number placed once.
      const ItemReads* reads = key_binding == env_.size() && key_member
                                   ? reads_of(key_leaf, q.variable)
                                   : nullptr;
      if (reads && reads->members().size() == 1 && reads->members()[0] == *key_member) {
        auto columns = reads->columns(reader_, r->kind);
        if (columns.size() == 1) key_column = std::move(columns[0]);
      }
      if (key_column) column_places.assign(key_column->distinct, kUnplaced);
    }
    uint32_t* known = nullptr;
    if (key_column && r && r->kind == *key_kind && r->position < key_column->keys.size())
      known = &column_places[key_column->keys[r->position]];
    env_.emplace_back(q.variable, item, reader_);
    uint32_t place = known ? *known : kUnplaced;
    if (place == kUnplaced) {
      const Binding& b = env_[key_binding];
      const json::Value value = key_member ? b.member(*key_member) : b.item();
      uint64_t compared = 0;
      const KeyValue found = index.find(value, compared);
      if (work) {
        ++work->looked_up;
        work->compared += compared;
      }
      place = found.null ? KeyIndex::kNull : found.key;
      if (known) *known = place;
    }
    text.append(reinterpret_cast<const char*>(&place), sizeof place);
    if (!outer.empty()) {
      env_.emplace_back(inner.variable, index.record(0), reader_);
      for (size_t i = 0; i < outer.size(); ++i) add_conjunct_text(text, part_of(i, item));
      env_.pop_back();
    }
    // The parts beside the quantifier, one level down with the item bound,
    // as the condition expands them.
    for (size_t i = outer.size(); i < compiled.size(); ++i) add_conjunct_text(text, part_of(i, item));
    env_.pop_back();
    return true;
  };
  // Items alike in every member the condition reads are found first, as
  // a Distinct walk finds them: no telling needed.
  DistinctItems<Decided> alike(*reads_of(*q.condition, q.variable), reader_, q.variable);
  QuantifierFold fold(q.quantifier);
  bool first = true;
  size_t told_items = 0, found_items = 0;
  auto walked = each_item(q, [&](const ItemRef& item) -> PolicyStatus {
    if (const Decided* d = alike.find(item)) {
      fold_decided(fold, *d);
      return {};
    }
    const Decided* d = nullptr;
    // The first item is expanded before it is told, so that what the plan
    // chooses inside comes in the order the expansion meets it. Telling
    // stops once many items were told and few met a decision kept before.
    const bool telling = told_items < kTried || found_items * 8 >= told_items;
    bool told = telling && !first && tell(item);
    if (told) {
      ++told_items;
      if (auto it = decided.find(text); it != decided.end()) {
        d = &it->second;
        ++found_items;
      }
    }
    if (!d) {
      auto decided_here = decide_item(q, item, fold);
      if (!decided_here) return unexpected(std::move(decided_here).error());
      Decided mine = std::move(*decided_here);
      if (first) {
        first = false;
        told = tell(item);
      }
      if (told) {
        d = &decided.emplace(text, std::move(mine)).first->second;
      } else {
        unkept = std::move(mine);
        d = &unkept;
      }
    }
    fold_decided(fold, alike.put(*d));
    return {};
  });
  if (!walked) return unexpected(std::move(walked).error());
  return quantified(q, fold.finish());
}

}  // namespace mq::bound_walk
