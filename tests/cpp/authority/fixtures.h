// Small JSON documents of the authority subsystem, built field by field so a
// test can replace or leave out any one member.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace authority_test {

using Members = std::vector<std::pair<std::string, std::string>>;

// {"k":v,...} in the given order; members named in `drop` left out, those in
// `set` replaced (or appended when not present).
inline std::string object(Members members, const Members& set = {}, const std::set<std::string>& drop = {}) {
  // Each override changes every member whose key matches, so duplicates all change; a key with no
  // match is appended at the end. For example, object({{"a","1"}}, {{"b","2"}}, {"a"}) gives
  // {"b":2}.
  for (const auto& [k, v] : set) {
    bool found = false;
    for (auto& m : members)
      if (m.first == k) {
        m.second = v;
        found = true;
      }
    if (!found) members.emplace_back(k, v);
  }
  std::string out = "{";
  bool first = true;
  for (const auto& [k, v] : members) {
    // Dropping runs after overriding, so a key that is both set and dropped is left out.
    if (drop.count(k)) continue;
    if (!first) out += ",";
    first = false;
    // Keys are quoted but not escaped, and values are pasted in as raw JSON text. Callers
    // therefore pass strings with their own quotes, as the raw literals below do.
    out += "\"" + k + "\":" + v;
  }
  return out + "}";
}

// All six purity flags are false.
inline const std::string kPurity =
    R"({"network_access":false,"filesystem_access":false,"clock_access":false,"random_access":false,"side_effects":false,"global_state_access":false})";
inline const std::string kProfile = R"({"id":"p","dimensions":[],"scoring_rules":{},"hash":"ph"})";
// None of the four defaults is allow: three deny and obligation escalates.
inline const std::string kUnknown =
    R"({"permission":{"default":"deny"},"prohibition":{"default":"deny"},"obligation":{"default":"escalate"},"override_":{"default":"deny"}})";

// This source's id s1, class attested and only allowed path "a" match fact_members, so the default
// fact comes from a registered source on an allowed path.
inline Members source_members() {
  return {{"id", R"("s1")"},
          {"source_class", R"("attested")"},
          {"allowed_paths", R"(["a"])"},
          {"evidence_required", "false"},
          {"signature_required", "false"},
          {"max_response_latency_ms", "5"}};
}

// A minimal transform: no inputs, no determinism tests, purity from kPurity, and output on fact
// path o.
inline Members transform_members() {
  return {{"id", R"("t")"},         {"version", R"("1")"},
          {"hash", R"("h")"},       {"inputs", "[]"},
          {"output", R"({"fact_path":"o"})"}, {"purity", kPurity},
          {"determinism_tests", "[]"}};
}

// Semantics and compatibility lowering versions are both "1", the same semantics_version the
// policy and pack members carry. The profile id "p" matches the pack's
// required_specificity_profile.
inline Members config_members() {
  return {{"resolver_semantics_version", R"("1")"},
          {"specificity_profile", kProfile},
          {"unknown_handling", kUnknown},
          {"fact_sources", "[]"},
          {"fact_transforms", "[]"},
          {"authority_packs", "[]"},
          {"strict_mode", "false"},
          {"compatibility_lowering_version", R"("1")"},
          {"resolver_version", R"("r")"}};
}

// The default config with members replaced or left out. For example, config({}, {"strict_mode"})
// omits strict_mode.
inline std::string config(const Members& set = {}, const std::set<std::string>& drop = {}) {
  return object(config_members(), set, drop);
}

inline Members policy_members() {
  return {{"policy_id", R"("p1")"},
          {"modality", R"("Permission")"},
          {"priority", "1"},
          {"applies_to", "{}"},
          {"semantics_version", R"("1")"}};
}

// policies is raw JSON array text pasted in as the value of the policies member.
inline Members pack_members(const std::string& policies = "[]") {
  return {{"id", R"("k")"},
          {"version", R"("1")"},
          {"semantics_version", R"("1")"},
          {"required_specificity_profile", R"("p")"},
          {"policies", policies},
          {"hash", R"("hh")"}};
}

// Request id, actor id and operation are all present, and resource has a type but no id, which
// meets the at-least-id-or-type rule.
inline Members request_members() {
  return {{"request_id", R"("r1")"},
          {"actor", R"({"id":"u"})"},
          {"operation", R"("read")"},
          {"resource", R"({"type":"doc"})"},
          {"requested_at", R"("2024-01-01T00:00:00Z")"}};
}

// Source id, class and path match source_members, and observed_at is the same instant as the
// request's requested_at.
inline Members fact_members() {
  return {{"path", R"("a")"},
          {"value", "null"},
          {"source_class", R"("attested")"},
          {"source_id", R"("s1")"},
          {"observed_at", R"("2024-01-01T00:00:00Z")"}};
}

}  // namespace authority_test
