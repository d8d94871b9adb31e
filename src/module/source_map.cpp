/*
 * Turns a sources_json document into a SourceMap and bounds its size. read_string_members reads
 * the top-level object into key and value pairs in document order, keeping repeated keys so that
 * SourceMap::parse_json can report them. parse_json then rejects raw duplicates, normalises each
 * key with normalize_logical_path, and rejects keys that collide after normalisation.
 * check_sources_budget works on the raw text without parsing it, so it can run on input that
 * parse_json would reject.
 */
#include "module/source_map.h"

#include <set>

#include "support/json_read.h"
#include "support/json_write.h"
#include "support/unicode.h"

namespace mq::modules {

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The members of the top-level object in document order, repeated keys kept.
json::ReadResult<Pairs> read_string_members(std::string_view text) {
  json::Reader r(text);
  // Only an object is accepted at the top level; anything else fails with a message naming the
  // expected shape.
  if (r.peek() != '{') return unexpected(r.invalid_type("a JSON object mapping logical paths to source strings"));
  if (auto s = r.enter(); !s) return unexpected(std::move(s).error());
  r.eat();
  Pairs out;
  bool first = true;
  // Each turn reads one member, and the loop ends when next_key reports no further key; any reader
  // error returns at once, so a partial list is never returned.
  for (;;) {
    auto more = r.next_key(first);
    if (!more) return unexpected(std::move(more).error());
    if (!*more) break;
    auto key = r.key();
    if (!key) return unexpected(std::move(key).error());
    if (auto s = r.colon(); !s) return unexpected(std::move(s).error());
    auto value = r.value();
    if (!value) return unexpected(std::move(value).error());
    // A non-string value such as a number, null or a nested object stops the read, and the message
    // quotes that value in compact JSON.
    if (!value->is_string()) {
      return unexpected(r.error("source '" + *key + "' must be a string, found " + json::to_compact(*value)));
    }
    // Pairs are appended without lookup, so a key repeated in the text yields two entries here.
    out.emplace_back(std::move(*key), std::move(value->as_string()));
  }
  // After the members, each closing step can still fail, and its error is passed through
  // unchanged.
  r.leave();
  if (auto s = r.end_object(); !s) return unexpected(std::move(s).error());
  if (auto s = r.end(); !s) return unexpected(std::move(s).error());
  return out;
}

}  // namespace

// Counts strings with a small scanner rather than a parse. An unescaped quote opens or closes a
// string, and a backslash inside a string skips the next character, so an escaped quote does not
// end it. Only opening quotes are counted, and malformed text still yields counts, never an error.
Diagnostics check_sources_budget(std::string_view text) {
  size_t strings = 0;
  bool in_string = false, escape = false;
  for (char c : text) {
    if (!in_string) {
      if (c == '"') {
        in_string = true;
        ++strings;
      }
    } else if (escape) {
      escape = false;
    } else if (c == '\\') {
      escape = true;
    } else if (c == '"') {
      in_string = false;
    }
  }
  return check_sources_budget(text.size(), strings);
}

Diagnostics check_sources_budget(size_t bytes, size_t strings) {
  Diagnostics out;
  // The two checks are independent, so an oversized text that also holds too many strings gets
  // both diagnostics, the byte one first.
  if (bytes > kMaxSourcesBytes) {
    out.push_back(ApplicationDiagnostic::authored_source(ApplicationDiagnostic::make(
        DiagnosticKind::ArtifactSchemaViolation, "sources_json is " + std::to_string(bytes) +
                                                     " bytes, exceeds the 2097152-byte public boundary budget")));
  }
  // Each module contributes a key and a value, so two strings. With 256 modules there are 512
  // strings, within the limit of 513; with 257 there are 514, which trips it and reports 514 / 2 =
  // 257.
  if (strings > 2 * kMaxSourceModules + 1) {
    out.push_back(ApplicationDiagnostic::authored_source(ApplicationDiagnostic::make(
        DiagnosticKind::ArtifactSchemaViolation, "sources_json has approximately " + std::to_string(strings / 2) +
                                                     " modules, exceeds the 256-module public boundary budget")));
  }
  return out;
}

// Linear scan in entry order that returns the first match, as a pointer into entries_.
const std::string* SourceMap::find(std::string_view id) const {
  for (const auto& e : entries_)
    if (e.first == id) return &e.second;
  return nullptr;
}

Expected<SourceMap, Diagnostics> SourceMap::parse_json(std::string_view text) {
  auto pairs = read_string_members(text);
  // Any read error becomes a single unresolved_specifier diagnostic, and no per-key checks run.
  if (!pairs) {
    return unexpected(Diagnostics{ApplicationDiagnostic::closure_error(
        closure_reason::kUnresolvedSpecifier,
        "sources_json is not a valid JSON object of strings: " + pairs.error().message())});
  }
  Diagnostics ds;
  SourceMap map;
  // raw_seen holds keys as written and ids holds normalised ids. A key enters raw_seen before
  // normalisation, so a repeated invalid key is reported as a duplicate rather than as invalid
  // twice.
  std::set<std::string, std::less<>> raw_seen;
  std::set<std::string, std::less<>> ids;
  for (auto& [key, source] : *pairs) {
    if (!raw_seen.insert(key).second) {
      ds.push_back(ApplicationDiagnostic::closure_error(closure_reason::kSymbolCollision,
                                                        "duplicate raw source key '" + key + "'"));
      continue;
    }
    auto id = normalize_logical_path(key);
    if (!id) {
      ds.push_back(ApplicationDiagnostic::closure_error(closure_reason::kUnresolvedSpecifier,
                                                        "invalid logical path '" + key + "': " + id.error().message()));
      continue;
    }
    // Distinct raw keys can still collide after normalisation: "a/b" and "a/./b" both become
    // "a/b", and the second is reported and dropped.
    if (!ids.insert(*id).second) {
      ds.push_back(ApplicationDiagnostic::closure_error(closure_reason::kSymbolCollision,
                                                        "duplicate normalized logical ID '" + *id + "'"));
      continue;
    }
    map.entries_.emplace_back(std::move(*id), std::move(source));
  }
  // Every bad key is reported in one pass, and any problem means no map is returned at all.
  if (!ds.empty()) return unexpected(std::move(ds));
  return map;
}

std::string LogicalPathError::message() const {
  switch (kind) {
    case Kind::Empty: return "empty path";
    case Kind::Backslash: return "backslash separators are not allowed";
    case Kind::Absolute: return "absolute paths are not allowed";
    case Kind::EmptySegment: return "empty path segment";
    case Kind::EscapesRoot: return "path escapes the source-map root";
    case Kind::ResolvesToRoot: return "path resolves to the source-map root";
  }
  // Reached only for a kind value outside the listed enumerators, and yields an empty message.
  return {};
}

Expected<std::string, LogicalPathError> normalize_logical_path(std::string_view path) {
  using Kind = LogicalPathError::Kind;
  // NFC comes first, so every check and the returned id apply to the composed text.
  const std::string text = unicode::nfc(path);
  if (text.empty()) return unexpected(LogicalPathError{Kind::Empty});
  if (text.find('\\') != std::string::npos) return unexpected(LogicalPathError{Kind::Backslash});
  if (text.front() == '/') return unexpected(LogicalPathError{Kind::Absolute});
  // stack holds views into text, which outlives them. Each segment is pushed, popped by "..", or
  // skipped when it is ".".
  std::vector<std::string_view> stack;
  std::string_view rest = text;
  for (;;) {
    size_t slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    // Catches doubled and trailing slashes: "a//b" and "a/" both produce an empty segment.
    if (seg.empty()) return unexpected(LogicalPathError{Kind::EmptySegment});
    if (seg == "..") {
      // Going above the root fails, as in "../a" and "a/../../b", while "a/../b" pops a and
      // becomes "b".
      if (stack.empty()) return unexpected(LogicalPathError{Kind::EscapesRoot});
      stack.pop_back();
    } else if (seg != ".") {
      stack.push_back(seg);
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  // Paths that cancel out entirely, such as "." or "a/..", name no source.
  if (stack.empty()) return unexpected(LogicalPathError{Kind::ResolvesToRoot});
  std::string out;
  for (size_t i = 0; i < stack.size(); ++i) {
    if (i) out += '/';
    out += stack[i];
  }
  return out;
}

// Works on the text alone: "a/b/c" gives "a/b", and "c" gives the empty string.
std::string logical_parent_dir(std::string_view id) {
  size_t slash = id.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(id.substr(0, slash));
}

}  // namespace mq::modules
