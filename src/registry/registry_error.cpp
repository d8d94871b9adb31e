/*
 * Turns a RegistryError into the one-line text shown to the user. Each kind reads only the fields
 * that its factory in registry_error.h fills and joins them with fixed wording, so fields
 * belonging to other kinds are ignored.
 */
#include "registry/registry_error.h"

namespace mq::registry {

std::string RegistryError::message() const {
  std::string out;
  switch (kind) {
    case Kind::Io:
      out = "IO error: ";
      out += text;
      break;
    case Kind::Parse:
      out = "Failed to parse registry: ";
      out += text;
      break;
    case Kind::UnsupportedVersion:
      out = "Unsupported registry version ";
      // version is a uint8_t, so std::to_string receives it promoted to an integer and prints
      // digits: version 3 gives "Unsupported registry version 3", not a control character.
      out += std::to_string(version);
      break;
    case Kind::NoNamespaces:
      out = "Registry must declare at least one namespace";
      break;
    case Kind::EmptyPatterns:
      out = "Namespace '";
      out += name;
      out += "' must provide at least one pattern";
      break;
    case Kind::InvalidPattern:
      out = "Invalid pattern '";
      out += pattern;
      out += "' for namespace '";
      out += name;
      out += "': ";
      out += text;
      break;
    case Kind::GlobBuild:
      out = "Failed to build glob '";
      out += pattern;
      out += "': ";
      out += text;
      break;
    case Kind::Walk:
      out = "Failed to walk globbed files: ";
      out += text;
      break;
    case Kind::Ambiguous:
      out = "File '";
      out += path;
      out += "' matched multiple namespaces: ";
      // The names are joined in their stored order, with ", " before each one after the first.
      // {"a", "b"} gives "...namespaces: a, b", and an empty list leaves nothing after the colon.
      for (size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out += names[i];
      }
      break;
  }
  return out;
}

}  // namespace mq::registry
