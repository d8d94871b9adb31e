#include "graph/metric.h"

#include "support/unicode.h"

namespace mq {

std::string_view metric_severity_name(MetricSeverity s) {
  switch (s) {
    case MetricSeverity::Info: return "Info";
    case MetricSeverity::Warning: return "Warning";
    case MetricSeverity::Error: return "Error";
    case MetricSeverity::Critical: return "Critical";
  }
  return "Info";
}

Status Metric::validate() const {
  const std::string prefix = "Metric '" + name + "': ";
  if (unit && unicode::is_blank(*unit)) return unexpected(prefix + "`unit` must not be empty or whitespace-only.");
  if (severity && !threshold) return unexpected(prefix + "`severity` requires a `threshold` to compare against.");
  if (refresh_interval && refresh_interval->is_negative())
    return unexpected(prefix + "refresh_interval must not be negative.");
  if (window && window->is_negative()) return unexpected(prefix + "window must not be negative.");
  return {};
}

}  // namespace mq
