// Each attribute of every record of one collection, copied as the record
// is filed when it is a number, a bool, null or a short text, and each
// record's name. A column builder reads these in record order, a few bytes
// per record, where it would otherwise read each record's attribute map:
// on a graph just built that is a wait for memory at every record, which
// costs more than the test the column is for.
//
// Memory follows what the records hold, never where a key first appears.
// A key's column starts sparse: the positions of the records that have the
// key, ascending, each with its state and a value slot, 4 + 1 + 32 = 37
// bytes per such record and nothing for the others, held in blocks of at
// most 256 entries (80 bytes a block beside its entries). Once at least
// half the positions up to its last one have the key, the column turns
// dense: a state byte per position and a value per position up to the
// last one held (33 bytes a position), read by position without a search;
// it turns sparse again when fewer than a quarter have it. So a dense
// column costs at most 4 x 33 = 132 bytes per record that has the key, a
// sparse one 37 and its share of a block (each before its vectors' spare
// room), each key about 250 bytes more for its entry and its first block
// (and its text, when longer than 15 bytes), and a key no record has any
// more is forgotten. A key common to every record costs 33 bytes a record,
// as a plain array would.
//
// Time follows the same rule wherever a record stands among the records.
// A record that gains or loses a key in a sparse column moves at most the
// 255 other entries of its block, whether it stands last or first; a full
// block splits in two (128 entries moved) or a new block starts, and a
// block emptied or joined to a neighbour goes, moving the blocks after it
// a place (80 bytes each: a sparse column of 640k entries has 2,500 to
// 5,000 blocks, and a block is made about once per 128 entries filed at
// most, so that is some 40 block moves an entry). In dense form a record
// writes its own cell, and a column that grows writes the cells up to it
// once. A change of form copies the column once, after at least as many
// writes as it copies. So filing n records with a key moves O(n) entries
// in any order besides those block moves: 1 to 4 cells a record in record
// order, about 130 entries a record filed sparse last first and 90 in a
// drawn order (the count moved() keeps, which the tests hold at n and 4n).
// At 320k records an import whose every node gains a key last first or
// shuffled runs within 1.1 times its time in order, where moving every
// later entry made it 10 and 6 times (bench/filing_orders.py).
//
// Filing a new record touches its own keys; re-filing one touches the keys
// it had and has; re-filing one attribute touches that key alone, and
// the same key again finds its column at once. Only erasing a record walks
// every column, to move the later positions down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "graph/attribute_columns.h"
#include "graph/elements.h"

namespace mq {

class MemberCells {
 public:
  enum class State : uint8_t {
    Absent = 0,    // the record has no such attribute
    Held = 1,      // the value is the copy kept here
    InRecord = 2,  // read the record's own (an array, an object, a long text)
  };

  // A text of up to this many bytes is copied: the longest a string keeps
  // without a heap block of its own.
  static constexpr size_t kHeldText = 15;

  // One attribute over the records, by position.
  class Column {
   public:
    // A run of a sparse column's entries: positions ascending, each with
    // its state and value slot beside it. Never empty.
    struct Block {
      std::vector<uint32_t> positions;
      std::vector<State> states;
      std::vector<json::Value> values;
      // Its last position, kept beside the entries so that a search for
      // a block reads the blocks alone, not each block's entries.
      uint32_t last = 0;
    };
    // The most entries a block holds.
    static constexpr size_t kBlock = 256;

    State state(size_t position) const;
    // The copy held for `position`; null unless its state is Held.
    const json::Value* held(size_t position) const;
    // The records that have the attribute.
    size_t count() const { return count_; }

    // Dense: states() and values() are indexed by position; positions
    // from states().size() on are Absent, and values() ends after the
    // last value held (it is null where nothing is held).
    // Sparse: blocks(), each position of a block below every position of
    // the next.
    bool dense() const { return dense_; }
    const std::vector<State>& states() const { return states_; }
    const std::vector<json::Value>& values() const { return values_; }
    const std::vector<Block>& blocks() const { return blocks_; }

    // The bytes it holds.
    size_t bytes() const;
    // The entries and cells its writes have put in place or moved.
    uint64_t moved() const { return moved_; }

   private:
    friend class MemberCells;
    // Where `position` is or would go in sparse form: its block (the
    // first whose last position is not below it, else the last) and its
    // index there.
    struct Place {
      size_t block = 0;
      size_t entry = 0;
      bool found = false;
    };
    Place place(size_t position) const;
    void set(uint32_t position, const json::Value& value);
    void unset(uint32_t position);
    // The record at `position` is gone: the later ones move down a place.
    void remove(uint32_t position);
    // Switches form where the rule above says so.
    void settle();
    void to_sparse();
    void to_dense();
    size_t extent() const;
    // Sparse form's entries.
    void insert(Place at, uint32_t position, State state, const json::Value& value);
    void erase(Place at);
    void new_block(size_t at);
    void split(size_t block);
    void join(size_t block);  // the block after `block` joins it

    std::vector<Block> blocks_;  // sparse only
    std::vector<State> states_;  // dense only
    std::vector<json::Value> values_;  // dense only
    size_t count_ = 0;
    uint64_t moved_ = 0;
    bool dense_ = false;
  };

  // Files the next record, at position size().
  void add(const AttributeMap& members);
  // Files the record at `position` anew: it had `before`, it has `now`.
  void replace(size_t position, const AttributeMap& before, const AttributeMap& now);
  // Files attribute `key` of the record at `position` anew: its value is
  // now `value`, or it has none when `value` is null.
  void refile(size_t position, std::string_view key, const json::Value* value);
  // Forgets the record at `position`; the later ones move down a place.
  void erase(size_t position);
  // Files the name of the record at `position`, for a collection whose
  // records have one; after add() or replace() for the same record.
  void file_name(size_t position, std::string_view name);

  // The column of attribute `key`; null when no record filed has it.
  const Column* column(std::string_view key) const;
  // The records' names by position, where file_name filed them: each a
  // text column's own form, so that a column of names can read them in
  // place. A name longer than such a text holds whole is copied here.
  const std::vector<TextColumn::Text>& names() const { return names_; }
  // The records filed.
  size_t size() const { return size_; }
  // Counts add, replace, refile and erase: the record store compares it
  // with the writes to its records, so a write that was not filed shows.
  uint64_t writes() const { return writes_; }
  // The bytes held: columns, their keys and the names.
  size_t bytes() const;
  // The entries and cells every column's writes have put in place or
  // moved, the columns forgotten included: the work the rules above bound.
  uint64_t moved() const;

  MemberCells() = default;
  // A copy's long names are its own copies.
  MemberCells(const MemberCells& other);
  MemberCells& operator=(const MemberCells& other);
  MemberCells(MemberCells&& other) noexcept;
  MemberCells& operator=(MemberCells&& other) noexcept;

 private:
  using Columns = std::map<std::string, Column, std::less<>>;
  Column& column_for(std::string_view key);
  void unset(std::string_view key, uint32_t position);
  void forget(Columns::iterator it);

  Columns columns_;
  // The column found last: a writer that files one key of record after
  // record (an association each) finds it without a search of every key.
  Columns::value_type* last_ = nullptr;
  std::vector<TextColumn::Text> names_;
  std::vector<std::unique_ptr<const std::string>> long_names_;  // by position; null for a name held whole
  size_t size_ = 0;
  uint64_t writes_ = 0;
  uint64_t forgotten_moves_ = 0;  // moved() of the columns forgotten
};

}  // namespace mq
