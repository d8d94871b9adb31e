// The formatter on any text: whatever it prints must read back. The output
// parses, is reported as formatted, and formats to itself.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "formatter/source_formatter.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& text) {
  std::fprintf(stderr, "%s\n--- formatted ---\n%s\n", what, text.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  const mq::formatter::FormatConfig config;
  auto first = mq::formatter::SourceFormatter::format(source, config);
  if (!first) return 0;
  auto second = mq::formatter::SourceFormatter::format(*first, config);
  if (!second) fail(("formatted text does not parse: " + second.error().message()).c_str(), *first);
  if (*second != *first) fail("formatting formatted text changed it", *first + "\n--- again ---\n" + *second);
  auto same = mq::formatter::is_formatted(*first, config);
  if (!same || !*same) fail("formatted text is not reported as formatted", *first);
  return 0;
}
