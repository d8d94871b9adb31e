/*
 * Describes how ValidationOptions is read from JSON. Every member is defaulted, so an absent
 * member keeps the value set in the struct, while an unknown member makes the read fail.
 */
#include "semantic_pack/options.h"

namespace mq::pack {

// The unused pointer parameter only selects this overload for ValidationOptions. The static record
// is built once, on first use.
const json::Record<ValidationOptions>& json_record(const ValidationOptions*) {
  using O = ValidationOptions;
  static const json::Record<O> r("ValidationOptions",
                                 {
                                     json::defaulted("mode", &O::mode),
                                     json::defaulted("unknown_concept_policy", &O::unknown_concept_policy),
                                     json::defaulted("deprecated_policy", &O::deprecated_policy),
                                     json::defaulted("require_signed_pack", &O::require_signed_pack),
                                     json::defaulted("allow_unsigned_test_fixtures", &O::allow_unsigned_test_fixtures),
                                     json::defaulted("signing_public_key_pem", &O::signing_public_key_pem),
                                 },
                                 // A misspelt member must not leave a gate off unnoticed.
                                 {.deny_unknown = true});
  return r;
}

// "{}" therefore gives all defaults: Warn mode, no signature requirement and an empty key.
json::ReadResult<ValidationOptions> ValidationOptions::read_json(std::string_view text) {
  return json::from_text<ValidationOptions>(text);
}

}  // namespace mq::pack
