// The output form of a metric declaration's annotations, shared by the
// syntax-tree document and the application contracts.
#pragma once

#include <optional>
#include <string>

#include "parser/syntax/ast.h"

namespace mq::ast {

enum class MetricSeverityDto { Info, Warning, Error };

const char* metric_severity_dto_name(MetricSeverityDto s);

struct MetricMetadataDto {
  std::optional<std::string> refresh_interval;  // "PT" + seconds + "S"
  std::optional<std::string> unit;
  std::optional<std::string> threshold;         // decimal text
  std::optional<MetricSeverityDto> severity;
  std::optional<std::string> target;            // decimal text
  std::optional<std::string> window;            // "PT" + seconds + "S"
};

// "PT" + n + "S" for n whole seconds.
std::string iso_seconds(int64_t seconds);
std::string iso_seconds(const Duration& d);

}  // namespace mq::ast
