#include "evaluation/keyed_walk.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <utility>

#include "evaluation/evaluation_work.h"
#include "evaluation/operator_truth.h"
#include "evaluation/record_index.h"
#include "support/json_write.h"

namespace mq {
namespace {

// A scalar key as a text that equal keys share: kinds apart, numbers by
// their double's bits (0.0 for -0.0), identifiers as their canonical text.
std::string key_text(const JoinKey& key) {
  std::string out;
  switch (key.kind) {
    case JoinKey::Kind::Id: {
      std::array<char, 37> text;
      text[0] = 'T';
      key.id->write_text(text.data() + 1);
      out.assign(text.data(), text.size());
      break;
    }
    case JoinKey::Kind::Text:
      out.reserve(key.text.size() + 1);
      out.push_back('T');
      out.append(key.text.data(), key.text.size());
      break;
    case JoinKey::Kind::Number:
    case JoinKey::Kind::Bool: {
      std::array<char, 1 + sizeof key.bits> bits;
      bits[0] = key.kind == JoinKey::Kind::Number ? 'N' : 'B';
      std::memcpy(bits.data() + 1, &key.bits, sizeof key.bits);
      out.assign(bits.data(), bits.size());
      break;
    }
  }
  return out;
}

void add_error(std::string& out, const PolicyError& e) {
  out += static_cast<char>(e.kind);
  for (const std::string* s : {&e.subject, &e.target, &e.value, &e.detail}) {
    out += *s;
    out += '\0';
  }
}

// The text a class of records is known by: records with the same are
// decided alike for any value.
std::string class_text(bool null_key, const std::vector<Conjunct>& conjuncts) {
  std::string out(1, null_key ? 'n' : 'k');
  for (const Conjunct& c : conjuncts) {
    if (c.failed) {
      out += 'F';
      add_error(out, *c.failed);
      continue;
    }
    if (c.literal) {
      out += 'L';
      out += static_cast<char>(c.literal->kind());
      out += json::to_compact(*c.literal);
      out += '\0';
    } else {
      out += 'E';
    }
    if (c.value) out += static_cast<char>('0' + static_cast<int>(*c.value));
    else add_error(out, c.value.error());
  }
  return out;
}

Conjunct literal_conjunct(json::Value v, const LiteralTruth& truth) {
  Conjunct c;
  c.value = truth(v);
  c.literal = std::move(v);
  return c;
}

// A AND b, as the expansion folds two literals and the evaluation meets
// anything else: the left operand's error first.
Conjunct both(const Conjunct& a, const Conjunct& b, const LiteralTruth& truth) {
  if (a.failed) return a;
  if (b.failed) return b;
  if (a.literal && b.literal) {
    auto folded = fold_literals_or_null(BinaryOp::And, *a.literal, *b.literal);
    if (!folded) return Conjunct{.failed = std::move(folded).error()};
    return literal_conjunct(std::move(*folded), truth);
  }
  Conjunct c;
  if (!a.value) c.value = a.value;
  else if (!b.value) c.value = b.value;
  else c.value = kleene_and(*a.value, *b.value);
  return c;
}

}  // namespace

KeyedRecords KeyedRecords::build(const Graph& graph, const RecordReader& reader, const KeyedShape& shape,
                                 const std::function<void(const RecordRef&, std::vector<Conjunct>&)>& conjuncts) {
  KeyedRecords out;
  out.key_leaf_ = shape.key_leaf;
  out.inner_ = shape.inner;
  // Looked up only, never walked: classes are numbered in walk order.
  TextMap<uint32_t> class_numbers;
  std::vector<std::pair<uint32_t, uint32_t>> keyed;  // key number and record, in walk order
  const RecordField field = record_field(shape.collection.kind, shape.key.inner_key);
  std::vector<Conjunct> decided;
  shape.collection.each(graph, [&](const RecordRef& r) {
    const auto ordinal = static_cast<uint32_t>(out.records_.size());
    out.records_.push_back(r);
    std::array<char, 36> buffer;
    json::Value value;
    const std::optional<JoinKey> key = join_key(reader, r, field, shape.key.inner_key, buffer.data(), value);
    if (key) {
      auto [number, inserted] =
          out.key_numbers_.try_emplace(key_text(*key), static_cast<uint32_t>(out.key_numbers_.size()));
      keyed.emplace_back(number->second, ordinal);
    } else if (!value.is_null()) {
      out.container_slots_[value_hash(value)].push_back(static_cast<uint32_t>(out.containers_.size()));
      out.containers_.emplace_back(std::move(value), ordinal);
    }
    const bool null_key = !key && value.is_null();
    decided.clear();
    conjuncts(r, decided);
    auto [it, inserted] =
        class_numbers.try_emplace(class_text(null_key, decided), static_cast<uint32_t>(out.classes_.size()));
    if (inserted) out.classes_.push_back(Class{null_key, std::move(decided), {}});
    out.classes_[it->second].records.push_back(ordinal);
    out.class_of_.push_back(it->second);
    return true;
  });
  // Each key's records together, in walk order.
  out.key_start_.assign(out.key_numbers_.size() + 1, 0);
  for (const auto& [number, ordinal] : keyed) ++out.key_start_[number + 1];
  for (size_t i = 1; i < out.key_start_.size(); ++i) out.key_start_[i] += out.key_start_[i - 1];
  std::vector<uint32_t> next(out.key_start_.begin(), out.key_start_.end() - 1);
  out.by_key_.resize(keyed.size());
  for (const auto& [number, ordinal] : keyed) out.by_key_[next[number]++] = ordinal;
  if (EvaluationWork* work = EvaluationWork::tallied()) work->indexed += out.records_.size();
  return out;
}

QuantifierOutcome KeyedRecords::decide(Quantifier quantifier, const KeyedShape& shape, const json::Value& value,
                                       const std::vector<Conjunct>& outer, const LiteralTruth& truth,
                                       std::vector<RecordRef>* kept) const {
  QuantifierOutcome out;
  out.count = records_.size();
  if (records_.empty()) return out;
  EvaluationWork* work = EvaluationWork::tallied();
  if (work) ++work->looked_up;

  // What the key test expands to where it holds, fails and meets null:
  // the same for every value of the evaluation.
  if (key_conjuncts_.empty()) {
    for (json::Value literal : {json::Value(shape.key.equal), json::Value(!shape.key.equal), json::Value()}) {
      Conjunct c = literal_conjunct(std::move(literal), truth);
      for (unsigned i = 0; i < shape.key.negations; ++i) {
        c.literal.reset();
        if (c.value) c.value = kleene_not(*c.value);
      }
      key_conjuncts_.push_back(std::move(c));
    }
  }

  // The records of the value's key (the candidates), in walk order, and
  // each class's: the lists of the last value emptied, so that a value
  // costs its candidates and the classes.
  std::vector<std::vector<uint32_t>>& candidates_of = candidates_of_;
  candidates_of.resize(classes_.size());
  for (uint32_t ordinal : touched_) candidates_of[class_of_[ordinal]].clear();
  std::vector<uint32_t>& candidates = touched_;
  candidates.clear();
  const bool null_value = value.is_null();
  if (!null_value) {
    if (auto key = join_key(value)) {
      if (auto it = key_numbers_.find(key_text(*key)); it != key_numbers_.end())
        candidates.assign(by_key_.begin() + key_start_[it->second], by_key_.begin() + key_start_[it->second + 1]);
    } else {
      // Only the contents that share the value's hash are compared.
      if (auto it = container_slots_.find(value_hash(value)); it != container_slots_.end()) {
        for (uint32_t slot : it->second)
          if (containers_[slot].first == value) candidates.push_back(containers_[slot].second);
        if (work) work->compared += it->second.size();
      }
    }
  }
  if (work) work->compared += candidates.size();
  for (uint32_t ordinal : candidates) candidates_of[class_of_[ordinal]].push_back(ordinal);

  // Each class's records alike: `item` for `count` of them, the first at
  // `first`. With no conjuncts on the bindings around, a class's condition
  // for each outcome of the key test is the same for every value.
  enum class Part : uint8_t { Candidates, Others, All };
  struct Decided {
    const Conjunct* item;
    size_t count;
    uint32_t first;
    size_t at;  // the class
    Part part;
  };
  if (fixed_.size() != classes_.size()) fixed_.assign(classes_.size(), {});
  std::vector<Decided> decided;
  decided.reserve(2 * classes_.size());
  std::vector<Conjunct> computed;  // with conjuncts on the bindings around: one per decided
  if (!shape.outer.empty()) computed.reserve(2 * classes_.size());
  size_t at = 0;
  Part part = Part::All;
  auto fold_steps = [&](const Class& c, const Conjunct& key) {
    std::vector<Conjunct> values;
    size_t next_inner = 0, next_outer = 0;
    for (KeyedShape::Step step : shape.steps) {
      switch (step) {
        case KeyedShape::Step::Key: values.push_back(key); break;
        case KeyedShape::Step::Inner: values.push_back(c.conjuncts[next_inner++]); break;
        case KeyedShape::Step::Outer: values.push_back(outer[next_outer++]); break;
        case KeyedShape::Step::And: {
          Conjunct right = std::move(values.back());
          values.pop_back();
          values.back() = both(values.back(), right, truth);
          break;
        }
      }
    }
    return std::move(values.back());
  };
  auto decide_class = [&](const Class& c, size_t test, size_t count, uint32_t first) {
    const Conjunct& key = key_conjuncts_[test];
    const Conjunct* item = &key;
    if (shape.steps.size() == 1) {
    } else if (shape.outer.empty()) {
      std::optional<Conjunct>& kept_item = fixed_[at][test];
      if (!kept_item) kept_item = fold_steps(c, key);
      item = &*kept_item;
    } else {
      computed.push_back(fold_steps(c, key));
      item = &computed.back();
    }
    decided.push_back(Decided{item, count, first, at, part});
  };
  enum : size_t { kHolds = 0, kFails = 1, kNull = 2 };
  for (; at < classes_.size(); ++at) {
    const Class& c = classes_[at];
    if (null_value || c.null_key) {
      part = Part::All;
      decide_class(c, kNull, c.records.size(), c.records.front());
      continue;
    }
    const std::vector<uint32_t>& matched = candidates_of[at];
    part = Part::Candidates;
    if (!matched.empty()) decide_class(c, kHolds, matched.size(), matched.front());
    if (matched.size() == c.records.size()) continue;
    // The first record of the class that is no candidate.
    size_t first = 0;
    while (first < matched.size() && c.records[first] == matched[first]) ++first;
    part = Part::Others;
    decide_class(c, kFails, c.records.size() - matched.size(), c.records[first]);
  }

  // The first expansion error ends the walk; else the first evaluation
  // error ends the fold.
  const Decided* failed = nullptr;
  const Decided* erred = nullptr;
  const bool for_all = quantifier == Quantifier::ForAll;
  TriState acc = for_all ? TriState::True : TriState::False;
  for (const Decided& d : decided) {
    if (d.item->failed) {
      if (!failed || d.first < failed->first) failed = &d;
      continue;
    }
    if (d.item->literal && d.item->literal->is_bool() && d.item->literal->as_bool()) out.true_literals += d.count;
    if (!d.item->value) {
      if (!erred || d.first < erred->first) erred = &d;
      continue;
    }
    acc = for_all ? kleene_and(acc, *d.item->value) : kleene_or(acc, *d.item->value);
  }
  if (failed) {
    out.expansion_error = *failed->item->failed;
    return out;
  }
  if (kept) {
    std::vector<uint32_t> ordinals;
    for (const Decided& d : decided) {
      if (!(d.item->literal && d.item->literal->is_bool() && d.item->literal->as_bool())) continue;
      const std::vector<uint32_t>& all = classes_[d.at].records;
      const std::vector<uint32_t>& matched = candidates_of[d.at];
      if (d.part == Part::Candidates) ordinals.insert(ordinals.end(), matched.begin(), matched.end());
      else if (d.part == Part::All) ordinals.insert(ordinals.end(), all.begin(), all.end());
      else std::set_difference(all.begin(), all.end(), matched.begin(), matched.end(), std::back_inserter(ordinals));
    }
    std::sort(ordinals.begin(), ordinals.end());
    kept->clear();
    for (uint32_t ordinal : ordinals) kept->push_back(records_[ordinal]);
  }
  if (quantifier == Quantifier::ExistsUnique) return out;
  out.value = erred ? erred->item->value : PolicyExpected<TriState>(acc);
  return out;
}

}  // namespace mq
