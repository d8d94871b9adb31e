// Files of one dataset family in the order they are made, each path listed
// as it is added (the generation report names them in order).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "projection/artifact_files.h"
#include "projection/export_error.h"
#include "support/expected.h"
#include "support/json_value.h"

namespace mq::projection::ai_learning {

class ListedFiles {
 public:
  void add(std::string path, std::string contents);
  // A text whose serialisation may have failed: its error ends the family.
  ExportStatus add_result(std::string path, ExportResult<std::string> contents);
  // Pretty JSON with the final line feed.
  ExportStatus add_json(std::string path, const json::Value& v);

  const std::vector<std::string>& paths() const { return paths_; }
  ArtifactFiles take() && { return std::move(files_); }

 private:
  ArtifactFiles files_;
  std::vector<std::string> paths_;
};

}  // namespace mq::projection::ai_learning
