// The syntax of an absolute IRI (RFC 3987): a scheme, ":", a hierarchical
// part (an authority and a path, or a path), a query and a fragment.
#pragma once

#include <string_view>

namespace mq::projection::rdf {

// Whether `text`, valid UTF-8, is an IRI: every character in the places the
// grammar admits it, every "%" followed by two hex digits, at most one "#",
// and a host in brackets closed and holding an IPv6 address or a future IP
// literal ("v", hex digits, ".", then more).
bool is_iri(std::string_view text);

}  // namespace mq::projection::rdf
