// Unicode services (ICU): UTF-8 decoding, NFC, full lower-casing, character
// classes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mq::unicode {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view s);
// Decodes the code point at byte offset `pos` and returns it; `len` receives
// its length in bytes (1..4). A byte that does not start a well-formed
// sequence gives U+FFFD with `len` 1, so a loop always advances.
char32_t decode_at(std::string_view s, size_t pos, size_t& len);
// Surrogates and values above U+10FFFF are written as U+FFFD.
void append_utf8(std::string& out, char32_t cp);
// Number of code points (each ill-formed byte counts as one).
size_t char_count(std::string_view s);

// NFC and the casing functions read ill-formed bytes as U+FFFD; callers that
// must reject such input validate it first.
std::string nfc(std::string_view s);
bool is_nfc(std::string_view s);  // false for ill-formed UTF-8
// Full lower-casing: final sigma and special casing (root locale).
std::string to_lower(std::string_view s);
std::string to_upper(std::string_view s);

bool is_letter(char32_t cp);       // general category L*
bool is_number(char32_t cp);       // general category N*
bool is_alphabetic(char32_t cp);   // Alphabetic property
bool is_uppercase(char32_t cp);    // Uppercase property
// Alphabetic property or general category N*.
bool is_alphanumeric(char32_t cp);
bool is_white_space(char32_t cp);  // White_Space property
// Empty, or White_Space code points only (an ill-formed byte is not).
bool is_blank(std::string_view s);
// Empty, or only White_Space, control (Cc) and Default_Ignorable_Code_Point
// code points: text that renders as nothing (an ill-formed byte is not).
bool is_invisible(std::string_view s);
bool is_grapheme_extend(char32_t cp);
// Printable as a debug text shows it unescaped.
bool is_printable(char32_t cp);

}  // namespace mq::unicode
