/*
 * Turns a request's JSON context into caller-supplied facts, tests whether an allowed path admits
 * a fact path, builds the exact bytes a fact's signer signs, and judges each supplied fact against
 * its registered source. judge_fact runs its checks in a fixed order: registration, class, path,
 * evidence, signature, expiry, then future date. The first check that fails becomes the reason. It
 * also writes `signature_verified` onto the fact, which the resolver's requirement checks read
 * later.
 */
#include "authority/fact_resolver.h"

#include <utility>

#include "support/dotted_name.h"
#include "support/json_write.h"
#include "support/unicode.h"

namespace mq::authority {

std::vector<FactEnvelope> flatten_context_facts(const json::Value& context, const DateTime& now) {
  std::vector<FactEnvelope> out;
  if (!context.is_object()) return out;
  // An explicit stack of (object, next member, path prefix): nesting depth
  // comes from the caller's text.
  struct Frame {
    const json::Object* object;
    json::Object::const_iterator next;
    std::string prefix;
  };
  std::vector<Frame> stack;
  stack.push_back({&context.as_object(), context.as_object().begin(), ""});
  while (!stack.empty()) {
    // `top` is a reference into `stack`, so it is not touched after a push_back, which may
    // reallocate; the loop takes it afresh on each pass.
    Frame& top = stack.back();
    if (top.next == top.object->end()) {
      stack.pop_back();
      continue;
    }
    const auto& [key, value] = *top.next++;
    // Only top-level keys go without a prefix; nested keys are joined with ".", so {"a":{"b":1}}
    // yields the single fact "a.b".
    std::string path = top.prefix.empty() && stack.size() == 1 ? key : top.prefix + "." + key;
    // Objects are descended, never emitted, so an empty object yields no fact while arrays and
    // nulls do become facts.
    if (value.is_object()) {
      stack.push_back({&value.as_object(), value.as_object().begin(), std::move(path)});
      continue;
    }
    FactEnvelope f;
    f.path = std::move(path);
    f.value = value;
    f.source_class = SourceClass::CallerSupplied;
    f.source_id = "caller";
    f.observed_at = now;
    f.from_context = true;
    out.push_back(std::move(f));
  }
  return out;
}

bool path_allowed(std::string_view allowed, std::string_view path) {
  if (allowed == path) return true;
  // A trailing dot admits everything beneath it: "sensor." admits "sensor.temp" and "sensor.x.y".
  if (allowed.ends_with('.') && path.starts_with(allowed)) return true;
  return is_under_dotted(path, allowed);
}

// verify_fact_signature rebuilds this same message, so changing any field, separator or the time
// format makes every signature already issued fail.
std::string fact_signing_message(const FactEnvelope& fact) {
  std::string m;
  m += kFactSigningTag;
  m += '\n';
  m += fact.path;
  m += '\n';
  m += json::to_compact(fact.value);
  m += '\n';
  m += fact.source_id;
  m += '\n';
  m += format_rfc3339(fact.observed_at, ZoneStyle::PlusZero, -1);
  m += '\n';
  return m;
}

FactTrustDecision judge_fact(FactEnvelope& fact, const SourceLookup& sources, const DateTime& now) {
  FactTrustDecision d;
  d.fact_path = fact.path;
  d.observed_source = fact.source_class;
  d.evidence_ref = fact.evidence_ref;
  // Returns a copy of `d` carrying the reason; fields filled before an early exit stay, so an
  // unregistered source leaves `required_sources` empty.
  auto verdict = [&](std::string reason) {
    d.reason = std::move(reason);
    return d;
  };
  const RegisteredSource* registered = sources.find_source(fact.source_id);
  if (!registered) return verdict("unregistered_source");
  const FactSource* source = &registered->source;
  // Recorded before the class check, so a mismatch verdict still names the class the source is
  // registered with.
  d.required_sources.push_back(source->source_class);
  if (fact.source_class != source->source_class) return verdict("source_class_mismatch");
  if (!registered->allowed_paths.admits(fact.path)) return verdict("path_not_allowed");
  if (source->evidence_required && !has_evidence_ref(fact)) {
    // An evidence reference that renders as nothing is dropped from the verdict rather than
    // reported.
    d.evidence_ref.reset();
    return verdict("missing_evidence_ref");
  }
  if (source->signature_required) {
    if (!fact.signature) return verdict("missing_signature");
    // A source that demands signatures but names no key cannot check one:
    // refuse rather than accept any text.
    if (!registered->key)
      return verdict("invalid_signature: no public key configured for source '" + source->id + "'");
    if (auto failure = verify_fact_signature(fact, *registered->key))
      return verdict("invalid_signature: " + *failure);
    fact.signature_verified = true;
  } else if (fact.signature && registered->key) {
    // Not demanded, but checkable: a good signature still counts where a
    // requirement asks for one; the verdict does not depend on it.
    fact.signature_verified = !verify_fact_signature(fact, *registered->key).has_value();
  }
  // An expiry equal to `now` already counts as stale.
  if (fact.expires_at && *fact.expires_at <= now) return verdict("stale_fact");
  // A date in the future would pass every age limit.
  DateTime latest = now;
  // With the 300-second allowance, a fact observed 300 s past `now` passes (latest < observed is
  // false), while one 301 s past is "future_fact".
  latest.unix_seconds += kFutureObservationSeconds;
  if (latest < fact.observed_at) return verdict("future_fact");
  d.trusted = true;
  return verdict("trusted");
}

bool has_evidence_ref(const FactEnvelope& fact) {
  return fact.evidence_ref && !unicode::is_invisible(*fact.evidence_ref);
}

}  // namespace mq::authority
