/*
 * Turns text into attribute-id segments or constant names. Each character is mapped through
 * replace_characters, and a leading digit is then marked with '_'. The two mappers differ only in
 * letter case, and both return '\0' for every character other than an ASCII letter or digit.
 */
#include "projection/otel/names.h"

#include "support/identifier.h"

namespace mq::projection::otel {
namespace {

char digit(char32_t c) { return c >= U'0' && c <= U'9' ? static_cast<char>(c) : '\0'; }

char lower_or_digit(char32_t c) {
  if (c >= U'a' && c <= U'z') return static_cast<char>(c);
  if (c >= U'A' && c <= U'Z') return static_cast<char>(c - U'A' + U'a');
  return digit(c);
}

char upper_or_digit(char32_t c) {
  if (c >= U'a' && c <= U'z') return static_cast<char>(c - U'a' + U'A');
  if (c >= U'A' && c <= U'Z') return static_cast<char>(c);
  return digit(c);
}

std::string segment(std::string_view text, char (*keep)(char32_t)) {
  std::string out = replace_characters(text, keep);
  mark_leading_digit(out, '_');
  return out;
}

}  // namespace

std::string otel_segment(std::string_view text) { return segment(text, lower_or_digit); }

std::string constant_name(std::string_view text) { return segment(text, upper_or_digit); }

}  // namespace mq::projection::otel
