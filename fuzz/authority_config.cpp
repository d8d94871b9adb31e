// Reads arbitrary bytes as an authority environment configuration, then
// each of its held packs on the value path.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "authority/types/config.h"
#include "authority/types/pack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto config = mq::authority::AuthorityEnvironmentConfig::from_json(text);
  if (!config) return 0;
  for (const auto& raw : config->authority_packs) (void)mq::authority::AuthorityPack::from_value(raw);
  return 0;
}
