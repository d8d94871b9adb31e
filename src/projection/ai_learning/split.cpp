/*
 * Hashes the item, the model hash and the seed to a draw in [0, 1), then cuts that draw at the
 * train ratio and at train plus validation.
 */
#include "projection/ai_learning/split.h"

#include <cmath>
#include <string>

#include "support/digests.h"

namespace mq::projection::ai_learning {

double split_draw(uint64_t h) {
  double u = static_cast<double>(h) * 0x1p-64;
  return u < 1.0 ? u : std::nextafter(1.0, 0.0);
}

std::string_view assign_split(std::string_view item, std::string_view model_hash, uint64_t seed, double train,
                              double validation) {
  std::string key;
  key.reserve(item.size() + model_hash.size() + 24);
  key.append(item);
  key += '\x01';
  key.append(model_hash);
  key += '\x01';
  key += std::to_string(seed);
  double u = split_draw(xxh64(key, seed));
  // With train 0.8 and validation 0.1, a draw of 0.85 fails this test and passes the next one,
  // which gives "validation".
  if (u < train) return "train";
  if (u < train + validation) return "validation";
  return "test";
}

}  // namespace mq::projection::ai_learning
