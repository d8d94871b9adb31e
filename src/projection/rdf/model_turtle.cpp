/*
 * Writes model.ttl as one string: six prefix lines, a fixed ontology of nine resources with two
 * property lines each, the graph's triples one per line in stored order, then one SHACL node shape
 * per graph shape. Space is reserved up front from the triple sizes.
 */
#include "projection/rdf/model_turtle.h"

#include "projection/rdf/rdf_vocabulary.h"

namespace mq::projection::rdf {
namespace {

struct OntologyResource {
  std::string_view subject;
  std::string_view type;
  // Each resource has exactly two property lines, written after "a type" and joined by " ;".
  std::string_view lines[2];
};

constexpr OntologyResource kOntology[] = {
    {"qel:Entity", "owl:Class",
     {"rdfs:label \"Entity\"", "rdfs:comment \"Business actor, location, or organizational unit\""}},
    {"qel:Resource", "owl:Class", {"rdfs:label \"Resource\"", "rdfs:comment \"Quantifiable subject of value\""}},
    {"qel:Flow", "owl:Class", {"rdfs:label \"Flow\"", "rdfs:comment \"Transfer of resource between entities\""}},
    {"qel:hasResource", "owl:ObjectProperty", {"rdfs:domain qel:Flow", "rdfs:range qel:Resource"}},
    {"qel:from", "owl:ObjectProperty", {"rdfs:domain qel:Flow", "rdfs:range qel:Entity"}},
    {"qel:to", "owl:ObjectProperty", {"rdfs:domain qel:Flow", "rdfs:range qel:Entity"}},
    {"qel:EntityInstance", "owl:Class",
     {"rdfs:label \"EntityInstance\"", "rdfs:comment \"Declared instance of an entity with field values\""}},
    {"qel:Policy", "owl:Class",
     {"rdfs:label \"Policy\"", "rdfs:comment \"Declared rule over the model; expression is stated, not enforced here\""}},
    {"qel:instanceOf", "owl:ObjectProperty", {"rdfs:domain qel:EntityInstance", "rdfs:range qel:Entity"}},
};

void prefix(std::string& out, std::string_view name, std::string_view iri) {
  out += "@prefix ";
  out += name;
  out += ": <";
  out += iri;
  out += "> .\n";
}

// Every "qel:" is removed, not only a leading one: "qel:Flow" gives "Flow", so the shape is named
// qel:FlowShape.
std::string without_qel(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (text.substr(i).starts_with("qel:")) {
      i += 4;
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

void shape(std::string& out, const kg::NodeShape& s) {
  out += "qel:" + without_qel(s.target_class) + "Shape a sh:NodeShape ;\n";
  out += "    sh:targetClass " + s.target_class + " ;\n";
  for (size_t i = 0; i < s.properties.size(); ++i) {
    const kg::PropertyShape& p = s.properties[i];
    out += "    sh:property [\n";
    out += "        sh:path " + p.path + " ;\n";
    // Each optional constraint is written only when present, in the order datatype, minCount,
    // maxCount, minExclusive.
    if (p.datatype) out += "        sh:datatype " + *p.datatype + " ;\n";
    if (p.min_count) out += "        sh:minCount " + std::to_string(*p.min_count) + " ;\n";
    if (p.max_count) out += "        sh:maxCount " + std::to_string(*p.max_count) + " ;\n";
    if (p.min_exclusive) out += "        sh:minExclusive " + *p.min_exclusive + " ;\n";
    // The last property closes the node-shape statement with "."; the others continue it with ";".
    out += i + 1 == s.properties.size() ? "    ] .\n" : "    ] ;\n";
  }
  out += "\n";
}

}  // namespace

std::string write_model_turtle(const kg::KnowledgeGraph& graph) {
  std::string out;
  // A size estimate only: reserve sets capacity, so a low guess costs regrowth, never output.
  size_t size = 4096;
  for (const kg::Triple& t : graph.triples) size += t.subject.size() + t.predicate.size() + t.object.size() + 4;
  out.reserve(size);
  // The qel prefix is always the default namespace here, whatever base IRI the caller gave.
  prefix(out, "qel", default_namespace_iri());
  prefix(out, "owl", kOwlIri);
  prefix(out, "rdf", kRdfIri);
  prefix(out, "rdfs", kRdfsIri);
  prefix(out, "xsd", kXsdIri);
  prefix(out, "sh", kShIri);
  out += "\n# Ontology\n";
  for (const OntologyResource& r : kOntology) {
    out += r.subject;
    out += " a ";
    out += r.type;
    out += " ;\n    ";
    out += r.lines[0];
    out += " ;\n    ";
    out += r.lines[1];
    out += " .\n\n";
  }
  out += "# Instances\n";
  for (const kg::Triple& t : graph.triples) {
    out += t.subject;
    out.push_back(' ');
    out += t.predicate;
    out.push_back(' ');
    // Each term is written exactly as the knowledge graph stored it, with no escaping here.
    out += t.object;
    out += " .\n";
  }
  out += "\n# SHACL Shapes\n";
  for (const kg::NodeShape& s : graph.shapes) shape(out, s);
  return out;
}

}  // namespace mq::projection::rdf
