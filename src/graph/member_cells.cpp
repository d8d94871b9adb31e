#include "graph/member_cells.h"

namespace mq {
namespace {

bool held_text(std::string_view text) { return text.size() <= MemberCells::kHeldText; }

bool held(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::String: return held_text(v.as_string());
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
      if (position >= column.states.size()) continue;
      column.states[position] = State::Absent;
      column.values[position] = json::Value();
    }
  } else {
    size_ = position + 1;
  }
  for (const auto& [key, value] : members) {
    auto it = columns_.find(key);
    if (it == columns_.end()) it = columns_.emplace(key, Column{}).first;
    Column& column = it->second;
    if (column.states.size() <= position) {
      column.states.resize(position + 1, State::Absent);
      column.values.resize(position + 1);
    }
    if (held(value)) {
      column.states[position] = State::Held;
      column.values[position] = value;
    } else {
      column.states[position] = State::InRecord;
    }
  }
}

void MemberCells::file_name(size_t position, std::string_view name) {
  if (names_.states.size() <= position) {
    names_.states.resize(position + 1, State::Absent);
    names_.values.resize(position + 1);
  }
  if (held_text(name)) {
    names_.states[position] = State::Held;
    names_.values[position] = json::Value(name);
  } else {
    names_.states[position] = State::InRecord;
    names_.values[position] = json::Value();
  }
}

void MemberCells::erase(size_t position) {
  if (position >= size_) return;
  auto erase_from = [position](Column& column) {
    if (position >= column.states.size()) return;
    column.states.erase(column.states.begin() + static_cast<std::ptrdiff_t>(position));
    column.values.erase(column.values.begin() + static_cast<std::ptrdiff_t>(position));
  };
  for (auto& [_, column] : columns_) erase_from(column);
  erase_from(names_);
  --size_;
}

const MemberCells::Column* MemberCells::column(std::string_view key) const {
  auto it = columns_.find(key);
  return it == columns_.end() ? nullptr : &it->second;
}

}  // namespace mq
