// Reads arbitrary bytes as an authority environment configuration, then
// builds and validates an environment from whatever reads.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "authority/environment.h"
#include "authority/types/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto config = mq::authority::AuthorityEnvironmentConfig::from_json(text);
  if (!config) return 0;
  auto env = mq::authority::AuthorityEnvironment::create(std::move(*config));
  if (env) (void)env->validate();
  return 0;
}
