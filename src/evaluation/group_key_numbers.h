// Group keys numbered in the order they are first met, keys whose texts
// are equal sharing a number: a text is its own key, and a number, a bool
// or null is keyed by the text that names it ("1" and 1 share a number,
// 1 and 1.0 do not). This is the grouping's equivalence, so it cannot be
// the exact content's (which tells "1" from 1) nor the join's (which
// joins 1 with 1.0). Every grouping that numbers keys does it here.
//
// Identifiers are numbered apart from texts: a member is an identifier
// for every record of a kind or for none, so no text key spells one.
//
// Scalars are named only once a text or a double is met, which could
// share a name with another key: integers, bools and null never do, and
// naming each of many distinct numbers costs more than the rest of a
// column's build. Whole numbers below a bound the caller gives (small
// whole numbers are the common number key: levels, years, codes) are
// found through a table indexed by them, any other scalar through a hash
// table.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "evaluation/key_numbers.h"
#include "evaluation/text_bytes.h"
#include "support/json_value.h"
#include "support/uuid.h"

namespace mq {

class GroupKeyNumbers {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  explicit GroupKeyNumbers(uint64_t small_bound = 1024) : small_bound_(small_bound) {}

  // The number of a text key, which this numbering views: the text must
  // outlive it. This and the scalars' and identifiers' numbers are
  // inline: a column's build numbers one per record.
  uint32_t text(std::string_view text) {
    if (!named_) [[unlikely]] name_scalars();
    const uint32_t t = texts_.number(TextKey{text});
    if (t == key_of_text_.size()) [[unlikely]] key_of_text_.push_back(next_++);
    return key_of_text_[t];
  }
  // The same of a text that does not last: a new one is copied.
  uint32_t text_copied(std::string_view text);
  // The number of a number, a bool or null; kNone for an array or an
  // object, which is no group key.
  uint32_t scalar(const json::Value& value) {
    uint32_t* key;
    if (value.kind() == json::Kind::U64 && value.as_u64() < small_bound_) {
      const uint64_t x = value.as_u64();
      if (x >= small_keys_.size()) [[unlikely]]
        small_keys_.resize(std::min(small_bound_, std::max<uint64_t>(x + 1, 2 * small_keys_.size())), kNone);
      key = &small_keys_[x];
    } else {
      const std::optional<ScalarKey> scalar = scalar_key(value);
      if (!scalar) return kNone;  // a text is no scalar either
      const uint32_t h = hashed_.number(*scalar);
      if (h == key_of_hashed_.size()) key_of_hashed_.push_back(kNone);
      key = &key_of_hashed_[h];
    }
    if (*key == kNone) *key = new_scalar(value);
    return *key;
  }
  // The same of any value, a text copied.
  uint32_t value(const json::Value& value) {
    return value.is_string() ? text_copied(value.as_string()) : scalar(value);
  }
  uint32_t identifier(const Uuid& id) {
    const uint32_t n = ids_.number(id);
    if (n == key_of_id_.size()) [[unlikely]] key_of_id_.push_back(next_++);
    return key_of_id_[n];
  }

  // How many distinct keys have been met.
  uint32_t size() const { return next_; }

 private:
  // An integer is held as I64 only when negative, so integers of both
  // kinds never share a name, nor with a bool or null: only a double or a
  // text can.
  uint32_t new_scalar(const json::Value& value) {
    if (!named_ && value.kind() != json::Kind::F64) [[likely]] {
      unnamed_.push_back(Unnamed{*scalar_key(value), next_});
      return next_++;
    }
    return named_scalar(value);
  }
  uint32_t named_scalar(const json::Value& value);
  // The number of a name, which this numbering keeps.
  uint32_t named(std::string name);
  void name_scalars();

  uint64_t small_bound_;
  uint32_t next_ = 0;
  FirstSightNumbers<TextKey, TextKeyHash> texts_;
  std::vector<uint32_t> key_of_text_;
  std::deque<std::string> owned_;  // kept while `texts_` holds views of them
  std::vector<uint32_t> small_keys_;  // by whole number: its key, or kNone
  FirstSightNumbers<ScalarKey, ScalarKeyHash> hashed_;
  std::vector<uint32_t> key_of_hashed_;
  FirstSightNumbers<Uuid, UuidKeyHash> ids_;
  std::vector<uint32_t> key_of_id_;
  // Until a text or a double is met: the scalars not yet named, with their
  // keys.
  bool named_ = false;
  struct Unnamed {
    ScalarKey scalar;
    uint32_t key;
  };
  std::vector<Unnamed> unnamed_;
};

}  // namespace mq
