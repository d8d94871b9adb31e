// Pack self-validation: schema version, unique ids and names, definitions
// and owners of concepts in use, and references inside the pack.

#include "semantic_pack/lookup_key.h"
#include "semantic_pack/pack.h"
#include "support/hash_tables.h"

namespace mq::pack {
namespace {

using Code = SemanticDiagnosticCode;

// Collects the diagnostics of one validation run and stamps each with the same source and pack
// reference, built once in the constructor, so every finding points at the pack as a whole.
class Findings {
 public:
  explicit Findings(const SemanticPack& pack)
      : source_ref_(pack_source_ref(pack.pack_id)), pack_ref_(PackRef::for_pack(pack)) {}

  void add(Code code, DiagnosticSeverity severity, SemanticTruth truth, std::string message, std::string_view hint) {
    out_.push_back(SemanticDiagnostic{code, severity, truth, std::move(message), source_ref_, pack_ref_, {},
                                      std::string(hint)});
  }
  // Errors carry SemanticTruth::Invalid.
  void error(Code code, std::string message, std::string_view hint) {
    add(code, DiagnosticSeverity::Error, SemanticTruth::Invalid, std::move(message), hint);
  }
  // Warnings carry SemanticTruth::Unknown rather than Invalid.
  void warning(Code code, std::string message, std::string_view hint) {
    add(code, DiagnosticSeverity::Warning, SemanticTruth::Unknown, std::move(message), hint);
  }
  // Moves the findings out and leaves the list in a moved-from state, so call it once, after all
  // checks.
  std::vector<SemanticDiagnostic> take() { return std::move(out_); }

 private:
  SourceRef source_ref_;
  PackRef pack_ref_;  // the content hash is computed once per run
  std::vector<SemanticDiagnostic> out_;
};

// Wraps text in single quotes without escaping, so q("a'b") gives 'a'b'.
std::string q(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('\'');
  out.append(s);
  out.push_back('\'');
  return out;
}

}  // namespace

// Runs every check in a fixed order and never stops early, so findings come grouped by check:
// schema, ids, names, definitions and owners, alias and relation targets, then metric references.
// An empty vector means nothing was found.
std::vector<SemanticDiagnostic> SemanticPack::self_validate() const {
  Findings f(*this);

  if (schema_version != kSchemaVersion) {
    f.error(Code::PackSchemaMismatch,
            "Expected schema_version " + q(kSchemaVersion) + ", got " + q(schema_version),
            "Update schema_version to " + std::string(kSchemaVersion));
  }

  // Holds views into concepts, so the pack must not change during the call. Each repeat after the
  // first is an error, so three concepts sharing one id give two errors.
  TextViewSet seen;
  for (const ConceptDef& c : concepts) {
    if (!seen.insert(c.id).second)
      f.error(Code::DuplicateConceptId, "Duplicate concept ID: " + q(c.id), "Rename one of the duplicate concepts");
  }

  // Names are compared after normalize_lookup_key. Only a clash between different ids is reported,
  // because a concept repeated under the same id is already caught by the id check.
  TextMap<std::string_view> first_by_name;
  for (const ConceptDef& c : concepts) {
    auto [it, inserted] = first_by_name.try_emplace(normalize_lookup_key(c.canonical_name), c.id);
    if (!inserted && it->second != c.id) {
      f.error(Code::DuplicateCanonicalName,
              "Duplicate canonical name " + q(c.canonical_name) + " targets " + q(it->second) + " and " + q(c.id),
              "Ensure canonical names are unique");
    }
  }

  for (const ConceptDef& c : concepts) {
    // Only Active and Proposed concepts need a definition and an owner, and both gaps are
    // warnings, not errors.
    if (c.status != ConceptStatus::Active && c.status != ConceptStatus::Proposed) continue;
    if (c.definition.text.empty())
      f.warning(Code::MissingDefinition, "Active concept " + q(c.id) + " has no definition", "Add a definition text");
    if (c.owner.empty()) f.warning(Code::MissingOwner, "Active concept " + q(c.id) + " has no owner", "Assign an owner");
  }

  // `seen` now holds every concept id.
  for (const AliasDef& a : aliases) {
    // An alias may target a concept of any status, including those the definition check skips.
    if (!seen.contains(a.target_concept_id))
      f.error(Code::UnknownConcept, "Alias " + q(a.alias) + " targets unknown concept " + q(a.target_concept_id),
              "Add the target concept or fix the alias");
  }
  for (const RelationDef& r : relations) {
    // Subject and object are checked separately, so a relation with both ends unknown yields two
    // errors.
    if (!seen.contains(r.subject_id))
      f.error(Code::InvalidRelation, "Relation " + q(r.id) + " references unknown subject " + q(r.subject_id),
              "Add the missing concept or fix the relation");
    if (!seen.contains(r.object_id))
      f.error(Code::InvalidRelation, "Relation " + q(r.id) + " references unknown object " + q(r.object_id),
              "Add the missing concept or fix the relation");
  }

  // Duplicate dimension or unit ids collapse silently here. Only metric references are checked: an
  // absent one is skipped, and an unknown one is a warning.
  TextViewSet dimension_ids, unit_ids;
  for (const DimensionDef& d : dimensions) dimension_ids.insert(d.id);
  for (const UnitDef& u : units) unit_ids.insert(u.id);
  for (const MetricDef& m : metrics) {
    if (m.dimension_id && !dimension_ids.contains(*m.dimension_id))
      f.warning(Code::UnknownDimension, "Metric " + q(m.id) + " references unknown dimension " + q(*m.dimension_id),
                "Add the missing dimension");
    if (m.unit_id && !unit_ids.contains(*m.unit_id))
      f.warning(Code::UnknownUnit, "Metric " + q(m.id) + " references unknown unit " + q(*m.unit_id),
                "Add the missing unit");
  }
  return f.take();
}

}  // namespace mq::pack
