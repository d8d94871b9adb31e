/*
 * Turns model names into Lean identifiers and makes comment text inert inside Lean block comments.
 * `lean_identifier` keeps ASCII letters and digits, patches a lone "_" and a leading digit, then
 * moves keywords aside; `unique_lean_identifiers` builds on it, giving each name of one kind a
 * distinct identifier in input order. The only state is the reserved-word table and the sets local
 * to each call, so calls do not depend on one another.
 */
#include "projection/lean/identifiers.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "support/identifier.h"

namespace mq::projection::lean {
namespace {

// The words a model name must not become: Lean 4's keyword tokens (command,
// term, do-notation and the non-leading tactic words) and the sorts.
constexpr auto kReservedWords = std::to_array<std::string_view>({
    "Prop", "Sort", "Type", "abbrev", "add_decl_doc", "at", "attribute", "axiom", "binder_predicate", "break",
    "builtin_initialize", "by", "calc", "catch", "class", "continue", "dbg_trace", "declare_syntax_cat",
    "decreasing_by", "def", "deriving", "do", "elab", "elab_rules", "else", "end", "example", "exists",
    "export", "extends", "finally", "for", "forall", "from", "fun", "generalizing", "have", "haveI", "hiding",
    "if", "import", "in", "include", "inductive", "infix", "infixl", "infixr", "initialize", "instance", "let",
    "letI", "local", "macro", "macro_rules", "match", "matches", "mut", "mutual", "namespace", "nofun",
    "nomatch", "noncomputable", "nonrec", "notation", "omit", "opaque", "open", "partial", "postfix", "prefix",
    "prelude", "private", "protected", "renaming", "repeat", "return", "scoped", "section", "set_option",
    "show", "sorry", "structure", "suffices", "syntax", "termination_by", "then", "theorem", "this", "try",
    "unif_hint", "universe", "unless", "unsafe", "using", "variable", "where", "while", "with",
});

// Returns '\0' for every character that is not an ASCII letter or digit, which tells
// `replace_characters` not to keep it; kept characters fit in one byte unchanged.
char ascii_alnum(char32_t c) {
  const bool kept = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
  return kept ? static_cast<char>(c) : '\0';
}

}  // namespace

bool is_lean_reserved_word(std::string_view word) {
  return std::find(kReservedWords.begin(), kReservedWords.end(), word) != kReservedWords.end();
}

std::string lean_identifier(std::string_view name) {
  std::string out = replace_characters(name, ascii_alnum);
  // A lone "_" is Lean's hole, not a name.
  if (out == "_") out.insert(out.begin(), 'X');
  // The keyword check runs after both prefixes, so the final text is the one tested: "def" becomes
  // "def_".
  mark_leading_digit(out, 'X');
  if (is_lean_reserved_word(out)) out.push_back('_');
  return out;
}

// Identifiers are fixed in input order, so an earlier name always keeps its plain base and a later
// clash gets the suffix.
std::vector<std::string> unique_lean_identifiers(const std::vector<std::string_view>& names,
                                                 IdentifierKind kind) {
  std::set<std::string, std::less<>> taken;
  std::map<std::string, size_t, std::less<>> counts;
  const bool policy = kind == IdentifierKind::Policy;
  // For policies a candidate is refused when it clashes with an earlier theorem name either way:
  // after a policy named "p_holds", a later "p" gets "p_2", since "p_holds" is taken.
  auto is_free = [&](const std::string& c) {
    if (taken.contains(c)) return false;
    return !policy || (!taken.contains(c + "_holds") && !taken.contains(c + "_violated"));
  };
  std::vector<std::string> ids;
  ids.reserve(names.size());
  for (std::string_view name : names) {
    std::string base = lean_identifier(name);
    // `n` counts names per base, not per identifier. Tracing "a", "a", "a_2": the first gets "a";
    // the second has n = 2 and gets "a_2"; the third has base "a_2" and n = 1, but "a_2" is taken,
    // so the search starts at 2 and yields "a_2_2".
    const size_t n = ++counts[base];
    std::string id;
    if (n == 1 && is_free(base)) {
      id = base;
    } else {
      // The loop always ends, because `taken` is finite and each k yields a new candidate.
      for (size_t k = std::max<size_t>(n, 2);; ++k) {
        std::string candidate = base + "_" + std::to_string(k);
        if (is_free(candidate)) {
          id = std::move(candidate);
          break;
        }
      }
    }
    taken.insert(id);
    if (policy) {
      taken.insert(id + "_holds");
      taken.insert(id + "_violated");
    }
    ids.push_back(std::move(id));
  }
  return ids;
}

std::string lean_comment_safe(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  // The pair test reads the input, not the output, so an inserted space never hides the next pair.
  // Bytes of 0x80 and above pass unchanged, which keeps UTF-8 sequences whole.
  for (size_t i = 0; i < text.size(); ++i) {
    if (i > 0 && ((text[i - 1] == '-' && text[i] == '/') || (text[i - 1] == '/' && text[i] == '-'))) {
      out.push_back(' ');
    }
    const auto byte = static_cast<unsigned char>(text[i]);
    out.push_back((byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7F ? ' ' : text[i]);
  }
  return out;
}

}  // namespace mq::projection::lean
