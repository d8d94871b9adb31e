// What the graph files with each flow besides its attributes: its quantity
// as a double, which policy tests of the quantity read instead of the
// flows, and the positions of its end entities, so that flows_from and
// flows_to visit only an entity's flows and a key column over an end
// numbers positions instead of hashing identifiers (see position_lists.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "graph/elements.h"
#include "graph/position_lists.h"

namespace mq {

class FlowFiling {
 public:
  // The positions among the entities of a flow's source and target, when
  // the graph holds them.
  struct Ends {
    std::optional<uint32_t> from;
    std::optional<uint32_t> to;
  };

  void add(size_t position, const Flow& f, Ends ends) {
    ++writes_;
    const auto p = static_cast<uint32_t>(position);
    from_.append(PositionLists::Key{f.from_id, ends.from}, p);
    to_.append(PositionLists::Key{f.to_id, ends.to}, p);
    quantities_.push_back(f.quantity.to_f64());
  }

  void replace(size_t position, const Flow& before, const Flow& now, Ends ends) {
    ++writes_;
    const auto p = static_cast<uint32_t>(position);
    if (before.from_id != now.from_id)
      from_.move(PositionLists::Key{before.from_id, slot_at(from_, p)}, PositionLists::Key{now.from_id, ends.from}, p);
    if (before.to_id != now.to_id)
      to_.move(PositionLists::Key{before.to_id, slot_at(to_, p)}, PositionLists::Key{now.to_id, ends.to}, p);
    quantities_[position] = now.quantity.to_f64();
  }

  // A flow's attribute changed: nothing filed here is an attribute, so
  // the write is only counted.
  void edit_attribute(size_t, const Flow&) { ++writes_; }

  // An entity of this id is now in the graph at position `slot`.
  void give_slot(const Uuid& entity_id, uint32_t slot) {
    from_.give_slot(entity_id, slot);
    to_.give_slot(entity_id, slot);
  }

  void reserve(size_t entities, size_t flows) {
    from_.reserve(entities, flows);
    to_.reserve(entities, flows);
    quantities_.reserve(flows);
  }

  // Counts add, replace and edit_attribute: the record store compares it
  // with the writes to the flows, as it does its cells' count.
  uint64_t writes() const { return writes_; }
  size_t size() const { return quantities_.size(); }

  const std::vector<double>& quantities() const { return quantities_; }
  const PositionLists& from() const { return from_; }
  const PositionLists& to() const { return to_; }

 private:
  static std::optional<uint32_t> slot_at(const PositionLists& lists, uint32_t position) {
    const uint32_t slot = lists.slots()[position];
    if (slot == PositionLists::kNoSlot) return std::nullopt;
    return slot;
  }

  PositionLists from_;
  PositionLists to_;
  std::vector<double> quantities_;
  uint64_t writes_ = 0;
};

}  // namespace mq
