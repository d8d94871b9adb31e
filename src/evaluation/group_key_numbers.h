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

#include <cstdint>
#include <deque>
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
  // outlive it.
  uint32_t text(std::string_view text);
  // The same of a text that does not last: a new one is copied.
  uint32_t text_copied(std::string_view text);
  // The number of a number, a bool or null; kNone for an array or an
  // object, which is no group key.
  uint32_t scalar(const json::Value& value);
  // The same of any value, a text copied.
  uint32_t value(const json::Value& value) {
    return value.is_string() ? text_copied(value.as_string()) : scalar(value);
  }
  uint32_t identifier(const Uuid& id);

  // How many distinct keys have been met.
  uint32_t size() const { return next_; }

 private:
  uint32_t new_scalar(const json::Value& value);
  // The number of a text this numbering already holds.
  uint32_t held_text(std::string_view text);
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
  std::vector<std::pair<json::Value, uint32_t>> unnamed_;
};

}  // namespace mq
