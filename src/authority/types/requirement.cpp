/*
 * Reads a fact requirement from JSON, including its max_age, which is written as a two-element
 * array of seconds and nanoseconds. Text input and held values both go through one checker, so
 * each path refuses the same inputs with the same messages.
 */
#include "authority/types/requirement.h"

#include <cstdint>

namespace mq::authority {

namespace {

constexpr std::string_view kTuple = "a tuple of size 2";

// Checks run in a fixed order: type, length 0, seconds, length 1, nanoseconds, extra elements,
// range. So ["x"] reports its bad seconds before its short length.
json::ReadStatus read_max_age_value(const json::Value& v, Duration& out, const json::Source& at) {
  if (!v.is_array()) {
    json::Source held(v);
    return unexpected(at.fix(held.invalid_type(kTuple)));
  }
  const json::Array& a = v.as_array();
  auto length_error = [&](size_t n) {
    return unexpected(at.error("invalid length " + std::to_string(n) + ", expected " + std::string(kTuple)));
  };
  if (a.empty()) return length_error(0);
  json::Source first(a[0]);
  auto seconds = first.i64();
  if (!seconds) return unexpected(at.fix(std::move(seconds).error()));
  if (a.size() == 1) return length_error(1);
  json::Source second(a[1]);
  auto nanos = second.i32();
  if (!nanos) return unexpected(at.fix(std::move(nanos).error()));
  if (a.size() > 2)
    return unexpected(at.error("invalid length " + std::to_string(a.size()) + ", expected fewer elements in array"));
  // The span must stay within ±(2^63-1) milliseconds, counted exactly.
  constexpr __int128 kLimitNanos = static_cast<__int128>(INT64_MAX) * 1000000;
  // Counted in 128 bits because seconds times 10^9 overflows int64 above about 9.2 × 10^9 seconds;
  // e.g. [5, 500] gives 5000000500 nanoseconds.
  const __int128 total = static_cast<__int128>(*seconds) * 1000000000 + *nanos;
  // Nanoseconds must lie in 0 to 999999999 whatever the sign of seconds, so [1, -1] and [0,
  // 1000000000] are both refused.
  if (*nanos < 0 || *nanos > 999999999 || total > kLimitNanos || total < -kLimitNanos)
    return unexpected(at.error("TimeDelta out of bounds"));
  out = Duration{*seconds, static_cast<uint32_t>(*nanos)};
  return {};
}

}  // namespace

json::ReadStatus read_max_age(json::Source& s, Duration& out) {
  // A held value is checked in place, and every error is still built from s.
  if (!s.is_text()) return read_max_age_value(*s.held(), out, s);
  // The text path reads the value whole, then applies the same checks.
  auto v = s.any();
  if (!v) return unexpected(std::move(v).error());
  return read_max_age_value(*v, out, s);
}

const json::Record<FactRequirement>& json_record(const FactRequirement*) {
  using R = FactRequirement;
  static const json::Record<R> r("FactRequirement", {
      json::required("fact_path", &R::fact_path),
      json::required("allowed_source_classes", &R::allowed_source_classes),
      json::defaulted("allowed_source_ids", &R::allowed_source_ids),
      json::custom<R>(
          "max_age", json::Presence::Optional, [](json::Source& s, R& q) { return read_max_age(s, q.max_age.emplace()); },
          [](R& q) { q.max_age.reset(); }),
      json::defaulted("evidence_ref_required", &R::evidence_ref_required),
      json::defaulted("signature_required", &R::signature_required),
      json::optional("minimum_confidence", &R::minimum_confidence),
      json::optional("required_transform", &R::required_transform),
      json::optional("derived_from_source", &R::derived_from_source),
  });
  return r;
}

}  // namespace mq::authority
