#include "evaluation/join_walk.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "evaluation/evaluation_work.h"
#include "evaluation/join_answer.h"
#include "evaluation/key_column.h"
#include "evaluation/nesting_guard.h"

namespace mq {

QuantifierOutcome join_walk(Quantifier quantifier, Quantifier inner, const KeyedShape& shape,
                            const RecordCollection& records, const KeyIndex& index, const RecordReader& reader,
                            bool three_valued) {
  const KeyTest& test = shape.key;
  const std::string& outer_key = *test.value.member;
  const RecordField outer_field = record_field(records.kind, outer_key);
  EvaluationWork* work = EvaluationWork::tallied();
  uint64_t compared = 0;
  // The inner quantifier's expansion for one outer record.
  auto lookup = [&](const RecordRef& r) {
    if (work) ++work->looked_up;
    std::array<char, 36> buffer;
    json::Value value;
    const std::optional<JoinKey> key = join_key(reader, r, outer_field, outer_key, buffer.data(), value);
    const KeyValue found = key ? index.find(*key) : index.find(value, compared);
    return join_answer(inner, test.equal, test.negations, index.outcomes(found));
  };
  // Records whose members are the same identifier or text decide alike:
  // with the collection's key column (kept beside the graph) each distinct
  // key is looked up once, and the walk reads a number per record.
  const std::shared_ptr<const KeyColumn> keys = record_keys(reader, records.kind, outer_key);
  // The column names a number by its group key text, which a text can
  // share: only a column of identifiers and texts stands for the keys.
  const bool by_key = keys->regular && !keys->keys.empty();
  // What an outer record adds to the fold, read once per distinct key.
  struct Item {
    JoinAnswer answer;
    bool literal_true = false;  // the expansion is the literal true
    bool fails = false;         // its evaluation fails (the answer says how)
    TriState value = TriState::False;
  };
  auto item_of = [&](const RecordRef& r) {
    Item item{.answer = lookup(r)};
    item.literal_true = item.answer.literal && item.answer.literal_true;
    auto value = item.answer.evaluated(three_valued);
    if (value) item.value = *value;
    else item.fails = true;
    return item;
  };
  std::vector<std::optional<Item>> decided(by_key ? keys->distinct : 0);
  Item unkeyed;
  auto item_for = [&](const RecordRef& r) -> const Item& {
    if (!by_key) return unkeyed = item_of(r);
    std::optional<Item>& d = decided[keys->keys[r.position]];
    if (!d) d = item_of(r);
    return *d;
  };

  QuantifierFold fold(quantifier);
  // The depth an expansion of an item's condition would reach: the same
  // for every item of the walk, so checked at the first.
  bool depth_checked = false;
  // Inlined into the walk: left a call per record, with the large frame of
  // its rare paths, it made a join over 100k flows a third slower.
  records.each(reader.graph(), [&](const RecordRef& r) __attribute__((always_inline)) {
    if (!depth_checked) {
      NestingGuard guard;
      if (!guard) {
        fold.expansion_failed(NestingGuard::error());
        return false;
      }
      depth_checked = true;
    }
    // Past the first evaluation error only how many items there are
    // matters: a join's expansion cannot fail.
    if (fold.evaluates() && !fold.wants_value()) {
      fold.add_item(false);
      return true;
    }
    const Item& item = item_for(r);
    fold.add_item(item.literal_true);
    if (!fold.wants_value()) return true;
    if (item.fails) fold.fail(item.answer.evaluated(three_valued).error());
    else fold.add_value(item.value);
    return true;
  }, !by_key && outer_field == RecordField::Attribute);
  if (work) work->compared += compared;
  return fold.finish();
}

}  // namespace mq
