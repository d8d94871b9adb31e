/*
 * Collects generated files with their paths, in the order they are added. A failed serialisation
 * returns its error and adds nothing.
 */
#include "projection/ai_learning/listed_files.h"

#include <utility>

#include "projection/ai_reports.h"

namespace mq::projection::ai_learning {

void ListedFiles::add(std::string path, std::string contents) {
  // Copied first because the next line moves the path away.
  paths_.push_back(path);
  files_.emplace_back(std::move(path), std::move(contents));
}

ExportStatus ListedFiles::add_result(std::string path, ExportResult<std::string> contents) {
  if (!contents) return unexpected(std::move(contents).error());
  add(std::move(path), std::move(*contents));
  return {};
}

ExportStatus ListedFiles::add_json(std::string path, const json::Value& v) {
  return add_result(std::move(path), ai::write_pretty_json_line(v));
}

}  // namespace mq::projection::ai_learning
