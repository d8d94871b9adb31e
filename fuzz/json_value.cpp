// The generic JSON reader and the writers: a value read is written compact,
// pretty and canonical, and the compact and pretty texts read back to it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/content_hash.h"
#include "support/json_read.h"
#include "support/json_write.h"

namespace {

void expect_same(const mq::json::Value& value, const std::string& text, const char* form) {
  auto back = mq::json::parse(text);
  if (!back || !(*back == value)) {
    std::fprintf(stderr, "%s text does not read back to the value:\n%s\n", form, text.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = mq::json::parse(text);
  if (!value) return 0;
  expect_same(*value, mq::json::to_compact(*value), "compact");
  expect_same(*value, mq::json::to_pretty(*value), "pretty");
  (void)mq::json::canonical_json_string(*value);
  (void)mq::canonical_json_hash(*value);
  return 0;
}
