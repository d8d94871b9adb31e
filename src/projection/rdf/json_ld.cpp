#include "projection/rdf/json_ld.h"

#include <map>
#include <utility>

#include "projection/turtle_terms.h"
#include "projection/projection_text.h"
#include "projection/rdf/rdf_vocabulary.h"
#include "support/json_write.h"

namespace mq::projection::rdf {
namespace {

// A Turtle object term as a JSON-LD value.
json::Value object_value(std::string_view object) {
  if (object.empty() || object.front() != '"') return json::Object{{"@id", json::Value(object)}};
  if (object.back() == '"' && object.size() >= 2) {
    return json::Value(kg::unescape_turtle_string(strip_trailing_quote(object.substr(1))));
  }
  size_t marker = object.rfind("^^");
  if (marker == std::string_view::npos || marker == 0) return json::Value(kg::unescape_turtle_string(object.substr(1)));
  std::string_view datatype = object.substr(marker + 2);
  std::string_view body = object.substr(1, marker - 1);
  return json::Object{{"@type", json::Value(datatype)},
                      {"@value", json::Value(kg::unescape_turtle_string(strip_trailing_quote(body)))}};
}

// JSON-LD 1.1 takes a plain term as a prefix only when its IRI ends in a
// gen-delim character; any other namespace says so with "@prefix". The empty
// (relative) namespace is no IRI a context can map, and stays as given.
json::Value qel_term(std::string_view namespace_iri) {
  if (namespace_iri.empty() || std::string_view(":/?#[]@").find(namespace_iri.back()) != std::string_view::npos) {
    return json::Value(namespace_iri);
  }
  return json::Object{{"@id", json::Value(namespace_iri)}, {"@prefix", json::Value(true)}};
}

using Values = json::Array;
// Keys in first-seen order do not matter: the node object sorts them.
using Node = std::map<std::string, Values, std::less<>>;

}  // namespace

std::string write_json_ld(const std::vector<kg::Triple>& triples, std::string_view namespace_iri) {
  std::map<std::string_view, Node, std::less<>> nodes;
  for (const kg::Triple& t : triples) {
    Node& node = nodes[t.subject];
    if (t.predicate == "rdf:type") {
      node["@type"].emplace_back(json::Value(t.object));
    } else {
      node[t.predicate].push_back(object_value(t.object));
    }
  }
  json::Array graph;
  graph.reserve(nodes.size());
  for (auto& [subject, node] : nodes) {
    json::Object::Items members;
    members.reserve(node.size() + 1);
    members.emplace_back("@id", json::Value(subject));
    for (auto& [key, values] : node) {
      if (values.size() == 1) {
        members.emplace_back(key, std::move(values.front()));
      } else {
        members.emplace_back(key, json::Value(json::Array(std::move(values))));
      }
    }
    graph.emplace_back(json::Object::from_unsorted(std::move(members)));
  }
  json::Object::Items terms;
  terms.emplace_back(kQelPrefix, qel_term(namespace_iri));
  for (const Prefix& p : kJsonLdStandardPrefixes) terms.emplace_back(p.name, json::Value(p.iri));
  json::Object context = json::Object::from_unsorted(std::move(terms));
  json::Object document{{"@context", json::Value(std::move(context))}, {"@graph", json::Value(std::move(graph))}};
  std::string out = json::to_pretty(json::Value(std::move(document)));
  out.push_back('\n');
  return out;
}

}  // namespace mq::projection::rdf
