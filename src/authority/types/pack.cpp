/*
 * Reads authority packs, their policies and the two predicate maps from JSON. Predicate maps are
 * read by hand as objects with any keys and whole values. The override, obligation, policy and
 * pack records use key tables instead. from_value reads a pack from a value already held rather
 * than from text.
 */
#include "authority/types/pack.h"

namespace mq::authority {

namespace {

// An object of any keys, each value kept whole; nothing else is accepted.
json::ReadStatus read_predicates(json::Source& s, PredicateMap& out, std::string_view expected) {
  // Cleared first, so a map read into a reused struct never keeps entries from an earlier read.
  out.clear();
  return s.map(
      [&](std::string&& key, json::Source& v) -> json::ReadStatus {
        // Any JSON value is accepted here; a failure stops the whole map read, and its error is
        // returned unchanged.
        auto value = v.any();
        if (!value) return unexpected(std::move(value).error());
        // If the same key comes twice, the later value stays, e.g. {"a":1,"a":2} leaves a mapped
        // to 2.
        out.insert_or_assign(std::move(key), std::move(*value));
        return {};
      },
      expected);
}

}  // namespace

json::ReadStatus json_read(json::Source& s, StructuralPredicates& out) {
  // The expected text is handed to the map read and names the struct being read.
  return read_predicates(s, out.entries, "struct StructuralPredicates");
}

json::ReadStatus json_read(json::Source& s, ConditionPredicates& out) {
  return read_predicates(s, out.entries, "struct ConditionPredicates");
}

const json::Record<OverrideSpec>& json_record(const OverrideSpec*) {
  static const json::Record<OverrideSpec> r("OverrideSpec", {json::required("permits", &OverrideSpec::permits)});
  return r;
}

const json::Record<ObligationSpec>& json_record(const ObligationSpec*) {
  static const json::Record<ObligationSpec> r("ObligationSpec", {
      json::required("action", &ObligationSpec::action),
      json::optional("deadline", &ObligationSpec::deadline),
  });
  return r;
}

const json::Record<AuthorityPolicy>& json_record(const AuthorityPolicy*) {
  using P = AuthorityPolicy;
  // Only policy_id, modality, priority, applies_to and semantics_version are required; the other
  // entries are optional or defaulted.
  static const json::Record<P> r("AuthorityPolicy", {
      json::required("policy_id", &P::policy_id),
      json::required("modality", &P::modality),
      json::required("priority", &P::priority),
      json::required("applies_to", &P::applies_to),
      json::optional_defaulted("when", &P::when),
      json::defaulted("requires_fact", &P::requires_fact),
      json::required("semantics_version", &P::semantics_version),
      json::optional("override_spec", &P::override_spec),
      json::optional("obligation_spec", &P::obligation_spec),
      json::optional("description", &P::description),
      json::optional("evidence_ref", &P::evidence_ref),
  });
  return r;
}

const json::Record<AuthorityPack>& json_record(const AuthorityPack*) {
  using P = AuthorityPack;
  static const json::Record<P> r("AuthorityPack", {
      json::required("id", &P::id),
      json::required("version", &P::version),
      json::required("semantics_version", &P::semantics_version),
      json::required("required_specificity_profile", &P::required_specificity_profile),
      json::required("policies", &P::policies),
      json::required("hash", &P::hash),
      json::optional("signature", &P::signature),
      json::optional("owner", &P::owner),
      json::optional("created_at", &P::created_at),
      json::optional("approved_by", &P::approved_by),
      json::optional("evidence_ref", &P::evidence_ref),
  });
  return r;
}

// Reads through the same record tables as a text read, but from a value already held.
json::ReadResult<AuthorityPack> AuthorityPack::from_value(const json::Value& v) {
  return json::from_value<AuthorityPack>(v);
}

}  // namespace mq::authority
