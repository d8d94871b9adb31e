/*
 * Checks an ArchiMate model's internal references and renders it as exchange-format XML.
 * check_archimate_model indexes the element types by id, then tests each relationship and view
 * node against that index. write_archimate streams the model through an XmlWriter in the order
 * elements, relationships, views, and adds the banner to the finished text.
 */
#include "projection/archimate/render.h"


#include "projection/projection_text.h"
#include "projection/xml_writer.h"
#include "projection/projection_error.h"
#include "support/hash_tables.h"

namespace mq::projection::archimate {
namespace {

constexpr std::string_view kExchangeNamespace = "http://www.opengroup.org/xsd/archimate/3.0/";
constexpr std::string_view kSchemaInstanceNamespace = "http://www.w3.org/2001/XMLSchema-instance";

}  // namespace

ExportStatus check_archimate_model(const ArchimateModel& m) {
  TextViewMap<ElementType> types;  // the first element of an id
  types.reserve(m.elements.size());
  // emplace leaves an id's first element in place, so a later element with a duplicate id is
  // checked by the first one's type.
  for (const Element& e : m.elements) types.emplace(e.id, e.type);
  // For each relationship the checks run in this order: missing source, missing target, a triple
  // outside the allowed table, then each end's recorded type against the element's actual type.
  // The first failure returns.
  for (const Relationship& r : m.relationships) {
    auto source = types.find(r.source);
    if (source == types.end()) {
      return unexpected(ProjectionError::of(ProjectionError::Kind::ArchimateMissingSource, r.id, r.source));
    }
    auto target = types.find(r.target);
    if (target == types.end()) {
      return unexpected(ProjectionError::of(ProjectionError::Kind::ArchimateMissingTarget, r.id, r.target));
    }
    if (!archimate_relation_allowed(r.source_type, r.relation, r.target_type)) {
      return unexpected(ProjectionError::triple(ProjectionError::Kind::ArchimateIllegalTriple, r.id,
                                                std::string(element_type_name(r.source_type)),
                                                std::string(relation_type_name(r.relation)),
                                                std::string(element_type_name(r.target_type))));
    }
    // The relationship carries its own copy of the end types; a mismatch means the triple checked
    // above is not the one the elements actually form.
    if (source->second != r.source_type) {
      return unexpected(ProjectionError::of(ProjectionError::Kind::ArchimateSourceKind, r.id, r.source));
    }
    if (target->second != r.target_type) {
      return unexpected(ProjectionError::of(ProjectionError::Kind::ArchimateTargetKind, r.id, r.target));
    }
  }
  // Every node must reference an existing element; its coordinates are not checked.
  for (const View& v : m.views) {
    for (const Node& n : v.nodes) {
      if (!types.contains(n.element)) {
        return unexpected(ProjectionError::of(ProjectionError::Kind::ArchimateViewElement, v.id, n.id, n.element));
      }
    }
  }
  return {};
}

std::string write_archimate(const ArchimateModel& m, std::string_view model_ref, std::string_view created_at) {
  // The schema location is the namespace, then a space, then the same namespace with the diagram
  // schema's file name appended.
  std::string schema_location = std::string(kExchangeNamespace) + " " + std::string(kExchangeNamespace) +
                                "archimate3_Diagram.xsd";
  XmlWriter w;
  w.open("model", {{"xmlns", kExchangeNamespace},
                   {"xmlns:xsi", kSchemaInstanceNamespace},
                   {"xsi:schemaLocation", schema_location},
                   {"identifier", m.id}});
  w.text_element("name", {{"xml:lang", "en"}}, m.name);
  // An empty collection omits its wrapper element entirely rather than writing an empty one.
  if (!m.elements.empty()) {
    w.open("elements");
    for (const Element& e : m.elements) {
      w.open("element", {{"identifier", e.id}, {"xsi:type", element_type_name(e.type)}});
      w.text_element("name", {{"xml:lang", "en"}}, e.name);
      w.close("element");
    }
    w.close("elements");
  }
  if (!m.relationships.empty()) {
    w.open("relationships");
    for (const Relationship& r : m.relationships) {
      // Only the relation type is written; the end types exist just for the checks.
      w.empty("relationship", {{"identifier", r.id},
                               {"source", r.source},
                               {"target", r.target},
                               {"xsi:type", relation_type_name(r.relation)}});
    }
    w.close("relationships");
  }
  if (!m.views.empty()) {
    w.open("views");
    w.open("diagrams");
    for (const View& v : m.views) {
      w.open("view", {{"identifier", v.id}, {"xsi:type", "Diagram"}});
      w.text_element("name", {{"xml:lang", "en"}}, v.name);
      for (const Node& n : v.nodes) {
        std::string x = std::to_string(n.x), y = std::to_string(n.y);
        std::string width = std::to_string(n.width), height = std::to_string(n.height);
        w.empty("node", {{"identifier", n.id},
                         {"elementRef", n.element},
                         {"xsi:type", "Element"},
                         {"x", x},
                         {"y", y},
                         {"w", width},
                         {"h", height}});
      }
      w.close("view");
    }
    w.close("diagrams");
    w.close("views");
  }
  w.close("model");
  std::string text = w.take();
  // The banner is inserted into the finished text rather than written through the XmlWriter.
  insert_banner(text, "archimate", model_ref, created_at);
  return text;
}

}  // namespace mq::projection::archimate
