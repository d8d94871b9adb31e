/*
 * Helpers that put paths into messages and compare them with the registry root. Raw path bytes
 * become valid UTF-8 for display, I/O failures get one common wording, and paths are resolved,
 * then cut below a root component by component.
 */
#include "registry/registry_paths.h"

#include "support/unicode.h"

namespace mq::registry {

namespace fs = std::filesystem;

std::string display_path(const fs::path& path) { return display_text(path.native()); }

std::string display_text(std::string_view bytes) {
  if (unicode::is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  // decode_at sets len to the bytes it consumed, so the loop moves one sequence at a time; the
  // reserve leaves room for replacements that are longer than the bytes they replace.
  for (size_t i = 0, len = 0; i < bytes.size(); i += len) unicode::append_utf8(out, unicode::decode_at(bytes, i, len));
  return out;
}

std::string quoted_path(const fs::path& path) {
  std::string out = "'";
  out += display_path(path);
  out += '\'';
  return out;
}

std::optional<RegistryError> refuse_nul(std::string_view path) {
  if (path.find('\0') == std::string_view::npos) return std::nullopt;
  return RegistryError::io("path contains a NUL byte");
}

RegistryError io_failure(std::string_view what, const fs::path& path, std::error_code ec) {
  std::string text(what);
  text += ' ';
  text += quoted_path(path);
  text += ": ";
  text += ec.message();
  return RegistryError::io(std::move(text));
}

fs::path resolved_path(const fs::path& absolute) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(absolute, ec);
  // A failed or empty canonical result falls back to lexical normalisation, so "/a/b/../c" still
  // becomes "/a/c" without consulting the disk.
  if (ec || out.empty()) return absolute.lexically_normal();
  return out;
}

std::optional<std::string> text_below(const fs::path& root, const fs::path& path) {
  auto r = root.begin();
  auto p = path.begin();
  // root must match whole leading components: "/p/ab" is not below "/p/a", even though its text
  // starts with it.
  for (; r != root.end(); ++r, ++p) {
    if (p == path.end() || *p != *r) return std::nullopt;
  }
  std::string out;
  for (; p != path.end(); ++p) {
    // Empty components, such as one from a trailing separator, are skipped so no doubled "/" is
    // written.
    if (p->empty()) continue;
    if (!out.empty()) out += '/';
    out += p->native();
  }
  return display_path(out);
}

}  // namespace mq::registry
