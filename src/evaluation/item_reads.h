// What a part (a condition, filter, predicate or projection) reads of the
// item its variable is bound to, when that is only some of its members:
// substitution then puts only those members' values in the part, so items
// whose members are alike expand it alike, and a walk decides it once for
// each distinct set of their values.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "evaluation/bindings.h"
#include "evaluation/key_column.h"
#include "evaluation/key_numbers.h"
#include "evaluation/text_bytes.h"
#include "policy/expression.h"
#include "support/hash_tables.h"

namespace mq {

class ItemReads {
 public:
  // None when `part` uses `variable` itself (the whole item) or a member
  // access of a dotted name under it; else the members it reads, in any
  // scope (a use an inner binding hides only reads less).
  static std::optional<ItemReads> of(const Expression& part, std::string_view variable);

  // The members' values of the item `b` holds as a text that is the same
  // for two items only when every value is written the same (kind and
  // bits, arrays and objects part by part); true.
  bool key(const Binding& b, std::string& out) const;

  const std::vector<std::string>& members() const { return members_; }

  // The columns numbering each member read over the records of `kind` as
  // `key` writes it (equal numbers for equal writes), in the order of
  // members(), kept beside the graph; none when there are no records.
  std::vector<std::shared_ptr<const ContentKeyColumn>> columns(const RecordReader& reader, RecordKind kind) const;

 private:
  std::vector<std::string> members_;  // sorted, each once
};

// Numbers the members of records, one at a time in the order of their
// positions, as content_column does: for a walk that reads them anyway.
// Exact content is what substitution keeps, so a part can tell 1, 1.0 and
// "1" apart: neither a group key's text nor join equality can stand in.
class ContentNumbering {
 public:
  explicit ContentNumbering(size_t expected);
  void add(const json::Value& member);
  size_t size() const { return out_.keys.size(); }
  ContentKeyColumn finish();

 private:
  std::deque<std::string> texts_;  // kept while `numbers_` holds views of them
  FirstSightNumbers<TextKey, TextKeyHash> numbers_;
  std::string text_;
  ContentKeyColumn out_;
};

// The column numbering member `key` over every record of `kind` by the
// text ItemReads::key writes its value as (equal numbers for equal
// writes), kept beside the graph.
std::shared_ptr<const ContentKeyColumn> content_column(const RecordReader& reader, RecordKind kind,
                                                       std::string_view key);

// The answers of a walk kept for items alike: a record is told by the
// numbers of its read members in their columns (one member's number, or a
// number for each distinct set of them), any other item by the text of its
// members' values.
template <class Answer>
class DistinctItems {
 public:
  DistinctItems(const ItemReads& reads, const RecordReader& reader, std::string_view variable)
      : reads_(reads), reader_(reader), variable_(variable) {}

  // The answer kept for an item alike `item`, or null; `put` then keeps
  // `item`'s own. Either stays valid until the next `put`.
  const Answer* find(const ItemRef& item) {
    number_ = kNone;
    if (const RecordRef* r = item.record()) {
      if (!columns_tried_) {
        columns_tried_ = true;
        kind_ = r->kind;
        columns_ = reads_.columns(reader_, kind_);
        // Where every record has a value of its own in some member read,
        // no two records are alike in all of them: none is met twice.
        for (const auto& column : columns_)
          if (column->distinct == column->keys.size()) unshared_ = true;
      }
      if (unshared_ && r->kind == kind_) {
        keyed_ = false;
        return nullptr;
      }
      if (!columns_.empty() && r->kind == kind_) {
        number_ = columns_.front()->keys[r->position];
        for (size_t i = 1; i < columns_.size(); ++i)
          number_ = sets_.number((uint64_t{number_} << 32) | columns_[i]->keys[r->position]);
        if (number_ >= numbered_.size()) numbered_.resize(number_ + 1, kNone);
        return numbered_[number_] == kNone ? nullptr : &answers_[numbered_[number_]];
      }
    }
    keyed_ = reads_.key(Binding(variable_, item, reader_), text_);
    if (!keyed_) return nullptr;
    auto it = by_text_.find(text_);
    return it == by_text_.end() ? nullptr : &it->second;
  }
  const Answer& put(Answer answer) {
    if (number_ != kNone) {
      numbered_[number_] = static_cast<uint32_t>(answers_.size());
      return answers_.emplace_back(std::move(answer));
    }
    if (!keyed_) return unkept_ = std::move(answer);
    return by_text_.emplace(text_, std::move(answer)).first->second;
  }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  const ItemReads& reads_;
  const RecordReader& reader_;
  std::string_view variable_;
  bool columns_tried_ = false;
  bool unshared_ = false;
  RecordKind kind_ = RecordKind::Flow;
  std::vector<std::shared_ptr<const ContentKeyColumn>> columns_;
  // With more than one member: a number for each distinct pair of the
  // number so far and the next member's.
  FirstSightNumbers<uint64_t, NumberBitsHash> sets_;
  std::vector<uint32_t> numbered_;  // by number: its answer in answers_, or kNone
  std::deque<Answer> answers_;  // in chunks: an answer may be large, and most walks keep few
  uint32_t number_ = kNone;
  bool keyed_ = false;
  std::string text_;
  TextMap<Answer> by_text_;  // looked up only, never walked
  Answer unkept_{};
};

}  // namespace mq
