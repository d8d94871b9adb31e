// Pack, options, diagnostic and validation-result readers on arbitrary
// text; what reads is also hashed, self-validated and written again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "semantic_pack/options.h"
#include "semantic_pack/pack.h"
#include "semantic_pack/resolution.h"
#include "semantic_pack/validation_result.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto pack = mq::pack::SemanticPack::read_json(text)) {
    (void)pack->content_hash();
    (void)pack->self_validate();
    (void)mq::pack::resolve_concept(pack->pack_id, *pack);
    (void)mq::pack::SemanticPack::read_json(pack->to_json());
  }
  (void)mq::pack::ValidationOptions::read_json(text);
  if (auto result = mq::pack::SemanticValidationResult::read_json(text)) (void)result->to_json();
  return 0;
}
