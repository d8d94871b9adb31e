// Each entity's bound roles in binding order, and beside the lists the
// pairs of entity and role bound, kept in step by this store's writes
// alone: binding a role checks its pair in one slot instead of walking the
// entity's list, which an entity bound to n roles would make quadratic.
// A pair costs its 32 bytes and a table node beside the list's 16.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "graph/ordered_map.h"
#include "support/hash_tables.h"
#include "support/uuid.h"

namespace mq {

class RoleBindings {
 public:
  using Lists = OrderedMap<Uuid, std::vector<Uuid>>;

  const Lists& lists() const { return lists_; }

  // Appends the role to the entity's list unless the pair is bound
  // already; whether it was appended.
  bool bind(const Uuid& entity, const Uuid& role) {
    if (!bound_.try_emplace(pair_key(entity, role), true).second) return false;
    if (const std::optional<size_t> at = lists_.position(entity)) {
      lists_.edit(*at).push_back(role);
    } else {
      lists_.insert_or_assign(entity, std::vector<Uuid>{role});
    }
    return true;
  }

  // Replaces the entity's list (a list of the same role twice is kept as
  // it is given).
  void assign(const Uuid& entity, std::vector<Uuid> roles) {
    if (const std::vector<Uuid>* before = lists_.find(entity))
      for (const Uuid& role : *before) bound_.erase(pair_key(entity, role));
    for (const Uuid& role : roles) bound_.try_emplace(pair_key(entity, role), true);
    lists_.insert_or_assign(entity, std::move(roles));
  }

 private:
  static std::string pair_key(const Uuid& entity, const Uuid& role) {
    std::string key(32, '\0');
    std::copy(entity.bytes.begin(), entity.bytes.end(), key.begin());
    std::copy(role.bytes.begin(), role.bytes.end(), key.begin() + 16);
    return key;
  }

  Lists lists_;
  TextMap<bool> bound_;
};

}  // namespace mq
