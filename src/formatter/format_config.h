// Options and errors of one formatting run.
#pragma once

#include <cstdint>
#include <string>

namespace mq::formatter {

struct FormatConfig {
  uint64_t indent_width = 4;
  uint64_t max_width = 100;  // kept for callers; lines are never wrapped
  bool use_tabs = false;
  bool final_newline = true;
  bool preserve_comments = true;
  bool sort_imports = true;
};

struct FormatError {
  enum class Kind { Parse, Internal };
  Kind kind = Kind::Parse;
  std::string text;

  static FormatError parse(std::string text) { return {Kind::Parse, std::move(text)}; }

  // The text after the binding's prefix, which names the kind.
  std::string message() const;
};

}  // namespace mq::formatter
