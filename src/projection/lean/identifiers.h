// Lean identifiers for model names, made unique within a kind, and comment
// text that cannot close or open a Lean block comment.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mq::projection::lean {

// ASCII letters and digits kept, every other character one "_"; "X" in
// front of an empty result, of one that begins with a digit and of a lone
// "_"; "_" after a Lean keyword.
std::string lean_identifier(std::string_view name);

// True for the words `lean_identifier` moves aside.
bool is_lean_reserved_word(std::string_view word);

enum class IdentifierKind { Domain, Policy };

// The identifiers of one kind's names, in the given (sorted) order: each the
// first unused of its base (only for the first name of that base), base_n,
// base_(n+1), ..., n being its count within the base and at least 2. For
// policies, a candidate is also unused only when it and the theorem names
// "{id}_holds" and "{id}_violated" are free of every earlier policy's.
std::vector<std::string> unique_lean_identifiers(const std::vector<std::string_view>& names,
                                                 IdentifierKind kind);

// A space between every adjacent "-" and "/" (either order), in one pass:
// "-/" gives "- /", "/-" gives "/ -", "-/-/" gives "- / - /". Block comments
// nest, so either pair would end or open one. Every control character but
// line feed and tab, and DEL, becomes a space.
std::string lean_comment_safe(std::string_view text);

}  // namespace mq::projection::lean
