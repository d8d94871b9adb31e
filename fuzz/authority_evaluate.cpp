// Decides arbitrary requests and fact lists against one fixed environment:
// the input is the request text, a NUL byte, then the facts text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "authority/environment.h"

namespace {

// A fixed configuration that gives evaluate something to reach: three fact sources (one with a
// public key and signatures required), two transforms deriving "level" and "both" from source
// facts, and one pack whose five policies cover Permission, Prohibition, Obligation and Override,
// some with "when" conditions and required facts.
constexpr std::string_view kConfig = R"({
  "resolver_semantics_version": "1.0",
  "specificity_profile": {"id": "p", "dimensions": ["resource", "action", "condition"], "scoring_rules": null, "hash": "h"},
  "unknown_handling": {"permission": {"default": "deny"}, "prohibition": {"default": "escalate"},
                       "obligation": {"default": "escalate"}, "override_": {"default": "reject"}},
  "fact_sources": [
    {"id": "hr", "source_class": "system_of_record", "allowed_paths": ["employee.", "grade"], "evidence_required": true,
     "signature_required": false, "max_response_latency_ms": 1},
    {"id": "att", "source_class": "attested", "allowed_paths": ["clearance"], "evidence_required": false,
     "signature_required": true, "max_response_latency_ms": 1,
     "public_key_pem": "-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VwAyEAA6EHv/POEL4dcN0Y50vAmWfk1jCbpQ1fHdyGZBJVMbg=\n-----END PUBLIC KEY-----\n"},
    {"id": "obs", "source_class": "runtime_observed", "allowed_paths": ["net"], "evidence_required": false,
     "signature_required": true, "max_response_latency_ms": 1}
  ],
  "fact_transforms": [
    {"id": "lvl", "version": "1", "hash": "t", "inputs": [{"fact_path": "grade", "source_classes": []}],
     "output": {"fact_path": "level"}, "purity": {"network_access": false, "filesystem_access": false,
     "clock_access": false, "random_access": false, "side_effects": false, "global_state_access": false},
     "determinism_tests": []},
    {"id": "both", "version": "1", "hash": "t", "inputs": [{"fact_path": "grade", "source_classes": []},
     {"fact_path": "clearance", "source_classes": []}], "output": {"fact_path": "both"}, "purity": {"network_access": false,
     "filesystem_access": false, "clock_access": false, "random_access": false, "side_effects": false,
     "global_state_access": false}, "determinism_tests": []}
  ],
  "authority_packs": [{"id": "k", "version": "1", "semantics_version": "1.0", "required_specificity_profile": "p",
    "hash": "h", "policies": [
      {"policy_id": "a", "modality": "Permission", "priority": 1, "applies_to": {"action": "read"}, "semantics_version": "1.0",
       "when": {"region": {"__neq": "eu"}}, "requires_fact": [{"fact_path": "level", "allowed_source_classes": ["system_of_record", "derived"],
       "max_age": [9223372036854775, 807000000], "minimum_confidence": 0.5, "derived_from_source": ["system_of_record"]}]},
      {"policy_id": "b", "modality": "Prohibition", "priority": 1, "applies_to": {"resource.type": "doc", "tenant": null},
       "semantics_version": "1.0", "requires_fact": [{"fact_path": "clearance", "allowed_source_classes": ["attested"],
       "signature_required": true, "max_age": [-9223372036854776, 193000000]}]},
      {"policy_id": "c", "modality": "Obligation", "priority": 2, "applies_to": {}, "semantics_version": "1.0",
       "obligation_spec": ["log", null], "when": {"employee.team": "x"}},
      {"policy_id": "d", "modality": "Override", "priority": 0, "applies_to": {"actor.role": "admin"}, "semantics_version": "1.0",
       "override_spec": ["all"]},
      {"policy_id": "e", "modality": "Permission", "priority": 2, "applies_to": {}, "semantics_version": "1.0"}
    ]}],
  "strict_mode": false,
  "compatibility_lowering_version": "1",
  "resolver_version": "r"
})";

// Builds the environment once, on the first call, through a function-local static set by the
// lambda; every later call returns the same pointer. It gives nullptr if the configuration fails
// to read, to create or to validate.
const mq::authority::AuthorityEnvironment* environment() {
  static std::optional<mq::authority::AuthorityEnvironment> env = [] {
    std::optional<mq::authority::AuthorityEnvironment> out;
    auto config = mq::authority::AuthorityEnvironmentConfig::from_json(kConfig);
    if (!config) return out;
    auto built = mq::authority::AuthorityEnvironment::create(std::move(*config));
    // An environment that is created but fails validate is treated like one that was never built,
    // so the trap below fires for it too.
    if (!built || !built->validate()) return out;
    out.emplace(std::move(*built));
    return out;
  }();
  // The pointer refers into the static optional, so it stays valid for the rest of the process.
  return env ? &*env : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto* env = environment();
  // A trap instead of returning 0, so a configuration that stops building shows up as a crash and
  // does not silently skip every input.
  if (!env) __builtin_trap();  // the fixed configuration must always build
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // The first NUL byte splits the input; any later NUL bytes stay in the facts text.
  size_t split = input.find('\0');
  std::string_view request_text = input.substr(0, split);
  // Example: "abc" has no NUL, so the request is "abc" and the facts are "[]"; "abc\0" gives an
  // empty facts text, which still goes to list_from_json.
  std::string_view facts_text = split == std::string_view::npos ? std::string_view("[]") : input.substr(split + 1);
  auto request = mq::authority::AuthorityRequest::from_json(request_text);
  // Unreadable requests or fact lists end the run quietly; only inputs that read reach evaluate.
  if (!request) return 0;
  auto facts = mq::authority::FactEnvelope::list_from_json(facts_text);
  if (!facts) return 0;
  // A failed evaluation is not an error; writing the trace and record as JSON exercises the
  // writers on every decision that succeeds.
  auto decided = env->evaluate(*request, std::move(*facts));
  if (decided) {
    (void)decided->trace.to_json();
    (void)decided->record.to_json();
  }
  return 0;
}
