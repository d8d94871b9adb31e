/*
 * Turns operation and application contracts into JSON and maps the contract enums to and from
 * their snake_case words. Each enum's word is the entry of a constant table at the enum's
 * underlying value. There are two serialisers: write_json streams through a json::Writer, and
 * to_json_value builds a json::Value tree. Both must emit the same members with the same tagged
 * {"kind", "data"} shapes, so they share small helpers that pick each strategy's kind word and its
 * optional data member. ApplicationContract::sort orders the four lists by id so that both
 * serialisers emit them in a stable order.
 */
#include "module/operation_contract.h"

#include <algorithm>
#include <array>

#include "support/json_write.h"

namespace mq {

namespace {

// Entry i is the word of the enumerator whose underlying value is i. Reordering either the enum or
// this table silently changes every name and every parse.
constexpr std::array<std::string_view, 3> kDirections{"inbound", "outbound", "internal"};
constexpr std::array<std::string_view, 3> kEffects{"creates", "mutates", "reads"};
constexpr std::array<std::string_view, 2> kTransactions{"single_aggregate", "read_only"};
constexpr std::array<std::string_view, 5> kFailureKinds{"input_validation", "policy", "missing_state",
                                                        "idempotency_conflict", "concurrency_conflict"};
// Same order as kFailureKinds. The CamelCase form appears only inside diagnostic messages, never
// in JSON.
constexpr std::array<std::string_view, 5> kFailureKindMessages{"InputValidation", "Policy", "MissingState",
                                                               "IdempotencyConflict", "ConcurrencyConflict"};

// A linear scan that returns the enumerator at the index of the first equal word, comparing
// case-sensitively. For example, "mutates" sits at index 1 of kEffects and gives
// EffectKind::Mutates, while "Mutates" or an unknown word gives nullopt.
template <class E, size_t N>
std::optional<E> from_name(const std::array<std::string_view, N>& names, std::string_view word) {
  for (size_t i = 0; i < N; ++i)
    if (names[i] == word) return static_cast<E>(i);
  return std::nullopt;
}

// Emitted unchanged for every operation; the contract has no field for either value.
constexpr std::string_view kEvidence = "operation_trace";
constexpr std::string_view kLifecycle = "synchronous_request_response";

// {"kind": kind} or {"kind": kind, "data": {key: text}}: the tagged forms of
// actor, idempotency and concurrency.
json::Value tagged(std::string_view kind, std::string_view key = {}, std::string_view text = {}) {
  // The "data" member is added only for a non-empty key. So tagged("anonymous") is
  // {"kind":"anonymous"}, and tagged("role","role",t) is {"kind":"role","data":{"role":t}}.
  json::Object o;
  o.emplace("kind", json::Value(kind));
  if (!key.empty()) {
    json::Object data;
    data.emplace(key, json::Value(text));
    o.emplace("data", json::Value(std::move(data)));
  }
  return json::Value(std::move(o));
}

// Streaming twin of tagged. It must produce the same shape, including leaving out "data" for an
// empty key, or the two serialisers would disagree.
void write_tagged(json::Writer& w, std::string_view kind, std::string_view key = {}, std::string_view text = {}) {
  w.begin_object().key("kind").string(kind);
  if (!key.empty()) w.key("data").begin_object().key(key).string(text).end_object();
  w.end_object();
}

// The return after the switch is reached only for a value outside the three enumerators.
std::string_view idempotency_kind(const IdempotencyStrategy& s) {
  switch (s.kind) {
    case IdempotencyStrategy::Kind::KeyedBy: return "keyed_by";
    case IdempotencyStrategy::Kind::Inherent: return "inherent";
    case IdempotencyStrategy::Kind::NotApplicable: return "not_applicable";
  }
  return "inherent";
}

// The member of an idempotency's data, or an empty key when it has none.
std::pair<std::string_view, std::string_view> idempotency_data(const IdempotencyStrategy& s) {
  switch (s.kind) {
    case IdempotencyStrategy::Kind::KeyedBy: return {"field", s.field};
    case IdempotencyStrategy::Kind::NotApplicable: return {"explanation", s.explanation};
    default: return {};
  }
}

std::string_view concurrency_kind(const ConcurrencyStrategy& s) {
  switch (s.kind) {
    case ConcurrencyStrategy::Kind::UniqueKey: return "unique_key";
    case ConcurrencyStrategy::Kind::OptimisticVersion: return "optimistic_version";
    case ConcurrencyStrategy::Kind::ReadSnapshot: return "read_snapshot";
  }
  return "read_snapshot";
}

// ReadSnapshot carries no data. UniqueKey and OptimisticVersion both put their field under the
// same "field" key.
std::pair<std::string_view, std::string_view> concurrency_data(const ConcurrencyStrategy& s) {
  if (s.kind == ConcurrencyStrategy::Kind::ReadSnapshot) return {};
  return {"field", s.field};
}

}  // namespace

// These functions index the tables with the raw enum value, so the argument must be one of the
// declared enumerators.
std::string_view direction_name(Direction d) { return kDirections[static_cast<size_t>(d)]; }
std::string_view effect_kind_name(EffectKind e) { return kEffects[static_cast<size_t>(e)]; }
std::string_view transaction_kind_name(TransactionKind t) { return kTransactions[static_cast<size_t>(t)]; }
std::string_view failure_kind_name(FailureKind k) { return kFailureKinds[static_cast<size_t>(k)]; }
std::string_view failure_kind_message_name(FailureKind k) { return kFailureKindMessages[static_cast<size_t>(k)]; }
// Precondition is the only enforcement point, so the argument is not read.
std::string_view enforcement_point_name(EnforcementPoint) { return "precondition"; }

std::optional<EffectKind> effect_kind_from_name(std::string_view word) {
  return from_name<EffectKind>(kEffects, word);
}
std::optional<FailureKind> failure_kind_from_name(std::string_view word) {
  return from_name<FailureKind>(kFailureKinds, word);
}

// Keys are written in the order of these calls, and to_json_value builds the same sixteen members.
// A key added here must be added there too.
void OperationContract::write_json(json::Writer& w) const {
  w.begin_object();
  w.key("id").string(id).key("name").string(name).key("intent").string(intent);
  w.key("direction").string(direction_name(direction));
  // A role actor writes its role's concept id as text under data.role; an anonymous actor writes
  // only its kind.
  w.key("actor");
  if (actor.kind == OperationActor::Kind::Role)
    write_tagged(w, "role", "role", actor.role.to_string());
  else
    write_tagged(w, "anonymous");
  w.key("access");
  if (access.kind == OperationAccess::Kind::Public) {
    write_tagged(w, "public");
  } else {
    // Policy-governed access becomes {"kind":"policy_governed","data":{"bindings":[...]}}, with
    // bindings in stored order. The three end calls after the loop close the array, the data
    // object and the access object.
    w.begin_object().key("kind").string("policy_governed").key("data").begin_object().key("bindings").begin_array();
    for (const auto& b : access.bindings)
      w.begin_object()
          .key("policy").string(b.policy.to_string())
          .key("enforcement_point").string(enforcement_point_name(b.enforcement_point))
          .key("failure_code").string(b.failure_code)
          .end_object();
    w.end_array().end_object().end_object();
  }
  w.key("input").string(input).key("output").string(output).key("state").string(state.to_string());
  w.key("effect").string(effect_kind_name(effect)).key("transaction").string(transaction_kind_name(transaction));
  w.key("failures").begin_array();
  // Each failure lists its kinds as snake_case words in the order they were declared.
  for (const auto& f : failures) {
    w.begin_object().key("code").string(f.code).key("kinds").begin_array();
    for (FailureKind k : f.kinds) w.string(failure_kind_name(k));
    w.end_array().key("meaning").string(f.meaning).end_object();
  }
  w.end_array();
  // An empty key from the helper makes write_tagged leave out "data", as happens for Inherent and
  // ReadSnapshot.
  auto [ikey, itext] = idempotency_data(idempotency);
  w.key("idempotency");
  write_tagged(w, idempotency_kind(idempotency), ikey, itext);
  auto [ckey, ctext] = concurrency_data(concurrency);
  w.key("concurrency");
  write_tagged(w, concurrency_kind(concurrency), ckey, ctext);
  w.key("evidence").string(kEvidence).key("lifecycle").string(kLifecycle);
  w.end_object();
}

// Builds the same members as write_json as a value tree, through the same helpers for every tagged
// form.
json::Value OperationContract::to_json_value() const {
  json::Object o;
  o.emplace("id", json::Value(id));
  o.emplace("name", json::Value(name));
  o.emplace("intent", json::Value(intent));
  o.emplace("direction", json::Value(direction_name(direction)));
  o.emplace("actor", actor.kind == OperationActor::Kind::Role ? tagged("role", "role", actor.role.to_string())
                                                              : tagged("anonymous"));
  if (access.kind == OperationAccess::Kind::Public) {
    o.emplace("access", tagged("public"));
  } else {
    // Bindings keep their stored order, matching the streamed form.
    json::Array bindings;
    for (const auto& b : access.bindings) {
      json::Object bo;
      bo.emplace("policy", json::Value(b.policy.to_string()));
      bo.emplace("enforcement_point", json::Value(enforcement_point_name(b.enforcement_point)));
      bo.emplace("failure_code", json::Value(b.failure_code));
      bindings.push_back(json::Value(std::move(bo)));
    }
    json::Object data;
    data.emplace("bindings", json::Value(std::move(bindings)));
    json::Object access_object;
    access_object.emplace("kind", json::Value("policy_governed"));
    access_object.emplace("data", json::Value(std::move(data)));
    o.emplace("access", json::Value(std::move(access_object)));
  }
  o.emplace("input", json::Value(input));
  o.emplace("output", json::Value(output));
  o.emplace("state", json::Value(state.to_string()));
  o.emplace("effect", json::Value(effect_kind_name(effect)));
  o.emplace("transaction", json::Value(transaction_kind_name(transaction)));
  json::Array fs;
  for (const auto& f : failures) {
    json::Array kinds;
    for (FailureKind k : f.kinds) kinds.push_back(json::Value(failure_kind_name(k)));
    json::Object fo;
    fo.emplace("code", json::Value(f.code));
    fo.emplace("kinds", json::Value(std::move(kinds)));
    fo.emplace("meaning", json::Value(f.meaning));
    fs.push_back(json::Value(std::move(fo)));
  }
  o.emplace("failures", json::Value(std::move(fs)));
  auto [ikey, itext] = idempotency_data(idempotency);
  o.emplace("idempotency", tagged(idempotency_kind(idempotency), ikey, itext));
  auto [ckey, ctext] = concurrency_data(concurrency);
  o.emplace("concurrency", tagged(concurrency_kind(concurrency), ckey, ctext));
  o.emplace("evidence", json::Value(kEvidence));
  o.emplace("lifecycle", json::Value(kLifecycle));
  return json::Value(std::move(o));
}

// Compares ids as raw bytes through string_view. std::sort is not stable, so entries with equal
// ids may end up in either order.
void ApplicationContract::sort() {
  // One generic comparator serves the three lists whose elements have an id member.
  auto by_id = [](const auto& a, const auto& b) { return std::string_view(a.id) < std::string_view(b.id); };
  std::sort(enums.begin(), enums.end(), by_id);
  std::sort(records.begin(), records.end(), by_id);
  std::sort(operations.begin(), operations.end(), by_id);
  // Concept id text is lower-case hex, so byte order of the text is the order
  // of the 16 bytes.
  std::sort(entities.begin(), entities.end(), [](const EntityContract& a, const EntityContract& b) {
    return a.concept_id.to_string() < b.concept_id.to_string();
  });
}

namespace {

// Each element type must provide write_json(json::Writer&). Items are written in stored order, so
// sort() should run first for byte-ordered output.
template <class T>
void write_list(json::Writer& w, std::string_view key, const std::vector<T>& items) {
  w.key(key).begin_array();
  for (const auto& item : items) item.write_json(w);
  w.end_array();
}

// Value-tree counterpart of write_list. Each element type must provide to_json_value().
template <class T>
json::Value list_value(const std::vector<T>& items) {
  json::Array a;
  a.reserve(items.size());
  for (const auto& item : items) a.push_back(item.to_json_value());
  return json::Value(std::move(a));
}

}  // namespace

// Writes the lists in the order they are held; the key order is fixed by these four calls.
void ApplicationContract::write_json(json::Writer& w) const {
  w.begin_object();
  write_list(w, "enums", enums);
  write_list(w, "records", records);
  write_list(w, "entities", entities);
  write_list(w, "operations", operations);
  w.end_object();
}

json::Value ApplicationContract::to_json_value() const {
  json::Object o;
  o.emplace("enums", list_value(enums));
  o.emplace("records", list_value(records));
  o.emplace("entities", list_value(entities));
  o.emplace("operations", list_value(operations));
  return json::Value(std::move(o));
}

}  // namespace mq
