// The bound walk's quantifiers, each by the way the plan chose for it.
#include "evaluation/bound_evaluator.h"
#include "evaluation/key_pairs.h"
#include "evaluation/record_kinds.h"

#include <array>

namespace mq::bound_walk {

namespace {

// The value a use names under the bindings.
[[gnu::always_inline]] inline json::Value used_value(const std::vector<Binding>& env, const BoundUse& use) {
  const Binding& b = env[use.binding];
  return use.member ? b.member(*use.member) : b.item();
}

}  // namespace

PolicyExpected<Node> BoundEvaluator::expand_compiled(const expr::Quantifier& q, const CompiledCondition& compiled) {
  auto source = source_of(*q.collection);
  if (!source) return unexpected(std::move(source).error());
  if (source->group) {
    for (const RecordRef& r : source->group->records) source->items.push_back(reader_.whole(r));
    for (const json::Value* v : source->group->items) source->items.push_back(*v);
  }
  const std::vector<json::Value> outer = outer_values(compiled);
  return quantified(q, source->records
                           ? compiled.fold_records(policy_, graph_, q.quantifier, *source->records, outer)
                           : compiled.fold_items(policy_, graph_, q.quantifier, source->items, outer));
}

PolicyExpected<Node> BoundEvaluator::quantified(const expr::Quantifier& q, QuantifierOutcome folded) {
  if (folded.expansion_error) return unexpected(std::move(*folded.expansion_error));
  if (q.quantifier == Quantifier::ExistsUnique) return Node::literal(json::Value(folded.true_literals == 1));
  if (folded.count == 0) return Node::literal(json::Value(q.quantifier == Quantifier::ForAll));
  Node n{Node::Kind::Chain};
  n.chain.emplace(std::move(folded.value));
  return n;
}

void BoundEvaluator::fold_condition(QuantifierFold& fold, const Node& condition) {
  fold.add_item(condition.is_literal() && condition.value.is_bool() && condition.value.as_bool());
  if (!fold.wants_value()) return;
  auto v = evaluate(condition);
  if (!v) fold.fail(std::move(v).error());
  else fold.add_value(*v);
}

PolicyExpected<Node> BoundEvaluator::expand_join(const expr::Quantifier& q, const expr::Quantifier& inner,
                                                 const KeyedShape& shape) {
  // The plan takes this way only for a graph collection no binding names.
  const std::optional<RecordCollection> records = RecordCollection::of(*q.collection);
  const KeyIndex& index = plan_.key_index(shape.collection, shape.key.inner_key);
  if (shape.bare()) {
    // Records whose members are the same identifier or text take one
    // place: with the collection's key column (kept beside the graph) each
    // distinct key is looked up once. The column names a number by its
    // group key text, which a text can share: only a column of
    // identifiers and texts stands for the keys.
    const std::shared_ptr<const KeyColumn> keys = record_keys(reader_, records->kind, *shape.key.value.member);
    const JoinColumn column{
        keys->regular ? std::shared_ptr<const std::vector<uint32_t>>(keys, &keys->keys) : nullptr, keys->distinct};
    const KeyTest& test = shape.key;
    return quantified(q, join_walk<false>(q.quantifier, shape, *records, index, reader_, column,
                                          [&](const RecordRef&, const KeyValue& found, bool) {
                                            const JoinAnswer answer = join_answer(inner.quantifier, test.equal,
                                                                                  test.negations, index.outcomes(found));
                                            return PolicyExpected<JoinDecision>(JoinDecision{
                                                answer.literal && answer.literal_true,
                                                answer.evaluated(three_valued_)});
                                          }));
  }
  // Beside parts on the inner item: records whose members are written
  // alike share a number of the member's column kept beside the graph
  // (item_reads.h), the condition reading the outer item through that
  // member alone.
  std::shared_ptr<const ContentKeyColumn> keys;
  if (const ItemReads* reads = reads_of(*q.condition, q.variable)) {
    auto columns = reads->columns(reader_, records->kind);
    if (columns.size() == 1) keys = std::move(columns[0]);
  }
  const JoinColumn column{keys ? std::shared_ptr<const std::vector<uint32_t>>(keys, &keys->keys) : nullptr,
                          keys ? keys->distinct : 0};
  return quantified(q, join_walk<true>(q.quantifier, shape, *records, index, reader_, column,
                                       [&](const RecordRef& r, const KeyValue&,
                                           bool wants_value) -> PolicyExpected<JoinDecision> {
                                         // The item's condition, the inner quantifier, expanded with
                                         // the place's first record bound.
                                         NestingGuard guard;
                                         if (!guard) return unexpected(NestingGuard::error());
                                         env_.emplace_back(q.variable, r, reader_);
                                         auto outcome = decide_keyed(&inner, inner.variable, shape, inner.quantifier);
                                         env_.pop_back();
                                         auto condition = outcome ? quantified(inner, std::move(*outcome))
                                                                  : unexpected(std::move(outcome).error());
                                         if (!condition) return unexpected(std::move(condition).error());
                                         JoinDecision d;
                                         d.true_literal = condition->is_literal() && condition->value.is_bool() &&
                                                          condition->value.as_bool();
                                         if (wants_value) d.value = evaluate(*condition);
                                         return d;
                                       }));
}

PolicyExpected<Node> BoundEvaluator::expand_lookup(const expr::Quantifier& q, const KeyedShape& shape) {
  const KeyTest& test = shape.key;
  const KeyIndex& index = plan_.key_index(shape.collection, test.inner_key);
  // Expanding an item's condition would go one level deeper.
  if (index.size() > 0) {
    NestingGuard guard;
    if (!guard) return unexpected(NestingGuard::error());
  }
  const json::Value value = used_value(env_, test.value);
  EvaluationWork* work = EvaluationWork::tallied();
  if (work) ++work->looked_up;
  uint64_t compared = 0;
  const KeyValue found = index.find(value, compared);
  if (work) work->compared += compared;
  const JoinAnswer answer = join_answer(q.quantifier, test.equal, test.negations, index.outcomes(found));
  if (answer.literal) return Node::literal(json::Value(answer.literal_true));
  Node n{Node::Kind::Chain};
  n.chain.emplace(answer.evaluated(three_valued_));
  return n;
}

PolicyExpected<TriState> BoundEvaluator::literal_truth(const json::Value& v) {
  if (v.is_bool()) return from_bool(v.as_bool());
  return evaluate_closed(Expression::literal(v));
}

Conjunct BoundEvaluator::conjunct(const Expression& e, bool reads_item) {
  Conjunct c;
  auto node = reads_item ? expand_node(e) : expand(e);
  if (!node) {
    c.failed = std::move(node).error();
    return c;
  }
  if (node->is_literal()) {
    c.value = literal_truth(node->value);
    c.literal = std::move(node->value);
    return c;
  }
  c.value = evaluate(*node);
  return c;
}

uint8_t BoundEvaluator::both_read_as(const Expression* compared) {
  // A comparison meets the member as null, as no number or as a number;
  // any other part by all it reads.
  if (compared) {
    auto value = direct_operand(*compared);
    if (value && *value)
      return (*value)->is_null()     ? KeyedRecords::kNullRead
             : (*value)->is_number() ? KeyedRecords::kNumberRead
                                     : KeyedRecords::kOtherRead;
  }
  return KeyedRecords::kNotCompared;
}

const json::Value BoundEvaluator::kUnread;

void BoundEvaluator::direct_parts(const KeyedShape& shape, std::string_view variable, RecordKind kind,
                                  DirectParts& out) {
  if (out.both != shape.both || out.both_item != shape.both_item || out.variable != variable || out.kind != kind ||
      out.parts.size() != shape.both.size()) {
    out.both = shape.both;
    out.both_item = shape.both_item;
    out.variable = variable;
    out.kind = kind;
    out.parts.assign(shape.both.size(), DirectPart{});
    for (size_t i = 0; i < shape.both.size(); ++i) {
      const auto* b = shape.both[i]->as<expr::Binary>();
      const Expression* item = shape.both_item[i];
      if (!b || !item || !compares_values(b->op) || !folds_literal_operands(b->op)) continue;
      // The item's side a member of the item itself, as the innermost
      // binding reads it.
      const auto* m = item->as<expr::MemberAccess>();
      if (!m || m->object != variable) continue;
      const bool item_left = b->left.get() == item;
      if (!item_left && b->right.get() != item) continue;
      // The other side a member of a binding around (never the item's,
      // which the item's binding would hide): the same value for every
      // record.
      const Expression& other = item_left ? *b->right : *b->left;
      const auto* o = other.as<expr::MemberAccess>();
      if (!o || o->object == variable) continue;
      DirectPart& d = out.parts[i];
      d.bound = &other;
      d.item_left = item_left;
      d.op = b->op;
      d.key = m->member;
      d.kind = kind;
      d.field = record_field(kind, m->member);
      // A member no record computes is the one it stores, the same
      // for every value.
      if (!record_member(kind, d.field)) {
        auto [at, made] = stored_members_.try_emplace(std::pair(kind, d.key));
        if (made) at->second.assign(record_count(graph_, kind), &kUnread);
        d.stored = &at->second;
      }
    }
  }
  // The other side's value for this value, where a binding around holds
  // it (else the part is expanded whole).
  for (DirectPart& d : out.parts) {
    if (!d.bound) continue;
    if (const json::Value* kept = bound_by_content(d)) {
      d.usable = true;
      d.other = *kept;
      continue;
    }
    auto v = bound_value(*d.bound);
    d.usable = v.has_value();
    d.other = v ? std::move(*v) : json::Value();
  }
  // What each part folds to on a record whose member is null, a number or
  // neither: null beside a null; a bool, without error, of an equality,
  // or of an ordering of two numbers; else not known off the reads.
  out.literals.resize(out.parts.size());
  for (size_t i = 0; i < out.parts.size(); ++i) {
    const DirectPart& d = out.parts[i];
    std::array<uint8_t, 3>& literal = out.literals[i];
    literal.fill(KeyedRecords::kUnknownLiteral);
    if (!d.usable) continue;
    if (d.other.is_null()) {
      literal.fill(KeyedRecords::kNullLiteral);
      continue;
    }
    const bool equality = operator_facts(d.op).family == OperatorFamily::Equality;
    literal[KeyedRecords::kNullRead] = KeyedRecords::kNullLiteral;
    if (equality || d.other.is_number()) literal[KeyedRecords::kNumberRead] = KeyedRecords::kSomeBool;
    if (equality) literal[KeyedRecords::kOtherRead] = KeyedRecords::kSomeBool;
  }
}

const json::Value* BoundEvaluator::bound_by_content(DirectPart& direct) {
  // The innermost binding of the member's object, as bound_value finds it.
  const auto* m = direct.bound->as<expr::MemberAccess>();
  if (!m) return nullptr;
  const Binding* b = nullptr;
  for (size_t i = env_.size(); i-- > 0 && !b;)
    if (env_[i].name() == m->object) b = &env_[i];
  const RecordRef* r = b ? b->record() : nullptr;
  if (!r) return nullptr;
  if (!direct.bound_column || direct.bound_kind != r->kind) {
    direct.bound_kind = r->kind;
    direct.bound_column = content_column(reader_, r->kind, m->member);
    direct.bound_values.assign(direct.bound_column->distinct, std::nullopt);
  }
  if (r->position >= direct.bound_column->keys.size()) return nullptr;
  std::optional<json::Value>& value = direct.bound_values[direct.bound_column->keys[r->position]];
  if (!value) value = b->member(m->member);
  return &*value;
}

Conjunct BoundEvaluator::direct_conjunct(const DirectPart& direct, const RecordRef& r) {
  static const json::Value none;
  const json::Value* item = nullptr;
  json::Value read;
  if (direct.stored && r.kind == direct.kind && r.position < direct.stored->size()) {
    const json::Value*& at = (*direct.stored)[r.position];
    if (at == &kUnread) at = reader_.stored(r, direct.field, direct.key);
    item = at ? at : &none;
  } else {
    const RecordField field = r.kind == direct.kind ? direct.field : record_field(r.kind, direct.key);
    read = reader_.member(r, field, direct.key);
    item = &read;
  }
  // Both operands values and the operator one that folds: the comparison
  // folds to its literal or fails, the left operand first.
  auto folded = direct.item_left ? fold_literals_or_null(direct.op, *item, direct.other)
                                 : fold_literals_or_null(direct.op, direct.other, *item);
  Conjunct c;
  if (!folded) {
    c.failed = std::move(folded).error();
    return c;
  }
  c.value = literal_truth(*folded);
  c.literal = std::move(*folded);
  return c;
}

// A keyed walk's records built for a shape: what each record's conjuncts on
// the item expand to, and what its parts on both sides read.
struct BoundEvaluator::KeyedRecordsMaker {
  // Each part's reads as the numbers of its members in their columns
  // kept beside the graph, equal exactly where the members are written
  // alike; how a comparison reads its one member (null, a number or
  // neither) found once per number of that member. A member is read
  // only for the first record of each content.
  struct BothColumns {
    std::vector<std::shared_ptr<const ContentKeyColumn>> columns;
    std::vector<uint8_t> read_as;  // by the one member's number: 1 + how it reads; 0 for none yet
  };
  BoundEvaluator& e;
  std::string_view variable;
  const KeyedShape& shape;
  const KeyIndex& index;
  // Records whose members a conjunct on the item reads are written alike
  // expand it alike: each decided once for each distinct value of them.
  std::vector<std::unique_ptr<DistinctItems<Conjunct>>> alike;
  // The parts on both sides that are key tests, each by its member's index.
  std::vector<const KeyIndex*> part_indexes;
  // What each part on both sides reads of the item, found once for every
  // record; the room a record's reads are written in, kept for the next.
  std::vector<const ItemReads*> both_reads;
  bool by_key_numbers = false;
  std::vector<BothColumns> both_columns;
  RecordKind kind = RecordKind::Flow;
  std::string read;
  std::vector<uint32_t> numbers;

  KeyedRecordsMaker(BoundEvaluator& evaluator, std::string_view item, const KeyedShape& keyed)
      : e(evaluator), variable(item), shape(keyed), index(e.plan_.key_index(shape.collection, shape.key.inner_key)) {
    for (const Expression* part : shape.inner) {
      const ItemReads* part_reads = e.reads_of(*part, variable);
      alike.push_back(part_reads ? std::make_unique<DistinctItems<Conjunct>>(*part_reads, e.reader_, variable)
                                 : nullptr);
    }
    for (const std::optional<KeyTest>& test : shape.both_keys)
      part_indexes.push_back(test ? &e.plan_.key_index(shape.collection, test->inner_key) : nullptr);
    for (const Expression* part : shape.both) both_reads.push_back(e.reads_of(*part, variable));
    // Where every part is a key test of an index over these records, the
    // records' key numbers say what they read (KeyedRecords::build): no
    // member is read here.
    by_key_numbers = parts_on_both_are_key_tests(shape);
    for (const KeyIndex* part_index : part_indexes)
      by_key_numbers = by_key_numbers && part_index && part_index->size() == index.size();
    both_columns.resize(shape.both.size());
    kind = index.size() > 0 ? index.record(0).kind : RecordKind::Flow;
    for (size_t i = 0; !by_key_numbers && index.size() > 0 && i < shape.both.size(); ++i) {
      if (!both_reads[i]) continue;
      both_columns[i].columns = both_reads[i]->columns(e.reader_, kind);
      if (both_columns[i].columns.size() == 1) both_columns[i].read_as.assign(both_columns[i].columns[0]->distinct, 0);
    }
  }

  // Record r's conjuncts on the item, r bound innermost.
  [[gnu::always_inline]] void inner_conjuncts(const RecordRef& r, std::vector<Conjunct>& out) {
    for (size_t i = 0; i < shape.inner.size(); ++i) {
      if (!alike[i]) {
        out.push_back(e.conjunct(*shape.inner[i]));
      } else if (const Conjunct* kept = alike[i]->find(r)) {
        out.push_back(*kept);
      } else {
        out.push_back(alike[i]->put(e.conjunct(*shape.inner[i])));
      }
    }
  }

  // Part i's members' numbers for record r, into `numbers`; false where
  // its columns do not hold them.
  [[gnu::always_inline]] bool read_numbers(size_t i, const RecordRef& r) {
    const std::vector<std::shared_ptr<const ContentKeyColumn>>& columns = both_columns[i].columns;
    if (columns.empty() || r.kind != kind) return false;
    for (const auto& column : columns)
      if (r.position >= column->keys.size()) return false;
    numbers.clear();
    for (const auto& column : columns) numbers.push_back(column->keys[r.position]);
    return true;
  }

  // What each part on both sides reads of record r, r bound innermost.
  [[gnu::always_inline]] void both_reads_of(const RecordRef& r, KeyedRecords::BothReads& reads) {
    for (size_t i = 0; !by_key_numbers && i < shape.both.size(); ++i) {
      const bool numbered = read_numbers(i, r);
      std::vector<uint8_t>& read_as = both_columns[i].read_as;
      uint8_t as = 0;
      if (!numbered || read_as.empty()) {
        as = e.both_read_as(shape.both_item[i]);
      } else {
        uint8_t& known = read_as[both_columns[i].columns[0]->keys[r.position]];
        if (known == 0) known = 1 + e.both_read_as(shape.both_item[i]);
        as = known - 1;
      }
      if (numbered) {
        reads.add_numbers(numbers, as);
      } else {
        both_reads[i]->key(e.env_.back(), read);
        reads.add_text(read, as);
      }
    }
  }

  KeyedRecords make(const std::vector<uint32_t>* partition) {
    return KeyedRecords::build(
        index, shape,
        [this](const RecordRef& r, std::vector<Conjunct>& out, KeyedRecords::BothReads& reads) {
          e.env_.emplace_back(variable, r, e.reader_);
          inner_conjuncts(r, out);
          both_reads_of(r, reads);
          e.env_.pop_back();
        },
        part_indexes,
        [partition](const RecordRef& r) {
          if (!partition) return uint32_t(0);
          return r.position < partition->size() ? (*partition)[r.position] : KeyedRecords::kApart;
        });
  }
};

// One value decided by a keyed walk's records: the value and its parts'
// other sides read, the conjuncts on the names around expanded, the parts
// on both sides made ready to fold. Their room is the evaluator's, kept
// for the next value (a decision reached again inside this one finds none
// and makes its own), and given back when this one ends.
struct BoundEvaluator::KeyedValue {
  static constexpr size_t kFoundSlots = 4;
  BoundEvaluator& e;
  KeyedRecords& records;
  std::string_view variable;
  const KeyedShape& shape;
  std::array<KeyValue, kFoundSlots> found_values;
  bool by_contents = false;
  json::Value value;
  std::vector<json::Value> part_values;
  std::vector<Conjunct> outer;
  std::optional<DirectParts> own_direct;
  DirectParts* direct = nullptr;
  bool direct_in_place = false;
  bool by_numbers = false;
  DecisionKey key;
  bool key_taken = false;

  KeyedValue(BoundEvaluator& evaluator, KeyedRecords& keyed, std::string_view item, const KeyedShape& keyed_shape)
      : e(evaluator), records(keyed), variable(item), shape(keyed_shape) {
    by_contents = shape.both_keys.size() < kFoundSlots && found_by_content(shape.key.value, records.index(), 0);
    for (size_t i = 0; by_contents && i < shape.both_keys.size(); ++i) {
      const KeyIndex* part_index = records.part_index(i);
      // A part key no index over these records holds is not looked up.
      by_contents =
          !shape.both_keys[i] || !part_index || found_by_content(shape.both_keys[i]->value, *part_index, 1 + i);
    }
    if (!by_contents) value = used_value(e.env_, shape.key.value);
    // The values on the other side of the parts that are key tests.
    part_values = std::exchange(e.keyed_part_values_, {});
    part_values.assign(shape.both_keys.size(), json::Value());
    for (size_t i = 0; !by_contents && i < part_values.size(); ++i)
      if (shape.both_keys[i]) part_values[i] = used_value(e.env_, shape.both_keys[i]->value);
    // Bound as an item's condition is, so that the plan's choices inside
    // are those made under the same names.
    outer = std::exchange(e.keyed_outer_, {});
    outer.clear();
    if (!shape.outer.empty()) {
      e.env_.emplace_back(variable, records.record(0), e.reader_);
      for (const Expression* part : shape.outer) outer.push_back(e.conjunct(*part));
      e.env_.pop_back();
    }
    // A comparison of an item's member with a value bound around is folded
    // of the two values (direct_parts); any other part expanded whole.
    // Where the key numbers decide every part, no part's other side is read.
    direct_in_place = !e.keyed_direct_busy_;
    direct = direct_in_place ? &e.keyed_direct_ : &own_direct.emplace();
    e.keyed_direct_busy_ = true;
    by_numbers = records.parts_by_key_numbers();
    if (!by_numbers) e.direct_parts(shape, variable, records.record(0).kind, *direct);
  }

  ~KeyedValue() {
    if (direct_in_place) e.keyed_direct_busy_ = false;
    e.keyed_part_values_.swap(part_values);
    e.keyed_outer_.swap(outer);
    if (key_taken) e.keyed_outcome_key_ = std::move(key);
  }

  // Where the value and each part key's are members of records bound
  // around, their places in the indexes are found once per content of
  // those members' columns kept beside the graph: no value is read or
  // looked up for a content met before.
  bool found_by_content(const BoundUse& use, const KeyIndex& in, size_t slot) {
    const RecordRef* r = use.member ? e.env_[use.binding].record() : nullptr;
    if (!r) return false;
    KeyedRecords::ValueContents& contents = records.value_contents(slot);
    if (!contents.column || contents.kind != r->kind) {
      contents.kind = r->kind;
      contents.column = content_column(e.reader_, r->kind, *use.member);
      contents.found.assign(contents.column->distinct, KeyValue{});
      contents.known.assign(contents.column->distinct, 0);
    }
    if (r->position >= contents.column->keys.size()) return false;
    const uint32_t number = contents.column->keys[r->position];
    if (!contents.known[number]) {
      uint64_t probed = 0;
      contents.found[number] = in.find(used_value(e.env_, use), probed);
      contents.known[number] = 1;
      if (EvaluationWork* work = EvaluationWork::tallied()) work->compared += probed;
    }
    found_values[slot] = contents.found[number];
    return true;
  }

  // The parts on both sides of record r, bound as an item's condition is.
  void both_parts(const RecordRef& r, std::vector<Conjunct>& out) {
    bool pushed = false;
    for (size_t i = 0; i < shape.both.size(); ++i) {
      if (!by_numbers && direct->parts[i].usable) {
        out.push_back(e.direct_conjunct(direct->parts[i], r));
        continue;
      }
      if (!pushed) e.env_.emplace_back(variable, r, e.reader_);
      pushed = true;
      out.push_back(e.conjunct(*shape.both[i], true));
    }
    if (pushed) e.env_.pop_back();
  }

  // The member a comparison on both sides reads of a record, for ordering
  // a group's classes by it.
  json::Value compared_member(const RecordRef& r, size_t part) {
    e.env_.emplace_back(variable, r, e.reader_);
    auto read = e.direct_operand(*shape.both_item[part]);
    e.env_.pop_back();
    return read && *read ? **read : json::Value();
  }

  // With no part on both sides and nothing kept, values that fall alike in
  // the index (one key, null, or no record's key) under conjuncts on the
  // names around written alike are decided alike: each such set once. The
  // outcome kept for this value's set, else none (the set then noted).
  const KeyedOutcome* kept_outcome(Quantifier quantifier) {
    uint64_t probed = 0;
    const KeyValue found = by_contents ? found_values[0] : records.index().find(value, probed);
    key = std::exchange(e.keyed_outcome_key_, {});
    key_taken = true;
    key.clear();
    key.number(DecisionKey::Tag::Quantifier, static_cast<uint64_t>(quantifier));
    key.number(DecisionKey::Tag::Place, found.null ? KeyIndex::kNull : found.key);
    for (const Conjunct& c : outer) add_conjunct(key, c);
    KeyedOutcomes& outcomes = kept_beside(records).outcomes;
    ++outcomes.asked;
    auto it = outcomes.by_text.find(key.bytes());
    if (it == outcomes.by_text.end()) return nullptr;
    ++outcomes.found;
    // Only the value's lookup read: a decision made anew counts its own.
    if (EvaluationWork* work = EvaluationWork::tallied()) {
      ++work->looked_up;
      work->compared += probed;
    }
    return &it->second;
  }

  KeyedRecords::Decision decide(Quantifier quantifier, std::vector<RecordRef>* kept, KeptParts* parts,
                                KeyedRecords::Reading* reading) {
    // What the parts' functions capture held by one pointer, so that
    // making them allocates nothing.
    const KeyedRecords::BothParts both = [this](const RecordRef& r, std::vector<Conjunct>& out) { both_parts(r, out); };
    const KeyedRecords::Compared compared = [this](const RecordRef& r, size_t at) { return compared_member(r, at); };
    KeyedRecords::Request request{.quantifier = quantifier,
                                  .shape = shape,
                                  .value = value,
                                  .outer = outer,
                                  .both = both,
                                  .part_values = part_values,
                                  .truth = e.truth_};
    if (kept) request.asked = KeyedRecords::KeepRecords{*kept};
    else if (parts) request.asked = KeyedRecords::KeepParts{*parts};
    else request.asked = KeyedRecords::OutcomeInOrder{compared};
    if (reading) request.reading = *reading;
    if (!by_numbers) request.literals = direct->literals;
    if (by_contents) request.found = found_values;
    return records.decide(request);
  }
};

PolicyExpected<QuantifierOutcome> BoundEvaluator::decide_keyed(const void* node, std::string_view variable,
                                               const KeyedShape& shape, Quantifier quantifier,
                                               std::vector<RecordRef>* kept,
                                               KeptParts* parts,
                                               KeyedRecords** decided_by,
                                               const std::vector<uint32_t>* partition,
                                               KeyedRecords::Reading* reading) {
  // An item's condition is expanded one level deeper.
  NestingGuard guard;
  KeyedRecords* records = plan_.keyed_records(node, shape);
  if (!records) {
    if (!guard) {
      bool any = false;
      shape.collection.each(graph_, [&](const RecordRef&) { return !(any = true); }, false);
      if (any) return unexpected(NestingGuard::error());
      return QuantifierOutcome{};
    }
    records = &plan_.keep_keyed_records(node, KeyedRecordsMaker(*this, variable, shape).make(partition));
  }
  if (records->size() == 0) return QuantifierOutcome{};
  if (!guard) return unexpected(NestingGuard::error());
  KeyedValue value(*this, *records, variable, shape);
  if (decided_by) *decided_by = records;
  const bool alike = !kept && !parts && shape.both.empty() && kept_beside(*records).outcomes.pays();
  if (alike)
    if (const KeyedOutcome* known = value.kept_outcome(quantifier)) {
      plan_.keyed_ran(node, variable, known->by_class, known->by_order);
      return known->outcome;
    }
  const KeyedRecords::Decision decided = value.decide(quantifier, kept, parts, reading);
  if (decided.reading) *reading = *decided.reading;
  plan_.keyed_ran(node, variable, decided.ran.by_class, decided.ran.by_order);
  if (alike)
    kept_beside(*records).outcomes.by_text.emplace(
        value.key.bytes(), KeyedOutcome{decided.outcome, decided.ran.by_class, decided.ran.by_order});
  return decided.outcome;
}

namespace {

// Whether, past first records holding two true literals, no record can
// fail to expand: a true literal folded every part to a bool (null, or a
// part left unfolded, folds to no true), so an ordering met the value's
// side as a number, which a record's number or null meets without error
// and anything else with its error; an equality never fails.
bool first_records_can_answer(const KeyedRecords& records, const KeyedShape& shape) {
  if (!records.items_fold()) return false;
  for (size_t i = 0; i < shape.both.size(); ++i) {
    const uint8_t reads = records.part_reads(i);
    const auto* compare = shape.both[i]->as<expr::Binary>();
    if (!(reads & KeyedRecords::kCompared) || !compare) return false;
    if (compare->op == BinaryOp::Equal || compare->op == BinaryOp::NotEqual) continue;
    if (!is_ordering(compare->op) || (reads & KeyedRecords::kOther)) return false;
  }
  return true;
}

}  // namespace

PolicyExpected<Node> BoundEvaluator::expand_keyed(const expr::Quantifier& q, const KeyedShape& shape) {
  if (shape.bare()) return expand_lookup(q, shape);
  // Exactly one: a value's first records expanded as the walk expands
  // them. The walk reads every record, the first expansion error its
  // answer: one among them is the answer; two true literals answer false
  // where what the records hold shows no later record can fail to expand.
  // Else the key engine decides. Tried once the engine built its records
  // (they show it), while its values cost it classes and the first
  // records answer often enough to pay.
  KeyedRecords* built = q.quantifier == Quantifier::ExistsUnique ? plan_.keyed_records(&q, shape) : nullptr;
  if (built && built->size() > 0 && built->first_records_pay() && first_records_can_answer(*built, shape)) {
    constexpr size_t kFirstRecords = 8;
    auto source = source_of(*q.collection);
    if (!source) return unexpected(std::move(source).error());
    size_t reached = 0, trues = 0;
    std::optional<PolicyError> failed;
    visit(*source, [&](const ItemRef& item) {
      if (reached == kFirstRecords || trues == 2) return false;
      ++reached;
      EvaluationWork::walk(1);  // the condition expanded under one binding
      auto condition = expand_for(q, item);
      if (!condition) {
        failed = std::move(condition).error();
        return false;
      }
      trues += condition->is_literal() && condition->value.is_bool() && condition->value.as_bool();
      return true;
    });
    bool answered = failed || trues == 2;
    // The conjuncts on the bindings around expand alike for every record:
    // a bool, null or no literal folds without error.
    if (!failed && answered && !shape.outer.empty()) {
      env_.emplace_back(q.variable, built->record(0), reader_);
      for (const Expression* part : shape.outer) {
        const Conjunct c = conjunct(*part);
        if (c.failed || (c.literal && !c.literal->is_bool() && !c.literal->is_null())) answered = false;
      }
      env_.pop_back();
    }
    built->first_records_ran(answered);
    if (answered) plan_.keyed_first_ran(&q, q.variable);
    if (failed) return unexpected(std::move(*failed));
    if (answered) return Node::literal(json::Value(false));
  }
  auto outcome = decide_keyed(&q, q.variable, shape, q.quantifier);
  if (!outcome) return unexpected(std::move(outcome).error());
  return quantified(q, std::move(*outcome));
}

PolicyExpected<BoundEvaluator::ItemDecision> BoundEvaluator::decide_item(const expr::Quantifier& q,
                                                                         const ItemRef& item,
                                                                         const QuantifierFold& fold) {
  EvaluationWork::walk(1);  // the condition expanded under one binding
  auto condition = expand_for(q, item);
  if (!condition) return unexpected(std::move(condition).error());
  ItemDecision decided;
  decided.true_literal = condition->is_literal() && condition->value.is_bool() && condition->value.as_bool();
  // A fold that no longer wants values never wants them again.
  if (fold.wants_value()) decided.value = evaluate(*condition);
  return decided;
}

PolicyExpected<Node> BoundEvaluator::expand_distinct(const expr::Quantifier& q) {
  const ItemReads* reads = reads_of(*q.condition, q.variable);
  using Decided = ItemDecision;
  DistinctItems<Decided> decided(*reads, reader_, q.variable);
  QuantifierFold fold(q.quantifier);
  auto walked = each_item(q, [&](const ItemRef& item) -> PolicyStatus {
    const Decided* d = decided.find(item);
    if (!d) {
      auto mine = decide_item(q, item, fold);
      if (!mine) return unexpected(std::move(mine).error());
      d = &decided.put(std::move(*mine));
    }
    fold_decided(fold, *d);
    return {};
  });
  if (!walked) return unexpected(std::move(walked).error());
  return quantified(q, fold.finish());
}

PolicyExpected<Node> BoundEvaluator::expand_quantifier(const expr::Quantifier& q) {
  const EvaluationPlan::QuantifierChoice& choice = plan_.quantifier(q, env_);
  switch (choice.way) {
    case Way::Compiled: return expand_compiled(q, *choice.compiled);
    case Way::Join: return expand_join(q, *choice.joined, *choice.keyed);
    case Way::Lookup:
    case Way::Keyed: return expand_keyed(q, *choice.keyed);
    case Way::Distinct: return choice.by_key_place_part ? expand_by_key_place(q, choice) : expand_distinct(q);
    case Way::ItemByItem: return expand_item_by_item(q);
    // Ways of aggregations, comprehensions and groupings, which the plan
    // never takes for a quantifier.
    case Way::InPlace:
    case Way::Once:
    case Way::Bound: break;
  }
  return expand_item_by_item(q);
}

PolicyExpected<Node> BoundEvaluator::expand_item_by_item(const expr::Quantifier& q) {
  // Every item is expanded, since an expansion error anywhere is what is
  // reported; the first evaluation error ends only the fold.
  QuantifierFold fold(q.quantifier);
  auto walked = each_item(q, [&](const ItemRef& item) -> PolicyStatus {
    auto condition = expand_for(q, item);
    if (!condition) return unexpected(std::move(condition).error());
    fold_condition(fold, *condition);
    return {};
  });
  if (!walked) return unexpected(std::move(walked).error());
  return quantified(q, fold.finish());
}

}  // namespace mq::bound_walk
