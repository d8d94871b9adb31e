// Numbers, texts and the other column shapes read from one member of every
// record of a collection, kept beside the graph so that later walks over the collection read a
// compact column instead of each record's attribute map. A column is built
// on first use, only for a member a reader asks for, and every change to the
// graph drops them all.
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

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
    std::apply([](auto&... columns) { (columns.clear(), ...); }, columns_);
    kept_.store(false, std::memory_order_release);
    generation_.fetch_add(1, std::memory_order_acq_rel);
  }
  // Counts the drops that forgot a column: a reader holding one checks it
  // is still current.
  uint64_t generation() const { return generation_.load(std::memory_order_acquire); }

  // The column of shape `Column` of member `key` over records of collection
  // `kind`, `build()` making it when none is kept. Each shape has its own
  // map, so two shapes under one kind and key are kept apart. Concurrent
  // readers wait for one build instead of each making their own.
  template <class Column, class Build>
  std::shared_ptr<const Column> column(uint8_t kind, std::string_view key, Build&& build) const {
    auto& columns = std::get<Columns<Column>>(columns_);
    std::lock_guard lock(mutex_);
    auto it = columns.find(std::pair<uint8_t, std::string_view>(kind, key));
    if (it != columns.end()) return it->second;
    auto column = std::make_shared<const Column>(build());
    columns.emplace(std::pair<uint8_t, std::string>(kind, std::string(key)), column);
    kept_.store(true, std::memory_order_release);
    return column;
  }

  // The column of shape `Column` of member `key` over records of `kind`
  // when one is kept, else null: for a builder that makes several columns
  // in one walk.
  template <class Column>
  std::shared_ptr<const Column> kept(uint8_t kind, std::string_view key) const {
    auto& columns = std::get<Columns<Column>>(columns_);
    std::lock_guard lock(mutex_);
    auto it = columns.find(std::pair<uint8_t, std::string_view>(kind, key));
    return it == columns.end() ? nullptr : it->second;
  }
  // Keeps `column` as that column unless one is kept already (a reader
  // that built the same column meanwhile); the one kept.
  template <class Column>
  std::shared_ptr<const Column> keep(uint8_t kind, std::string_view key, Column&& column) const {
    auto& columns = std::get<Columns<Column>>(columns_);
    std::lock_guard lock(mutex_);
    auto it = columns.find(std::pair<uint8_t, std::string_view>(kind, key));
    if (it != columns.end()) return it->second;
    auto kept = std::make_shared<const Column>(std::move(column));
    columns.emplace(std::pair<uint8_t, std::string>(kind, std::string(key)), kept);
    kept_.store(true, std::memory_order_release);
    return kept;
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
  template <class Column>
  using Columns = std::map<std::pair<uint8_t, std::string>, std::shared_ptr<const Column>, Less>;
  // One map per column shape; a shape not listed here does not compile.
  mutable std::tuple<Columns<NumberColumn>, Columns<TextColumn>, Columns<KeyColumn>, Columns<ContentKeyColumn>,
                     Columns<AttributeQuantityColumn>, Columns<InstantColumn>, Columns<RoleNameSet>>
      columns_;
  mutable std::atomic<bool> kept_{false};
  std::atomic<uint64_t> generation_{0};
};

}  // namespace mq
