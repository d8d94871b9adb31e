// The vocabulary records of a pack: concepts with their definitions,
// aliases, relations, metrics, dimensions, units and mapping rules.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "semantic_pack/enums.h"
#include "semantic_pack/references.h"
#include "support/json_record.h"

namespace mq::pack {

// The text of a concept's definition, with its hash and the decision that set it; self_validate
// warns on empty text for Active and Proposed concepts.
struct ConceptDefinition {
  std::string text;
  std::string definition_hash;
  std::string decision_ref;
  bool operator==(const ConceptDefinition&) const = default;
};

// Its id is the target of aliases and mapping rules and the subject or object of relations. A
// default-built concept is an Active Entity, so the definition and owner checks apply to it.
struct ConceptDef {
  std::string id;
  std::string canonical_name;
  ConceptKind kind = ConceptKind::Entity;
  ConceptStatus status = ConceptStatus::Active;
  ConceptDefinition definition;
  std::string owner;
  std::vector<SourceRef> source_refs;
  std::vector<std::string> examples;
  std::vector<std::string> counterexamples;
  std::vector<std::string> allowed_predicates;
  std::vector<std::string> valid_contexts;
  bool operator==(const ConceptDef&) const = default;
};

// Keeps both the written alias and normalized_alias; nothing in this record derives one from the
// other.
struct AliasDef {
  std::string alias;
  std::string normalized_alias;
  std::string target_concept_id;
  AliasStatus status = AliasStatus::Approved;
  std::optional<std::string> confidence;
  std::string decision_ref;
  SourceRef source_ref;
  bool operator==(const AliasDef&) const = default;
};

// An edge named by predicate that links the concepts subject_id and object_id.
struct RelationDef {
  std::string id;
  std::string predicate;
  std::string subject_id;
  std::string object_id;
  std::optional<std::string> cardinality;
  std::vector<SourceRef> source_refs;
  bool operator==(const RelationDef&) const = default;
};

// A metric may leave its dimension and unit unset; each one that is set should name a DimensionDef
// or UnitDef id of the same pack.
struct MetricDef {
  std::string id;
  std::string name;
  std::optional<std::string> dimension_id;
  std::optional<std::string> unit_id;
  std::vector<SourceRef> source_refs;
  bool operator==(const MetricDef&) const = default;
};

struct DimensionDef {
  std::string id;
  std::string name;
  std::vector<SourceRef> source_refs;
  bool operator==(const DimensionDef&) const = default;
};

struct UnitDef {
  std::string id;
  std::string symbol;
  std::string dimension_id;
  std::vector<SourceRef> source_refs;
  bool operator==(const UnitDef&) const = default;
};

// Maps a source_term to a concept id, with an optional confidence kept as text.
struct MappingRuleDef {
  std::string id;
  std::string source_term;
  std::string target_concept_id;
  std::optional<std::string> confidence;
  std::string decision_ref;
  bool operator==(const MappingRuleDef&) const = default;
};

const json::Record<ConceptDefinition>& json_record(const ConceptDefinition*);
const json::Record<ConceptDef>& json_record(const ConceptDef*);
const json::Record<AliasDef>& json_record(const AliasDef*);
const json::Record<RelationDef>& json_record(const RelationDef*);
const json::Record<MetricDef>& json_record(const MetricDef*);
const json::Record<DimensionDef>& json_record(const DimensionDef*);
const json::Record<UnitDef>& json_record(const UnitDef*);
const json::Record<MappingRuleDef>& json_record(const MappingRuleDef*);

}  // namespace mq::pack
