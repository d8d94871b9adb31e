// The build input reader on arbitrary text; what reads is built, and the
// outcome written.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "semantic_pack/build.h"
#include "semantic_pack/diff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)mq::pack::build_semantic_pack(text);
  (void)mq::pack::parse_numeric_version(text);
  return 0;
}
