// Reads arbitrary bytes as a list of fact envelopes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "authority/types/fact.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)mq::authority::FactEnvelope::list_from_json(text);
  return 0;
}
