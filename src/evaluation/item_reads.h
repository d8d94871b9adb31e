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

  // The column numbering the one member read over the records of `kind`,
  // when its numbers tell the values apart (each an identifier or a text:
  // equal numbers for equal texts); else null.
  std::shared_ptr<const KeyColumn> column(const RecordReader& reader, RecordKind kind) const;

 private:
  std::vector<std::string> members_;  // sorted, each once
};

// The answers of a walk kept for items alike: a record is told by its
// number in the read member's column where there is one (what the join
// route reads), any other item by the text of its members' values.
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
      if (!column_tried_) {
        column_tried_ = true;
        kind_ = r->kind;
        column_ = reads_.column(reader_, kind_);
        // Where every record has a key of its own, none is met twice.
        if (column_ && column_->distinct == column_->keys.size()) unshared_ = true;
        else if (column_) numbered_.assign(column_->distinct, kNone);
      }
      if (unshared_ && r->kind == kind_) {
        keyed_ = false;
        return nullptr;
      }
      if (column_ && r->kind == kind_) {
        number_ = column_->keys[r->position];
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
  bool column_tried_ = false;
  bool unshared_ = false;
  RecordKind kind_ = RecordKind::Flow;
  std::shared_ptr<const KeyColumn> column_;
  std::vector<uint32_t> numbered_;  // by key number: its answer in answers_, or kNone
  std::deque<Answer> answers_;  // in chunks: an answer may be large, and most walks keep few
  uint32_t number_ = kNone;
  bool keyed_ = false;
  std::string text_;
  TextMap<Answer> by_text_;  // looked up only, never walked
  Answer unkept_{};
};

}  // namespace mq
