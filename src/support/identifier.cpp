/*
 * Maps UTF-8 text to ASCII names. replace_characters decodes each character, asks a keep function
 * for its byte and writes '_' when refused; sanitize_identifier combines it with
 * mark_leading_digit so a result is never empty nor digit-led.
 */
#include "support/identifier.h"

#include "support/unicode.h"

namespace mq {

std::string replace_characters(std::string_view text, char (*keep)(char32_t)) {
  std::string out;
  // One extra byte leaves room for a mark inserted in front.
  out.reserve(text.size() + 1);
  for (size_t pos = 0; pos < text.size();) {
    size_t len = 0;
    const char kept = keep(unicode::decode_at(text, pos, len));
    pos += len;
    out.push_back(kept != '\0' ? kept : '_');
  }
  return out;
}

void mark_leading_digit(std::string& name, char mark) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) name.insert(name.begin(), mark);
}

std::string sanitize_identifier(std::string_view text) {
  std::string out = replace_characters(text, [](char32_t c) -> char {
    const bool kept = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') ||
                      c == U'-' || c == U'.' || c == U'_';
    return kept ? static_cast<char>(c) : '\0';
  });
  // Examples: "" becomes "_", "3d" becomes "_3d", "a b" becomes "a_b".
  mark_leading_digit(out, '_');
  return out;
}

}  // namespace mq
