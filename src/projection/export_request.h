// What a caller asks a file projection for: the provenance label written
// into each file's banner and the creation time.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mq::projection {

struct ExportRequest {
  std::string_view model_ref = "<in-memory>";
  std::optional<std::string> created_at;  // the current time when missing
};

}  // namespace mq::projection
