// Model text in the code projections: names taken from the input become
// entities, roles, resources, relations and policies joined by flows. The
// Lean, OpenTelemetry and Protobuf exports must succeed; Lean identifiers
// stay identifiers and every block comment closes; YAML scalars carry no
// character YAML refuses raw; no model text starts a line of the proto3
// text outside a comment, no proto3 line holds a line separator, and a
// package is refused or written as the dotted identifier it is.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "graph/graph.h"
#include "projection/comment_text.h"
#include "projection/lean/identifiers.h"
#include "projection/lean/export.h"
#include "projection/otel/export.h"
#include "projection/otel/render.h"
#include "projection/protobuf/export.h"
#include "support/decimal.h"
#include "support/unicode.h"

namespace {

// Prints at most detail.size() bytes, so detail needs no terminator; the abort makes the fuzzer
// keep the input as a crash.
[[noreturn]] void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// Whatever the name, lean_identifier must return a non-empty ASCII run of letters, digits and '_'
// that does not start with a digit, is not a lone "_" and is not a reserved word.
void check_lean_identifier(std::string_view name) {
  const std::string id = mq::projection::lean::lean_identifier(name);
  bool ok = !id.empty() && !(id[0] >= '0' && id[0] <= '9') && id != "_" &&
            !mq::projection::lean::is_lean_reserved_word(id);
  for (char c : id) {
    ok = ok && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
  }
  if (!ok) fail("not a Lean identifier", id);
}

// Depth of nested block comments at the end, skipping strings and line
// comments as Lean's lexer does; a "-/" outside every comment fails.
void check_lean_comments(std::string_view text) {
  // Nesting is counted, so "/- a /- b -/ -/" goes through depths 1, 2, 1, 0 and passes. Inside a
  // comment only the two markers are counted, and strings are not skipped.
  int depth = 0;
  for (size_t i = 0; i < text.size();) {
    const std::string_view two = text.substr(i, 2);
    if (depth > 0) {
      depth += two == "/-" ? 1 : two == "-/" ? -1 : 0;
      i += (two == "/-" || two == "-/") ? 2 : 1;
    } else if (two == "/-") {
      depth = 1, i += 2;
    } else if (two == "-/") {
      fail("comment end outside a comment", text);
    } else if (two == "--") {
      // The newline itself is left for the next pass, which steps over it.
      i = text.find('\n', i);
      if (i == std::string_view::npos) i = text.size();
    } else if (text[i] == '"') {
      // A backslash skips the character after it, so \" does not end the string; an unterminated
      // string runs to the end and ends the scan.
      for (++i; i < text.size() && text[i] != '"'; i += text[i] == '\\' ? 2 : 1) {
      }
      ++i;
    } else {
      ++i;
    }
  }
  if (depth != 0) fail("unclosed Lean comment", text);
}

// The quoted form is decoded code point by code point. C0 controls (tab and newline included),
// DEL, C1 controls, U+2028, U+2029, U+FFFE and U+FFFF must all appear escaped and never raw.
void check_yaml_scalar(std::string_view name) {
  const std::string quoted = mq::projection::otel::yaml_quote(name);
  for (size_t pos = 0; pos < quoted.size();) {
    size_t len = 0;
    const char32_t cp = mq::unicode::decode_at(quoted, pos, len);
    pos += len;
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 || cp == 0xFFFE || cp == 0xFFFF) {
      fail("raw character YAML refuses", quoted);
    }
  }
}

void check_proto(std::string_view text) {
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    // A line is accepted only if it is empty, a comment, starts a top-level statement, is indented
    // by two spaces or is a lone "}".
    const bool known = line.empty() || line.starts_with("//") || line.starts_with("syntax = ") ||
                       line.starts_with("package ") || line.starts_with("message ") || line.starts_with("service ") ||
                       line.starts_with("  ") || line == "}";
    if (!known || line.find('\0') != std::string_view::npos) fail("unexpected proto3 line", line);
    for (size_t pos = 0; pos < line.size();) {
      size_t len = 0;
      if (mq::projection::is_line_separator(mq::unicode::decode_at(line, pos, len))) {
        fail("line separator in a proto3 line", line);
      }
      pos += len;
    }
    // For a last line with no newline, end is the size, so start passes the size and the loop
    // ends.
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> names;
  size_t start = 0;
  // The "<=" keeps one name for empty input and a trailing empty name after a final newline:
  // "a\nb\n" gives "a", "b" and "". So names is never empty, and names[0] and names.back() can be
  // read. At most 12 names are taken.
  while (start <= input.size() && names.size() < 12) {
    size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    names.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }
  for (const std::string& n : names) {
    check_lean_identifier(n);
    check_yaml_scalar(n);
  }

  mq::Graph g;
  mq::Resource resource(names[0], mq::Unit(), "fuzz");
  (void)g.add_resource(resource);
  std::vector<mq::Uuid> entities, roles;
  for (const std::string& n : names) {
    // The namespace depends on the name's length: "abc" (3, odd) goes to "fuzz" and "ab" (2, even)
    // to "other".
    mq::Entity e(n, n.size() % 2 ? "fuzz" : "other");
    e.set_attribute(n, mq::json::Value(static_cast<int64_t>(n.size())));
    // Only ids of entities the graph accepted are kept, so the flow indices below refer to added
    // entities.
    if (g.add_entity(e)) entities.push_back(e.id);
    mq::Role r(n, "fuzz");
    if (g.add_role(r)) roles.push_back(r.id);
    // The policy's literal is true for even-length names and false for odd ones.
    mq::Policy p(n, "fuzz", mq::Expression::literal(mq::json::Value(n.size() % 2 == 0)));
    p.rationale = n;
    p.tags = {n};
    (void)g.add_policy(p);
  }
  // Chains each accepted role to the next one with a relation named by the name at the same index.
  for (size_t i = 0; i + 1 < roles.size(); ++i) {
    (void)g.add_relation(mq::Relation(names[i], "fuzz", roles[i], names[i + 1], roles[i + 1]));
  }
  for (size_t i = 0; i + 1 < entities.size(); ++i) {
    // The target is (i*5+1) mod count. With 4 entities, i=0,1,2 go to 1, 2 and 3. The amount i-2
    // gives -2, -1 and 0 first, so negative and zero quantities are exported.
    mq::Flow f(resource.id, entities[i], entities[(i * 5 + 1) % entities.size()],
               mq::Decimal::from_i64(static_cast<int64_t>(i) - 2));
    f.set_attribute("streaming", mq::json::Value(names[i]));
    (void)g.add_flow(f);
  }

  // The last name serves as the reference text in every export.
  const std::string& ref = names.back();
  auto lean = mq::projection::lean::lean_package_files(g, ref, names[0]);
  if (!lean) fail("Lean export failed", lean.error().message());
  // Only the .lean files are checked for balanced block comments.
  for (const auto& [path, contents] : *lean) {
    if (path.ends_with(".lean")) check_lean_comments(contents);
  }
  auto otel = mq::projection::otel::otel_files(g, ref, names[0]);
  if (!otel) fail("OpenTelemetry export failed", otel.error().message());
  // A package is refused, or written as the dotted identifier it is.
  if (auto accepted = mq::projection::protobuf::export_protobuf(g, {names[0]})) {
    for (char c : names[0]) {
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.')) {
        fail("package accepted with a character outside an identifier", names[0]);
      }
    }
    check_proto(*accepted);
  }
  // These options must export whatever the names are, both as given and again once ns is emptied.
  mq::projection::protobuf::ProtobufOptions options{"fuzz.model", names[0], ref, true, true};
  auto proto = mq::projection::protobuf::export_protobuf(g, options);
  if (!proto) fail("Protobuf export failed", proto.error().message());
  check_proto(*proto);
  options.ns.clear();
  proto = mq::projection::protobuf::export_protobuf(g, options);
  if (!proto) fail("Protobuf export failed", proto.error().message());
  check_proto(*proto);
  return 0;
}
