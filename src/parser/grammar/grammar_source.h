// The text of grammar.peg, compiled into the library at build time.
#pragma once

#include <string_view>

namespace mq::parser {

std::string_view grammar_source();

}  // namespace mq::parser
