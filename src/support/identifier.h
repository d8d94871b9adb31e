// Identifier-safe text for generated names and ids.
#pragma once

#include <string>
#include <string_view>

namespace mq {

// Keeps ASCII letters, digits, '-', '.' and '_'; every other character (a
// whole UTF-8 sequence counts as one) becomes '_'. An empty result is "_", and
// a result that starts with a digit gets a leading '_'.
std::string sanitize_identifier(std::string_view text);

}  // namespace mq
