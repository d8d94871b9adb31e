/*
 * Turns a configuration into an environment and decides requests with it. create indexes sources
 * and transforms, reads and checks each pack, and copies the versions into the resolver settings;
 * it stops at the first problem, checking sources, then transforms, then packs in order, then the
 * lowering version. validate checks those copies and the unknown-fact defaults against the
 * configuration, and sets the flag that evaluate requires. evaluate admits context facts and the
 * supplied facts judged trusted, adds derived facts, resolves the request against the packs, and
 * builds the trace and the decision record from the result.
 */
#include "authority/environment.h"

#include "authority/trusted_facts.h"
#include "support/json_write.h"
#include "support/unicode.h"

namespace mq::authority {

using Problem = AuthorityError::Problem;

namespace {

// Text with Unicode white space removed at both ends is empty.
bool blank(std::string_view s) {
  // Steps one code point at a time; an empty text is blank, and the first code point that is not
  // white space ends the scan.
  size_t pos = 0;
  while (pos < s.size()) {
    size_t len = 0;
    char32_t cp = unicode::decode_at(s, pos, len);
    if (!unicode::is_white_space(cp)) return false;
    pos += len;
  }
  return true;
}

}  // namespace

Expected<AuthorityEnvironment, AuthorityError> AuthorityEnvironment::create(AuthorityEnvironmentConfig config) {
  AuthorityEnvironment env;
  KeyedRecords<const FactSource*> sources;  // the last of each id, where its first stood
  sources.reserve(config.fact_sources.size());
  for (const auto& s : config.fact_sources) {
    if (s.id.empty())
      return unexpected(AuthorityError::make(Problem::FactSourceIdRequired));
    sources.put(s.id, &s);
  }
  // Each key is read and checked here, once, and not again for each fact.
  env.sources_.reserve(sources.size());
  // The pointers in sources lead into config.fact_sources, so they are all read here, before
  // config is moved away below.
  for (const auto& [id, s] : sources) env.sources_.put(id, RegisteredSource(*s));
  env.transforms_.reserve(config.fact_transforms.size());
  for (const auto& t : config.fact_transforms) {
    // Purity is refused here, and validate checks it again.
    if (!t.purity.pure()) return unexpected(AuthorityError::invalid_transform(t.id, msg::kTransformMustBePure));
    std::string key = t.key();
    // An "@" inside the id or version could never be looked up again.
    if (t.id.find('@') != std::string::npos || t.version.find('@') != std::string::npos)
      return unexpected(AuthorityError::invalid_transform(key, msg::kTransformKeyFormat));
    env.transforms_.put(std::move(key), t);
  }
  for (const auto& raw : config.authority_packs) {
    auto read = AuthorityPack::from_value(raw);
    if (!read)
      return unexpected(AuthorityError::with_detail(Problem::PackUnreadable, read.error().message()));
    AuthorityPack& pack = *read;
    if (pack.id.empty())
      return unexpected(AuthorityError::make(Problem::PackIdRequired));
    if (pack.version.empty())
      return unexpected(AuthorityError::make(Problem::PackVersionRequired, pack.id));
    for (const auto& p : pack.policies) {
      if (p.policy_id.empty())
        return unexpected(AuthorityError::make(Problem::PolicyIdRequired));
      // An Override policy must carry its override_spec; no other modality is checked for one.
      if (p.modality == PolicyModality::Override && !p.override_spec)
        return unexpected(AuthorityError::make(Problem::OverrideWithoutSpec, p.policy_id));
    }
    // The pack's semantics version must equal the resolver's exactly; no range is accepted.
    if (pack.semantics_version != config.resolver_semantics_version)
      return unexpected(AuthorityError::make(Problem::PackSemanticsUnsupported, pack.id, pack.semantics_version,
                                             config.resolver_semantics_version));
    env.packs_.push_back(std::move(pack));
  }
  // Checked after every pack, so pack problems are reported first; a version made only of white
  // space counts as missing.
  if (blank(config.compatibility_lowering_version))
    return unexpected(AuthorityError::make(Problem::LoweringVersionRequired));

  // Built only after the last pack is pushed, from the final packs_.
  env.candidates_ = PolicyCandidates(env.packs_);
  env.compiler_semantics_version_ = config.resolver_semantics_version;
  env.compiler_compatibility_version_ = config.compatibility_lowering_version;
  // The compiler, auditor and resolver copies all start equal to the configuration's versions,
  // which validate compares them with.
  env.auditor_compatibility_version_ = config.compatibility_lowering_version;
  env.resolver_.profile = config.specificity_profile;
  env.resolver_.semantics_version = config.resolver_semantics_version;
  env.resolver_.compatibility_version = config.compatibility_lowering_version;
  env.resolver_.unknown_handling = config.unknown_handling;
  env.resolver_.strict_mode = config.strict_mode;
  // Moved only after every read of config above.
  env.config_ = std::move(config);
  env.sink_ = std::make_unique<EvidenceSink>();
  return env;
}

Expected<void, AuthorityError> AuthorityEnvironment::validate() {
  // Each registered source must name at least one allowed path.
  for (const auto& [id, s] : sources_)
    if (s.source.allowed_paths.empty())
      return unexpected(AuthorityError::make(Problem::SourceWithoutPaths, s.source.id));
  for (const auto& [key, t] : transforms_)
    if (!t.purity.pure()) return unexpected(AuthorityError::invalid_transform(t.id, msg::kImpureInRegistry));
  const std::string& semantics = config_.resolver_semantics_version;
  const std::string& lowering = config_.compatibility_lowering_version;
  if (compiler_semantics_version_ != semantics)
    return unexpected(AuthorityError::make(Problem::CompilerSemanticsMismatch, compiler_semantics_version_, semantics));
  if (compiler_compatibility_version_ != lowering)
    return unexpected(
        AuthorityError::make(Problem::CompilerCompatibilityMismatch, compiler_compatibility_version_, lowering));
  if (auditor_compatibility_version_ != lowering)
    return unexpected(
        AuthorityError::make(Problem::AuditorCompatibilityMismatch, auditor_compatibility_version_, lowering));
  if (resolver_.semantics_version != semantics)
    return unexpected(AuthorityError::make(Problem::ResolverSemanticsMismatch, resolver_.semantics_version, semantics));
  if (resolver_.compatibility_version != lowering)
    return unexpected(
        AuthorityError::make(Problem::ResolverCompatibilityMismatch, resolver_.compatibility_version, lowering));
  // Only in strict mode must each pack require the resolver's profile id.
  if (config_.strict_mode)
    for (const auto& pack : packs_)
      if (pack.required_specificity_profile != resolver_.profile.id)
        return unexpected(AuthorityError::make(Problem::IncompatibleProfiles, pack.id, resolver_.profile.id));
  const UnknownHandlingConfig& u = resolver_.unknown_handling;
  // None of the four unknown-fact defaults may be Allow; each has its own problem code.
  if (u.permission.default_ == FinalDecision::Allow)
    return unexpected(AuthorityError::make(Problem::UnknownPermissionAllows));
  if (u.prohibition.default_ == FinalDecision::Allow)
    return unexpected(AuthorityError::make(Problem::UnknownProhibitionAllows));
  // An obligation or override that allows on missing facts would grant
  // access nobody proved, and outrank the policies that deny it.
  if (u.obligation.default_ == FinalDecision::Allow)
    return unexpected(AuthorityError::make(Problem::UnknownObligationAllows));
  if (u.override_.default_ == FinalDecision::Allow)
    return unexpected(AuthorityError::make(Problem::UnknownOverrideAllows));
  validated_ = true;
  return {};
}

const RegisteredSource* AuthorityEnvironment::find_source(std::string_view id) const { return sources_.find(id); }

const FactTransform* AuthorityEnvironment::find_transform(std::string_view key) const {
  return transforms_.find(key);
}

Expected<Evaluation, AuthorityError> AuthorityEnvironment::evaluate(const AuthorityRequest& request,
                                                                    std::vector<FactEnvelope> facts,
                                                                    TraceKeeping keeping) const {
  // Evaluation is refused until validate has succeeded on this environment.
  if (!validated_) return unexpected(AuthorityError::make(Problem::NotValidated));
  if (request.request_id.empty()) return unexpected(AuthorityError::make(Problem::RequestIdRequired));
  if (request.actor.id.empty()) return unexpected(AuthorityError::make(Problem::ActorIdRequired));
  if (request.operation.empty()) return unexpected(AuthorityError::make(Problem::OperationRequired));
  // A resource needs an id or a type; either alone is enough.
  if (!request.resource.id && !request.resource.type)
    return unexpected(AuthorityError::make(Problem::ResourceIdOrTypeRequired));

  // One clock reading serves both the context flattening and every fact's judgement; created_at
  // reads the clock again later.
  const DateTime now = now_utc();
  // Context facts are held before any supplied fact, and a supplied fact enters only when it is
  // judged trusted; every judgement, trusted or not, stays in decisions for the trace.
  TrustedFacts admitted(flatten_context_facts(request.context, now));
  std::vector<FactTrustDecision> decisions;
  decisions.reserve(facts.size());
  for (auto& f : facts) {
    // Readers never set these; a supplied fact earns them only here.
    f.signature_verified = false;
    f.environment_derived = false;
    f.from_context = false;
    decisions.push_back(judge_fact(f, *this, now));
    if (decisions.back().trusted) admitted.admit(std::move(f));
  }
  // Transforms see only the facts admitted so far, and their facts join after all supplied ones;
  // an error from derive_facts fails the whole evaluation.
  auto derived = derive_facts(config_.fact_transforms, *this, admitted);
  if (!derived) return unexpected(std::move(derived).error());
  for (auto& f : derived->facts) admitted.add_derived(std::move(f));
  // take consumes admitted, so nothing can be admitted after this.
  const TrustedFactList trusted = std::move(admitted).take();

  auto resolved = resolve(resolver_, request, packs_, candidates_, trusted, decisions);
  if (!resolved) return unexpected(std::move(resolved).error());
  ResolverResult& r = *resolved;

  Evaluation out;
  DecisionTrace& t = out.trace;
  t.decision_id = r.decision_id;
  t.request_id = request.request_id;
  {
    // ir_hash is the xxh64 of the candidate ids written as a JSON array in the resolver's order,
    // so candidates p1 then p2 hash differently from p2 then p1.
    json::Writer ids;
    ids.begin_array();
    for (const auto& id : r.candidate_policies) ids.string(id);
    ids.end_array();
    t.ir_hash = xxh64_hex(ids.str());
  }
  // The same for every request: a caller that discards the trace decides
  // many requests and reads none of it.
  if (keeping == TraceKeeping::Keep)
    for (const auto& p : packs_) t.pack_hashes.push_back(p.hash);
  t.resolver_version = config_.resolver_version;
  t.resolver_semantics_version = config_.resolver_semantics_version;
  t.resolver_semantics_hash = xxh64_hex(config_.resolver_semantics_version);
  t.specificity_profile_id = resolver_.profile.id;
  t.specificity_profile_hash = resolver_.profile.hash;
  t.unknown_handling_config_hash = xxh64_hex(resolver_.unknown_handling.to_compact_json());
  t.compatibility_lowering_version = config_.compatibility_lowering_version;
  t.action_request_hash = xxh64_hex(action_request_text(request));
  // The flag written is false exactly for caller_supplied and unknown_source facts.
  for (const auto& f : trusted.list())
    t.fact_envelopes.push_back({f.path, f.source_class, f.source_id,
                                f.source_class != SourceClass::CallerSupplied &&
                                    f.source_class != SourceClass::UnknownSource});
  t.fact_trust_decisions = std::move(decisions);
  t.derived_fact_lineage = std::move(derived->lineages);
  t.candidate_policies = std::move(r.candidate_policies);
  t.applicable_policies = std::move(r.applicable_policies);
  t.incomparable_policies = std::move(r.incomparable_policies);
  // Only evaluations that fell back on an unknown-fact decision add to unknown_decisions, kept in
  // the resolver's order.
  for (auto& e : r.policy_evaluations)
    if (e.unknown_decision) t.unknown_decisions.push_back(std::move(*e.unknown_decision));
  t.conflict_resolution_steps = std::move(r.conflict_resolution_steps);
  t.final_decision = r.final_decision;
  t.created_at = now_utc();
  t.obligations = std::move(r.obligations);

  if (keeping == TraceKeeping::Keep) {
    out.trace_json = t.to_json();
    // A failed append blocks only an Allow; any other decision is still returned with its trace
    // text, though the sink lost it.
    if (!sink_->append(out.trace_json) && r.final_decision == FinalDecision::Allow)
      return unexpected(AuthorityError::trace_persistence());
  }

  DecisionRecord& rec = out.record;
  rec.decision_id = r.decision_id;
  rec.request_id = request.request_id;
  rec.final_decision = r.final_decision;
  rec.reason_code = r.reason_code;
  // The record points at its trace by decision id.
  rec.trace_ref = r.decision_id;
  // The first unknown decision that carries a hint supplies it; later hints are dropped.
  for (const auto& u : t.unknown_decisions)
    if (u.operator_action_hint) {
      rec.operator_action_hint = u.operator_action_hint;
      break;
    }
  return out;
}

}  // namespace mq::authority
