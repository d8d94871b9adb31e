/*
 * Builds the text of each argument error. Only a signing-key error is decorated, as KeyParseError
 * with the key reader's text quoted by debug_quote.
 */
#include "semantic_pack/pack_argument_error.h"

#include "support/debug_text.h"

namespace mq::pack {

std::string PackArgumentError::message() const {
  switch (kind) {
    case Kind::InvalidPack:
    case Kind::InvalidOldPack:
    case Kind::InvalidNewPack:
    case Kind::InvalidBuildInput:
    case Kind::InvalidOptions: return text;
    case Kind::SigningKey: return "KeyParseError(" + debug_quote(text) + ")";
  }
  // Reached only for a kind value outside the enumerators, such as one cast from an integer; the
  // text is then returned unchanged.
  return text;
}

}  // namespace mq::pack
