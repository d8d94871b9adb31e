// How model text becomes Turtle terms: local names of prefixed names,
// string literals, the check on terms a model supplies, and the check on
// decimal literals.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "projection/projection_error.h"
#include "support/expected.h"

namespace mq::projection::kg {

// Keeps ASCII letters, digits, "_", "-" and "."; every other byte is "%XX"
// (upper-case hex), and so are a leading "-" or "." and a trailing ".", so
// that the result is always a whole Turtle local name.
std::string percent_encode_local_name(std::string_view text);
void append_local_name(std::string& out, std::string_view text);

// Backspace, tab, LF, FF, CR, '"' and '\' as their backslash escapes.
std::string turtle_escape(std::string_view text);
void append_turtle_escaped(std::string& out, std::string_view text);
// Reverses turtle_escape; a backslash before any other character is kept
// with it, and a final lone backslash stays.
std::string unescape_turtle_string(std::string_view text);

// The prefixes that model.ttl and model.jsonld both declare.
inline constexpr std::array<std::string_view, 5> kDeclaredPrefixes = {"owl", "qel", "rdf", "rdfs", "xsd"};

// Whether a term a model supplies (class or predicate) may be written into
// Turtle and JSON-LD as it is: a prefixed name whose prefix is one of
// kDeclaredPrefixes and whose local name is a Turtle local name of letters,
// digits, "_", "-", "." and "%XX" (no "-" or "." first, no "." last).
// Anything else would not parse, or would name another IRI in each file.
bool is_valid_rdf_term(std::string_view term);

// Surrounding white space is ignored; DecimalInvalidCharacters,
// DecimalEmpty or DecimalFormat unless the rest is [+-]?digits(.digits)?.
Expected<void, ProjectionError> check_decimal_text(std::string_view text);

}  // namespace mq::projection::kg
