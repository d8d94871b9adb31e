#include "registry/key_parts.h"

namespace mq::registry {

namespace {

bool is_bare(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Skips a one-line string opened at `i` by `quote`; stops before a line
// break when it is not closed (the reader reports that).
size_t skip_line_string(std::string_view t, size_t i, char quote) {
  ++i;
  while (i < t.size() && t[i] != '\n') {
    if (t[i] == quote) return i + 1;
    if (quote == '"' && t[i] == '\\' && i + 1 < t.size() && t[i + 1] != '\n') ++i;
    ++i;
  }
  return i;
}

// Skips a multi-line string whose three opening quotes start at `i`,
// with the up to two extra quotes that may stand before the closing ones.
size_t skip_multiline_string(std::string_view t, size_t i, char quote) {
  i += 3;
  while (i < t.size()) {
    if (quote == '"' && t[i] == '\\') {
      i += 2;
      continue;
    }
    if (t[i] == quote && i + 2 < t.size() && t[i + 1] == quote && t[i + 2] == quote) {
      i += 3;
      for (int extra = 0; extra < 2 && i < t.size() && t[i] == quote; ++extra) ++i;
      return i;
    }
    ++i;
  }
  return t.size();
}

}  // namespace

TextPosition position_of(std::string_view text, size_t offset) {
  TextPosition p;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++p.line;
      p.column = 1;
    } else if ((c & 0xc0) != 0x80) {
      ++p.column;
    }
  }
  return p;
}

std::optional<TextPosition> find_overlong_key(std::string_view t, size_t max_parts) {
  enum class State { None, AfterPart, AfterDot };
  State state = State::None;
  size_t parts = 0;
  size_t start = 0;
  auto part = [&](size_t at) {
    if (state == State::AfterDot) {
      ++parts;
    } else {
      start = at;
      parts = 1;
    }
    state = State::AfterPart;
    return parts > max_parts;
  };
  size_t i = 0;
  while (i < t.size()) {
    const char c = t[i];
    if (c == ' ' || c == '\t') {
      ++i;
    } else if (c == '.') {
      state = state == State::AfterPart ? State::AfterDot : State::None;
      ++i;
    } else if (is_bare(c)) {
      if (part(i)) return position_of(t, start);
      while (i < t.size() && is_bare(t[i])) ++i;
    } else if (c == '"' || c == '\'') {
      if (t.substr(i, 3) == std::string_view(c == '"' ? "\"\"\"" : "'''")) {
        i = skip_multiline_string(t, i, c);
        state = State::None;
      } else {
        if (part(i)) return position_of(t, start);
        i = skip_line_string(t, i, c);
      }
    } else if (c == '#') {
      while (i < t.size() && t[i] != '\n') ++i;
      state = State::None;
    } else {
      state = State::None;
      ++i;
    }
  }
  return std::nullopt;
}

}  // namespace mq::registry
