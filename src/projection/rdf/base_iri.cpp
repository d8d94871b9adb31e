/*
 * Checks a caller's base IRI in rising depth: the scheme byte by byte, UTF-8 validity, a
 * per-code-point refusal of characters that could end a Turtle IRI term, the whole IRI grammar
 * through is_iri, and last that the scheme is no JSON-LD context term. The empty text is accepted
 * with no check.
 */
#include "projection/rdf/base_iri.h"

#include <string>

#include "support/unicode.h"
#include "projection/projection_error.h"
#include "projection/rdf/iri_syntax.h"
#include "projection/rdf/rdf_vocabulary.h"

namespace mq::projection::rdf {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_scheme_char(char c) {
  return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// JSON-LD reads such a base as a compact IRI of that term: the qel term
// would name itself, or put every node in a W3C vocabulary.
bool is_json_ld_term(std::string_view scheme) {
  if (scheme == kQelPrefix) return true;
  for (const Prefix& p : kJsonLdStandardPrefixes) {
    if (scheme == p.name) return true;
  }
  return false;
}

bool refused_in_iri(char32_t cp) {
  // C0 controls and space (up to 0x20), then DEL and the C1 controls (0x7F to 0x9F).
  if (cp <= 0x20 || (cp >= 0x7F && cp <= 0x9F)) return true;
  switch (cp) {
    case U'<': case U'>': case U'"': case U'{': case U'}': case U'|': case U'\\': case U'^': case U'`':
      return true;
    default:
      // Any other code point is refused only when the Unicode helper calls it white space.
      return unicode::is_white_space(cp);
  }
}

}  // namespace

ExportStatus check_base_iri(std::string_view iri) {
  if (iri.empty()) return {};
  const auto refused = []() -> ExportStatus {
    return unexpected(projection::ProjectionError::of(projection::ProjectionError::Kind::BaseIri));
  };
  const size_t colon = iri.find(':');
  // The scheme runs up to the first ":", must be non-empty and start with a letter: ":x" and
  // "1a:x" fail.
  if (colon == std::string_view::npos || colon == 0 || !is_ascii_letter(iri[0])) return refused();
  for (size_t i = 1; i < colon; ++i) {
    if (!is_scheme_char(iri[i])) return refused();
  }
  // Validity is checked before decoding, so decode_at and is_iri only ever see valid UTF-8.
  if (!unicode::is_valid_utf8(iri)) return refused();
  // Decoding starts after the colon because the scheme bytes were already checked as ASCII.
  for (size_t pos = colon + 1; pos < iri.size();) {
    size_t len = 0;
    if (refused_in_iri(unicode::decode_at(iri, pos, len))) return refused();
    pos += len;
  }
  if (!is_iri(iri)) return refused();
  // The scheme is compared exactly, so a case variant of a term is not a collision; a collision
  // gets its own error kind.
  if (is_json_ld_term(iri.substr(0, colon))) {
    return unexpected(projection::ProjectionError::of(projection::ProjectionError::Kind::BaseIriPrefix));
  }
  return {};
}

}  // namespace mq::projection::rdf
