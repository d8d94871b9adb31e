// The failure of an export: the record of whichever stage failed — a
// projection target or the writing of its files (ProjectionError), the
// AI-learning preparation and generators (AiError) or the Lean translation
// (LeanError). Export paths carry it unchanged; the binding shows its
// message().
#pragma once

#include <string>
#include <utility>
#include <variant>

#include "projection/ai_error.h"
#include "projection/lean/lean_error.h"
#include "projection/projection_error.h"
#include "support/expected.h"

namespace mq::projection {

struct ExportError {
  std::variant<ProjectionError, ai::AiError, lean::LeanError> record;

  ExportError() = default;  // lets Expected<void, ExportError> hold a success
  ExportError(ProjectionError e) : record(std::move(e)) {}
  ExportError(ai::AiError e) : record(std::move(e)) {}
  ExportError(lean::LeanError e) : record(std::move(e)) {}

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
