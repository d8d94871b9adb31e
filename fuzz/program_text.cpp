// Model text through the rules that keep it inside the strings and comments
// of the generated BAML and Python programs: the escaped form must never
// close its string or act as code, and must read back to the text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "projection/program_text.h"
#include "projection/python_source.h"
#include "projection/baml/render.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

// Renders a prompt line the way a template engine would: every "{{", "{%" or
// "{#" must open one of the literal expressions the escaper writes.
std::string render_prompt(std::string_view line) {
  std::string out;
  for (size_t i = 0; i < line.size();) {
    std::string_view rest = line.substr(i);
    if (rest.starts_with("{{") || rest.starts_with("{%") || rest.starts_with("{#")) {
      bool matched = false;
      for (std::string_view literal : {"{{", "{%", "{#", "#"}) {
        std::string expr = "{{ '" + std::string(literal) + "' }}";
        if (rest.starts_with(expr)) {
          out += literal;
          i += expr.size();
          matched = true;
          break;
        }
      }
      if (!matched) fail("template code in a prompt line", line);
    } else {
      out.push_back(line[i++]);
    }
  }
  return out;
}

// Reads the body of a non-raw Python string back: \\, \" and \x00.
std::string read_python_body(std::string_view body) {
  std::string out;
  for (size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (c == '"' || c == '\n' || c == '\r' || c == '\0') fail("bare character in a docstring", body);
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (i + 1 >= body.size()) fail("dangling backslash in a docstring", body);
    char next = body[++i];
    if (next == '\\' || next == '"') {
      out.push_back(next);
    } else if (body.substr(i, 3) == "x00") {
      out.push_back('\0');
      i += 2;
    } else {
      fail("unexpected escape in a docstring", body);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string line = mq::ai::single_line(text);

  std::string prompt = mq::projection::baml::baml_prompt_line(line);
  if (prompt.find("\"#") != std::string::npos) fail("a prompt line closes the raw string", prompt);
  if (render_prompt(prompt) != line) fail("a prompt line renders to other text", prompt);

  if (read_python_body(mq::ai::escape_python_docstring(text)) != line) fail("docstring changes the text", text);

  std::string comment = mq::ai::python_comment_text(text);
  if (comment.find("coding:") != std::string::npos || comment.find("coding=") != std::string::npos ||
      comment.find_first_of(std::string_view("\n\r\0", 3)) != std::string::npos)
    fail("a comment can act on the source", comment);
  return 0;
}
