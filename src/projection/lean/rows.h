// The flow and relation facts of a Lean package and their orders.
#pragma once

#include <string>

#include "projection/lean/scale.h"

namespace mq::projection::lean {

struct LeanFlow {
  Int128 quantity = 0;   // at the shared scale
  std::string resource;  // Lean identifiers
  std::string source;
  std::string target;
};

struct LeanRelation {
  std::string subject;  // Lean identifier of the role
  std::string predicate;
  std::string object;
};

// By resource, source, target (byte-wise), then quantity (signed).
bool compare_lean_flows(const LeanFlow& a, const LeanFlow& b);
// By subject, predicate, object, byte-wise.
bool compare_lean_relations(const LeanRelation& a, const LeanRelation& b);

// "  { resource := .R, source := .S, target := .T, quantity := -5 }"
std::string lean_flow_row(const LeanFlow& f);
// "  { subject := .A, predicate := \"p\", object := .B }"
std::string lean_relation_row(const LeanRelation& r);

}  // namespace mq::projection::lean
