// What the graph files with each record of a named kind (entities, roles,
// resources, patterns) besides its attributes: the position of the first
// record of each name and, for a kind looked up by name within a
// namespace, of each name in a namespace. A lookup by name then reads a
// few slots instead of every record, whatever names a model gives. "First"
// is the earliest position, which a record keeps when it is replaced in
// place, so the lookups answer as a walk over the records in order would.
//
// The indexes hold positions, not copies of the names (8 bytes a slot, at
// most half full: 16 bytes a record and index), and confirm a candidate by
// comparing the record's own name, which is why the record store hands the
// filing its records (see filed_records.h). A record renamed in place or
// erased files every record again: positions and firsts may all change,
// and a rename is rare (a merge replacing a record of the same identifier
// under another name).
//
// The newest record's slots are fetched when it is added and filled with
// the next write, when they are likely in cache: filing them at once would
// wait on a cache miss per index in a graph of millions. Until then a
// lookup compares that record directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "graph/name_work.h"
#include "graph/ordered_map.h"
#include "graph/position_index.h"
#include "support/keyed_hash.h"
#include "support/uuid.h"

namespace mq {

template <class V, bool kInNamespace = false>
class NameFiling {
 public:
  using Records = OrderedMap<Uuid, V>;
  // The record store hands this filing its records with each write.
  static constexpr bool kReadsRecords = true;

  static std::string_view name_of(const V& v) {
    if constexpr (requires { v.name(); }) {
      return v.name();
    } else {
      return v.name;
    }
  }
  static std::string_view ns_of(const V& v) {
    if constexpr (requires { v.ns(); }) {
      return v.ns();
    } else {
      return v.ns;
    }
  }

  void add(size_t position, const V& v, const Records& records) {
    ++writes_;
    ++size_;
    file_below(static_cast<uint32_t>(position), records);
    const uint64_t h = keyed_hash(name_of(v));
    by_name_.prefetch(h);
    if constexpr (kInNamespace) by_name_in_ns_.prefetch(keyed_hash_pair(h, keyed_hash(ns_of(v))));
  }

  void replace(size_t, const V& before, const V& now, const Records& records) {
    ++writes_;
    if (name_of(before) != name_of(now) || (kInNamespace && ns_of(before) != ns_of(now))) refile(records);
  }

  // After the record at some position left `records`: the later ones
  // moved down a place.
  void erased(const Records& records) {
    ++writes_;
    --size_;
    refile(records);
  }

  // No attribute is filed here: the write is only counted.
  void edit_attribute(size_t, const V&) { ++writes_; }

  // Counts add, replace, erased and edit_attribute: the record store
  // compares it with the writes to the records.
  uint64_t writes() const { return writes_; }
  size_t size() const { return size_; }

  // Room for `n` records without growing.
  void reserve(size_t n) {
    by_name_.reserve(n);
    if constexpr (kInNamespace) by_name_in_ns_.reserve(n);
  }

  // The position of the first record named `name`.
  std::optional<uint32_t> first_named(std::string_view name, const Records& records) const {
    NameWork::lookup();
    auto same = [&](uint32_t p) { return named(records.at(p).second, name); };
    if (auto p = by_name_.find(keyed_hash(name), same)) return p;
    return first_unfiled(same);
  }

  // The position of the first record named `name` in namespace `ns`.
  std::optional<uint32_t> first_named_in(std::string_view name, std::string_view ns, const Records& records) const
    requires kInNamespace
  {
    NameWork::lookup();
    auto same = [&](uint32_t p) { return named_in(records.at(p).second, name, ns); };
    if (auto p = by_name_in_ns_.find(keyed_hash_pair(keyed_hash(name), keyed_hash(ns)), same)) return p;
    return first_unfiled(same);
  }

 private:
  // The comparisons of a candidate, counted.
  static bool named(const V& v, std::string_view name) {
    NameWork::compare();
    return name_of(v) == name;
  }
  static bool named_in(const V& v, std::string_view name, std::string_view ns) {
    NameWork::compare();
    return name_of(v) == name && ns_of(v) == ns;
  }

  // The records past those filed come after every filed one: a name
  // found among the filed is the first.
  template <class Same>
  std::optional<uint32_t> first_unfiled(Same&& same) const {
    for (uint32_t p = filed_; p < size_; ++p)
      if (same(p)) return p;
    return std::nullopt;
  }

  void file(uint32_t position, const Records& records) {
    const V& v = records.at(position).second;
    const std::string_view name = name_of(v);
    const uint64_t h = keyed_hash(name);
    NameWork::lookup();
    by_name_.insert_first(h, position, [&](uint32_t p) { return named(records.at(p).second, name); });
    if constexpr (kInNamespace) {
      const std::string_view ns = ns_of(v);
      NameWork::lookup();
      by_name_in_ns_.insert_first(keyed_hash_pair(h, keyed_hash(ns)), position,
                                  [&](uint32_t p) { return named_in(records.at(p).second, name, ns); });
    }
  }

  void file_below(uint32_t below, const Records& records) {
    for (; filed_ < below; ++filed_) file(filed_, records);
  }

  void refile(const Records& records) {
    by_name_.clear();
    by_name_in_ns_.clear();
    filed_ = 0;
    file_below(static_cast<uint32_t>(records.size()), records);
  }

  PositionIndex by_name_;
  PositionIndex by_name_in_ns_;  // empty unless kInNamespace
  uint32_t filed_ = 0;           // the records below this position are filed
  uint64_t writes_ = 0;
  size_t size_ = 0;
};

}  // namespace mq
