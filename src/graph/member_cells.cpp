#include "graph/member_cells.h"


namespace mq {
namespace {

bool held(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::String: return v.as_string().size() <= MemberCells::kHeldText;
    case json::Kind::Array:
    case json::Kind::Object: return false;
    default: return true;
  }
}

}  // namespace

void MemberCells::file(size_t position, const AttributeMap& members) {
  if (position < size_) {
    // A record filed before: its earlier attributes go first.
    for (auto& [_, column] : columns_) {
      if (position < column.states.size()) column.states[position] = State::Absent;
      if (position < column.values.size()) column.values[position] = json::Value();
    }
  } else {
    size_ = position + 1;
  }
  for (const auto& [key, value] : members) {
    auto it = columns_.find(key);
    if (it == columns_.end()) it = columns_.emplace(key, Column{}).first;
    Column& column = it->second;
    if (column.states.size() <= position) column.states.resize(position + 1, State::Absent);
    if (held(value)) {
      if (column.values.size() <= position) column.values.resize(position + 1);
      column.states[position] = State::Held;
      column.values[position] = value;
    } else {
      column.states[position] = State::InRecord;
      if (position < column.values.size()) column.values[position] = json::Value();
    }
  }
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

MemberCells::MemberCells(const MemberCells& other) : columns_(other.columns_), size_(other.size_) {
  for (size_t p = 0; p < other.names_.size(); ++p) file_name(p, other.names_[p].view());
}

MemberCells& MemberCells::operator=(const MemberCells& other) {
  if (this != &other) {
    MemberCells copy(other);
    *this = std::move(copy);
  }
  return *this;
}

void MemberCells::erase(size_t position) {
  if (position >= size_) return;
  for (auto& [_, column] : columns_) {
    if (position < column.states.size())
      column.states.erase(column.states.begin() + static_cast<std::ptrdiff_t>(position));
    if (position < column.values.size())
      column.values.erase(column.values.begin() + static_cast<std::ptrdiff_t>(position));
  }
  if (position < names_.size()) {
    names_.erase(names_.begin() + static_cast<std::ptrdiff_t>(position));
    long_names_.erase(long_names_.begin() + static_cast<std::ptrdiff_t>(position));
  }
  --size_;
}

const MemberCells::Column* MemberCells::column(std::string_view key) const {
  auto it = columns_.find(key);
  return it == columns_.end() ? nullptr : &it->second;
}

}  // namespace mq
