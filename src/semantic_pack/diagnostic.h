// Findings about packs, resolved terms and models validated against packs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "semantic_pack/enums.h"
#include "semantic_pack/references.h"
#include "support/json_record.h"

namespace mq::pack {

struct Suggestion {
  std::string label;
  uint32_t rank = 0;
  bool operator==(const Suggestion&) const = default;
};

struct SemanticDiagnostic {
  SemanticDiagnosticCode code = SemanticDiagnosticCode::UnknownConcept;
  DiagnosticSeverity severity = DiagnosticSeverity::Error;
  SemanticTruth semantic_truth = SemanticTruth::Unknown;
  std::string message;
  SourceRef source_ref;
  PackRef pack_ref;
  std::vector<Suggestion> suggestions;
  std::string recoverability_hint;

  // The compact object, all eight members in declaration order.
  void write_json(json::Writer& w) const;
  std::string to_json() const;
  bool operator==(const SemanticDiagnostic&) const = default;
};

// Higher rank first, then label in byte order; stable.
void order_suggestions(std::vector<Suggestion>& suggestions);

// A compact JSON array of diagnostics ("[]" when empty).
std::string diagnostics_json(const std::vector<SemanticDiagnostic>& diagnostics);

const json::Record<Suggestion>& json_record(const Suggestion*);
const json::Record<SemanticDiagnostic>& json_record(const SemanticDiagnostic*);

}  // namespace mq::pack
