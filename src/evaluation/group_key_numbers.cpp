#include "evaluation/group_key_numbers.h"

#include <algorithm>

#include "evaluation/reference/expand.h"

namespace mq {

uint32_t GroupKeyNumbers::text(std::string_view text) {
  name_scalars();
  const uint32_t t = texts_.number(TextKey{text});
  if (t == key_of_text_.size()) key_of_text_.push_back(next_++);
  return key_of_text_[t];
}

uint32_t GroupKeyNumbers::text_copied(std::string_view text) {
  name_scalars();
  return held_text(text);
}

uint32_t GroupKeyNumbers::held_text(std::string_view text) {
  const uint32_t t = texts_.find(TextKey{text});
  if (t != kNone) return key_of_text_[t];
  owned_.emplace_back(text);
  texts_.number(TextKey{owned_.back()});
  key_of_text_.push_back(next_);
  return next_++;
}

uint32_t GroupKeyNumbers::scalar(const json::Value& value) {
  uint32_t* key;
  if (value.kind() == json::Kind::U64 && value.as_u64() < small_bound_) {
    const uint64_t x = value.as_u64();
    if (x >= small_keys_.size())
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

uint32_t GroupKeyNumbers::identifier(const Uuid& id) {
  const uint32_t n = ids_.number(id);
  if (n == key_of_id_.size()) key_of_id_.push_back(next_++);
  return key_of_id_[n];
}

// An integer is held as I64 only when negative, so integers of both kinds
// never share a name, nor with a bool or null: only a double or a text can.
uint32_t GroupKeyNumbers::new_scalar(const json::Value& value) {
  if (!named_ && value.kind() != json::Kind::F64) {
    unnamed_.emplace_back(value, next_);
    return next_++;
  }
  name_scalars();
  return held_text(*group_key_text(value));
}

// Names every scalar met so far: none shares a name with another, and no
// text is held yet.
void GroupKeyNumbers::name_scalars() {
  if (named_) return;
  named_ = true;
  for (const auto& [value, key] : unnamed_) {
    owned_.push_back(*group_key_text(value));
    texts_.number(TextKey{owned_.back()});
    key_of_text_.push_back(key);
  }
  unnamed_ = {};
}

}  // namespace mq
