// Numbers read from one attribute of every record of a collection, kept
// beside the graph so that later walks over the collection read a compact
// column instead of each record's attribute map. A column is built on first
// use, only for an attribute a reader asks for, and every change to the
// graph drops them all.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mq {

// Per record position: whether the attribute holds a number, and its value
// as a double when it does.
struct NumberColumn {
  std::vector<double> values;
  std::vector<uint8_t> is_number;
};

class AttributeColumns {
 public:
  AttributeColumns() = default;
  // A copied or moved-into graph starts with no columns: they describe the
  // records of the graph they were built from, which a moved-from graph no
  // longer holds either.
  AttributeColumns(const AttributeColumns&) {}
  AttributeColumns(AttributeColumns&& other) noexcept { other.drop(); }
  AttributeColumns& operator=(const AttributeColumns& other) {
    if (this != &other) drop();
    return *this;
  }
  AttributeColumns& operator=(AttributeColumns&& other) noexcept {
    if (this == &other) return *this;
    drop();
    other.drop();
    return *this;
  }

  // Forgets every column; a change to the graph calls this. Building a
  // graph changes it once per record while no column is kept, so that case
  // takes no lock. (A change never runs beside a reader of the same graph.)
  void drop() {
    if (!kept_.load(std::memory_order_acquire)) return;
    std::lock_guard lock(mutex_);
    numbers_.clear();
    others_.clear();
    kept_.store(false, std::memory_order_release);
    generation_.fetch_add(1, std::memory_order_acq_rel);
  }
  // Counts the drops that forgot a column: a reader holding one checks it
  // is still current.
  uint64_t generation() const { return generation_.load(std::memory_order_acquire); }

  // The column of attribute `key` over records of collection `kind`,
  // `build()` making it when none is kept. Concurrent readers wait for one
  // build instead of each making their own.
  template <class Build>
  std::shared_ptr<const NumberColumn> numbers(uint8_t kind, std::string_view key, Build&& build) const {
    std::lock_guard lock(mutex_);
    auto it = numbers_.find(std::pair<uint8_t, std::string_view>(kind, key));
    if (it != numbers_.end()) return it->second;
    auto column = std::make_shared<const NumberColumn>(build());
    numbers_.emplace(std::pair<uint8_t, std::string>(kind, std::string(key)), column);
    kept_.store(true, std::memory_order_release);
    return column;
  }

  // A column of another shape over records of collection `kind` (instants,
  // quantities), kept and dropped like the number columns. `name` tells
  // the shapes apart: one name is always asked for with one Column type.
  template <class Column, class Build>
  std::shared_ptr<const Column> other(uint8_t kind, std::string_view name, Build&& build) const {
    std::lock_guard lock(mutex_);
    auto it = others_.find(std::pair<uint8_t, std::string_view>(kind, name));
    if (it != others_.end()) return std::static_pointer_cast<const Column>(it->second);
    auto column = std::make_shared<const Column>(build());
    others_.emplace(std::pair<uint8_t, std::string>(kind, std::string(name)), column);
    kept_.store(true, std::memory_order_release);
    return column;
  }

 private:
  struct Less {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      return a.first != b.first ? a.first < b.first : std::string_view(a.second) < std::string_view(b.second);
    }
  };
  mutable std::mutex mutex_;
  mutable std::map<std::pair<uint8_t, std::string>, std::shared_ptr<const NumberColumn>, Less> numbers_;
  mutable std::map<std::pair<uint8_t, std::string>, std::shared_ptr<const void>, Less> others_;
  mutable std::atomic<bool> kept_{false};
  std::atomic<uint64_t> generation_{0};
};

}  // namespace mq
