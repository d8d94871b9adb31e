// The errors of the namespace registry: loading its file, matching paths to
// namespaces and resolving the files below it. Each kind's message is
// built in one place, `message()`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mq::registry {

struct RegistryError {
  enum class Kind {
    Io,                  // text: the operating-system failure
    Parse,               // text: the TOML reading failure
    UnsupportedVersion,  // version
    NoNamespaces,
    EmptyPatterns,   // name
    InvalidPattern,  // pattern, name, text: the glob failure
    GlobBuild,       // pattern, text
    Walk,            // text: the walk failure
    Ambiguous,       // path, names
  };
  Kind kind = Kind::Io;
  std::string text;
  std::string pattern;
  std::string name;
  std::string path;
  std::vector<std::string> names;
  uint8_t version = 0;

  static RegistryError io(std::string description) { return with(Kind::Io, std::move(description)); }
  static RegistryError parse(std::string message) { return with(Kind::Parse, std::move(message)); }
  static RegistryError unsupported_version(uint8_t v) {
    RegistryError e = with(Kind::UnsupportedVersion);
    e.version = v;
    return e;
  }
  static RegistryError no_namespaces() { return with(Kind::NoNamespaces); }
  static RegistryError empty_patterns(std::string name) {
    RegistryError e = with(Kind::EmptyPatterns);
    e.name = std::move(name);
    return e;
  }
  static RegistryError invalid_pattern(std::string pattern, std::string name, std::string failure) {
    RegistryError e = with(Kind::InvalidPattern, std::move(failure));
    e.pattern = std::move(pattern);
    e.name = std::move(name);
    return e;
  }
  static RegistryError glob_build(std::string pattern, std::string failure) {
    RegistryError e = with(Kind::GlobBuild, std::move(failure));
    e.pattern = std::move(pattern);
    return e;
  }
  static RegistryError walk(std::string failure) { return with(Kind::Walk, std::move(failure)); }
  static RegistryError ambiguous(std::string path, std::vector<std::string> names) {
    RegistryError e = with(Kind::Ambiguous);
    e.path = std::move(path);
    e.names = std::move(names);
    return e;
  }

  // The whole text shown to the user.
  std::string message() const;

 private:
  static RegistryError with(Kind kind, std::string text = {}) {
    RegistryError e;
    e.kind = kind;
    e.text = std::move(text);
    return e;
  }
};

}  // namespace mq::registry
