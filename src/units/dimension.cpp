/*
 * Converts between dimension words and Kind through two tables indexed by the Kind value, so both
 * must list the first seven enum members in that order.
 */
#include "units/dimension.h"

#include "support/ascii.h"
#include "support/debug_text.h"

namespace mq {
namespace {

constexpr const char* kNames[] = {"Mass", "Length", "Volume", "Currency", "Time", "Temperature", "Count"};
constexpr const char* kWords[] = {"mass", "length", "volume", "currency", "time", "temperature", "count"};

}  // namespace

Dimension Dimension::parse(std::string_view text) {
  std::string lower = ascii_lower(text);
  // Only indices 0 to 6 are tried, so the text "custom" becomes a custom dimension of that name.
  for (int i = 0; i < 7; ++i)
    if (lower == kWords[i]) return Dimension(static_cast<Kind>(i));
  return custom(std::move(lower));
}

std::string Dimension::display() const {
  if (kind_ == Kind::Custom) return name_;
  return kNames[static_cast<int>(kind_)];
}

std::string Dimension::debug() const {
  if (kind_ == Kind::Custom) return "Custom(" + debug_quote(name_) + ")";
  return kNames[static_cast<int>(kind_)];
}

}  // namespace mq
