// The namespaces and IRIs the RDF files name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mq::projection::rdf {

inline constexpr std::string_view kOwlIri = "http://www.w3.org/2002/07/owl#";
inline constexpr std::string_view kRdfIri = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
inline constexpr std::string_view kRdfsIri = "http://www.w3.org/2000/01/rdf-schema#";
inline constexpr std::string_view kXsdIri = "http://www.w3.org/2001/XMLSchema#";
inline constexpr std::string_view kShIri = "http://www.w3.org/ns/shacl#";

struct Prefix {
  std::string_view name;
  std::string_view iri;
};

// The terms of model.jsonld's context: qel (whose IRI is the data model's
// namespace) and these standard ones.
inline constexpr std::string_view kQelPrefix = "qel";
inline constexpr Prefix kJsonLdStandardPrefixes[] = {
    {"owl", kOwlIri}, {"rdf", kRdfIri}, {"rdfs", kRdfsIri}, {"xsd", kXsdIri}};

// The system's own namespace IRI base + "/qel#".
std::string default_namespace_iri();
// The base IRI exactly as given (even empty), else the default.
std::string namespace_iri(const std::optional<std::string>& base_iri);
// Without every trailing "#" and "/".
std::string ontology_iri(std::string_view namespace_iri);

}  // namespace mq::projection::rdf
