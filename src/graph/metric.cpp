/*
 * Maps each severity to its display name and checks a metric's optional fields, stopping at the
 * first rule broken.
 */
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
  // Reached only by a value outside the four enumerators, which then reads as Info.
  return "Info";
}

// Checks run in this order and the first failure is returned, each error carrying the metric's
// name; an absent field always passes its check.
GraphStatus Metric::validate() const {
  auto refused = [this](GraphError::Kind kind) { return unexpected(GraphError(kind, {}, name)); };
  if (unit && unicode::is_blank(*unit)) return refused(GraphError::Kind::MetricBlankUnit);
  if (severity && !threshold) return refused(GraphError::Kind::MetricSeverityWithoutThreshold);
  if (refresh_interval && refresh_interval->is_negative())
    return refused(GraphError::Kind::MetricNegativeRefreshInterval);
  if (window && window->is_negative()) return refused(GraphError::Kind::MetricNegativeWindow);
  return {};
}

}  // namespace mq
