#include "evaluation/group_key_numbers.h"

#include "evaluation/reference/expand.h"

namespace mq {

uint32_t GroupKeyNumbers::text_copied(std::string_view text) {
  name_scalars();
  const uint32_t t = texts_.find(TextKey{text});
  return t != kNone ? key_of_text_[t] : named(std::string(text));
}

// Kept before it is looked up, so that one lookup numbers a new name; a
// name held already drops the copy.
uint32_t GroupKeyNumbers::named(std::string name) {
  owned_.push_back(std::move(name));
  const uint32_t t = texts_.number(TextKey{owned_.back()});
  if (t < key_of_text_.size()) {
    owned_.pop_back();
    return key_of_text_[t];
  }
  key_of_text_.push_back(next_);
  return next_++;
}

uint32_t GroupKeyNumbers::named_scalar(const json::Value& value) {
  name_scalars();
  return named(*group_key_text(value));
}

// Names every scalar met so far: none shares a name with another, and no
// text is held yet.
void GroupKeyNumbers::name_scalars() {
  if (named_) return;
  named_ = true;
  for (const auto& [scalar, key] : unnamed_) {
    owned_.push_back(*group_key_text(scalar_value(scalar)));
    texts_.number(TextKey{owned_.back()});
    key_of_text_.push_back(key);
  }
  unnamed_ = {};
}

}  // namespace mq
