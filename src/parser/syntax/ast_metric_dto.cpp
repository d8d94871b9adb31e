/*
 * Converts a metric declaration's annotations into the text-only form used for output. Durations
 * become "PT<n>S" with whole seconds, decimals become their to_string text, and severities fold
 * into three names, with Critical reported as Error.
 */
#include "parser/syntax/ast_metric_dto.h"

namespace mq::ast {

const char* metric_severity_dto_name(MetricSeverityDto s) {
  switch (s) {
    // The trailing return handles a value outside the three enumerators.
    case MetricSeverityDto::Info: return "Info";
    case MetricSeverityDto::Warning: return "Warning";
    case MetricSeverityDto::Error: return "Error";
  }
  return "Error";
}

std::string iso_seconds(int64_t seconds) { return "PT" + std::to_string(seconds) + "S"; }

// Whole seconds, the fraction dropped toward zero.
std::string iso_seconds(const Duration& d) {
  int64_t s = d.seconds;
  // Example: seconds -3 with nanos 500000000 becomes -2 and gives "PT-2S". Seconds 2 with nanos
  // 500000000 stays 2 and gives "PT2S".
  if (s < 0 && d.nanos > 0) s += 1;
  return iso_seconds(s);
}

namespace {
// The output form has no Critical: it is reported as Error.
MetricSeverityDto to_dto(MetricSeverity s) {
  switch (s) {
    case MetricSeverity::Info: return MetricSeverityDto::Info;
    case MetricSeverity::Warning: return MetricSeverityDto::Warning;
    case MetricSeverity::Error:
    case MetricSeverity::Critical: return MetricSeverityDto::Error;
  }
  return MetricSeverityDto::Error;
}
}  // namespace

MetricMetadataDto MetricMetadata::to_dto() const {
  MetricMetadataDto d;
  // Unset annotations stay unset in the DTO, while the unit is copied as it is, set or not.
  if (refresh_interval) d.refresh_interval = iso_seconds(*refresh_interval);
  d.unit = unit;
  if (threshold) d.threshold = threshold->to_string();
  if (severity) d.severity = ast::to_dto(*severity);
  if (target) d.target = target->to_string();
  if (window) d.window = iso_seconds(*window);
  return d;
}

}  // namespace mq::ast
