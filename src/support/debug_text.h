// The debug-quoted form of a text, as reprs show it: between double quotes,
// with escapes for what would be invisible or ambiguous.
#pragma once

#include <string>
#include <string_view>

namespace mq {

// '\\' and '"' get a backslash; tab, CR, LF and NUL become \t \r \n \0;
// characters that are not printable or that extend a grapheme become
// \u{hex} (lower case, no leading zeros); everything else, the single quote
// included, is kept. A byte that is not part of valid UTF-8 is shown as
// \x{hex}.
std::string debug_quote(std::string_view text);

}  // namespace mq
