/*
 * Declares the JSON field table of each vocabulary record, mapping every struct member to a key of
 * the same name, marked required, optional or defaulted. Each table is a function-local static,
 * built on the first call and then shared by every read and write of that record. The pointer
 * argument only picks the overload by type. In each table the entries follow the order of the
 * members in the struct.
 */
#include "semantic_pack/vocabulary.h"

namespace mq::pack {

const json::Record<ConceptDefinition>& json_record(const ConceptDefinition*) {
  using D = ConceptDefinition;
  // All three parts of a definition are required, but self_validate still warns when the text is
  // empty on an Active or Proposed concept.
  static const json::Record<D> r("ConceptDefinition", {
                                                          json::required("text", &D::text),
                                                          json::required("definition_hash", &D::definition_hash),
                                                          json::required("decision_ref", &D::decision_ref),
                                                      });
  return r;
}

const json::Record<ConceptDef>& json_record(const ConceptDef*) {
  using C = ConceptDef;
  // self_validate checks id and canonical_name for uniqueness, the name after
  // normalize_lookup_key. The five lists are defaulted, while kind, status, definition and owner
  // are required.
  static const json::Record<C> r("ConceptDef", {
                                                   json::required("id", &C::id),
                                                   json::required("canonical_name", &C::canonical_name),
                                                   json::required("kind", &C::kind),
                                                   json::required("status", &C::status),
                                                   json::required("definition", &C::definition),
                                                   json::required("owner", &C::owner),
                                                   json::defaulted("source_refs", &C::source_refs),
                                                   json::defaulted("examples", &C::examples),
                                                   json::defaulted("counterexamples", &C::counterexamples),
                                                   json::defaulted("allowed_predicates", &C::allowed_predicates),
                                                   json::defaulted("valid_contexts", &C::valid_contexts),
                                               });
  return r;
}

const json::Record<AliasDef>& json_record(const AliasDef*) {
  using A = AliasDef;
  // self_validate accepts an alias only when target_concept_id names a concept of this pack.
  // confidence is the only optional entry.
  static const json::Record<A> r("AliasDef", {
                                                 json::required("alias", &A::alias),
                                                 json::required("normalized_alias", &A::normalized_alias),
                                                 json::required("target_concept_id", &A::target_concept_id),
                                                 json::required("status", &A::status),
                                                 json::optional("confidence", &A::confidence),
                                                 json::required("decision_ref", &A::decision_ref),
                                                 json::required("source_ref", &A::source_ref),
                                             });
  return r;
}

const json::Record<RelationDef>& json_record(const RelationDef*) {
  using R = RelationDef;
  // self_validate checks subject_id and object_id one by one against the pack's concept ids;
  // cardinality may be absent.
  static const json::Record<R> r("RelationDef", {
                                                    json::required("id", &R::id),
                                                    json::required("predicate", &R::predicate),
                                                    json::required("subject_id", &R::subject_id),
                                                    json::required("object_id", &R::object_id),
                                                    json::optional("cardinality", &R::cardinality),
                                                    json::defaulted("source_refs", &R::source_refs),
                                                });
  return r;
}

const json::Record<MetricDef>& json_record(const MetricDef*) {
  using M = MetricDef;
  // dimension_id and unit_id are optional. When present, self_validate looks them up among the
  // pack's DimensionDef and UnitDef ids and warns when one is missing.
  static const json::Record<M> r("MetricDef", {
                                                  json::required("id", &M::id),
                                                  json::required("name", &M::name),
                                                  json::optional("dimension_id", &M::dimension_id),
                                                  json::optional("unit_id", &M::unit_id),
                                                  json::defaulted("source_refs", &M::source_refs),
                                              });
  return r;
}

const json::Record<DimensionDef>& json_record(const DimensionDef*) {
  using D = DimensionDef;
  // Its id is what a metric's dimension_id refers to.
  static const json::Record<D> r("DimensionDef", {
                                                     json::required("id", &D::id),
                                                     json::required("name", &D::name),
                                                     json::defaulted("source_refs", &D::source_refs),
                                                 });
  return r;
}

const json::Record<UnitDef>& json_record(const UnitDef*) {
  using U = UnitDef;
  // Unlike a metric, a unit must name its dimension_id; its id is what a metric's unit_id refers
  // to.
  static const json::Record<U> r("UnitDef", {
                                                json::required("id", &U::id),
                                                json::required("symbol", &U::symbol),
                                                json::required("dimension_id", &U::dimension_id),
                                                json::defaulted("source_refs", &U::source_refs),
                                            });
  return r;
}

const json::Record<MappingRuleDef>& json_record(const MappingRuleDef*) {
  using M = MappingRuleDef;
  // Shaped like an alias record, with a target concept, an optional confidence and a decision
  // reference, but keyed by its own id and a source_term.
  static const json::Record<M> r("MappingRuleDef", {
                                                       json::required("id", &M::id),
                                                       json::required("source_term", &M::source_term),
                                                       json::required("target_concept_id", &M::target_concept_id),
                                                       json::optional("confidence", &M::confidence),
                                                       json::required("decision_ref", &M::decision_ref),
                                                   });
  return r;
}

}  // namespace mq::pack
