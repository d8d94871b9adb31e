#include "semantic_pack/pack_argument_error.h"

#include "support/debug_text.h"

namespace mq::pack {

std::string PackArgumentError::message() const {
  switch (kind) {
    case Kind::InvalidPack: return "Invalid pack JSON: " + text;
    case Kind::InvalidOldPack: return "Invalid old pack JSON: " + text;
    case Kind::InvalidNewPack: return "Invalid new pack JSON: " + text;
    case Kind::InvalidBuildInput: return "Invalid build input JSON: " + text;
    case Kind::InvalidOptions: return "Invalid options JSON: " + text;
    case Kind::SigningKey: return "Signing error: KeyParseError(" + debug_quote(text) + ")";
  }
  return text;
}

}  // namespace mq::pack
