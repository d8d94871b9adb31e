// The AI-learning recipe reader and its validation, then the written form
// that the learning context hashes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "projection/ai_recipe.h"
#include "support/content_hash.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto recipe = mq::ai::parse_recipe(text);
  if (recipe) (void)mq::canonical_json_hash(mq::ai::recipe_to_json_value(*recipe));
  return 0;
}
