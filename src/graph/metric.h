// A named measure over a model, with optional refresh, unit, threshold,
// severity, target and window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "graph/graph_error.h"
#include "identity/concept_id.h"
#include "support/duration.h"
#include "policy/expression.h"
#include "support/decimal.h"
#include "support/expected.h"
#include "support/uuid.h"

namespace mq {

enum class MetricSeverity : uint8_t { Info, Warning, Error, Critical };

// "Info", "Warning", "Error", "Critical".
std::string_view metric_severity_name(MetricSeverity s);

struct Metric {
  std::string name;
  std::string ns;
  Expression expression;
  std::optional<Duration> refresh_interval;
  std::optional<std::string> unit;
  std::optional<Decimal> threshold;
  std::optional<MetricSeverity> severity;
  std::optional<Decimal> target;
  std::optional<Duration> window;
  Uuid id;

  Metric(std::string name, std::string ns, Expression expression)
      : name(std::move(name)), ns(std::move(ns)), expression(std::move(expression)), id(concept_id(this->ns, this->name)) {}

  // The first failing rule: a blank unit, a severity without threshold, a
  // negative refresh interval, a negative window.
  GraphStatus validate() const;
};

}  // namespace mq
