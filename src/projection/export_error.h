// The failure of an export: the record of whichever stage failed — a
// projection target or the writing of its files (ProjectionError), the
// AI-learning preparation and generators (AiError) or a target's own record
// (TargetError, such as the Lean translation's). Export paths carry it
// unchanged; the binding shows its message().
#pragma once

#include <any>
#include <concepts>
#include <string>
#include <utility>
#include <variant>

#include "projection/ai_error.h"
#include "projection/projection_error.h"
#include "support/expected.h"

namespace mq::projection {

// A failure record that belongs to one target. The shared error holds it
// without knowing its type, so no target's error is spelled here; the
// target reads its record back with get_if.
class TargetError {
 public:
  template <class E>
    requires requires(const E& e) {
      { e.message() } -> std::convertible_to<std::string>;
    }
  TargetError(E e)
      : record_(std::move(e)),
        message_([](const std::any& r) { return std::string(std::any_cast<const E&>(r).message()); }) {}

  std::string message() const { return message_(record_); }
  template <class E>
  const E* get_if() const {
    return std::any_cast<E>(&record_);
  }

 private:
  std::any record_;
  std::string (*message_)(const std::any&);
};

struct ExportError {
  std::variant<ProjectionError, ai::AiError, TargetError> record;

  ExportError() = default;  // lets Expected<void, ExportError> hold a success
  ExportError(ProjectionError e) : record(std::move(e)) {}
  ExportError(ai::AiError e) : record(std::move(e)) {}
  ExportError(TargetError e) : record(std::move(e)) {}

  // The record's own message.
  std::string message() const;
};

using ExportStatus = Expected<void, ExportError>;
template <class T>
using ExportResult = Expected<T, ExportError>;

}  // namespace mq::projection

// The AI-learning preparation shares the export's error.
namespace mq::ai {
using projection::ExportError;
using projection::ExportResult;
using projection::ExportStatus;
}  // namespace mq::ai
