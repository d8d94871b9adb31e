#include "evaluation/group_walk.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "evaluation/block_selector.h"
#include "evaluation/column_filter.h"
#include "evaluation/evaluation_work.h"
#include "evaluation/group_key_numbers.h"
#include "evaluation/key_column.h"
#include "evaluation/reference/expand.h"
#include "evaluation/part_outcomes.h"
#include "graph/graph.h"

namespace mq {
namespace {

// A grouping's walk over records whose keys are numbered in `column`,
// the grouping's filter (`keeps`, may be null) and the folder's filters
// decided from the graph's columns a block at a time: a record is read
// only where a column leaves it undecided. `group_of(number)` gives the
// group of a key number, making it on first sight. The grouping filter's
// first error ends the walk.
template <class GroupOf>
PolicyStatus fold_by_columns(const Graph& graph, const RecordCollection& records, const KeyColumn& column,
                             CompiledCondition::Walker* keeps, GroupFolder& folder, GroupOf&& group_of) {
  const BlockSelector selector(graph, records, keeps);
  const std::vector<uint32_t>& numbers = column.keys;
  uint16_t index[ColumnFilter::kBlock];
  uint32_t block[ColumnFilter::kBlock];
  for (size_t start = 0; start < numbers.size(); start += ColumnFilter::kBlock) {
    const size_t len = std::min(ColumnFilter::kBlock, numbers.size() - start);
    size_t kept = 0;
    auto walked = selector.each_kept(start, len, selector.decide(start, len), every_position,
                                     [&](size_t i, size_t position) {
                                       index[kept] = static_cast<uint16_t>(i);
                                       block[kept++] = group_of(numbers[position]);
                                       return true;
                                     });
    if (!walked) return unexpected(std::move(walked).error());
    folder.add_block(start, len, index, block, kept);
  }
  return {};
}

// A grouping's walk over every record of a collection, in order, with no
// filter of its own: keys are numbered in order of first sight over the
// same records, so a record's group is its key's number, and the folder
// reads the column of numbers a block at a time as it is.
void fold_every_record(const KeyColumn& column, GroupFolder& folder) {
  static const auto kIndex = [] {
    std::array<uint16_t, ColumnFilter::kBlock> index;
    for (size_t i = 0; i < index.size(); ++i) index[i] = static_cast<uint16_t>(i);
    return index;
  }();
  const std::vector<uint32_t>& numbers = column.keys;
  for (size_t start = 0; start < numbers.size(); start += ColumnFilter::kBlock) {
    const size_t len = std::min(ColumnFilter::kBlock, numbers.size() - start);
    EvaluationWork::walk(len);
    folder.add_block(start, len, kIndex.data(), numbers.data() + start, len);
  }
}

}  // namespace

PolicyExpected<Groups> group_in_place(const expr::GroupBy& g, const Source& source, CompiledCondition::Walker* keeps,
                                      CompiledCondition::Walker& keys, GroupFolder* folder, const RecordReader& reader) {
  const Graph& graph = reader.graph();
  Groups out;
  std::vector<Group>& groups = out.groups;
  // A grouping that folds keeps no items per group, only the folds.
  size_t& group_count = out.count;
  auto new_group = [&] {
    ++group_count;
    if (folder) folder->add_group();
    else groups.emplace_back();
  };
  // A folder over records that decides its filters from columns takes the
  // walk's items a block at a time, into its small per-group states: the
  // items come in record order, so each block is whole when the walk
  // leaves it.
  const bool by_blocks = folder && source.records && folder->filters_by_columns();
  const size_t record_total = by_blocks ? record_count(graph, source.records->kind) : 0;
  uint16_t block_index[ColumnFilter::kBlock];
  uint32_t block_groups[ColumnFilter::kBlock];
  size_t block_start = SIZE_MAX, block_kept = 0;
  auto flush = [&] {
    if (block_kept == 0) return;
    folder->add_block(block_start, std::min(ColumnFilter::kBlock, record_total - block_start), block_index,
                      block_groups, block_kept);
    block_kept = 0;
  };
  auto add = [&](size_t group, const ItemRef& item) {
    if (by_blocks) {
      const size_t at = *item.position();
      const size_t start = at - at % ColumnFilter::kBlock;
      if (start != block_start) {
        flush();
        block_start = start;
      }
      block_index[block_kept] = static_cast<uint16_t>(at - start);
      block_groups[block_kept++] = static_cast<uint32_t>(group);
    } else if (folder) {
      folder->add(group, item);
    } else {
      groups[group].add(item);
    }
  };
  // Each key numbered by its text in order of first sight: without a
  // column, a key's number is its group's.
  GroupKeyNumbers key_numbers;
  std::optional<PolicyError> error;
  // Every item is filtered before any key is read: after a key's error
  // the walk goes on only to find a filter's error, which comes first.
  std::optional<PolicyError> key_error;
  // A key that is a member of the item, over a graph collection whose
  // every record holds it as an identifier, a text or (an attribute) a
  // number, a bool or null, is read from the graph's column of key numbers.
  std::shared_ptr<const KeyColumn> column;
  const auto* member = g.key->as<expr::MemberAccess>();
  if (source.records && member && member->object == g.variable) {
    column = record_keys(reader, source.records->kind, member->member);
    if (!column->grouped) column.reset();
  }
  // Every record kept, in order: a group per key number, in that order.
  const bool every_record =
      folder && column && !keeps && !source.records->entity_type && folder->filters_by_columns();
  std::vector<uint32_t> group_of_number(column && !every_record ? column->distinct : 0, UINT32_MAX);
  // Keys from their column and filters decided from columns a block at a
  // time: the walk reads a record only where a column leaves it undecided.
  auto group_of = [&](uint32_t number) {
    uint32_t& group = group_of_number[number];
    if (group == UINT32_MAX) {
      group = static_cast<uint32_t>(group_count);
      new_group();
    }
    return group;
  };
  if (every_record) {
    group_count = column->distinct;
    folder->add_groups(group_count);
    fold_every_record(*column, *folder);
  } else if (folder && column && (!keeps || keeps->column_filter()) && folder->filters_by_columns()) {
    auto walked = fold_by_columns(graph, *source.records, *column, keeps, *folder, group_of);
    if (!walked) error = std::move(walked).error();
  } else {
    source.each(graph, [&](const ItemRef& item) {
      auto pass = passes(keeps, item, error);
      if (!pass) return false;
      if (!*pass || key_error) return true;
      if (column) {  // over records only
        add(group_of(column->keys[*item.position()]), item);
        return true;
      }
      uint32_t number;
      char buffer[36];
      std::string_view text;
      if (const Uuid* id = keys.identifier(item)) {
        number = key_numbers.identifier(*id);
      } else if (keys.text(item, buffer, text)) {
        number = key_numbers.text_copied(text);
      } else {
        auto value = literal_of(keys, item, PolicyError::Kind::GroupKeyNotLiteral, key_error);
        if (!value) return keeps != nullptr;
        number = key_numbers.value(*value);
        if (number == GroupKeyNumbers::kNone) {
          key_error = group_key_text(*value).error();
          return keeps != nullptr;
        }
      }
      if (number == group_count) new_group();
      add(number, item);
      return true;
    }, !column || keeps || (folder && folder->reads_records()));
    if (!error && !key_error) flush();
  }
  if (!error) error = std::move(key_error);
  if (error) return unexpected(std::move(*error));
  return out;
}

}  // namespace mq
