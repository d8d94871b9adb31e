// ASCII case folding of one byte, as the grammar's case-insensitive
// literals compare: preparation and the machine fold alike.
#pragma once

namespace mq::parser::peg {

inline char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

}  // namespace mq::parser::peg
