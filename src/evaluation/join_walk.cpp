#include "evaluation/join_walk.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "evaluation/key_column.h"
#include "evaluation/nesting_guard.h"

namespace mq {

QuantifierOutcome join_walk(Quantifier quantifier, const JoinShape& join, const RecordCollection& records,
                            const RecordIndex& index, const RecordReader& reader,
                            const std::function<bool(const RecordRef&, QuantifierFold&)>& expand_record) {
  const Quantifier inner = join.inner->quantifier;
  const RecordField outer_field = record_field(records.kind, join.outer_key);
  // The inner quantifier's outcome for one outer item, from how many inner
  // items its test holds for; whether that outcome is the literal true.
  auto decide = [&](size_t holds) {
    const size_t n = index.size();
    if (n == 0) return std::pair(inner == Quantifier::ForAll, inner == Quantifier::ForAll);
    if (inner == Quantifier::ExistsUnique) return std::pair(holds == 1, holds == 1);
    return std::pair(inner == Quantifier::ForAll ? holds == n : holds > 0, false);
  };
  auto lookup = [&](const RecordRef& r) -> std::optional<size_t> {
    char buffer[36];
    bool container;
    const std::optional<JoinKey> key = join_key(reader, r, outer_field, join.outer_key, buffer, container);
    // Null folds to null against every key; an array or an object equals no
    // identifier, text, number or bool the index holds.
    if (!key && !container) return std::nullopt;
    const size_t equal = key ? index.count(*key) : 0;
    return join.equal ? equal : index.size() - equal;
  };
  // Records whose members are the same identifier or text decide alike:
  // with the collection's key column (kept beside the graph) each distinct
  // key is looked up once, and the walk reads a number per record.
  const std::shared_ptr<const KeyColumn> keys = record_keys(reader, records.kind, join.outer_key);
  // The column names a number by its group key text, which a text can
  // share: only a column of identifiers and texts stands for the keys.
  const bool by_key = keys->regular && !keys->keys.empty();
  constexpr size_t kUnread = SIZE_MAX, kUndecided = SIZE_MAX - 1;
  std::vector<size_t> decided(by_key ? keys->distinct : 0, kUnread);
  auto decided_at = [&](const RecordRef& r) -> std::optional<size_t> {
    if (!by_key) return lookup(r);
    size_t& d = decided[keys->keys[r.position]];
    if (d == kUnread) d = lookup(r).value_or(kUndecided);
    if (d == kUndecided) return std::nullopt;
    return d;
  };

  QuantifierFold fold(quantifier);
  bool depth_checked = false;
  records.each(reader.graph(), [&](const RecordRef& r) {
    auto holds = decided_at(r);
    if (!holds) return expand_record(r, fold);
    // The depth an expansion of this item's condition would reach: the same
    // for every item of the walk, so checked at the first.
    if (!depth_checked) {
      NestingGuard guard;
      if (!guard) {
        fold.expansion_failed(NestingGuard::error());
        return false;
      }
      depth_checked = true;
    }
    auto [truth, literal] = decide(*holds);
    fold.add_item(literal);
    if (fold.wants_value()) fold.add_value(truth ? TriState::True : TriState::False);
    return true;
  }, !by_key && outer_field == RecordField::Attribute);
  return fold.finish();
}

}  // namespace mq
