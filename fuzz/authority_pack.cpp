// Reads arbitrary bytes as JSON, then as an authority pack on the value path.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "authority/types/pack.h"
#include "support/json_read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto v = mq::json::parse(text);
  if (v) (void)mq::authority::AuthorityPack::from_value(*v);
  return 0;
}
