// Texts the grammar reads back to the value they were written from: string
// literals, numbers without exponents, and JSON values in the places where
// source holds them (annotation values, mapping fields, literals).
#pragma once

#include <string>
#include <string_view>

#include "support/ascii.h"
#include "support/json_value.h"

namespace mq::formatter {

// '"', the text with tab, line feed, carriage return, '"' and '\' escaped,
// '"'. Every other character is written as it is.
void append_string_literal(std::string& out, std::string_view text);

// True when the quoted text would be read as a time literal
// (2024-01-01T00:00:00Z, or with a +hh:mm / -hh:mm zone).
bool has_time_shape(std::string_view text);

// Where a literal stands, a quoted time-shaped text would come back as a
// time; such a text is written triple-quoted, which reads as plain text.
void append_literal_string(std::string& out, std::string_view text);

// A number in plain notation (the grammar has no exponent form) that reads
// back as the same double: 5.0 stays 5.0, 1e+16 becomes 10000000000000000.
void append_number(std::string& out, const json::Value& number);

// Compact JSON as annotation values and mapping fields are written: strings
// with JSON escapes, numbers through append_number.
void append_json_value(std::string& out, const json::Value& value);

// The same where a literal stands (expressions and field defaults): strings
// as by append_literal_string when they have the time shape.
void append_literal_value(std::string& out, const json::Value& value);

// Three dot-separated groups of ASCII digits, as a version is written.
bool is_version_text(std::string_view text);

}  // namespace mq::formatter
