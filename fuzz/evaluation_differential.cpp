// Every way of evaluating a policy held to the expansion: the graph, the
// policies and the writes between evaluations drawn from the input's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "drawn/drawn_cases.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mq::drawn::Choices choices(std::span<const uint8_t>(data, size));
  const bool reversed = size > 0 && (data[0] & 1);
  const mq::drawn::Case c = mq::drawn::draw_case(choices, reversed);
  if (auto difference = mq::drawn::run_case(c, nullptr)) {
    std::fprintf(stderr, "evaluation differs from the expansion:\n%s", difference->c_str());
    std::abort();
  }
  return 0;
}
