/*
 * Files each record's members by key into per-key columns indexed by record position, so a member
 * is found by key and position without reading the record. Each column is either dense, with a
 * state slot per position, or sparse, with sorted positions in blocks of at most kBlock entries,
 * and settle switches its form by the share of positions set. Scalars and strings up to kHeldText
 * characters are held in the column; other values are only marked as present. Records are appended
 * by add, changed by replace or refile, and removed by erase, which shifts later positions down;
 * moved() totals element moves as a cost measure.
 */
#include "graph/member_cells.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace mq {
namespace {

// A value is held when it is no array or object and, if a string, has at most kHeldText
// characters; any other value is filed as InRecord.
bool holds(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::String: return v.as_string().size() <= MemberCells::kHeldText;
    case json::Kind::Array:
    case json::Kind::Object: return false;
    default: return true;
  }
}

// Iterator at index i, with the signed conversion that iterator arithmetic needs.
template <class T>
auto nth(std::vector<T>& v, size_t i) {
  return v.begin() + static_cast<std::ptrdiff_t>(i);
}

// A column whose size is not yet known takes dense form at a share of at
// least a half, and leaves it under a quarter.
constexpr size_t kDenseShare = 2;
// With these shares, a dense column of extent 100 turns sparse below 25 set positions, and a
// sparse one turns dense at 50.
constexpr size_t kSparseShare = 4;

}  // namespace

// ---- Column

MemberCells::Column::Place MemberCells::Column::place(size_t position) const {
  // Finds the first block whose last position is at least the given one, then the first entry
  // there not below it. A position past every block gives the end of the last block, where an
  // append goes. Example: blocks ending at 5 and 12, position 8: block 1, found only if that entry
  // equals 8. Since last is the block's final position, the entry search never reaches the end. An
  // empty column gives the default place.
  if (blocks_.empty()) return {};
  auto block = std::lower_bound(blocks_.begin(), blocks_.end(), position,
                                [](const Block& b, size_t p) { return b.last < p; });
  if (block == blocks_.end()) return {blocks_.size() - 1, blocks_.back().positions.size(), false};
  auto it = std::lower_bound(block->positions.begin(), block->positions.end(), position);
  return {static_cast<size_t>(block - blocks_.begin()), static_cast<size_t>(it - block->positions.begin()),
          *it == position};
}

MemberCells::State MemberCells::Column::state(size_t position) const {
  if (dense_) return position < states_.size() ? states_[position] : State::Absent;
  const Place at = place(position);
  return at.found ? blocks_[at.block].states[at.entry] : State::Absent;
}

const json::Value* MemberCells::Column::held(size_t position) const {
  if (dense_) {
    // values_ can be shorter than states_, since it only grows to the highest held position, so
    // the state is checked before values_ is indexed.
    if (position >= states_.size() || states_[position] != State::Held) return nullptr;
    return &values_[position];
  }
  const Place at = place(position);
  if (!at.found) return nullptr;
  const Block& b = blocks_[at.block];
  return b.states[at.entry] == State::Held ? &b.values[at.entry] : nullptr;
}

size_t MemberCells::Column::extent() const {
  if (dense_) return states_.size();
  // The sparse extent is one past the highest filed position, or 0 with no blocks.
  return blocks_.empty() ? 0 : size_t{blocks_.back().last} + 1;
}

size_t MemberCells::Column::bytes() const {
  // An estimate from capacities times element sizes; heap data owned by the JSON values is not
  // counted.
  size_t total = sizeof(Column) + blocks_.capacity() * sizeof(Block) + states_.capacity() * sizeof(State) +
                 values_.capacity() * sizeof(json::Value);
  for (const Block& b : blocks_)
    total += b.positions.capacity() * sizeof(uint32_t) + b.states.capacity() * sizeof(State) +
             b.values.capacity() * sizeof(json::Value);
  return total;
}

void MemberCells::Column::new_block(size_t at) {
  moved_ += blocks_.size() - at;  // the blocks after it move up a place
  blocks_.insert(nth(blocks_, at), Block{});
}

void MemberCells::Column::split(size_t block) {
  // Moves the upper half of a full block into a new block after it; it is called only on a block
  // of kBlock entries, so each half gets kBlock/2. The references are taken after new_block, whose
  // insertion may reallocate blocks_.
  new_block(block + 1);
  Block& full = blocks_[block];
  Block& tail = blocks_[block + 1];
  const auto half = static_cast<std::ptrdiff_t>(kBlock / 2);
  tail.positions.assign(full.positions.begin() + half, full.positions.end());
  tail.states.assign(full.states.begin() + half, full.states.end());
  tail.values.assign(std::make_move_iterator(full.values.begin() + half), std::make_move_iterator(full.values.end()));
  full.positions.resize(kBlock / 2);
  full.states.resize(kBlock / 2);
  full.values.resize(kBlock / 2);
  tail.last = full.last;
  full.last = full.positions.back();
  moved_ += tail.positions.size();
}

void MemberCells::Column::join(size_t block) {
  Block& into = blocks_[block];
  Block& next = blocks_[block + 1];
  // Counts next's entries appended to into, plus the blocks after next that shift down a place.
  moved_ += next.positions.size() + blocks_.size() - block - 2;
  into.positions.insert(into.positions.end(), next.positions.begin(), next.positions.end());
  into.states.insert(into.states.end(), next.states.begin(), next.states.end());
  into.values.insert(into.values.end(), std::make_move_iterator(next.values.begin()),
                     std::make_move_iterator(next.values.end()));
  into.last = next.last;
  blocks_.erase(nth(blocks_, block + 1));
}

void MemberCells::Column::insert(Place at, uint32_t position, State state, const json::Value& value) {
  if (blocks_.empty()) {
    new_block(0);
  } else if (blocks_[at.block].positions.size() == kBlock) {
    // A full block takes no entry: one at its start goes to the end of the
    // block before when that has room, one at either end to a block of its
    // own, any other to one of its halves.
    if (at.entry == 0 && at.block > 0 && blocks_[at.block - 1].positions.size() < kBlock) {
      // The entry joins the end of the previous block; order holds, since the position lies
      // between that block's last and this block's first.
      at = Place{at.block - 1, blocks_[at.block - 1].positions.size()};
    } else if (at.entry == 0 || at.entry == kBlock) {
      // Entry 0 gets a new block before this one, entry kBlock a new block after it.
      at = Place{at.entry == 0 ? at.block : at.block + 1, 0};
      new_block(at.block);
    } else {
      split(at.block);
      // An entry in the upper half goes to the new tail at the matching offset; entry kBlock/2
      // stays at the end of the first half.
      if (at.entry > kBlock / 2) at = Place{at.block + 1, at.entry - kBlock / 2};
    }
  }
  Block& b = blocks_[at.block];
  // Counts the new entry and each entry after it that shifts up.
  moved_ += b.positions.size() - at.entry + 1;
  b.positions.insert(nth(b.positions, at.entry), position);
  b.states.insert(nth(b.states, at.entry), state);
  // A value that is not held leaves an empty placeholder, so the three vectors of a block keep the
  // same length.
  b.values.insert(nth(b.values, at.entry), state == State::Held ? value : json::Value());
  b.last = b.positions.back();
}

void MemberCells::Column::erase(Place at) {
  Block& b = blocks_[at.block];
  b.positions.erase(nth(b.positions, at.entry));
  b.states.erase(nth(b.states, at.entry));
  b.values.erase(nth(b.values, at.entry));
  // Counts the entries after the erased one, which shift down.
  moved_ += b.positions.size() - at.entry;
  const size_t size = b.positions.size();
  if (size > 0) b.last = b.positions.back();
  // An emptied block is dropped, so every block has at least one entry and its last exists.
  if (size == 0) {
    moved_ += blocks_.size() - at.block - 1;
    blocks_.erase(nth(blocks_, at.block));
  } else if (at.block > 0 && blocks_[at.block - 1].positions.size() + size <= kBlock / 2) {
    // Blocks that would fill half of one together join, so that a column
    // keeps few blocks beside its entries; at half, not at whole, so that
    // an entry set and unset in turn does not split and join a block each
    // time.
    join(at.block - 1);
  } else if (at.block + 1 < blocks_.size() && blocks_[at.block + 1].positions.size() + size <= kBlock / 2) {
    join(at.block);
  }
}

void MemberCells::Column::set(uint32_t position, const json::Value& value) {
  // InRecord marks the member as present without its value. Only a first set at position 0 or 1
  // makes a column dense; a first set at position 5 leaves it sparse.
  const State state = holds(value) ? State::Held : State::InRecord;
  // A column met first at a position within its dense share starts dense.
  if (count_ == 0 && !dense_ && kDenseShare >= size_t{position} + 1) dense_ = true;
  // A dense column that would reach far past its share of records turns
  // sparse first, before it grows to that position.
  if (dense_ && position >= states_.size() && kSparseShare * (count_ + 1) < size_t{position} + 1) to_sparse();
  // By the check above, a dense column with 2 set positions that is set at 20 gives 4 × 3 = 12 <
  // 21, so it turns sparse and the entry goes into a block instead.
  if (dense_) {
    if (position >= states_.size()) {
      // Each new slot of states_ counts as a move.
      moved_ += size_t{position} + 1 - states_.size();
      states_.resize(size_t{position} + 1, State::Absent);
    }
    // Setting a position already present leaves count_ unchanged.
    if (states_[position] == State::Absent) ++count_;
    states_[position] = state;
    ++moved_;
    if (state == State::Held) {
      if (position >= values_.size()) {
        moved_ += size_t{position} + 1 - values_.size();
        values_.resize(size_t{position} + 1);
      }
      values_[position] = value;
    } else if (position < values_.size()) {
      // A position going from held to InRecord drops its old value.
      values_[position] = json::Value();
    }
  } else if (const Place at = place(position); at.found) {
    Block& b = blocks_[at.block];
    b.states[at.entry] = state;
    b.values[at.entry] = state == State::Held ? value : json::Value();
    ++moved_;
  } else {
    insert(at, position, state, value);
    ++count_;
  }
  // settle runs after every change, so the form may switch here.
  settle();
}

void MemberCells::Column::unset(uint32_t position) {
  if (dense_) {
    // Unsetting an absent position changes nothing and counts no move.
    if (position >= states_.size() || states_[position] == State::Absent) return;
    states_[position] = State::Absent;
    if (position < values_.size()) values_[position] = json::Value();
    ++moved_;
    --count_;
  } else {
    const Place at = place(position);
    if (!at.found) return;
    erase(at);
    --count_;
  }
  settle();
}

// Unlike unset, takes the position out entirely and shifts every later position down one, as when
// a record is erased from the middle.
void MemberCells::Column::remove(uint32_t position) {
  if (dense_) {
    if (position >= states_.size()) return;
    if (states_[position] != State::Absent) --count_;
    // Erasing from states_ shifts every slot after the position.
    moved_ += states_.size() - position;
    states_.erase(nth(states_, position));
    if (position < values_.size()) values_.erase(nth(values_, position));
  } else {
    if (const Place at = place(position); at.found) {
      erase(at);
      --count_;
    }
    // Every later position moves down a place; the blocks before the
    // place hold none.
    for (size_t b = place(position).block; b < blocks_.size(); ++b) {
      for (uint32_t& p : blocks_[b].positions)
        if (p > position) {
          --p;
          ++moved_;
        }
      // Blocks are never left empty, so back() exists.
      blocks_[b].last = blocks_[b].positions.back();
    }
  }
  settle();
}

void MemberCells::Column::settle() {
  // The gap between a quarter and a half, where neither switch fires, keeps a column near one
  // threshold from switching form on every change.
  const size_t extent = this->extent();
  if (dense_ && kSparseShare * count_ < extent) to_sparse();
  else if (!dense_ && count_ > 0 && kDenseShare * count_ >= extent) to_dense();
}

void MemberCells::Column::to_sparse() {
  std::vector<Block> blocks;
  // Packs the set positions in order into full blocks; room is exact, so with count_ of kBlock + 3
  // the second block reserves 3 entries.
  blocks.reserve((count_ + kBlock - 1) / kBlock);
  for (size_t p = 0; p < states_.size(); ++p) {
    if (states_[p] == State::Absent) continue;
    if (blocks.empty() || blocks.back().positions.size() == kBlock) {
      const size_t room = std::min(kBlock, count_ - blocks.size() * kBlock);
      blocks.emplace_back();
      blocks.back().positions.reserve(room);
      blocks.back().states.reserve(room);
      blocks.back().values.reserve(room);
    }
    Block& b = blocks.back();
    b.positions.push_back(static_cast<uint32_t>(p));
    b.states.push_back(states_[p]);
    b.values.push_back(states_[p] == State::Held ? std::move(values_[p]) : json::Value());
    b.last = static_cast<uint32_t>(p);
  }
  blocks_ = std::move(blocks);
  states_ = {};
  values_ = {};
  moved_ += count_;
  dense_ = false;
}

void MemberCells::Column::to_dense() {
  const size_t extent = this->extent();
  std::vector<State> states(extent, State::Absent);
  std::vector<json::Value> values;
  // last_held ends one past the highest held position, so values_ is no longer than set keeps it.
  size_t last_held = 0;
  for (const Block& b : blocks_)
    for (size_t i = 0; i < b.positions.size(); ++i)
      if (b.states[i] == State::Held) last_held = size_t{b.positions[i]} + 1;
  values.resize(last_held);
  for (Block& b : blocks_)
    for (size_t i = 0; i < b.positions.size(); ++i) {
      states[b.positions[i]] = b.states[i];
      if (b.states[i] == State::Held) values[b.positions[i]] = std::move(b.values[i]);
    }
  blocks_ = {};
  // The whole rebuild counts as moves.
  moved_ += states.size() + values.size();
  states_ = std::move(states);
  values_ = std::move(values);
  dense_ = true;
}

// ---- MemberCells

MemberCells::Column& MemberCells::column_for(std::string_view key) {
  // The entry found last is tried first, so a run of sets on one key skips the map search; the
  // pointer is cleared by forget before that entry is erased.
  if (last_ && last_->first == key) return last_->second;
  auto it = columns_.find(key);
  if (it == columns_.end()) it = columns_.emplace(std::string(key), Column{}).first;
  last_ = &*it;
  return it->second;
}

void MemberCells::forget(Columns::iterator it) {
  if (last_ == &*it) last_ = nullptr;
  // A dropped column's moves are kept, so moved() does not fall when columns go.
  forgotten_moves_ += it->second.moved();
  columns_.erase(it);
}

void MemberCells::unset(std::string_view key, uint32_t position) {
  auto it = columns_.find(key);
  if (it == columns_.end()) return;
  it->second.unset(position);
  // An emptied column is dropped, so each key in columns_ is set at some position.
  if (it->second.count() == 0) forget(it);
}

void MemberCells::add(const AttributeMap& members) {
  // The new record takes the next position, size_, and each of its members is filed there.
  const auto position = static_cast<uint32_t>(size_);
  for (const auto& [key, value] : members) column_for(key).set(position, value);
  ++size_;
  ++writes_;
}

void MemberCells::replace(size_t position, const AttributeMap& before, const AttributeMap& now) {
  const auto p = static_cast<uint32_t>(position);
  // Both maps are in key order: the keys only `before` has go, the ones
  // `now` has are filed.
  auto old = before.begin();
  // Example: before {a, b}, now {b, c}: a is unset, b is set over its old entry, c is set; the
  // loop after this one unsets keys of before that sort after every key of now.
  for (const auto& [key, value] : now) {
    for (; old != before.end() && old->first < key; ++old) unset(old->first, p);
    if (old != before.end() && old->first == key) ++old;
    column_for(key).set(p, value);
  }
  for (; old != before.end(); ++old) unset(old->first, p);
  ++writes_;
}

void MemberCells::refile(size_t position, std::string_view key, const json::Value* value) {
  const auto p = static_cast<uint32_t>(position);
  // A null value unsets the key at that position.
  if (value) {
    column_for(key).set(p, *value);
  } else {
    unset(key, p);
  }
  ++writes_;
}

void MemberCells::erase(size_t position) {
  if (position >= size_) return;
  const auto p = static_cast<uint32_t>(position);
  // The next iterator is taken before forget, which erases the current one.
  for (auto it = columns_.begin(); it != columns_.end();) {
    it->second.remove(p);
    auto next = std::next(it);
    if (it->second.count() == 0) forget(it);
    it = next;
  }
  // names_ can be shorter than size_, since file_name only grows it to the positions named.
  if (position < names_.size()) {
    names_.erase(nth(names_, position));
    long_names_.erase(nth(long_names_, position));
  }
  --size_;
  ++writes_;
}

void MemberCells::file_name(size_t position, std::string_view name) {
  if (names_.size() <= position) {
    names_.resize(position + 1);
    long_names_.resize(position + 1);
  }
  // A name of at most kInline characters is kept in its Text; a longer one is copied to the heap
  // and owned by long_names_, so the Text made from it stays valid as the vectors grow or shift.
  if (name.size() <= TextColumn::Text::kInline) {
    names_[position] = TextColumn::Text(name);
    long_names_[position].reset();
    return;
  }
  auto copy = std::make_unique<const std::string>(name);
  names_[position] = TextColumn::Text(*copy);
  long_names_[position] = std::move(copy);
}

MemberCells::MemberCells(const MemberCells& other)
    : columns_(other.columns_), size_(other.size_), writes_(other.writes_), forgotten_moves_(other.forgotten_moves_) {
  // Names are filed again rather than copied, so long names get copies this object owns; last_ is
  // not taken from other, as it points into other's map.
  for (size_t p = 0; p < other.names_.size(); ++p) file_name(p, other.names_[p].view());
}

// The column found last moves with the columns; the one moved from finds
// none.
MemberCells::MemberCells(MemberCells&& other) noexcept
    : columns_(std::move(other.columns_)),
      last_(std::exchange(other.last_, nullptr)),
      names_(std::move(other.names_)),
      long_names_(std::move(other.long_names_)),
      size_(std::exchange(other.size_, 0)),
      writes_(other.writes_),
      forgotten_moves_(other.forgotten_moves_) {}

MemberCells& MemberCells::operator=(MemberCells&& other) noexcept {
  if (this != &other) {
    columns_ = std::move(other.columns_);
    last_ = std::exchange(other.last_, nullptr);
    names_ = std::move(other.names_);
    long_names_ = std::move(other.long_names_);
    size_ = std::exchange(other.size_, 0);
    // writes_ and forgotten_moves_ are copied; other keeps its values.
    writes_ = other.writes_;
    forgotten_moves_ = other.forgotten_moves_;
  }
  return *this;
}

MemberCells& MemberCells::operator=(const MemberCells& other) {
  if (this != &other) {
    // The copy is made first and then moved in, so a throwing copy leaves this object unchanged.
    MemberCells copy(other);
    *this = std::move(copy);
  }
  return *this;
}

const MemberCells::Column* MemberCells::column(std::string_view key) const {
  auto it = columns_.find(key);
  return it == columns_.end() ? nullptr : &it->second;
}

uint64_t MemberCells::moved() const {
  uint64_t total = forgotten_moves_;
  for (const auto& [_, column] : columns_) total += column.moved();
  return total;
}

size_t MemberCells::bytes() const {
  // A map node: its links and colour beside the key and the column.
  constexpr size_t kNode = 32 + sizeof(std::pair<const std::string, Column>);
  // An estimate from capacities, map nodes and heap strings: long names with their terminator, and
  // keys whose capacity exceeds kHeldText.
  size_t total = sizeof(MemberCells) + names_.capacity() * sizeof(TextColumn::Text) +
                 long_names_.capacity() * sizeof(std::unique_ptr<const std::string>);
  for (const auto& name : long_names_)
    if (name) total += sizeof(std::string) + name->capacity() + 1;
  for (const auto& [key, column] : columns_) {
    total += kNode - sizeof(Column) + column.bytes();
    if (key.capacity() > kHeldText) total += key.capacity() + 1;
  }
  return total;
}

}  // namespace mq
