/*
 * Serializes authority decisions to JSON and keeps serialized traces in memory.
 * DecisionRecord::to_json and DecisionTrace::to_json each write one object through json::Writer
 * with keys in a fixed order, using local helpers for string lists, source-class lists and
 * optional strings. action_request_text joins a request's identifiers with the resource written as
 * a JSON object, and xxh64_hex renders a digest of any text. EvidenceSink stores trace strings
 * behind one mutex, so appends and reads from several threads are serialized; a test switch makes
 * every append report failure.
 */
#include "authority/trace.h"

#include <new>

#include "support/digests.h"
#include "support/json_write.h"

namespace mq::authority {

namespace {

// An empty list still writes its key with an empty array.
void string_list(json::Writer& w, std::string_view key, const std::vector<std::string>& items) {
  w.key(key).begin_array();
  for (const auto& s : items) w.string(s);
  w.end_array();
}

void class_list(json::Writer& w, std::string_view key, const std::vector<SourceClass>& items) {
  w.key(key).begin_array();
  // Each class is written as the text as_str gives for it.
  for (SourceClass c : items) w.string(as_str(c));
  w.end_array();
}

// An absent value writes neither key nor value.
void optional_string(json::Writer& w, std::string_view key, const std::optional<std::string>& s) {
  if (s) w.key(key).string(*s);
}

}  // namespace

// Seed 0, so equal texts always give equal hex strings.
std::string xxh64_hex(std::string_view text) { return hex_u64(xxh64(text, 0)); }

std::string action_request_text(const AuthorityRequest& request) {
  json::Writer resource;
  resource.begin_object();
  // The resource object writes id and type first, each only when present, then every attribute in
  // the order the attributes container iterates.
  if (request.resource.id) resource.key("id").string(*request.resource.id);
  if (request.resource.type) resource.key("type").string(*request.resource.type);
  for (const auto& [key, value] : request.resource.attributes) resource.key(key).value(value);
  resource.end_object();
  // Fields are joined with ':' in the order request id, actor id, operation, then the resource
  // JSON.
  return request.request_id + ":" + request.actor.id + ":" + request.operation + ":" + resource.take();
}

std::string DecisionRecord::to_json() const {
  json::Writer w;
  w.begin_object();
  w.key("decision_id").string(decision_id);
  w.key("request_id").string(request_id);
  w.key("final_decision").string(as_str(final_decision));
  w.key("reason_code").string(reason_code);
  w.key("trace_ref").string(trace_ref);
  // The hint key appears only when a hint is set.
  optional_string(w, "operator_action_hint", operator_action_hint);
  w.end_object();
  return w.take();
}

std::string DecisionTrace::to_json() const {
  json::Writer w;
  w.begin_object();
  w.key("decision_id").string(decision_id);
  w.key("request_id").string(request_id);
  w.key("ir_hash").string(ir_hash);
  string_list(w, "pack_hashes", pack_hashes);
  w.key("resolver_version").string(resolver_version);
  w.key("resolver_semantics_version").string(resolver_semantics_version);
  w.key("resolver_semantics_hash").string(resolver_semantics_hash);
  w.key("specificity_profile_id").string(specificity_profile_id);
  w.key("specificity_profile_hash").string(specificity_profile_hash);
  w.key("specificity_profile_source").string(specificity_profile_source);
  string_list(w, "specificity_profile_conflicts", specificity_profile_conflicts);
  w.key("unknown_handling_config_hash").string(unknown_handling_config_hash);
  w.key("compatibility_lowering_version").string(compatibility_lowering_version);
  w.key("action_request_hash").string(action_request_hash);
  // Each envelope is written as one object, in vector order.
  w.key("fact_envelopes").begin_array();
  for (const auto& f : fact_envelopes) {
    w.begin_object();
    w.key("path").string(f.path);
    w.key("source_class").string(as_str(f.source_class));
    w.key("source_id").string(f.source_id);
    w.key("trusted").boolean(f.trusted);
    w.end_object();
  }
  w.end_array();
  w.key("fact_trust_decisions").begin_array();
  for (const auto& d : fact_trust_decisions) {
    w.begin_object();
    w.key("fact_path").string(d.fact_path);
    // required_sources is written even when empty, while evidence_ref is left out when absent.
    class_list(w, "required_sources", d.required_sources);
    w.key("observed_source").string(as_str(d.observed_source));
    w.key("trusted").boolean(d.trusted);
    w.key("reason").string(d.reason);
    optional_string(w, "evidence_ref", d.evidence_ref);
    w.end_object();
  }
  w.end_array();
  w.key("derived_fact_lineage").begin_array();
  for (const auto& l : derived_fact_lineage) {
    w.begin_object();
    w.key("transform_id").string(l.transform_id);
    w.key("transform_version").string(l.transform_version);
    w.key("transform_hash").string(l.transform_hash);
    string_list(w, "input_fact_paths", l.input_fact_paths);
    class_list(w, "input_source_classes", l.input_source_classes);
    w.key("effective_trust").string(as_str(l.effective_trust));
    w.key("trust_upgrade_applied").boolean(l.trust_upgrade_applied);
    w.end_object();
  }
  w.end_array();
  string_list(w, "candidate_policies", candidate_policies);
  string_list(w, "applicable_policies", applicable_policies);
  string_list(w, "incomparable_policies", incomparable_policies);
  w.key("unknown_decisions").begin_array();
  for (const auto& u : unknown_decisions) {
    w.begin_object();
    w.key("policy_id").string(u.policy_id);
    w.key("unknown_handling_applied").boolean(u.unknown_handling_applied);
    w.key("unknown_modality").string(as_str(u.unknown_modality));
    w.key("unknown_default_result").string(as_str(u.unknown_default_result));
    w.key("unknown_reason").string(u.unknown_reason);
    string_list(w, "affected_fact_paths", u.affected_fact_paths);
    string_list(w, "fact_source_ids", u.fact_source_ids);
    w.key("availability_classification").string(u.availability_classification);
    optional_string(w, "operator_action_hint", u.operator_action_hint);
    w.end_object();
  }
  w.end_array();
  w.key("compatibility_lowering_decisions").begin_array();
  for (const auto& c : compatibility_lowering_decisions) {
    w.begin_object();
    w.key("policy_id").string(c.policy_id);
    w.key("original_expression").string(c.original_expression);
    w.key("lowered").boolean(c.lowered);
    // reason is omitted when unset, so readers must treat the key as optional.
    optional_string(w, "reason", c.reason);
    w.end_object();
  }
  w.end_array();
  w.key("conflict_resolution_steps").begin_array();
  for (const auto& s : conflict_resolution_steps) {
    w.begin_object();
    w.key("step").string(s.step);
    w.key("policy_id").string(s.policy_id);
    w.key("result").string(s.result);
    w.end_object();
  }
  w.end_array();
  w.key("final_decision").string(as_str(final_decision));
  w.key("claim_level").string(as_str(claim_level));
  // Unlike the optional_string fields, this key is always written, with JSON null when absent.
  w.key("validation_suite_ref");
  if (validation_suite_ref) w.string(*validation_suite_ref);
  else w.null();
  // The timestamp is written through format_rfc3339 with the plus-zero zone style.
  w.key("created_at").string(format_rfc3339(created_at, ZoneStyle::PlusZero, -1));
  w.key("obligations").begin_array();
  for (const auto& o : obligations) {
    w.begin_object();
    w.key("action").string(o.action);
    optional_string(w, "deadline", o.deadline);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return w.take();
}

// Returns false without storing when the test switch is on, or when copying the text fails to
// allocate; true means the trace was stored.
bool EvidenceSink::append(std::string_view trace_json) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (fail_) return false;
  try {
    traces_.emplace_back(trace_json);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

size_t EvidenceSink::size() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return traces_.size();
}

// Returns a copy made under the lock; an index at or past size() throws std::out_of_range from
// at().
std::string EvidenceSink::trace_json(size_t index) const {
  std::lock_guard<std::mutex> hold(mutex_);
  return traces_.at(index);
}

void EvidenceSink::clear() {
  std::lock_guard<std::mutex> hold(mutex_);
  traces_.clear();
  // shrink_to_fit asks the vector to release its buffer as well as its elements.
  traces_.shrink_to_fit();
}

// While set, every append returns false and stores nothing.
void EvidenceSink::fail_appends_for_testing(bool fail) {
  std::lock_guard<std::mutex> hold(mutex_);
  fail_ = fail;
}

}  // namespace mq::authority
