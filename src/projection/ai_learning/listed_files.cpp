#include "projection/ai_learning/listed_files.h"

#include <utility>

#include "projection/ai_reports.h"

namespace mq::ai {

Status ListedFiles::write(std::string path, std::string_view contents) {
  if (auto st = sink_->write(path, contents); !st) return st;
  paths_.push_back(std::move(path));
  return {};
}

Status ListedFiles::write_result(std::string path, Expected<std::string> contents) {
  if (!contents) return unexpected(std::move(contents).error());
  return write(std::move(path), *contents);
}

Status ListedFiles::write_json(std::string path, const json::Value& v) {
  return write_result(std::move(path), write_pretty_json_line(v));
}

}  // namespace mq::ai
