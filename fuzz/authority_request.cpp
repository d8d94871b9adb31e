// Reads arbitrary bytes as an authorization request.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "authority/types/request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)mq::authority::AuthorityRequest::from_json(text);
  return 0;
}
