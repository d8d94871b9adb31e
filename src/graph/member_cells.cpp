#include "graph/member_cells.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace mq {
namespace {

bool holds(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::String: return v.as_string().size() <= MemberCells::kHeldText;
    case json::Kind::Array:
    case json::Kind::Object: return false;
    default: return true;
  }
}

template <class T>
auto at(std::vector<T>& v, size_t i) {
  return v.begin() + static_cast<std::ptrdiff_t>(i);
}

// A column whose size is not yet known takes dense form at a share of at
// least a half, and leaves it under a quarter.
constexpr size_t kDenseShare = 2;
constexpr size_t kSparseShare = 4;

}  // namespace

// ---- Column

MemberCells::State MemberCells::Column::state(size_t position) const {
  if (dense_) return position < states_.size() ? states_[position] : State::Absent;
  auto it = std::lower_bound(positions_.begin(), positions_.end(), position);
  if (it == positions_.end() || *it != position) return State::Absent;
  return states_[static_cast<size_t>(it - positions_.begin())];
}

const json::Value* MemberCells::Column::held(size_t position) const {
  if (dense_) {
    if (position >= states_.size() || states_[position] != State::Held) return nullptr;
    return &values_[position];
  }
  auto it = std::lower_bound(positions_.begin(), positions_.end(), position);
  if (it == positions_.end() || *it != position) return nullptr;
  const auto i = static_cast<size_t>(it - positions_.begin());
  return states_[i] == State::Held ? &values_[i] : nullptr;
}

size_t MemberCells::Column::extent() const {
  if (dense_) return states_.size();
  return positions_.empty() ? 0 : size_t{positions_.back()} + 1;
}

size_t MemberCells::Column::bytes() const {
  return sizeof(Column) + positions_.capacity() * sizeof(uint32_t) + states_.capacity() * sizeof(State) +
         values_.capacity() * sizeof(json::Value);
}

void MemberCells::Column::set(uint32_t position, const json::Value& value) {
  const State state = holds(value) ? State::Held : State::InRecord;
  // A column met first at a position within its dense share starts dense.
  if (count_ == 0 && !dense_ && kDenseShare >= size_t{position} + 1) dense_ = true;
  // A dense column that would reach far past its share of records turns
  // sparse first, before it grows to that position.
  if (dense_ && position >= states_.size() && kSparseShare * (count_ + 1) < size_t{position} + 1) to_sparse();
  if (dense_) {
    if (position >= states_.size()) {
      moved_ += size_t{position} + 1 - states_.size();
      states_.resize(size_t{position} + 1, State::Absent);
    }
    if (states_[position] == State::Absent) ++count_;
    ++moved_;
    states_[position] = state;
    if (state == State::Held) {
      if (position >= values_.size()) {
        moved_ += size_t{position} + 1 - values_.size();
        values_.resize(size_t{position} + 1);
      }
      values_[position] = value;
    } else if (position < values_.size()) {
      values_[position] = json::Value();
    }
  } else {
    auto it = std::lower_bound(positions_.begin(), positions_.end(), position);
    const auto i = static_cast<size_t>(it - positions_.begin());
    moved_ += 1 + static_cast<uint64_t>(positions_.end() - it);
    if (it == positions_.end() || *it != position) {
      positions_.insert(it, position);
      states_.insert(at(states_, i), state);
      values_.insert(at(values_, i), json::Value());
      ++count_;
    }
    states_[i] = state;
    values_[i] = state == State::Held ? value : json::Value();
  }
  settle();
}

void MemberCells::Column::unset(uint32_t position) {
  if (dense_) {
    if (position >= states_.size() || states_[position] == State::Absent) return;
    states_[position] = State::Absent;
    if (position < values_.size()) values_[position] = json::Value();
    --count_;
  } else {
    auto it = std::lower_bound(positions_.begin(), positions_.end(), position);
    if (it == positions_.end() || *it != position) return;
    const auto i = static_cast<size_t>(it - positions_.begin());
    positions_.erase(it);
    states_.erase(at(states_, i));
    values_.erase(at(values_, i));
    --count_;
  }
  settle();
}

void MemberCells::Column::remove(uint32_t position) {
  if (dense_) {
    if (position >= states_.size()) return;
    if (states_[position] != State::Absent) --count_;
    states_.erase(at(states_, position));
    if (position < values_.size()) values_.erase(at(values_, position));
  } else {
    auto it = std::lower_bound(positions_.begin(), positions_.end(), position);
    auto i = static_cast<size_t>(it - positions_.begin());
    if (it != positions_.end() && *it == position) {
      positions_.erase(it);
      states_.erase(at(states_, i));
      values_.erase(at(values_, i));
      --count_;
    }
    for (; i < positions_.size(); ++i) --positions_[i];
  }
  settle();
}

void MemberCells::Column::settle() {
  const size_t extent = this->extent();
  if (dense_ && kSparseShare * count_ < extent) to_sparse();
  else if (!dense_ && count_ > 0 && kDenseShare * count_ >= extent) to_dense();
}

void MemberCells::Column::to_sparse() {
  std::vector<uint32_t> positions;
  std::vector<State> states;
  std::vector<json::Value> values;
  positions.reserve(count_);
  states.reserve(count_);
  values.reserve(count_);
  for (size_t p = 0; p < states_.size(); ++p) {
    if (states_[p] == State::Absent) continue;
    positions.push_back(static_cast<uint32_t>(p));
    states.push_back(states_[p]);
    values.push_back(states_[p] == State::Held ? std::move(values_[p]) : json::Value());
  }
  positions_ = std::move(positions);
  states_ = std::move(states);
  values_ = std::move(values);
  moved_ += count_;
  dense_ = false;
}

void MemberCells::Column::to_dense() {
  const size_t extent = this->extent();
  std::vector<State> states(extent, State::Absent);
  std::vector<json::Value> values;
  size_t last_held = 0;
  for (size_t i = 0; i < positions_.size(); ++i)
    if (states_[i] == State::Held) last_held = size_t{positions_[i]} + 1;
  values.resize(last_held);
  for (size_t i = 0; i < positions_.size(); ++i) {
    states[positions_[i]] = states_[i];
    if (states_[i] == State::Held) values[positions_[i]] = std::move(values_[i]);
  }
  positions_ = {};
  moved_ += states.size() + values.size();
  states_ = std::move(states);
  values_ = std::move(values);
  dense_ = true;
}

// ---- MemberCells

MemberCells::Column& MemberCells::column_for(std::string_view key) {
  if (last_ && last_->first == key) return last_->second;
  auto it = columns_.find(key);
  if (it == columns_.end()) it = columns_.emplace(std::string(key), Column{}).first;
  last_ = &*it;
  return it->second;
}

void MemberCells::forget(Columns::iterator it) {
  if (last_ == &*it) last_ = nullptr;
  forgotten_moves_ += it->second.moved();
  columns_.erase(it);
}

void MemberCells::unset(std::string_view key, uint32_t position) {
  auto it = columns_.find(key);
  if (it == columns_.end()) return;
  it->second.unset(position);
  if (it->second.count() == 0) forget(it);
}

void MemberCells::add(const AttributeMap& members) {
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
  for (auto it = columns_.begin(); it != columns_.end();) {
    it->second.remove(p);
    auto next = std::next(it);
    if (it->second.count() == 0) forget(it);
    it = next;
  }
  if (position < names_.size()) {
    names_.erase(at(names_, position));
    long_names_.erase(at(long_names_, position));
  }
  --size_;
  ++writes_;
}

void MemberCells::file_name(size_t position, std::string_view name) {
  if (names_.size() <= position) {
    names_.resize(position + 1);
    long_names_.resize(position + 1);
  }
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
    writes_ = other.writes_;
    forgotten_moves_ = other.forgotten_moves_;
  }
  return *this;
}

MemberCells& MemberCells::operator=(const MemberCells& other) {
  if (this != &other) {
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
