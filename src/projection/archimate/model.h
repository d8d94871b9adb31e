// The ArchiMate model of a graph's business layer: typed elements, checked
// relationships and one diagram view laid out on a grid.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "graph/graph.h"
#include "projection/archimate/types.h"
#include "projection/export_error.h"
#include "support/expected.h"

namespace mq::projection::archimate {

struct Element {
  std::string id;
  std::string name;
  ElementType type = ElementType::BusinessObject;
};

struct Relationship {
  std::string id;
  std::string source;
  std::string target;
  ElementType source_type = ElementType::BusinessObject;
  RelationType relation = RelationType::Association;
  ElementType target_type = ElementType::BusinessObject;
};

struct Node {
  std::string id;
  std::string element;
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

struct View {
  std::string id;
  std::string name;
  std::vector<Node> nodes;
};

struct ArchimateModel {
  std::string id;
  std::string name;
  std::vector<Element> elements;            // archimate_element_order
  std::vector<Relationship> relationships;  // by id
  std::vector<View> views;                  // exactly one

  // Fails with "illegal ArchiMate relation: {} --{}--> {} is not in the
  // allowed-relations matrix".
  static ExportResult<ArchimateModel> from_graph(const Graph& graph, std::string_view model_ref);
};

// By type, then name, then id (byte-wise).
bool compare_archimate_elements(const Element& a, const Element& b);

}  // namespace mq::projection::archimate
