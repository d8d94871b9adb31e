// A graph as RDF triples in the system's qel: vocabulary, every term
// already in Turtle form, with two fixed SHACL node shapes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "graph/graph.h"
#include "support/expected.h"

namespace mq::projection::kg {

struct Triple {
  std::string subject;
  std::string predicate;
  std::string object;
};

struct PropertyShape {
  std::string path;
  std::optional<std::string> datatype;
  std::optional<std::string> min_exclusive;
  std::optional<uint32_t> min_count;
  std::optional<uint32_t> max_count;
};

struct NodeShape {
  std::string target_class;
  std::vector<PropertyShape> properties;
};

struct KnowledgeGraph {
  std::vector<Triple> triples;
  std::vector<NodeShape> shapes;
};

struct KnowledgeGraphError {
  enum class Kind { Serialization, UnsupportedFormat };
  Kind kind = Kind::Serialization;
  std::string detail;

  // "Knowledge graph serialization error: {}" or "Unsupported format: {}".
  std::string message() const;
};

// Entities, roles, resources, patterns, relations, flows, entity instances
// and policies, each kind in insertion order. Overrides come from the first
// KG projection; a refused override term is skipped with a warning line on
// the standard error stream. Fails only on a flow quantity that is not a
// plain decimal.
Expected<KnowledgeGraph, KnowledgeGraphError> export_knowledge_graph(const Graph& graph);

}  // namespace mq::projection::kg
