// The graph builder's index of declared names: (namespace, name) to
// identifier, with probes that can be started turns before the lookup.
// Performance machinery of the builder alone.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "graph/position_index.h"
#include "parser/parse_error.h"
#include "support/expected.h"
#include "support/keyed_hash.h"
#include "support/uuid.h"

namespace mq::ast {

// A name with its hash, for a lookup whose probes are started turns before
// it is made: hashed once for all of them.
struct HashedName {
  std::string_view text;
  uint64_t hash = 0;
  HashedName() = default;
  explicit HashedName(std::string_view s) : text(s), hash(keyed_hash(s)) {}
};

// (namespace, name) to identifier, with a second index by name alone for
// the lookups that miss the preferred namespace. Namespaces, and names too
// long to keep in the entry, are views of the syntax tree's strings (and the
// builder's namespace), which outlive the build; entries of one name are
// chained in insertion order.
class NameIndex {
 public:
  bool contains(HashedName ns, HashedName name) const { return find_exact(ns, name).has_value(); }
  // `ns` and `name` view strings that outlive the index.
  void add(HashedName hashed_ns, HashedName hashed, const Uuid& id) {
    const std::string_view ns = hashed_ns.text, name = hashed.text;
    if (find_exact(hashed_ns, hashed)) return;
    const auto k = static_cast<uint32_t>(entries_.size());
    entries_.push_back(Entry{ns, KeptName(name), id, kNone, k});
    exact_.insert_first(exact_hash(hashed.hash, hashed_ns.hash), k, [](uint32_t) { return false; });
    if (auto head = find_name(hashed)) {
      Entry& first = entries_[*head];
      entries_[first.last].next = k;
      first.last = k;
    } else {
      by_name_.insert_first(hashed.hash, k, [](uint32_t) { return false; });
    }
  }

  // The identifier in the preferred namespace, else the only one of that
  // name anywhere, else nothing; several fail as ambiguous.
  Expected<std::optional<Uuid>, ParseError> resolve(HashedName name, HashedName preferred) const {
    if (auto k = find_exact(preferred, name)) return std::optional<Uuid>(entries_[*k].id);
    auto head = find_name(name);
    if (!head) return std::optional<Uuid>();
    if (entries_[*head].next == kNone) return std::optional<Uuid>(entries_[*head].id);
    std::set<std::string_view> namespaces;
    for (uint32_t k = *head; k != kNone; k = entries_[k].next) namespaces.insert(entries_[k].ns);
    std::string list;
    for (const auto& ns : namespaces) {
      if (!list.empty()) list += ", ";
      list += ns;
    }
    return mq::unexpected(
        ParseError::validation("Ambiguous reference '" + std::string(name.text) + "' found in namespaces: " + list));
  }

  // Starts loading the slots that `contains` and `resolve` with this
  // namespace probe first, and with `by_name` the slot that `add` and a
  // `resolve` outside this namespace probe next: in a large graph each is
  // a miss, which the builder starts a few declarations ahead. Always
  // inlined: with its hashes given, the call would be only prefetches,
  // which GCC deems free of effects and drops.
  [[gnu::always_inline]] void prefetch(HashedName ns, HashedName name, bool by_name) const {
    exact_.prefetch(exact_hash(name.hash, ns.hash));
    if (by_name) by_name_.prefetch(name.hash);
  }

  // The second step of `prefetch`, a few turns later: the slots have
  // arrived, and the entries they point at (compared to confirm a lookup)
  // start loading; the entry by name alone only when the namespace has none.
  [[gnu::always_inline]] void prefetch_entry(HashedName ns, HashedName name, bool by_name) const {
    bool found = false;
    exact_.prefetch_found(exact_hash(name.hash, ns.hash), [&](uint32_t p) {
      __builtin_prefetch(&entries_[p]);
      found = true;
    });
    if (by_name && !found) by_name_.prefetch_found(name.hash, [&](uint32_t p) { __builtin_prefetch(&entries_[p]); });
  }

  void reserve(size_t n) {
    entries_.reserve(n);
    // Filled front to back, in a model of millions: fault it in by large pages.
    ask_for_large_pages(entries_.data(), entries_.capacity() * sizeof(Entry));
    exact_.reserve(n);
    by_name_.reserve(n);
  }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  // A name as an entry keeps it: a short one (most are) in the entry
  // itself, so that confirming a candidate reads only the entry, which in a
  // large index is a cache miss already paid; a longer one as a view.
  class KeptName {
   public:
    explicit KeptName(std::string_view s) {
      if (s.size() < sizeof(bytes_)) {
        std::memcpy(bytes_, s.data(), s.size());
        bytes_[kTag] = static_cast<char>(s.size());
      } else {
        const char* data = s.data();
        const auto size = static_cast<uint32_t>(s.size());
        std::memcpy(bytes_, &data, sizeof data);
        std::memcpy(bytes_ + sizeof data, &size, sizeof size);
        bytes_[kTag] = kFar;
      }
    }
    std::string_view view() const {
      if (bytes_[kTag] != kFar) return std::string_view(bytes_, static_cast<unsigned char>(bytes_[kTag]));
      const char* data;
      uint32_t size;
      std::memcpy(&data, bytes_, sizeof data);
      std::memcpy(&size, bytes_ + sizeof data, sizeof size);
      return std::string_view(data, size);
    }

   private:
    // Up to 15 characters, then their count; or a pointer and a size.
    static constexpr size_t kTag = 15;
    static constexpr char kFar = static_cast<char>(0xFF);
    char bytes_[16];
  };

  struct Entry {
    std::string_view ns;
    KeptName name;
    Uuid id;
    uint32_t next;  // the next entry of the same name
    uint32_t last;  // on the first entry of a name: the last one
  };
  static_assert(sizeof(Entry) == 56);
  static uint64_t exact_hash(uint64_t name_hash, uint64_t ns_hash) { return keyed_hash_pair(name_hash, ns_hash); }
  std::optional<uint32_t> find_exact(HashedName ns, HashedName name) const {
    return exact_.find(exact_hash(name.hash, ns.hash), [&](uint32_t p) {
      return entries_[p].name.view() == name.text && entries_[p].ns == ns.text;
    });
  }
  std::optional<uint32_t> find_name(HashedName name) const {
    return by_name_.find(name.hash, [&](uint32_t p) { return entries_[p].name.view() == name.text; });
  }

  std::vector<Entry> entries_;
  PositionIndex exact_, by_name_;
};

}  // namespace mq::ast
