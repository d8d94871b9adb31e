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

void MemberCells::erase(size_t position) {
  if (position >= size_) return;
  for (auto& [_, column] : columns_) {
    if (position >= column.states.size()) continue;
    column.states.erase(column.states.begin() + static_cast<std::ptrdiff_t>(position));
    column.values.erase(column.values.begin() + static_cast<std::ptrdiff_t>(position));
  }
  --size_;
}

const MemberCells::Column* MemberCells::column(std::string_view key) const {
  auto it = columns_.find(key);
  return it == columns_.end() ? nullptr : &it->second;
}

}  // namespace mq
