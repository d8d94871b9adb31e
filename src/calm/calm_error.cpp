#include "calm/calm_error.h"

namespace mq::calm {

std::string CalmError::message() const {
  switch (kind) {
    case Kind::InvalidJson:
    case Kind::Graph:
      return text;
    case Kind::Model:
      return "Failed to parse CALM model: " + text;
    case Kind::MissingRegex:
      return "Missing qel:regex for Pattern node";
    case Kind::InvalidPatternRegex:
      return "Invalid pattern regex: " + text;
    case Kind::MissingExpression:
      return "Missing qel:expression for constraint node";
    case Kind::PolicyExpression:
      return "Failed to parse policy expression: " + text;
    case Kind::MissingEntityId:
      return "Missing qel:entity_id in instance metadata";
    case Kind::MissingResourceId:
      return "Missing qel:resource_id in instance metadata";
    case Kind::UnknownEntity:
      return "Unknown entity ID: " + id;
    case Kind::UnknownResource:
      return "Unknown resource ID: " + id;
    case Kind::UnknownSource:
      return "Unknown source ID: " + id;
    case Kind::UnknownDestination:
      return "Unknown destination ID: " + id;
    case Kind::OwnershipRelationship:
      return "Ownership relationships should be modeled as Instances, not Simple relationships";
    case Kind::AssociationParties:
      return "Association relationship must have source/destination parties";
    case Kind::FlowParties:
      return "Flow relationship must have source/destination parties";
    case Kind::InvalidQuantity:
      return "Invalid quantity '" + id + "': " + text;
  }
  return text;
}

}  // namespace mq::calm
