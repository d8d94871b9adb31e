// Deterministic train / validation / test assignment of records and nodes.
#pragma once

#include <cstdint>
#include <string_view>

namespace mq::projection::ai_learning {

// "train", "validation" or "test": depends only on the item key, the model
// hash, the seed and the two ratios (test is what they leave).
std::string_view assign_split(std::string_view item, std::string_view model_hash, uint64_t seed, double train,
                              double validation);

// The draw in [0, 1) behind assign_split. A hash that rounds up to 2^64 is
// kept just below 1.0, so a train ratio of 1.0 really takes every item.
double split_draw(uint64_t h);

}  // namespace mq::projection::ai_learning
