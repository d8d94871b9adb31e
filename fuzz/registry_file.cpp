// Registry file text as the loader sees it: UTF-8 check, the TOML reader
// with its shape checks, then every pattern compiled under both glob
// readings and tried on a few paths. Must never crash on any input.
#include "registry/file_selector.h"
#include "registry/pattern_set.h"
#include "registry/registry_file.h"
#include "support/unicode.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!mq::unicode::is_valid_utf8(text)) return 0;
  auto raw = mq::registry::read_registry_text(text);
  if (!raw) {
    (void)raw.error().message();
    return 0;
  }
  for (const auto& entry : raw->namespaces) {
    if (mq::registry::check_pattern_set(entry.patterns)) {
      const mq::registry::PatternSet set(entry.patterns);
      (void)set.matches("src/a.qel");
      (void)set.matches(entry.namespace_name);
      for (const auto& pattern : entry.patterns) (void)set.matches(pattern);
    }
    for (const auto& pattern : entry.patterns) {
      auto selector = mq::registry::FileSelector::build(pattern);
      if (selector) {
        (void)selector->test("src/a.qel", false);
        (void)selector->test(pattern, true);
      }
    }
  }
  return 0;
}
