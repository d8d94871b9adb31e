/*
 * Turns parse-tree tokens into plain values: names, unescaped strings, range-checked integers and
 * decimals, JSON annotation values and import specifiers, each reported through Result with a
 * grammar or invalid-quantity error. A string literal is returned directly when it is plain
 * printable ASCII and otherwise goes through the JSON string reader. A multiline string is first
 * re-encoded as a JSON string, so the same reader checks it. Annotation values and object literals
 * call each other recursively under one depth bound. build_annotations gathers a declaration's
 * generic annotations, lowercases their keys and rejects the first repeated key after building the
 * values written before it.
 */
#include "parser/build/build_readers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

#include "support/json_read.h"
#include "support/unicode.h"

namespace mq::ast {

// Whitespace here is the six ASCII characters that isspace accepts in the C locale, checked
// without any locale; non-ASCII spaces are kept.
std::string trimmed(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// A name node wraps one child, either a multiline string or a string literal; anything else fails
// with the child's rule name.
Result<std::string> build_name(const Token& t) {
  if (t.empty()) return fail_grammar("Expected inner token for name but got empty pair");
  Token inner = t.first();
  if (inner.rule() == GrammarRule::multiline_string) return unescape_multiline_string(inner);
  if (inner.rule() == GrammarRule::string_literal) return unescape_string_literal(inner);
  return fail_grammar("Expected string or multiline string for name, got " + std::string(inner.rule_name()));
}

Result<std::string> unescape_string_literal(const Token& t) {
  std::string_view text = t.text();
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') {
    return fail_grammar("Invalid string literal: " + std::string(text));
  }
  // Printable ASCII without escapes reads as itself; anything else goes
  // through the JSON string reader.
  const std::string_view inner = text.substr(1, text.size() - 2);
  // Bytes below 0x20 or above 0x7e fail this test whether char is signed or not, because a
  // non-ASCII byte is either negative or above 0x7e, so UTF-8 text always goes through the JSON
  // reader. For example "abc" returns abc directly, while a literal holding \t is parsed.
  bool plain = true;
  for (char c : inner) {
    if (c < 0x20 || c > 0x7e || c == '\\' || c == '"') {
      plain = false;
      break;
    }
  }
  if (plain) return std::string(inner);
  // The whole quoted text, quotes included, is parsed as one JSON document, so only JSON escapes
  // are accepted.
  auto v = json::parse(text);
  if (!v || !v->is_string()) {
    std::string why = v ? std::string("not a string") : v.error().message();
    return fail_grammar("Invalid string literal escape sequences: " + std::string(text) + " - " + why);
  }
  return std::move(v->as_string());
}

Result<std::string> unescape_multiline_string(const Token& t) {
  std::string_view text = t.text();
  // At least six characters are required so the opening and closing triple quotes cannot overlap;
  // six quote marks in a row give an empty string.
  if (text.size() < 6 || text.substr(0, 3) != "\"\"\"" || text.substr(text.size() - 3) != "\"\"\"") {
    return fail_grammar("Invalid multiline string: " + std::string(text));
  }
  std::string_view raw = text.substr(3, text.size() - 6);
  // Raw text: every backslash and quote is literal; line breaks and tabs
  // are encoded so that only other control characters can fail.
  std::string json;
  json.reserve(raw.size() + 2);
  json.push_back('"');
  for (char c : raw) {
    switch (c) {
      // Raw text a\nb, a backslash followed by n, is written as "a\\nb" and reads back as
      // backslash and n, not as a line break.
      case '\\': json += "\\\\"; break;
      case '"': json += "\\\""; break;
      case '\n': json += "\\n"; break;
      case '\r': json += "\\r"; break;
      case '\t': json += "\\t"; break;
      default: json.push_back(c);
    }
  }
  json.push_back('"');
  auto v = json::parse(json);
  if (!v || !v->is_string()) {
    std::string why = v ? std::string("not a string") : v.error().message();
    return fail_grammar("Invalid multiline string escape sequences in '" + std::string(text) + "': " + why);
  }
  return std::move(v->as_string());
}

namespace {

// Optional sign, then decimal digits only; false on anything else or overflow.
template <class Int>
bool read_integer(std::string_view s, Int& out) {
  bool negative = false;
  // The sign is stripped so the digit check sees digits only; a lone "+" or "-" leaves nothing and
  // fails.
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  if constexpr (std::is_unsigned_v<Int>) {
    if (negative) return false;
    // std::from_chars reports overflow as an error, and the end check rejects partial reads, so
    // "18446744073709551616" fails for uint64_t; "-0" is rejected before conversion.
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
  } else {
    // The minus is put back before conversion so the lowest value fits: "-2147483648" reads into
    // int32_t, which negating a parsed 2147483648 could not do. A plus sign is dropped because
    // std::from_chars does not accept one.
    std::string signed_text;
    if (negative) signed_text = "-";
    signed_text += s;
    auto r = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), out);
    return r.ec == std::errc() && r.ptr == signed_text.data() + signed_text.size();
  }
}

}  // namespace

// Bad or out-of-range text is an invalid-quantity error here, whereas parse_integer and
// parse_unsigned_integer report grammar errors.
Result<int32_t> parse_number(const Token& t) {
  int32_t v = 0;
  if (!read_integer(t.text(), v)) return fail(invalid_quantity("Invalid number: " + std::string(t.text())));
  return v;
}

Result<Decimal> parse_decimal(const Token& t) {
  auto d = Decimal::parse(t.text());
  if (!d) return fail(invalid_quantity("Invalid decimal: " + std::string(t.text())));
  return *d;
}

// Counts decimal digits, skipping zeros before the first nonzero digit and ignoring signs, points
// and any other characters: "100" gives 3, "0.05" gives 1, "1.50" gives 3 and "0" gives 0.
uint32_t written_digit_count(const Token& t) {
  uint32_t count = 0;
  for (char c : t.text()) {
    if (c < '0' || c > '9') continue;
    if (count == 0 && c == '0') continue;
    ++count;
  }
  return count;
}

Result<int64_t> parse_integer(const Token& t) {
  int64_t v = 0;
  if (!read_integer(t.text(), v)) return fail_grammar("Invalid integer: " + std::string(t.text()));
  return v;
}

Result<uint64_t> parse_unsigned_integer(const Token& t) {
  uint64_t v = 0;
  if (!read_integer(t.text(), v)) return fail_grammar("Invalid unsigned integer: " + std::string(t.text()));
  return v;
}

namespace {
// Object literals and annotation values nest in each other; the grammar
// bounds that nesting, and so does this reader, in case a tree arrives
// from elsewhere.
constexpr int kMaxValueDepth = 256;

Result<json::Value> annotation_value_at(const Token& t, int depth);

Result<json::Value> object_literal_at(const Token& t, int depth) {
  // depth grows by one for each member value, while the annotation_value wrapper adds no level, so
  // reading fails once a nested literal lies more than 256 levels deep.
  if (depth > kMaxValueDepth) return fail_grammar("Object literal nested too deeply");
  // Gathered as written and sorted once; a later key replaces an earlier.
  json::Object::Items members;
  auto kids = t.children();
  members.reserve(kids.size() / 2);
  // Children alternate key and value; an odd count fails after the trailing key has been read.
  for (size_t i = 0; i < kids.size(); i += 2) {
    MQ_TRY(key, unescape_string_literal(kids[i]));
    if (i + 1 >= kids.size()) return fail_grammar("Expected value in object literal");
    MQ_TRY(value, annotation_value_at(kids[i + 1], depth + 1));
    members.emplace_back(std::move(key), std::move(value));
  }
  return json::Value(json::Object::from_unsorted(std::move(members)));
}

Result<json::Value> annotation_value_at(const Token& t, int depth) {
  switch (t.rule()) {
    case GrammarRule::string_array: {
      json::Array arr;
      for (const Token& k : t.children()) {
        MQ_TRY(s, unescape_string_literal(k));
        arr.emplace_back(std::move(s));
      }
      return json::Value(std::move(arr));
    }
    case GrammarRule::annotation_value:
      if (t.empty()) return fail_grammar("Expected annotation value");
      return annotation_value_at(t.first(), depth);
    case GrammarRule::string_literal: {
      MQ_TRY(s, unescape_string_literal(t));
      return json::Value(std::move(s));
    }
    case GrammarRule::number: {
      MQ_TRY(d, parse_decimal(t));
      // JSON cannot hold infinity or NaN, so a decimal whose double conversion is not finite is
      // rejected instead of stored.
      double f = d.to_f64();
      if (!std::isfinite(f)) {
        return fail(invalid_quantity("Decimal value " + d.to_string() + " converts to non-finite f64"));
      }
      return json::Value(f);
    }
    case GrammarRule::boolean:
      // Any boolean text other than "true", in any case, gives false.
      return json::Value(ascii_lower(t.text()) == "true");
    case GrammarRule::object_literal:
      return object_literal_at(t, depth);
    default:
      return fail_grammar("Unexpected annotation value: " + std::string(t.text()));
  }
}
}  // namespace

Result<json::Value> build_annotation_value(const Token& t) { return annotation_value_at(t, 0); }
Result<json::Value> build_object_literal(const Token& t) { return object_literal_at(t, 0); }

// Gathered as written and sorted once. The errors stay those of reading
// the annotations one by one, in order: the keys are read first, up to the
// first annotation without a key or a value, and sorting them finds the
// first annotation whose key came before; the values are then built up to
// whichever of the two comes first, and it is reported after them.
Result<AnnotationMap> build_annotations(Cursor& rest) {
  // annotations holds each value token at the same index as its key in members, so the value loop
  // can pair them by index.
  std::vector<Token> annotations;
  AnnotationMap::Items members;
  std::optional<ParseError> malformed;
  while (auto t = rest.next()) {
    if (t->rule() != GrammarRule::generic_annotation) continue;
    auto kids = t->children();
    if (kids.empty()) {
      malformed = grammar_error("Expected annotation key");
      break;
    }
    // Keys are lowercased, so @Owner and @owner count as one key for the repeat check.
    std::string key = unicode::to_lower(kids[0].text());
    if (kids.size() < 2) {
      malformed = grammar_error("Expected annotation value");
      break;
    }
    annotations.push_back(kids[1]);
    // A null placeholder; the real value is filled in below, and only for annotations before the
    // first repeat.
    members.emplace_back(std::move(key), json::Value());
  }
  // The first annotation, in written order, that repeats an earlier key.
  std::vector<uint32_t> order(members.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  // The stable sort keeps equal keys in written order, so every index after the first in a group
  // is a repeat. Keys a, b, a, b sort as indices 0, 2, 1, 3, which gives repeats 2 and 3 and
  // repeated = 2.
  std::stable_sort(order.begin(), order.end(),
                   [&members](uint32_t a, uint32_t b) { return members[a].first < members[b].first; });
  // The starting value members.size() means that no key repeats.
  size_t repeated = members.size();
  for (size_t i = 1; i < order.size(); ++i)
    if (members[order[i]].first == members[order[i - 1]].first) repeated = std::min<size_t>(repeated, order[i]);
  // In that example, values 0 and 1 are built first, so a bad value written before the repeat is
  // reported instead of the repeat.
  for (size_t i = 0; i < repeated; ++i) {
    MQ_TRY(value, build_annotation_value(annotations[i]));
    members[i].second = std::move(value);
  }
  // A repeated key is reported ahead of a malformed annotation, because the malformed one always
  // comes after every gathered annotation.
  if (repeated < members.size())
    return fail_grammar("Duplicate annotation '@" + members[repeated].first + "' on the same declaration");
  if (malformed) return mq::unexpected(std::move(*malformed));
  return json::Object::from_unsorted(std::move(members));
}

Result<ImportSpecifier> build_import_specifier(const Token& t) {
  switch (t.rule()) {
    case GrammarRule::import_specifier:
      if (t.empty()) return fail_grammar("Empty import specifier");
      // A wrapper node is unwrapped to its first child and read again.
      return build_import_specifier(t.first());
    case GrammarRule::import_wildcard: {
      if (t.empty()) return fail_grammar("Expected alias for wildcard import");
      ImportSpecifier s;
      s.kind = ImportSpecifier::Kind::Wildcard;
      // The alias is the first child's raw text.
      s.alias = std::string(t.first().text());
      return s;
    }
    case GrammarRule::import_named: {
      ImportSpecifier s;
      s.kind = ImportSpecifier::Kind::Named;
      // Only import_item children count, and an item's second part, if present, is its alias; a
      // named list with no items still succeeds.
      for (const Token& item : t.children()) {
        if (item.rule() != GrammarRule::import_item) continue;
        auto parts = item.children();
        if (parts.empty()) return fail_grammar("Expected import item name");
        ImportItem it;
        it.name = std::string(parts[0].text());
        if (parts.size() > 1) it.alias = std::string(parts[1].text());
        s.items.push_back(std::move(it));
      }
      return s;
    }
    default:
      return fail_grammar("Invalid import specifier");
  }
}

}  // namespace mq::ast
