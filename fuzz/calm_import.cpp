// Any bytes through the CALM reader and import; a document that imports is
// exported again. Neither may crash or abort.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "calm/calm_export.h"
#include "calm/calm_import.h"
#include "calm/calm_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)mq::calm::read_calm_model(text);
  auto graph = mq::calm::import_calm(text);
  if (graph) (void)mq::calm::export_calm(*graph);
  return 0;
}
