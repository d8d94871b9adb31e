// The ArchiMate business-layer vocabulary: element and relationship types
// and the triples (source, relationship, target) that ArchiMate allows.
#pragma once

#include <cstdint>
#include <string_view>

namespace mq::projection::archimate {

enum class ElementType : uint8_t { BusinessRole, BusinessObject, BusinessProcess, BusinessService, Requirement };
inline constexpr int kElementTypeCount = 5;

enum class RelationType : uint8_t {
  Composition,
  Aggregation,
  Assignment,
  Realization,
  Serving,
  Access,
  Triggering,
  Flow,
  Specialization,
  Association,
  Influence,
};
inline constexpr int kRelationTypeCount = 11;

std::string_view element_type_name(ElementType t);
std::string_view relation_type_name(RelationType t);

// True for exactly the 29 allowed triples.
bool archimate_relation_allowed(ElementType source, RelationType relation, ElementType target);

}  // namespace mq::projection::archimate
