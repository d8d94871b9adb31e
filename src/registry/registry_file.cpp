/*
 * Reads registry text into a RawRegistry in three stages. ReaderText::prepare readies the text and
 * may refuse it, the TOML reader parses the prepared text, and ShapeReader checks the parsed table
 * for the expected keys and value types. Every failure from any stage becomes one Parse error
 * built by failure_at, worded with a line and column in the text the user wrote. The first failure
 * met ends the read, and no later key or entry is examined.
 */
#include "registry/registry_file.h"

#include "registry/reader_text.h"

// Malformed text can break the TOML reader's internal checks ("[}" reaches
// its key reader, which then reports the error itself). Those checks must
// stay plain no-ops: as assertions they would abort, and in optimised
// builds they become assumptions the compiler may act on.
#pragma push_macro("NDEBUG")
#undef NDEBUG
// Expands to a declaration that does nothing, so each "TOML_ASSERT(x);" in the reader stays well
// formed wherever it stands and x is never evaluated.
#define TOML_ASSERT(expr) static_assert(true)
#include <toml++/toml.h>
#pragma pop_macro("NDEBUG")

#include <utility>

namespace mq::registry {

namespace {

using Failed = mq::Unexpected<RegistryError>;

Failed failure_at(std::string what, TextPosition at) {
  std::string message = std::move(what);
  message += " at line ";
  message += std::to_string(at.line);
  message += ", column ";
  message += std::to_string(at.column);
  for (char& c : message)
    if (c == '\n' || c == '\r') c = ' ';
  return mq::unexpected(RegistryError::parse(std::move(message)));
}

// Checks the shape of what the TOML reader made of the prepared text, and
// words every failure with its place in the original text.
class ShapeReader {
 public:
  ShapeReader(std::string_view original, const ReaderText& prepared) : original_(original), prepared_(prepared) {}

  // The reader reports lines and columns in the prepared text it parsed; original_position maps
  // them back into the user's text, so messages point at what was written.
  Failed failure(std::string what, uint64_t line, uint64_t column) const {
    return failure_at(std::move(what), prepared_.original_position(original_, line, column));
  }
  Failed failure(std::string what, const toml::node& at) const {
    return failure(std::move(what), at.source().begin.line, at.source().begin.column);
  }

  // Checks version first: it is required and must be an integer in 0..255 before being narrowed,
  // so 256 or -1 is refused instead of wrapping in the cast. After that come the optional
  // default_namespace and namespaces; other top-level keys are never looked at.
  Expected<RawRegistry, RegistryError> read(const toml::table& top) const {
    RawRegistry raw;
    const toml::node* version = top.get("version");
    if (!version) return failure("missing key 'version'", top);
    const auto* number = version->as_integer();
    if (!number || number->get() < 0 || number->get() > 255)
      return failure("'version' must be an integer from 0 to 255", *version);
    raw.version = static_cast<uint8_t>(number->get());
    if (const toml::node* name = top.get("default_namespace")) {
      auto text = string_value(*name, "default_namespace");
      if (!text) return mq::unexpected(std::move(text.error()));
      raw.default_namespace = std::move(*text);
    }
    // An absent namespaces key leaves the vector empty, which is not refused at this stage.
    if (const toml::node* entries = top.get("namespaces")) {
      const auto* array = entries->as_array();
      if (!array) return failure("'namespaces' must be an array", *entries);
      raw.namespaces.reserve(array->size());
      for (const toml::node& element : *array) {
        auto entry = read_entry(element);
        if (!entry) return mq::unexpected(std::move(entry.error()));
        raw.namespaces.push_back(std::move(*entry));
      }
    }
    return raw;
  }

 private:
  // Only a TOML string passes; an integer such as 5 is refused, not converted to text.
  Expected<std::string, RegistryError> string_value(const toml::node& n, std::string_view key) const {
    const auto* s = n.as_string();
    if (!s) {
      std::string what = "'";
      what += key;
      what += "' must be a string";
      return failure(std::move(what), n);
    }
    return s->get();
  }

  // The first non-string element fails the whole list, and the position given is that element's,
  // not the array's.
  Expected<std::vector<std::string>, RegistryError> patterns_value(const toml::node& n) const {
    const auto* array = n.as_array();
    if (!array) return failure("'patterns' must be an array of strings", n);
    std::vector<std::string> out;
    out.reserve(array->size());
    for (const toml::node& element : *array) {
      const auto* s = element.as_string();
      if (!s) return failure("'patterns' must be an array of strings", element);
      out.push_back(s->get());
    }
    return out;
  }

  // The name is checked before the patterns, so an entry wrong in both reports the name.
  Expected<RawNamespace, RegistryError> entry_of(const toml::node& name, const toml::node& patterns) const {
    auto name_text = string_value(name, "namespace");
    if (!name_text) return mq::unexpected(std::move(name_text.error()));
    auto pattern_list = patterns_value(patterns);
    if (!pattern_list) return mq::unexpected(std::move(pattern_list.error()));
    return RawNamespace{std::move(*name_text), std::move(*pattern_list)};
  }

  // Accepts both written forms of an entry: a table with namespace and patterns keys (other keys
  // ignored), or an array [name, patterns]. ["a"] and ["a", [], 1] are refused by their size.
  Expected<RawNamespace, RegistryError> read_entry(const toml::node& n) const {
    if (const auto* table = n.as_table()) {
      const toml::node* name = table->get("namespace");
      if (!name) return failure("missing key 'namespace' in an entry of 'namespaces'", n);
      const toml::node* patterns = table->get("patterns");
      if (!patterns) return failure("missing key 'patterns' in an entry of 'namespaces'", n);
      return entry_of(*name, *patterns);
    }
    if (const auto* pair = n.as_array()) {
      if (pair->size() != 2)
        return failure(
            "an entry of 'namespaces' written as an array must hold two values, the namespace and its patterns", n);
      // The size is exactly two here, so both get calls return elements.
      return entry_of(*pair->get(0), *pair->get(1));
    }
    return failure("each entry of 'namespaces' must be a table or an array of two values", n);
  }

  // Views only: the text given to read_registry_text and the prepared ReaderText must outlive this
  // reader.
  std::string_view original_;
  const ReaderText& prepared_;
};

}  // namespace

Expected<RawRegistry, RegistryError> read_registry_text(std::string_view text) {
  const ReaderText prepared = ReaderText::prepare(text);
  // A refusal by the preparation ends the read before the TOML reader runs, and its position is
  // used as given, without mapping.
  if (const auto& refused = prepared.refused()) return failure_at(refused->what, refused->at);
  const ShapeReader shape(text, prepared);
#if TOML_EXCEPTIONS
  try {
    toml::table top = toml::parse(prepared.text());
    return shape.read(top);
  } catch (const toml::parse_error& e) {
    return shape.failure(std::string(e.description()), e.source().begin.line, e.source().begin.column);
  }
#else
  toml::parse_result result = toml::parse(prepared.text());
  if (!result) {
    const toml::parse_error& e = result.error();
    return shape.failure(std::string(e.description()), e.source().begin.line, e.source().begin.column);
  }
  return shape.read(result.table());
#endif
}

}  // namespace mq::registry
