#include "projection/otel/constants.h"

#include <algorithm>
#include <set>

#include "projection/comment_text.h"
#include "projection/otel/names.h"
#include "projection/string_literal.h"
#include "support/unicode.h"

namespace mq::projection::otel {
namespace {

struct Language {
  std::string_view banner_prefix;
  bool block_comments;  // declarations and header inside /* */
  // Header around the model reference (then the model hash) and a
  // declaration around brief, NAME and id.
  std::string (*header)(std::string_view ref, std::string_view hash);
  std::string (*declaration)(std::string_view brief, std::string_view name, std::string_view id);
};

std::string write_constants(const Language& lang, const SemconvRegistry& registry, std::string_view banner,
                            std::string_view model_ref) {
  std::string out = comment_banner(banner, lang.banner_prefix);
  out += lang.header(constants_comment_text(escape_string_literal(model_ref), lang.block_comments),
                     registry.model_hash);
  for (const SemconvAttribute& a : unique_attributes(registry.groups)) {
    out += lang.declaration(constants_comment_text(a.brief, lang.block_comments), constant_name(a.id),
                            escape_string_literal(a.id));
  }
  return out;
}

std::string concat(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (std::string_view p : pieces) out.append(p);
  return out;
}

const Language kRust{
    "//", false,
    [](std::string_view ref, std::string_view hash) {
      return concat({"//! OpenTelemetry attribute keys projected from model `", ref, "`.\n//! Model hash: ", hash,
                     ". Do not edit by hand.\n\n"});
    },
    [](std::string_view brief, std::string_view name, std::string_view id) {
      return concat({"/// ", brief, "\npub const ", name, ": &str = \"", id, "\";\n"});
    }};

const Language kPython{
    "#", false,
    [](std::string_view ref, std::string_view hash) {
      return concat({"\"\"\"OpenTelemetry attribute keys projected from model `", ref, "`.\n\nModel hash: ", hash,
                     ". Do not edit by hand.\n\"\"\"\n\n"});
    },
    [](std::string_view brief, std::string_view name, std::string_view id) {
      return concat({"# ", brief, "\n", name, ": str = \"", id, "\"\n"});
    }};

const Language kTypeScript{
    "//", true,
    [](std::string_view ref, std::string_view hash) {
      return concat({"/**\n * OpenTelemetry attribute keys projected from model `", ref, "`.\n * Model hash: ", hash,
                     ". Do not edit by hand.\n */\n\n"});
    },
    [](std::string_view brief, std::string_view name, std::string_view id) {
      return concat({"/** ", brief, " */\nexport const ", name, " = \"", id, "\";\n"});
    }};

// Text-direction controls, which rustc refuses inside comments (and which
// can make a reader see other code than the compiler does).
bool is_direction_control(char32_t cp) { return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069); }

}  // namespace

std::string comment_banner(std::string_view text, std::string_view prefix) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.starts_with("# ")) {
      line.remove_prefix(2);
    } else if (line.starts_with("#")) {
      line.remove_prefix(1);
    }
    out.append(prefix);
    if (!line.empty()) out.append(" ").append(line);
    out.push_back('\n');
    start = end + 1;
  }
  return out;
}

std::vector<SemconvAttribute> unique_attributes(const std::vector<AttributeGroup>& groups) {
  std::vector<SemconvAttribute> out;
  std::set<std::string_view> seen;
  for (const AttributeGroup& g : groups) {
    for (const SemconvAttribute& a : g.attributes) {
      if (seen.insert(a.id).second) out.push_back(a);
    }
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const SemconvAttribute& a, const SemconvAttribute& b) { return a.id < b.id; });
  return out;
}

std::string constants_comment_text(std::string_view text, bool block_comment) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const char c = text[pos];
    if (c >= 0x20 && c < 0x7F && c != '/') {
      out.push_back(c);
      ++pos;
      continue;
    }
    size_t len = 0;
    const char32_t cp = unicode::decode_at(text, pos, len);
    if (breaks_comment_line(cp) || is_direction_control(cp)) {
      out.push_back(' ');
    } else if (block_comment && cp == U'/' && !out.empty() && out.back() == '*') {
      out += " /";
    } else {
      out.append(text.substr(pos, len));
    }
    pos += len;
  }
  return out;
}

std::string rust_constants(const SemconvRegistry& registry, std::string_view banner, std::string_view model_ref) {
  return write_constants(kRust, registry, banner, model_ref);
}

std::string python_constants(const SemconvRegistry& registry, std::string_view banner, std::string_view model_ref) {
  return write_constants(kPython, registry, banner, model_ref);
}

std::string typescript_constants(const SemconvRegistry& registry, std::string_view banner,
                                 std::string_view model_ref) {
  return write_constants(kTypeScript, registry, banner, model_ref);
}

}  // namespace mq::projection::otel
