// The errors of writing a graph as a CALM document and of reading one into a
// graph. Each kind's message is built from one table, in calm_error.cpp; the
// user-facing "Invalid JSON: " and "Import error: " prefixes are the binding's.
#pragma once

#include <cstdint>
#include <string>

namespace mq::calm {

struct CalmError {
  enum class Kind : uint8_t {
    InvalidJson,         // text: the JSON reader's failure
    Model,               // text: the document reader's failure
    MissingRegex,
    InvalidPatternRegex,  // text: the pattern's failure
    MissingExpression,
    PolicyExpression,    // text: the expression parser's failure
    MissingEntityId,
    MissingResourceId,
    UnknownEntity,       // id
    UnknownResource,     // id
    UnknownSource,       // id
    UnknownDestination,  // id
    OwnershipRelationship,
    AssociationParties,
    FlowParties,
    InvalidQuantity,  // id: the quantity text, text: the decimal failure
    Graph,            // text: the graph's failure
    Serialize,        // text: the JSON writer's failure
  };
  static constexpr size_t kKindCount = static_cast<size_t>(Kind::Serialize) + 1;

  Kind kind = Kind::Graph;
  std::string text;
  std::string id;

  static CalmError of(Kind kind, std::string text = {}) {
    CalmError e;
    e.kind = kind;
    e.text = std::move(text);
    return e;
  }
  static CalmError unknown(Kind kind, std::string id) {
    CalmError e = of(kind);
    e.id = std::move(id);
    return e;
  }
  static CalmError invalid_quantity(std::string quantity, std::string failure) {
    CalmError e = of(Kind::InvalidQuantity, std::move(failure));
    e.id = std::move(quantity);
    return e;
  }

  // The text after the binding's prefix.
  std::string message() const;
};

}  // namespace mq::calm
