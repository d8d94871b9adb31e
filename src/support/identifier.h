// Identifier-safe text for generated names and ids.
#pragma once

#include <string>
#include <string_view>

namespace mq {

// The loop every generated name shares: each character of `text` (a whole
// UTF-8 sequence counts as one, an ill-formed byte as one of its own) is
// written as the ASCII byte `keep` gives it, or as '_' where `keep` gives '\0'.
std::string replace_characters(std::string_view text, char (*keep)(char32_t));

// `mark` in front of an empty name and of one that begins with a digit.
void mark_leading_digit(std::string& name, char mark);

// Keeps ASCII letters, digits, '-', '.' and '_'; every other character
// becomes '_'. An empty result is "_", and a result that starts with a digit
// gets a leading '_'.
std::string sanitize_identifier(std::string_view text);

}  // namespace mq
