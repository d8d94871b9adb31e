// Reading policy JSON: an object with the ten fields in any order (unknown
// members skipped, `rationale` optional) or the ten values in field order.
#include <span>

#include "policy/expression_json.h"
#include "policy/policy.h"
#include "policy/policy_json_plain.h"
#include "identity/semantic_version.h"
#include "support/json_record.h"

namespace mq {

// Both name tables serve the generic record reader and the plain reader, whose Name fields call
// json_enum_names too, so each reader accepts the same enumeration names.
std::span<const std::string_view> json_enum_names(Modality) { return modality_names(); }
std::span<const std::string_view> json_enum_names(PolicyKind) { return policy_kind_names(); }

namespace {

// The id arrives as a string and must also parse as a UUID. A parse failure carries no source
// position of its own.
json::ReadStatus read_id(json::Source& s, PolicyFields& p) {
  auto text = s.string();
  if (!text) return unexpected(std::move(text).error());
  auto id = parse_uuid(*text);
  if (!id) return unexpected(json::unpositioned("UUID parsing failed: " + id.error()));
  p.id = *id;
  return {};
}

// Built once on first use and shared by later reads. It lists the same ten members, in the same
// order, as the plain reader's names table, and only rationale is optional.
const json::Record<PolicyFields>& policy_record() {
  static const json::Record<PolicyFields> r("Policy", {
      json::custom<PolicyFields>("id", json::Presence::Required, read_id),
      json::required("name", &PolicyFields::name),
      json::required("namespace", &PolicyFields::ns),
      json::required("version", &PolicyFields::version),
      json::required("expression", &PolicyFields::expression),
      json::required("modality", &PolicyFields::modality),
      json::required("kind", &PolicyFields::kind),
      json::required("priority", &PolicyFields::priority),
      json::optional("rationale", &PolicyFields::rationale),
      json::required("tags", &PolicyFields::tags),
  });
  return r;
}

}  // namespace

// When the plain reader declines, the full reader reads the text again from the start, so it alone
// reports errors.
PolicyExpected<Policy> Policy::from_json(std::string_view text) {
  if (auto plain = read_plain_policy(text)) return std::move(*plain);
  return read_policy_in_full(text);
}

PolicyExpected<Policy> read_policy_in_full(std::string_view text) {
  json::Reader r(text);
  json::Source s(r);
  PolicyFields f;
  if (auto st = policy_record().read(s, f); !st)
    return policy_failure(PolicyError::Kind::InvalidJson, r.fix(std::move(st).error()).message());
  // A value followed by anything but the end also fails as InvalidJson.
  if (auto st = r.end(); !st) return policy_failure(PolicyError::Kind::InvalidJson, std::move(st).error().message());
  return policy_from_fields(std::move(f));
}

// Requires the expression slot to be filled, because its value is dereferenced unchecked.
Policy policy_from_fields(PolicyFields&& f) {
  Policy p(f.id, std::move(f.name), std::move(f.ns), std::move(*f.expression.value));
  p.version = f.version;
  p.modality = f.modality;
  p.kind = f.kind;
  p.priority = f.priority;
  p.rationale = std::move(f.rationale);
  p.tags = std::move(f.tags);
  return p;
}

}  // namespace mq
