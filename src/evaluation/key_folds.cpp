#include "evaluation/key_folds.h"

#include <algorithm>

#include "evaluation/column_builders.h"
#include "evaluation/evaluation_work.h"
#include "graph/graph.h"

namespace mq {

void KeyFolds::Totals::add(int64_t v) {
  least = count == 0 ? v : std::min(least, v);
  greatest = count == 0 ? v : std::max(greatest, v);
  sum += v;
  ++count;
}

void KeyFolds::Totals::add(const Totals& t) {
  if (t.count == 0) return;
  least = count == 0 ? t.least : std::min(least, t.least);
  greatest = count == 0 ? t.greatest : std::max(greatest, t.greatest);
  sum += t.sum;
  count += t.count;
}

void KeyFolds::Best::offer(uint32_t k, int64_t v, bool least) {
  auto better = [&](int64_t a, int64_t b) { return least ? a < b : a > b; };
  if (key == kNone) {
    key = k;
    value = v;
  } else if (better(v, value)) {
    other = value;
    other_set = true;
    key = k;
    value = v;
  } else if (!other_set || better(v, other)) {
    other = v;
    other_set = true;
  }
}

bool KeyFolds::Best::but(uint32_t k, int64_t& out) const {
  if (key == kNone) return false;
  if (key != k) {
    out = value;
    return true;
  }
  out = other;
  return other_set;
}

std::optional<KeyFolds> KeyFolds::build(const KeyedRecords& records, const RecordReader& reader,
                                        std::string_view field) {
  const KeyIndex& index = records.index();
  if (index.size() == 0) return std::nullopt;
  const RecordField place = record_field(index.record(0).kind, field);
  const double* quantities = place == RecordField::Quantity ? reader.graph().flow_quantities() : nullptr;
  // Each record's value: an integer, or none.
  bool others = false;
  auto value = [&](const RecordRef& r, bool& folds) -> std::optional<int64_t> {
    int64_t integer;
    if (place == RecordField::Quantity) {
      if (quantities && DecimalFold::whole(quantities[r.position], integer)) return integer;
    } else if (const json::Value* v = reader.stored(r, place, field)) {
      if (exact_integer(*v, integer)) return integer;
    }
    if (record_field_decimal(reader, r, place, field)) folds = false;
    else if (!reader.member(r, place, field).is_null()) others = true;
    return std::nullopt;
  };
  KeyFolds out;
  out.classes_.resize(records.classes());
  std::vector<int64_t> values(index.size());
  std::vector<uint8_t> held(index.size(), 0);
  bool folds = true;
  for (size_t ordinal = 0; ordinal < index.size() && folds; ++ordinal) {
    if (auto v = value(index.record(ordinal), folds)) {
      values[ordinal] = *v;
      held[ordinal] = 1;
      out.classes_[records.class_of(ordinal)].add(*v);
    }
  }
  if (!folds) return std::nullopt;
  out.others_ = others;
  // Each key's share of each class, and each class's best keys.
  out.least_.resize(records.classes());
  out.greatest_.resize(records.classes());
  std::vector<uint32_t> share_of(records.classes(), kNone);
  for (uint32_t key = 0; key < index.distinct(); ++key)
    out.shares_.resize(std::max<size_t>(out.shares_.size(), records.shares_end(key)));
  for (size_t ordinal = 0; ordinal < index.size(); ++ordinal) {
    const uint32_t key = index.key_of(ordinal);
    if (key == KeyIndex::kNull || !held[ordinal]) continue;
    const uint32_t at = records.class_of(ordinal);
    for (uint32_t s = records.shares_begin(key); s < records.shares_end(key); ++s)
      if (records.share_class(s) == at) {
        out.shares_[s].add(values[ordinal]);
        break;
      }
  }
  for (uint32_t key = 0; key < index.distinct(); ++key)
    for (uint32_t s = records.shares_begin(key); s < records.shares_end(key); ++s) {
      const Totals& t = out.shares_[s];
      if (t.count == 0) continue;
      out.least_[records.share_class(s)].offer(key, t.least, true);
      out.greatest_[records.share_class(s)].offer(key, t.greatest, false);
    }
  if (EvaluationWork* work = EvaluationWork::tallied()) work->indexed += index.size();
  return out;
}

KeyFolds::Totals KeyFolds::total(const KeyedRecords& records, const KeptParts& kept) {
  Totals out;
  add_parts(records, kept, [&](size_t) -> Totals& { return out; });
  return out;
}

void KeyFolds::fold(const KeyedRecords& records, const KeptParts& kept, DecimalFold& fold) {
  const Totals t = total(records, kept);
  fold.start_with_sum(t.sum, t.least, t.greatest, t.count);
}

void KeyFolds::fold_apart(const KeyedRecords& records, const KeptParts& kept, const std::vector<uint32_t>& into,
                          std::vector<DecimalFold>& folds) {
  std::vector<Totals> totals(folds.size());
  add_parts(records, kept, [&](size_t i) -> Totals& { return totals[into[i]]; });
  std::vector<uint8_t> reached(folds.size(), 0);
  for (const uint32_t f : into) reached[f] = 1;
  for (size_t f = 0; f < folds.size(); ++f)
    if (reached[f]) folds[f].start_with_sum(totals[f].sum, totals[f].least, totals[f].greatest, totals[f].count);
}

template <class Into>
void KeyFolds::add_parts(const KeyedRecords& records, const KeptParts& kept, Into&& into) {
  const KeyValue& found = kept.value;
  const bool keyed = !found.null && found.key < KeyValue::kNoKey;
  share_of_.resize(records.classes(), kNone);
  if (keyed)
    for (uint32_t s = records.shares_begin(found.key); s < records.shares_end(found.key); ++s)
      share_of_[records.share_class(s)] = s;
  const uint32_t key = keyed ? found.key : kNone;
  for (size_t i = 0; i < kept.parts.size(); ++i) {
    const KeptParts::Part& part = kept.parts[i];
    const uint32_t share = share_of_[part.at];
    Totals& to = into(i);
    switch (part.outcome) {
      case KeyOutcome::Null: to.add(classes_[part.at]); break;
      case KeyOutcome::Holds:
        if (share != kNone) to.add(shares_[share]);
        break;
      case KeyOutcome::Fails: {
        Totals rest = classes_[part.at];
        if (share != kNone) {
          rest.sum -= shares_[share].sum;
          rest.count -= shares_[share].count;
        }
        if (rest.count == 0) break;
        least_[part.at].but(key, rest.least);
        greatest_[part.at].but(key, rest.greatest);
        to.add(rest);
        break;
      }
    }
  }
  if (keyed)
    for (uint32_t s = records.shares_begin(found.key); s < records.shares_end(found.key); ++s)
      share_of_[records.share_class(s)] = kNone;
  if (EvaluationWork* work = EvaluationWork::tallied()) work->compared += kept.parts.size();
}

}  // namespace mq
