/*
 * Compiles grammar notation into a Grammar in two passes. The first splits the text into rule
 * lines (name, kind, definition text) and numbers the rules in the order written; the second reads
 * each definition with DefinitionReader, a recursive-descent reader that appends expressions to
 * g.exprs and returns the index of the root. References resolve through the name-to-number map
 * built between the passes, so a rule may be used above its own line. Errors on a line carry only
 * its number; errors inside a definition also carry the rule and a column.
 */
#include "parser/peg/grammar_notation.h"

#include <map>
#include <optional>
#include <vector>

namespace mq::parser::peg {
namespace {

// `definition` is a view into the text given to compile_grammar and is read in the second pass,
// while that text is still alive.
struct RuleLine {
  size_t line_number = 0;
  std::string name;
  RuleKind kind = RuleKind::normal;
  std::string_view definition;
};

// Strips spaces, tabs and CR from both ends, so CRLF line endings leave no trailing CR.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Word characters make up rule names and built-in names alike.
bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Recursive descent over one definition. Definitions are short and written
// by us, so recursion depth here is bounded by the grammar file.
class DefinitionReader {
 public:
  // `skip` goes onto every sequence and postfix expression this reader makes; `rules` maps names
  // to the numbers given in the first pass.
  DefinitionReader(std::string_view text, const std::map<std::string, uint16_t, std::less<>>& rules,
                   Grammar& g, bool skip)
      : s_(text), rules_(rules), g_(g), skip_(skip) {}

  // The whole definition must be taken: in "a b )" the choice stops at ')' and this reports
  // UnexpectedChar with ")".
  Expected<uint32_t, NotationError> read() {
    auto e = choice();
    if (!e) return e;
    space();
    if (i_ != s_.size()) return fail(NotationError::Kind::UnexpectedChar, std::string(1, s_[i_]));
    return e;
  }

 private:
  // The column is 1-based at the current reading point; compile_grammar fills in the line and the
  // rule.
  Unexpected<NotationError> fail(NotationError::Kind kind, std::string text = {}) const {
    NotationError e;
    e.kind = kind;
    e.column = i_ + 1;
    e.text = std::move(text);
    return unexpected(std::move(e));
  }

  void space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
  }

  // Skips blanks first and consumes nothing else.
  bool peek(char c) {
    space();
    return i_ < s_.size() && s_[i_] == c;
  }

  // Returns the index of the new expression; expressions only ever get appended.
  uint32_t add(Expr e) {
    g_.exprs.push_back(std::move(e));
    return static_cast<uint32_t>(g_.exprs.size() - 1);
  }

  // A lone alternative is returned as it is; "a | b" makes one choice expression of two items.
  Expected<uint32_t, NotationError> choice() {
    std::vector<uint32_t> alts;
    while (true) {
      auto s = sequence();
      if (!s) return s;
      alts.push_back(*s);
      if (!peek('|')) break;
      ++i_;
    }
    if (alts.size() == 1) return alts[0];
    Expr e;
    e.op = Op::choice;
    e.items = std::move(alts);
    return add(std::move(e));
  }

  // Stops at the end, '|' or ')' without taking them; "a |" and "()" both fail as EmptyExpression.
  Expected<uint32_t, NotationError> sequence() {
    std::vector<uint32_t> items;
    while (true) {
      space();
      if (i_ >= s_.size() || s_[i_] == '|' || s_[i_] == ')') break;
      auto t = term();
      if (!t) return t;
      items.push_back(*t);
    }
    if (items.empty()) return fail(NotationError::Kind::EmptyExpression);
    // A one-item sequence is the item itself.
    if (items.size() == 1) return items[0];
    Expr e;
    e.op = Op::sequence;
    e.skip = skip_;
    e.items = std::move(items);
    return add(std::move(e));
  }

  // Prefixes are gathered first and applied after the postfixes, innermost last written: "!&a*" is
  // negative(positive(zero_or_more(a))).
  Expected<uint32_t, NotationError> term() {
    std::vector<Op> prefixes;
    while (true) {
      space();
      if (i_ < s_.size() && (s_[i_] == '!' || s_[i_] == '&')) {
        prefixes.push_back(s_[i_] == '!' ? Op::negative : Op::positive);
        ++i_;
      } else {
        break;
      }
    }
    auto p = primary();
    if (!p) return p;
    uint32_t cur = *p;
    // Postfixes apply left to right: "a?*" is zero_or_more(optional(a)).
    while (true) {
      // Postfix operators bind to the item they follow, without blanks.
      if (i_ >= s_.size()) break;
      const char c = s_[i_];
      Expr e;
      e.skip = skip_;
      if (c == '?' || c == '*' || c == '+') {
        e.op = c == '?' ? Op::optional : c == '*' ? Op::zero_or_more : Op::one_or_more;
        ++i_;
      } else if (c == '{') {
        // "{n}" is exactly n rounds and "{n,m}" n to m, with no blanks inside the braces.
        ++i_;
        auto m = integer();
        if (!m) return unexpected(m.error());
        uint32_t lo = *m;
        uint32_t hi = lo;
        if (i_ < s_.size() && s_[i_] == ',') {
          ++i_;
          auto n = integer();
          if (!n) return unexpected(n.error());
          hi = *n;
        }
        if (i_ >= s_.size() || s_[i_] != '}') return fail(NotationError::Kind::ExpectedCloseBrace);
        ++i_;
        // Rejects a maximum below the minimum and a maximum of 0, so "{0}" fails while "{0,3}"
        // reads.
        if (hi < lo || hi == 0) return fail(NotationError::Kind::BadRepetitionBounds);
        e.op = Op::repeat;
        e.min = lo;
        e.max = hi;
      } else {
        break;
      }
      e.items.push_back(cur);
      // Every postfix expression passes through optimise before the next postfix wraps it.
      cur = optimise(std::move(e));
    }
    for (auto it = prefixes.rbegin(); it != prefixes.rend(); ++it) {
      Expr e;
      e.op = *it;
      e.items.push_back(cur);
      cur = add(std::move(e));
    }
    return cur;
  }

  // (!"text" ANY)* with no skip between iterations is one forward scan.
  uint32_t optimise(Expr e) {
    // Applies only in rules without skipping, to a two-item sequence whose look is a
    // case-sensitive non-empty literal; ^"text" keeps the loop as written.
    if (e.op == Op::zero_or_more && !e.skip) {
      const Expr& inner = g_.exprs[e.items[0]];
      if (inner.op == Op::sequence && inner.items.size() == 2) {
        const Expr& look = g_.exprs[inner.items[0]];
        const Expr& any = g_.exprs[inner.items[1]];
        if (look.op == Op::negative && any.op == Op::any &&
            g_.exprs[look.items[0]].op == Op::literal && !g_.exprs[look.items[0]].text.empty()) {
          Expr scan;
          scan.op = Op::skip_until;
          scan.text = g_.exprs[look.items[0]].text;
          return add(std::move(scan));
        }
      }
    }
    return add(std::move(e));
  }

  // Reads decimal digits and stops taking them once the value reaches 100000; further digits are
  // left unread, which the caller then meets where it wants ',' or '}'.
  Expected<uint32_t, NotationError> integer() {
    const size_t from = i_;
    uint64_t v = 0;
    // With no digits at all the count fails as ExpectedCount.
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9' && v < 100000) {
      v = v * 10 + static_cast<uint64_t>(s_[i_] - '0');
      ++i_;
    }
    if (i_ == from) return fail(NotationError::Kind::ExpectedCount);
    return static_cast<uint32_t>(v);
  }

  // Tries a parenthesised choice, then a literal, then a built-in name, then a rule reference.
  Expected<uint32_t, NotationError> primary() {
    space();
    if (i_ >= s_.size()) return fail(NotationError::Kind::ExpectedItem);
    const char c = s_[i_];
    if (c == '(') {
      ++i_;
      auto inner = choice();
      if (!inner) return inner;
      if (!peek(')')) return fail(NotationError::Kind::ExpectedCloseParen);
      ++i_;
      return inner;
    }
    // A '^' not followed by '"' is not a word character and so fails below as UnexpectedChar.
    if (c == '"' || (c == '^' && i_ + 1 < s_.size() && s_[i_ + 1] == '"')) {
      const bool insensitive = c == '^';
      i_ += insensitive ? 2 : 1;
      std::string text;
      while (true) {
        if (i_ >= s_.size()) return fail(NotationError::Kind::UnterminatedLiteral);
        char d = s_[i_++];
        if (d == '"') break;
        // Only \", \\, \n, \r and \t are escapes; anything else fails as UnknownEscape.
        if (d == '\\') {
          if (i_ >= s_.size()) return fail(NotationError::Kind::UnterminatedLiteral);
          const char esc = s_[i_++];
          switch (esc) {
            case '"': d = '"'; break;
            case '\\': d = '\\'; break;
            case 'n': d = '\n'; break;
            case 'r': d = '\r'; break;
            case 't': d = '\t'; break;
            default: return fail(NotationError::Kind::UnknownEscape);
          }
        }
        // A case-insensitive literal is stored lower-cased (ASCII only), so ^"AbC" holds "abc".
        if (insensitive && d >= 'A' && d <= 'Z') d = static_cast<char>(d + ('a' - 'A'));
        text += d;
      }
      // "" and ^"" are rejected.
      if (text.empty()) return fail(NotationError::Kind::EmptyLiteral);
      Expr e;
      e.op = insensitive ? Op::literal_ci : Op::literal;
      e.text = std::move(text);
      return add(std::move(e));
    }
    if (!is_word_char(c)) return fail(NotationError::Kind::UnexpectedChar, std::string(1, c));
    const size_t from = i_;
    while (i_ < s_.size() && is_word_char(s_[i_])) ++i_;
    const std::string_view word = s_.substr(from, i_ - from);
    // Built-ins are looked up before rules, so a reference to a rule named ANY reads as the
    // built-in; EOI is not here and resolves as a rule.
    static const std::map<std::string_view, Op> builtins = {
        {"SOI", Op::soi},       {"ANY", Op::any},
        {"LETTER", Op::letter}, {"NUMBER", Op::number},
        {"ASCII_DIGIT", Op::ascii_digit}, {"ASCII_HEX_DIGIT", Op::ascii_hex_digit}};
    Expr e;
    if (auto b = builtins.find(word); b != builtins.end()) {
      e.op = b->second;
      return add(std::move(e));
    }
    auto r = rules_.find(word);
    if (r == rules_.end()) {
      // Rewinding makes the column point at the start of the unknown name.
      i_ = from;
      return fail(NotationError::Kind::UndefinedRule, std::string(word));
    }
    e.op = Op::rule;
    e.rule = r->second;
    return add(std::move(e));
  }

  std::string_view s_;
  size_t i_ = 0;
  const std::map<std::string, uint16_t, std::less<>>& rules_;
  Grammar& g_;
  bool skip_;
};

// Expects the kind's words joined by single spaces, as compile_grammar collapses them.
std::optional<RuleKind> kind_from(std::string_view words) {
  if (words == "normal") return RuleKind::normal;
  if (words == "atomic") return RuleKind::atomic;
  if (words == "compound") return RuleKind::compound;
  if (words == "silent") return RuleKind::silent;
  if (words == "silent atomic") return RuleKind::silent_atomic;
  return std::nullopt;
}

}  // namespace

// Definition errors are told from line errors by enum order: every kind declared from
// UnexpectedChar on belongs to a definition.
std::string NotationError::message() const {
  std::string why;
  switch (kind) {
    case Kind::ExpectedRuleName: why = "expected a rule name"; break;
    case Kind::OnlyEoiBuiltin: why = "only EOI is built in"; break;
    case Kind::ExpectedEquals: why = "expected '='"; break;
    case Kind::UnknownRuleKind: why = "unknown rule kind '" + text + "'"; break;
    // TooManyRules and DuplicateRule return their own texts and skip the common ending.
    case Kind::TooManyRules: return "grammar: too many rules";
    case Kind::DuplicateRule: return "grammar line " + std::to_string(line) + ": rule '" + rule + "' defined twice";
    case Kind::UnexpectedChar: why = "unexpected '" + text + "'"; break;
    case Kind::EmptyExpression: why = "empty expression"; break;
    case Kind::ExpectedCloseBrace: why = "expected '}'"; break;
    case Kind::BadRepetitionBounds: why = "bad repetition bounds"; break;
    case Kind::ExpectedCount: why = "expected a count"; break;
    case Kind::ExpectedItem: why = "expected an item"; break;
    case Kind::ExpectedCloseParen: why = "expected ')'"; break;
    case Kind::UnterminatedLiteral: why = "unterminated literal"; break;
    case Kind::UnknownEscape: why = "unknown escape"; break;
    case Kind::EmptyLiteral: why = "empty literal"; break;
    case Kind::UndefinedRule: why = "undefined rule '" + text + "'"; break;
  }
  // A definition's failure names its rule and column; a line's, the line alone.
  if (kind >= Kind::UnexpectedChar)
    return "grammar line " + std::to_string(line) + " (" + rule + "): " + why + " at column " + std::to_string(column) +
           " of the definition";
  return "grammar line " + std::to_string(line) + ": " + why;
}

Expected<Grammar, NotationError> compile_grammar(std::string_view source) {
  std::vector<RuleLine> lines;
  size_t line_number = 0;
  // Line numbers count every line, blank and comment lines too, so errors name the line of the
  // source.
  while (!source.empty()) {
    ++line_number;
    const size_t nl = source.find('\n');
    std::string_view line = trim(source.substr(0, nl));
    source.remove_prefix(nl == std::string_view::npos ? source.size() : nl + 1);
    // Only whole lines starting with "//" after trimming are comments; text after a definition is
    // part of it.
    if (line.empty() || line.starts_with("//")) continue;
    auto where = [&](NotationError::Kind kind, std::string text = {}) {
      NotationError e;
      e.kind = kind;
      e.line = line_number;
      e.text = std::move(text);
      return unexpected(std::move(e));
    };
    // The name is the leading run of word characters; in "a normal = x" it is "a" and the rest is
    // "normal = x".
    size_t n = 0;
    while (n < line.size() && is_word_char(line[n])) ++n;
    if (n == 0) return where(NotationError::Kind::ExpectedRuleName);
    RuleLine rl;
    rl.line_number = line_number;
    rl.name = std::string(line.substr(0, n));
    std::string_view rest = trim(line.substr(n));
    // Only the exact rest "builtin" makes a built-in rule; any other line needs '='.
    if (rest == "builtin") {
      if (rl.name != "EOI") return where(NotationError::Kind::OnlyEoiBuiltin);
      rl.kind = RuleKind::eoi;
    } else {
      // Only the first '=' splits the kind from the definition, so later ones belong to the
      // definition.
      const size_t eq = rest.find('=');
      if (eq == std::string_view::npos) return where(NotationError::Kind::ExpectedEquals);
      std::string kind_words;
      std::string_view k = trim(rest.substr(0, eq));
      // Collapse runs of blanks between the kind's words.
      for (size_t i = 0; i < k.size(); ++i) {
        if (k[i] == ' ' || k[i] == '\t') {
          if (!kind_words.empty() && kind_words.back() != ' ') kind_words += ' ';
        } else {
          kind_words += k[i];
        }
      }
      // "silent   atomic" becomes "silent atomic"; a line with no kind, as in "a = x", fails with
      // an empty kind text.
      auto kind = kind_from(kind_words);
      if (!kind) return where(NotationError::Kind::UnknownRuleKind, kind_words);
      rl.kind = *kind;
      rl.definition = trim(rest.substr(eq + 1));
    }
    lines.push_back(std::move(rl));
  }
  // Rule numbers must fit uint16_t, so this is checked before any number is given.
  if (lines.size() > UINT16_MAX) return unexpected(NotationError{NotationError::Kind::TooManyRules});

  // The transparent comparator lets the reader look up string_view words without making strings.
  std::map<std::string, uint16_t, std::less<>> numbers;
  for (size_t i = 0; i < lines.size(); ++i) {
    // A name given twice is reported at the line of its second definition.
    if (!numbers.emplace(lines[i].name, static_cast<uint16_t>(i)).second) {
      NotationError e{NotationError::Kind::DuplicateRule, lines[i].line_number};
      e.rule = lines[i].name;
      return unexpected(std::move(e));
    }
  }

  Grammar g;
  for (const RuleLine& rl : lines) {
    Rule rule;
    rule.name = rl.name;
    rule.kind = rl.kind;
    // An EOI rule's body is a single eoi expression.
    if (rl.kind == RuleKind::eoi) {
      Expr e;
      e.op = Op::eoi;
      g.exprs.push_back(e);
      rule.body = static_cast<uint32_t>(g.exprs.size() - 1);
    } else {
      // Only normal and silent rules skip between items; atomic, compound and silent atomic rules
      // join them directly.
      const bool skip = rl.kind == RuleKind::normal || rl.kind == RuleKind::silent;
      // All readers append to the same g.exprs, so every rule's expressions share one array in
      // reading order.
      DefinitionReader reader(rl.definition, numbers, g, skip);
      auto body = reader.read();
      if (!body) {
        NotationError e = std::move(body).error();
        // The reader knows neither line nor rule, so both are added here.
        e.line = rl.line_number;
        e.rule = rl.name;
        return unexpected(std::move(e));
      }
      rule.body = *body;
    }
    g.rules.push_back(std::move(rule));
  }
  // Both rules are found by these exact names; with no such rule the field keeps its default.
  if (auto it = numbers.find("WHITESPACE"); it != numbers.end()) g.whitespace_rule = it->second;
  if (auto it = numbers.find("COMMENT"); it != numbers.end()) g.comment_rule = it->second;
  // Runs last, after every body and both rule numbers are set.
  prepare(g);
  return g;
}

}  // namespace mq::parser::peg
