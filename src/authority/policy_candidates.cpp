#include "authority/policy_candidates.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "support/search_work.h"

namespace mq::authority {

namespace {

// The request attributes read under fixed keys; every other key reads the
// request's metadata.
constexpr std::array<std::string_view, 5> kFixedKeys{"action", "actor.id", "actor.role", "resource.id",
                                                     "resource.type"};

bool fixed_key(std::string_view key) {
  return std::find(kFixedKeys.begin(), kFixedKeys.end(), key) != kFixedKeys.end();
}

// One text for a key and a value, neither able to run into the other.
std::string entry_key(std::string_view key, std::string_view text) {
  std::string out = std::to_string(key.size());
  out += ':';
  out += key;
  out += text;
  return out;
}

}  // namespace

json::Value request_attribute(const AuthorityRequest& request, std::string_view key) {
  auto optional = [](const std::optional<std::string>& s) { return s ? json::Value(*s) : json::Value(); };
  if (key == "action") return json::Value(request.operation);
  if (key == "actor.id") return json::Value(request.actor.id);
  if (key == "actor.role") return optional(request.actor.role);
  if (key == "resource.id") return optional(request.resource.id);
  if (key == "resource.type") return optional(request.resource.type);
  auto it = request.metadata.find(std::string(key));
  return it == request.metadata.end() ? json::Value() : it->second;
}

bool is_candidate(const AuthorityPolicy& p, const AuthorityRequest& request) {
  SearchWork::compare();
  for (const auto& [key, expected] : p.applies_to.entries)
    if (!(request_attribute(request, key) == expected)) return false;
  return true;
}

PolicyCandidates::PolicyCandidates(const std::vector<AuthorityPack>& packs) {
  // How many policies hold each text entry: a policy is listed under its
  // rarest, so that a request tries few policies it does not meet.
  TextMap<uint32_t> holders;
  for (const auto& pack : packs)
    for (const auto& p : pack.policies)
      for (const auto& [key, value] : p.applies_to.entries)
        if (value.is_string()) ++holders[entry_key(key, value.as_string())];
  for (uint32_t k = 0; k < packs.size(); ++k)
    for (uint32_t i = 0; i < packs[k].policies.size(); ++i) {
      const auto ordinal = static_cast<uint32_t>(positions_.size());
      positions_.push_back({k, i});
      // A text equals only the same text, so a request can meet this
      // policy only if it holds this text under this key.
      std::optional<std::string> rarest;
      uint32_t fewest = UINT32_MAX;
      for (const auto& [key, value] : packs[k].policies[i].applies_to.entries) {
        if (!value.is_string()) continue;
        std::string entry = entry_key(key, value.as_string());
        const uint32_t n = holders.find(entry)->second;
        if (n < fewest) {
          fewest = n;
          rarest = std::move(entry);
        }
      }
      if (rarest) by_entry_[*rarest].push_back(ordinal);
      else always_.push_back(ordinal);
    }
}

std::vector<PolicyCandidates::Position> PolicyCandidates::of(const std::vector<AuthorityPack>& packs,
                                                             const AuthorityRequest& request) const {
  std::vector<uint32_t> tried = always_;
  auto listed = [&](std::string_view key, std::string_view text) {
    if (auto at = by_entry_.find(entry_key(key, text)); at != by_entry_.end())
      tried.insert(tried.end(), at->second.begin(), at->second.end());
  };
  if (!by_entry_.empty()) {
    listed("action", request.operation);
    listed("actor.id", request.actor.id);
    if (request.actor.role) listed("actor.role", *request.actor.role);
    if (request.resource.id) listed("resource.id", *request.resource.id);
    if (request.resource.type) listed("resource.type", *request.resource.type);
    for (const auto& [key, value] : request.metadata)
      if (value.is_string() && !fixed_key(key)) listed(key, value.as_string());
  }
  // Each policy is listed once, so the lists share no policy.
  std::sort(tried.begin(), tried.end());
  std::vector<Position> out;
  for (uint32_t ordinal : tried) {
    const Position at = positions_[ordinal];
    if (is_candidate(packs[at.pack].policies[at.policy], request)) out.push_back(at);
  }
  return out;
}

}  // namespace mq::authority
