// An authorization request: who asks to do what to which resource, with the
// caller's context and further attributes.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json_record.h"
#include "support/json_value.h"
#include "support/time.h"

namespace mq::authority {

struct ActorContext {
  std::string id;
  std::optional<std::string> role;
  std::vector<std::string> groups;
  std::optional<std::string> service_account;
  std::optional<std::string> agent_identity;
  bool operator==(const ActorContext&) const = default;
};

struct ResourceRef {
  std::optional<std::string> id;
  std::optional<std::string> type;
  // Every other member of the resource object, by key in byte order.
  std::map<std::string, json::Value> attributes;
  bool operator==(const ResourceRef&) const = default;
};

struct AuthorityRequest {
  std::string request_id;
  ActorContext actor;
  std::string operation;
  ResourceRef resource;
  json::Value context;  // null when absent
  DateTime requested_at;
  std::optional<std::string> correlation_id;
  std::optional<std::string> risk_class;
  std::map<std::string, json::Value> metadata;  // by key in byte order

  static json::ReadResult<AuthorityRequest> from_json(std::string_view text);
  bool operator==(const AuthorityRequest&) const = default;
};

const json::Record<ActorContext>& json_record(const ActorContext*);
const json::Record<ResourceRef>& json_record(const ResourceRef*);
const json::Record<AuthorityRequest>& json_record(const AuthorityRequest*);

}  // namespace mq::authority
