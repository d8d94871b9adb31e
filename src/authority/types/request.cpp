/*
 * Reads an authorization request from JSON text through record tables for the actor, the resource
 * and the request itself. The resource table takes id and type by name and hands every other
 * member to keep_attribute, so those members land in attributes. requested_at is parsed by
 * read_date_time.
 */
#include "authority/types/request.h"

#include "authority/types/date_time.h"

namespace mq::authority {

const json::Record<ActorContext>& json_record(const ActorContext*) {
  using A = ActorContext;
  static const json::Record<A> r("ActorContext", {
      json::required("id", &A::id),
      json::optional_defaulted("role", &A::role),
      json::defaulted("groups", &A::groups),
      json::optional("service_account", &A::service_account),
      json::optional("agent_identity", &A::agent_identity),
  });
  return r;
}

namespace {

// A member of the resource other than id and type: kept whole, a later one
// with the same key replacing the earlier.
json::ReadStatus keep_attribute(std::string&& key, json::Source& s, ResourceRef& out) {
  auto v = s.any();
  if (!v) return unexpected(std::move(v).error());
  out.attributes.insert_or_assign(std::move(key), std::move(*v));
  return {};
}

}  // namespace

const json::Record<ResourceRef>& json_record(const ResourceRef*) {
  using R = ResourceRef;
  // Both id and type are optional, so an object with neither still reads, e.g. {"owner":"a"} gives
  // an empty id and type and one attribute.
  static const json::Record<R> r(
      "ResourceRef",
      {
          json::optional("id", &R::id),
          json::optional("type", &R::type),
      },
      json::RecordOptions{
          .object_only = true,
          .rest = &json::keep_rest<R, &keep_attribute>,
      });
  return r;
}

const json::Record<AuthorityRequest>& json_record(const AuthorityRequest*) {
  using Q = AuthorityRequest;
  // request_id, actor, operation, resource and requested_at must all be present; context and
  // metadata are defaulted entries; correlation_id and risk_class may be absent.
  static const json::Record<Q> r("AuthorityRequest", {
      json::required("request_id", &Q::request_id),
      json::required("actor", &Q::actor),
      json::required("operation", &Q::operation),
      json::required("resource", &Q::resource),
      json::defaulted("context", &Q::context),
      json::custom<Q>("requested_at", json::Presence::Required,
                      [](json::Source& s, Q& q) { return read_date_time(s, q.requested_at); }),
      json::optional("correlation_id", &Q::correlation_id),
      json::optional("risk_class", &Q::risk_class),
      json::defaulted("metadata", &Q::metadata),
  });
  return r;
}

// Reads one whole text as a single request.
json::ReadResult<AuthorityRequest> AuthorityRequest::from_json(std::string_view text) {
  return json::from_text<AuthorityRequest>(text);
}

}  // namespace mq::authority
