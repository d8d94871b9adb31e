/*
 * Names the ArchiMate element and relation types and holds the table of source, relation and
 * target triples the exporter may emit. archimate_relation_allowed is the test that both the model
 * builder and the model check call, so a triple must appear here before either one accepts it.
 */
#include "projection/archimate/types.h"

namespace mq::projection::archimate {
namespace {

using E = ElementType;
using R = RelationType;

// One permitted triple: the source element type, the relation type and the target element type.
struct Allowed {
  E source;
  R relation;
  E target;
};

// Any triple absent from this table is rejected; a new kind of relationship becomes exportable
// only by adding its row here.
constexpr Allowed kAllowed[] = {
    {E::BusinessRole, R::Assignment, E::BusinessProcess},
    {E::BusinessRole, R::Assignment, E::BusinessService},
    {E::BusinessProcess, R::Access, E::BusinessObject},
    {E::BusinessService, R::Access, E::BusinessObject},
    {E::BusinessProcess, R::Triggering, E::BusinessProcess},
    {E::BusinessProcess, R::Triggering, E::BusinessService},
    {E::BusinessService, R::Triggering, E::BusinessProcess},
    {E::BusinessProcess, R::Flow, E::BusinessProcess},
    {E::BusinessService, R::Serving, E::BusinessRole},
    {E::BusinessService, R::Serving, E::BusinessProcess},
    {E::BusinessProcess, R::Serving, E::BusinessRole},
    {E::BusinessProcess, R::Realization, E::BusinessService},
    {E::BusinessProcess, R::Realization, E::Requirement},
    {E::BusinessService, R::Realization, E::Requirement},
    {E::BusinessObject, R::Realization, E::Requirement},
    {E::Requirement, R::Association, E::BusinessObject},
    {E::Requirement, R::Association, E::BusinessProcess},
    {E::Requirement, R::Association, E::BusinessRole},
    {E::BusinessObject, R::Association, E::BusinessObject},
    {E::Requirement, R::Influence, E::Requirement},
    {E::BusinessRole, R::Specialization, E::BusinessRole},
    {E::BusinessObject, R::Specialization, E::BusinessObject},
    {E::BusinessProcess, R::Specialization, E::BusinessProcess},
    {E::BusinessService, R::Specialization, E::BusinessService},
    {E::Requirement, R::Specialization, E::Requirement},
    {E::BusinessObject, R::Composition, E::BusinessObject},
    {E::BusinessObject, R::Aggregation, E::BusinessObject},
    {E::BusinessProcess, R::Composition, E::BusinessProcess},
    {E::Requirement, R::Aggregation, E::Requirement},
};

}  // namespace

// The enumerator's integer value indexes this list, so the order must match ElementType's
// declaration order, and every value must lie within the list.
std::string_view element_type_name(ElementType t) {
  static constexpr std::string_view kNames[] = {"BusinessRole", "BusinessObject", "BusinessProcess",
                                                "BusinessService", "Requirement"};
  return kNames[static_cast<int>(t)];
}

// The same indexing as element_type_name applies: this list follows RelationType's order.
std::string_view relation_type_name(RelationType t) {
  static constexpr std::string_view kNames[] = {"Composition", "Aggregation",    "Assignment",  "Realization",
                                                "Serving",     "Access",         "Triggering",  "Flow",
                                                "Specialization", "Association", "Influence"};
  return kNames[static_cast<int>(t)];
}

bool archimate_relation_allowed(ElementType source, RelationType relation, ElementType target) {
  // This is a linear scan over an unsorted table, so row order does not matter.
  for (const Allowed& a : kAllowed) {
    if (a.source == source && a.relation == relation && a.target == target) return true;
  }
  return false;
}

}  // namespace mq::projection::archimate
