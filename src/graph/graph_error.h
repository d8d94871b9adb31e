// Why the graph refused a record: a kind, the names it concerns and one
// message built from the table in graph_error.cpp, so callers can branch on
// the kind and every text of the graph lives in one place.
#pragma once

#include <cstdint>
#include <string>

#include "support/expected.h"

namespace mq {

struct GraphError {
  enum class Kind : uint8_t {
    AlreadyExists,         // subject: record kind ("Entity", "Flow", ...); name: the id
    ReferenceMissing,      // subject: what is missing ("Source entity", "Resource", ...)
    IdNotFound,            // subject: record kind; name: the id looked up
    PatternNameTaken,      // name: the pattern's name; ns: its namespace
    InstanceNameTaken,     // name: the entity instance's name
    EntityNotInNamespace,  // name: the entity type; ns: the namespace searched
    // A metric's own rules; name: the metric's name
    MetricBlankUnit,
    MetricSeverityWithoutThreshold,
    MetricNegativeRefreshInterval,
    MetricNegativeWindow,
  };
  static constexpr size_t kKindCount = static_cast<size_t>(Kind::MetricNegativeWindow) + 1;

  Kind kind = Kind::AlreadyExists;
  std::string subject;
  std::string name;
  std::string ns;

  GraphError() = default;  // lets Expected<void, GraphError> hold a success
  GraphError(Kind k, std::string subject_text, std::string name_text = {}, std::string ns_text = {})
      : kind(k), subject(std::move(subject_text)), name(std::move(name_text)), ns(std::move(ns_text)) {}

  // The display text, e.g. "Entity with ID <id> already exists".
  std::string message() const;
};

using GraphStatus = Expected<void, GraphError>;

}  // namespace mq
