// Application-contract resolution on arbitrary sources_json text: every
// input gives a document or a diagnostic array, never a crash. The entry is
// "main.qel", the module the seeds define.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "module/contract_pipeline/resolve_contract.h"
#include "support/json_read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto result = mq::modules::resolve_application_contract("main.qel", text);
  // Both outcomes are written as JSON that reads back.
  const std::string out = result ? result->to_json_text() : mq::modules::diagnostics_json(result.error());
  if (!result && result.error().empty()) {
    std::fprintf(stderr, "a failed resolution reported no diagnostic\n");
    std::abort();
  }
  if (!mq::json::parse(out)) {
    std::fprintf(stderr, "output is not JSON:\n%s\n", out.c_str());
    std::abort();
  }
  return 0;
}
