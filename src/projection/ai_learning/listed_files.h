// Files of one dataset family written through its sink, each path listed
// once its write succeeded (the generation report names them in order).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "projection/artifact_sink.h"
#include "support/expected.h"
#include "support/json_value.h"

namespace mq::projection::ai_learning {

class ListedFiles {
 public:
  explicit ListedFiles(ArtifactSink& sink) : sink_(&sink) {}

  Status write(std::string path, std::string_view contents);
  // A text whose serialisation may have failed: its error ends the family.
  Status write_result(std::string path, Expected<std::string> contents);
  // Pretty JSON with the final line feed.
  Status write_json(std::string path, const json::Value& v);

  ArtifactSink& sink() { return *sink_; }
  std::vector<std::string>& paths() { return paths_; }

 private:
  ArtifactSink* sink_;
  std::vector<std::string> paths_;
};

}  // namespace mq::projection::ai_learning
