// The caller's base IRI is written between "<" and ">" in both Turtle files:
// only a text that cannot leave that term is accepted.
#pragma once

#include <string_view>

#include "projection/export_error.h"
#include "support/expected.h"

namespace mq::projection::rdf {

// Accepts the empty text and an absolute IRI: a scheme (an ASCII letter,
// then ASCII letters, digits, "+", "-" or "."), ":", then no white space, no
// control character and none of <>"{}|\^`, and the whole of it an IRI as
// is_iri reads one (a "%" takes two hex digits, a second "#" or a bracket
// outside a host's IP literal fails); and its scheme is none of the
// terms of model.jsonld's context (qel, owl, rdf, rdfs, xsd: compared as
// JSON-LD does, case-sensitively). Anything else fails with a message naming
// base_iri.
ExportStatus check_base_iri(std::string_view iri);

}  // namespace mq::projection::rdf
