// The fast JSON reader against the general one: on any text the fast read
// accepts, the general read accepts it too with an equal value, and parse
// gives that value.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "support/json_read.h"
#include "support/json_read_paths.h"
#include "support/json_write.h"

namespace {

[[noreturn]] void disagree(const char* what, std::string_view text) {
  std::fprintf(stderr, "%s on:\n%.*s\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto fast = mq::json::ReaderPaths::fast(text);
  auto general = mq::json::ReaderPaths::general(text);
  auto parsed = mq::json::parse(text);
  if (general.has_value() != parsed.has_value()) disagree("the general read and parse differ in success", text);
  if (general && !(*general == *parsed)) disagree("the general read and parse differ in value", text);
  if (!general && general.error().message() != parsed.error().message())
    disagree("the general read and parse differ in message", text);
  if (!fast) return 0;
  if (!general) disagree("the fast read accepts what the general read refuses", text);
  if (!(*fast == *general) || mq::json::to_compact(*fast) != mq::json::to_compact(*general))
    disagree("the fast and general reads differ in value", text);
  return 0;
}
