/*
 * Builds, in a single pass over one collection's records, the attribute number and text columns a
 * reader will need, and stores them with the graph. missing() narrows each requested key list to
 * attributes that have no stored column of that shape yet. build_attribute_columns() then creates
 * one builder per key and feeds every record position to all of them. Finally it finishes each
 * builder and stores the result under the same kind code that missing() looked up.
 */
#include "evaluation/columns_together.h"

#include <algorithm>
#include <cstdint>

#include "graph/graph.h"
#include "evaluation/attribute_walk.h"
#include "evaluation/column_builders.h"
#include "evaluation/evaluation_work.h"

namespace mq {
namespace {

// The attributes among `keys` (once each) of which no column of shape
// `Column` is kept.
template <class Column>
std::vector<std::string_view> missing(const AttributeColumns& columns, RecordKind kind,
                                      const std::vector<std::string_view>& keys) {
  // Each key lands in out at most once, so keys {a, a, b}, none kept, give {a, b}.
  std::vector<std::string_view> out;
  for (std::string_view key : keys) {
    // Quantities and other non-attribute members never get a column here.
    if (record_field(kind, key) != RecordField::Attribute) continue;
    if (std::find(out.begin(), out.end(), key) != out.end()) continue;
    if (!columns.kept<Column>(static_cast<uint8_t>(kind), key)) out.push_back(key);
  }
  return out;
}

}  // namespace

void build_attribute_columns(const RecordReader& reader, RecordKind kind, const std::vector<std::string_view>& numbers,
                             const std::vector<std::string_view>& texts) {
  const AttributeColumns& columns = reader.graph().attribute_columns();
  const std::vector<std::string_view> number_keys = missing<NumberColumn>(columns, kind, numbers);
  const std::vector<std::string_view> text_keys = missing<TextColumn>(columns, kind, texts);
  // One column alone is its own builder's.
  if (number_keys.size() + text_keys.size() < 2) return;
  const size_t n = record_count(reader.graph(), kind);
  std::vector<NumberColumnBuilder> number_columns;
  std::vector<TextColumnBuilder> text_columns;
  number_columns.reserve(number_keys.size());
  text_columns.reserve(text_keys.size());
  // Each builder is sized for all n records of the kind.
  for (size_t k = 0; k < number_keys.size(); ++k) number_columns.emplace_back(n);
  for (size_t k = 0; k < text_keys.size(); ++k) text_columns.emplace_back(n);
  std::vector<AttributeAt> numbers_at, texts_at;
  for (std::string_view key : number_keys) numbers_at.emplace_back(reader.graph(), kind, key);
  for (std::string_view key : text_keys) texts_at.emplace_back(reader.graph(), kind, key);
  // Text builders take no position, so cells must arrive in position order, one per record.
  for (size_t position = 0; position < n; ++position) {
    for (size_t k = 0; k < number_keys.size(); ++k)
      number_columns[k].add(static_cast<uint32_t>(position), numbers_at[k](position));
    for (size_t k = 0; k < text_keys.size(); ++k) text_columns[k].add(texts_at[k](position));
  }
  EvaluationWork::walk(n);
  const auto code = static_cast<uint8_t>(kind);
  // Stored under the same kind code missing() queried, so a later call finds these kept and skips
  // them.
  for (size_t k = 0; k < number_keys.size(); ++k) columns.keep(code, number_keys[k], number_columns[k].finish());
  for (size_t k = 0; k < text_keys.size(); ++k) columns.keep(code, text_keys[k], text_columns[k].finish());
}

}  // namespace mq
