#include "support/glob_literals.h"

#include "support/glob_tokens.h"
#include "support/unicode.h"

#include <bitset>
#include <optional>
#include <string>
#include <vector>

namespace mq::glob {

namespace {

// The leading literal text of `tokens` (with the "/" that a "/**" after it
// begins with); `at` is left at the first token past it.
std::string leading_literal(const std::vector<Token>& tokens, size_t& at) {
  std::string text;
  for (at = 0; at < tokens.size(); ++at) {
    const Token& t = tokens[at];
    if (t.kind == TokenKind::Literal) {
      unicode::append_utf8(text, t.ch);
      continue;
    }
    if (t.kind == TokenKind::RecursiveSuffix || t.kind == TokenKind::RecursiveZeroOrMore) text += '/';
    break;
  }
  return text;
}

// The first byte of the UTF-8 form of `c`, which grows with `c`.
unsigned lead_byte(char32_t c) {
  if (c < 0x80) return static_cast<unsigned>(c);
  if (c < 0x800) return 0xC0 | static_cast<unsigned>(c >> 6);
  if (c < 0x10000) return 0xE0 | static_cast<unsigned>(c >> 12);
  return 0xF0 | static_cast<unsigned>(c >> 18);
}

// The bytes one of which begins every match of `list`, found by following
// each way a match can begin: into every alternative, and past a group whose
// alternative is empty. Nothing when a wildcard or a negated set can come
// first, or the way reaches the end (the empty text matches).
std::optional<std::bitset<256>> leading_bytes(const TokenList& list) {
  const std::vector<Token>& tokens = list.tokens;
  // For each "{" and ",": the next "," or "}" of its group.
  std::vector<uint32_t> next(tokens.size(), 0), open;
  for (uint32_t i = 0; i < tokens.size(); ++i) {
    const TokenKind kind = tokens[i].kind;
    if (kind == TokenKind::AltSep || kind == TokenKind::AltClose) next[open.back()] = i;
    if (kind == TokenKind::AltOpen) open.push_back(i);
    if (kind == TokenKind::AltSep) open.back() = i;
    if (kind == TokenKind::AltClose) open.pop_back();
  }
  std::bitset<256> bytes;
  std::vector<bool> seen(tokens.size() + 1);
  std::vector<uint32_t> ways{0};
  while (!ways.empty()) {
    const uint32_t at = ways.back();
    ways.pop_back();
    if (seen[at]) continue;
    seen[at] = true;
    if (at == tokens.size()) return std::nullopt;
    const Token& t = tokens[at];
    switch (t.kind) {
      case TokenKind::Literal: bytes.set(lead_byte(t.ch)); break;
      case TokenKind::Class:
        if (t.negated) return std::nullopt;
        for (uint32_t i = t.first; i < t.first + t.count; ++i)
          for (unsigned b = lead_byte(list.ranges[i].first); b <= lead_byte(list.ranges[i].second); ++b) bytes.set(b);
        break;
      case TokenKind::RecursiveSuffix:
      case TokenKind::RecursiveZeroOrMore: bytes.set('/'); break;
      case TokenKind::Any:
      case TokenKind::Star:
      case TokenKind::RecursivePrefix: return std::nullopt;
      case TokenKind::AltOpen:
        for (uint32_t sep = at;; sep = next[sep]) {
          ways.push_back(sep + 1);
          if (tokens[next[sep]].kind == TokenKind::AltClose) break;
        }
        break;
      case TokenKind::AltSep: {  // an empty alternative: on past the group
        uint32_t close = at;
        while (tokens[close].kind != TokenKind::AltClose) close = next[close];
        ways.push_back(close + 1);
        break;
      }
      case TokenKind::AltClose: ways.push_back(at + 1); break;
    }
  }
  return bytes;
}

// The longest run of literals written without escapes outside every
// alternative, when it lies beyond the ends already found.
void longest_literal_run(std::string_view pattern, const std::vector<Token>& tokens, RequiredLiterals& ends) {
  uint32_t depth = 0, run_at = 0, run_size = 0;
  for (const Token& t : tokens) {
    if (t.kind == TokenKind::Literal && depth == 0 && pattern[t.at] != '\\') {
      if (run_size == 0) run_at = t.at;
      const unsigned lead = lead_byte(t.ch);
      run_size += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      if (run_size > ends.infix_size) {
        ends.infix_at = run_at;
        ends.infix_size = run_size;
      }
      continue;
    }
    run_size = 0;
    if (t.kind == TokenKind::AltOpen) ++depth;
    if (t.kind == TokenKind::AltClose) --depth;
  }
  const bool in_prefix = ends.infix_at + ends.infix_size <= ends.prefix;
  const bool in_suffix = ends.infix_at >= pattern.size() - ends.suffix;
  if (in_prefix || in_suffix || ends.infix_size == 0) ends.infix_at = ends.infix_size = 0;
}

// How many bytes `text` and the pattern share from its start.
uint32_t shared_from_start(std::string_view text, std::string_view pattern) {
  uint32_t n = 0;
  while (n < text.size() && n < pattern.size() && text[n] == pattern[n]) ++n;
  return n;
}

}  // namespace

RequiredLiterals required_literals(std::string_view pattern) {
  TokenList list;
  if (!read_tokens(pattern, list)) return {};
  return required_literals(pattern, list);
}

RequiredLiterals required_literals(std::string_view pattern, const TokenList& list) {
  const std::vector<Token>& tokens = list.tokens;
  RequiredLiterals ends;
  size_t at = 0;
  ends.prefix = shared_from_start(leading_literal(tokens, at), pattern);
  // Literals after the last other token stand outside every alternative;
  // a pattern of literals alone is its own suffix too.
  size_t from = tokens.size();
  while (from > 0 && tokens[from - 1].kind == TokenKind::Literal) --from;
  std::string suffix;
  for (size_t i = from; i < tokens.size(); ++i) unicode::append_utf8(suffix, tokens[i].ch);
  while (ends.suffix < suffix.size() && ends.suffix < pattern.size() &&
         suffix[suffix.size() - 1 - ends.suffix] == pattern[pattern.size() - 1 - ends.suffix])
    ++ends.suffix;
  longest_literal_run(pattern, tokens, ends);
  if (ends.prefix == 0) {
    const std::optional<std::bitset<256>> leads = leading_bytes(list);
    if (leads && leads->count() <= sizeof ends.lead) {
      for (unsigned b = 0; b < 256; ++b)
        if (leads->test(b)) ends.lead[ends.leads++] = static_cast<char>(b);
    }
  }
  // "**/" first is one token that matches nothing or text ending in "/",
  // however the rest reads, so the rest begins a match or a component.
  if (TokenList rest; pattern.starts_with("**/") && read_tokens(pattern.substr(3), rest))
    ends.component_prefix = shared_from_start(leading_literal(rest.tokens, at), pattern.substr(3));
  return ends;
}

bool holds_required_literals(std::string_view pattern, const RequiredLiterals& required, std::string_view text) {
  if (!text.starts_with(pattern.substr(0, required.prefix)) ||
      !text.ends_with(pattern.substr(pattern.size() - required.suffix)))
    return false;
  const std::string_view leads(required.lead, required.leads);
  if (!leads.empty() && (text.empty() || leads.find(text.front()) == std::string_view::npos)) return false;
  const std::string_view infix = pattern.substr(required.infix_at, required.infix_size);
  if (!infix.empty() && text.find(infix) == std::string_view::npos) return false;
  if (required.component_prefix == 0) return true;
  const std::string_view lead = pattern.substr(3, required.component_prefix);
  for (size_t start = 0;; ++start) {
    if (text.substr(start).starts_with(lead)) return true;
    start = text.find('/', start);
    if (start == std::string_view::npos) return false;
  }
}

}  // namespace mq::glob

