// Numbers, texts and the other column shapes read from one member of every
// record of a collection, kept beside the graph so that later walks over the collection read a
// compact column instead of each record's attribute map. A column is built
// on first use, only for a member a reader asks for, kept within the bound
// ColumnStore states, and every change to the graph drops them all.
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "graph/column_facts.h"
#include "graph/record_columns.h"

namespace mq {

// Per record position: whether the attribute holds a number, and its value
// as a double when it does. is_number is kInteger for an integer of
// magnitude at most 2^53, which the double holds exactly.
struct NumberColumn {
  static constexpr uint8_t kInteger = 2;
  std::vector<double> values;
  std::vector<uint8_t> is_number;
  bool all_integers = true;  // every record holds the member as an exact integer
};

// Per record position: the member's text, when it is one, in 16 bytes: a
// text of up to 12 bytes is held whole, so that a test of it reads nothing
// else; a longer one as its first four bytes and the address of the
// record's own text (valid until the graph changes, which drops the column).
struct TextColumn {
  class Text {
   public:
    static constexpr size_t kInline = 12;
    Text() = default;  // no text
    explicit Text(std::string_view text) {
      if (text.size() >= kNone) return;  // too long to hold: read as no text
      size_ = static_cast<uint32_t>(text.size());
      if (!text.empty()) std::memcpy(bytes_, text.data(), std::min(text.size(), kInline));
      if (size_ > kInline) {
        const char* data = text.data();
        std::memcpy(bytes_ + 4, &data, sizeof data);
      }
    }
    bool is_text() const { return size_ != kNone; }
    std::string_view view() const {
      if (size_ <= kInline) return {bytes_, size_};
      const char* data;
      std::memcpy(&data, bytes_ + 4, sizeof data);
      return {data, size_};
    }

    // Whether both are texts and the same text.
    friend bool operator==(const Text& a, const Text& b) {
      if (!a.is_text() || std::memcmp(&a, &b, 8) != 0) return false;  // the sizes and first four bytes
      if (a.size_ <= kInline) return std::memcmp(a.bytes_ + 4, b.bytes_ + 4, 8) == 0;
      return a.view().substr(4) == b.view().substr(4);
    }

    // Whether it is a text that begins with `prefix`, a text of at most
    // kInline bytes: read from the bytes held here whenever they suffice.
    bool starts_with(const Text& prefix) const {
      if (!is_text() || size_ < prefix.size_) return false;
      if (size_ <= kInline || prefix.size_ <= 4) return same_start(bytes_, prefix.bytes_, prefix.size_);
      return view().starts_with(prefix.view());
    }

   private:
    // Whether the first n (at most 12) bytes of a and b are the same.
    static bool same_start(const char* a, const char* b, size_t n) {
      uint64_t a8, b8;
      uint32_t a4, b4;
      std::memcpy(&a8, a, 8);
      std::memcpy(&b8, b, 8);
      std::memcpy(&a4, a + 8, 4);
      std::memcpy(&b4, b + 8, 4);
      if constexpr (std::endian::native == std::endian::little) {
        const uint64_t low = n >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * n)) - 1;
        const uint64_t high = n <= 8 ? 0 : (uint64_t{1} << (8 * (n - 8))) - 1;
        return ((a8 ^ b8) & low) == 0 && ((a4 ^ b4) & high) == 0;
      } else {
        return std::memcmp(a, b, n) == 0;
      }
    }

    static constexpr uint32_t kNone = UINT32_MAX;
    uint32_t size_ = kNone;
    char bytes_[12] = {};
  };
  // Empty when the texts are coded, or read in place from `kept`.
  std::vector<Text> values;
  // Texts the graph keeps itself (its records' names), read in place:
  // they outlive the column, which a change to the graph drops.
  const Text* kept = nullptr;
  // A member that takes few distinct texts keeps each record's text as a
  // code instead: 0 for no text, k for distinct[k - 1] (in order of first
  // appearance). A test then reads each distinct text once and each record
  // reads two bytes. Empty when the texts are too many to be worth it.
  std::vector<uint16_t> codes;
  std::vector<Text> distinct;

  // Each record's text, when the column is not coded.
  const Text* texts() const { return kept ? kept : values.data(); }

  // The text of the record at `position`, coded or not.
  Text at(size_t position) const {
    if (codes.empty()) return texts()[position];
    return codes[position] ? distinct[codes[position] - 1u] : Text();
  }
};

// What a column store asks of the graph it keeps columns for, when it is
// about to keep one.
class ColumnOwner {
 public:
  // Whether some record holds attribute `key`.
  virtual bool holds_member(std::string_view key) const = 0;
  // The graph's own size in bytes, as the store's bound counts it.
  virtual size_t bytes() const = 0;
  // At most bytes(), found without walking anything: columns that fit
  // under it are kept without asking bytes(), which may walk.
  virtual size_t least_bytes() const { return 0; }

 protected:
  ~ColumnOwner() = default;
};

// The columns kept beside one graph, and the rule that bounds them: no
// column is kept for a member no record holds (one that shows no record's
// value either: a record's own field, a name say, is kept though no record
// holds an attribute of that name), and all kept columns together take at
// most kOwnerMultiple times the graph's own bytes, the oldest dropped
// first to make room. A caller chooses the member names a policy reads, so
// without the rule a long-lived graph evaluating callers' policies would
// keep a column per name it was ever asked about. A column dropped is
// built again when next asked for: answers never depend on what is kept.
class ColumnStore {
 public:
  static constexpr size_t kOwnerMultiple = 2;

  ColumnStore() = default;
  // A copied or moved-into graph starts with no columns: they describe the
  // records of the graph they were built from, which a moved-from graph no
  // longer holds either.
  ColumnStore(const ColumnStore&) {}
  ColumnStore(ColumnStore&& other) noexcept { other.drop(); }
  ColumnStore& operator=(const ColumnStore& other) {
    if (this != &other) drop();
    return *this;
  }
  ColumnStore& operator=(ColumnStore&& other) noexcept {
    if (this == &other) return *this;
    drop();
    other.drop();
    return *this;
  }

  // Forgets every column; a change to the graph calls this. Building a
  // graph changes it once per record while nothing is kept, so that case
  // takes no lock. (A change never runs beside a reader of the same graph.)
  void drop() {
    if (!kept_.load(std::memory_order_acquire)) return;
    std::lock_guard lock(mutex_);
    const bool forgot = !columns_.empty();
    columns_.clear();
    order_.clear();
    bytes_ = 0;
    budget_.reset();
    floor_.reset();
    kept_.store(false, std::memory_order_release);
    if (forgot) generation_.fetch_add(1, std::memory_order_acq_rel);
  }
  // Counts the drops that forgot a column: a reader holding one checks it
  // is still current. (Making room forgets columns of a graph that has not
  // changed: a holder's column stays current.)
  uint64_t generation() const { return generation_.load(std::memory_order_acquire); }

  // The column of shape `Column` of member `key` over records of collection
  // `kind`, `build()` making it when none is kept. Each shape has its own
  // place, so two shapes under one kind and key are kept apart. Concurrent
  // readers wait for one build instead of each making their own.
  template <class Column, class Build>
  std::shared_ptr<const Column> column(const ColumnOwner& owner, uint8_t kind, std::string_view key,
                                       Build&& build) const {
    std::lock_guard lock(mutex_);
    if (auto found = find<Column>(kind, key)) return found;
    auto column = std::make_shared<const Column>(build());
    admit(owner, kind, key, column);
    return column;
  }

  // The column of shape `Column` of member `key` over records of `kind`
  // when one is kept, else null: for a builder that makes several columns
  // in one walk.
  template <class Column>
  std::shared_ptr<const Column> kept(uint8_t kind, std::string_view key) const {
    std::lock_guard lock(mutex_);
    return find<Column>(kind, key);
  }
  // Keeps `column` as that column unless one is kept already (a reader
  // that built the same column meanwhile), as the rule above allows; the
  // one kept, else `column` itself.
  template <class Column>
  std::shared_ptr<const Column> keep(const ColumnOwner& owner, uint8_t kind, std::string_view key,
                                     Column&& column) const {
    std::lock_guard lock(mutex_);
    if (auto found = find<Column>(kind, key)) return found;
    auto made = std::make_shared<const Column>(std::move(column));
    admit(owner, kind, key, made);
    return made;
  }

  // The columns kept, and the bytes they take as the bound counts them.
  size_t count() const {
    std::lock_guard lock(mutex_);
    return columns_.size();
  }
  size_t bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
  }

 private:
  // One place per shape; a shape not listed here does not compile.
  using Shapes = std::tuple<NumberColumn, TextColumn, KeyColumn, ContentKeyColumn, AttributeQuantityColumn,
                            InstantColumn, RoleNameSet, KeyIndexBuilt>;
  template <class Column, size_t I = 0>
  static constexpr uint8_t shape() {
    static_assert(I < std::tuple_size_v<Shapes>, "a column shape the store does not list");
    if constexpr (std::is_same_v<Column, std::tuple_element_t<I, Shapes>>)
      return static_cast<uint8_t>(I);
    else
      return shape<Column, I + 1>();
  }

  struct Key {
    uint8_t shape;
    uint8_t kind;
    std::string member;
  };
  struct Less {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      if (a.shape != b.shape) return a.shape < b.shape;
      if (a.kind != b.kind) return a.kind < b.kind;
      return std::string_view(a.member) < std::string_view(b.member);
    }
  };
  struct Lookup {
    uint8_t shape;
    uint8_t kind;
    std::string_view member;
  };
  struct Kept {
    std::shared_ptr<const void> column;
    size_t bytes = 0;
  };
  using Columns = std::map<Key, Kept, Less>;

  template <class Column>
  std::shared_ptr<const Column> find(uint8_t kind, std::string_view key) const {
    auto it = columns_.find(Lookup{shape<Column>(), kind, key});
    if (it == columns_.end()) return nullptr;
    return std::static_pointer_cast<const Column>(it->second.column);
  }

  // Keeps `column` when the rule allows, dropping the oldest columns to
  // make room. The owner's bytes are asked once after each change.
  template <class Column>
  void admit(const ColumnOwner& owner, uint8_t kind, std::string_view key,
             const std::shared_ptr<const Column>& column) const {
    if (!owner.holds_member(key) && !shows_value(*column)) return;
    if (!floor_) {
      floor_ = kOwnerMultiple * owner.least_bytes();
      kept_.store(true, std::memory_order_release);  // a change must forget the budget too
    }
    // A map node: its links and colour beside the entry.
    const size_t bytes = 32 + sizeof(Columns::value_type) + key.size() + column_bytes(*column);
    if (!budget_ && bytes_ + bytes > *floor_) budget_ = kOwnerMultiple * owner.bytes();
    const size_t limit = budget_ ? *budget_ : *floor_;
    if (bytes > limit) return;
    while (bytes_ + bytes > limit) {
      bytes_ -= order_.front()->second.bytes;
      columns_.erase(order_.front());
      order_.pop_front();
    }
    auto [it, inserted] = columns_.emplace(Key{shape<Column>(), kind, std::string(key)}, Kept{column, bytes});
    if (!inserted) return;
    order_.push_back(it);
    bytes_ += bytes;
  }

  mutable std::mutex mutex_;
  mutable Columns columns_;
  mutable std::deque<typename Columns::iterator> order_;  // the columns kept, oldest first
  mutable size_t bytes_ = 0;
  mutable std::optional<size_t> budget_;  // kOwnerMultiple times the owner's bytes, once asked
  mutable std::optional<size_t> floor_;   // kOwnerMultiple times its least bytes: below it, bytes() is not asked
  mutable std::atomic<bool> kept_{false};  // whether drop() has anything to forget
  std::atomic<uint64_t> generation_{0};
};

}  // namespace mq
