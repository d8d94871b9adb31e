#include "evaluation/record_index.h"

#include <array>

namespace mq {

std::optional<RecordIndex> RecordIndex::build(const Graph& graph, const RecordCollection& collection,
                                              std::string_view key) {
  RecordIndex index;
  RecordReader reader(graph);
  const RecordField field = record_field(collection.kind, key);
  bool regular = true;
  bool first = true;
  collection.each(graph, [&](const RecordRef& r) {
    const Uuid* id = reader.uuid(r, field);
    if (first) index.by_id_ = id != nullptr;
    first = false;
    ++index.size_;
    if (index.by_id_) {
      if (!id) return regular = false;
      ++index.ids_[*id];
      return true;
    }
    std::array<char, 36> buffer;
    std::string_view text;
    if (id || !reader.text(r, field, key, buffer.data(), text)) return regular = false;
    auto it = index.texts_.find(text);
    if (it == index.texts_.end()) it = index.texts_.emplace(std::string(text), 0).first;
    ++it->second;
    return true;
  }, false);
  if (!regular) return std::nullopt;
  return index;
}

size_t RecordIndex::count(std::string_view text) const {
  if (by_id_) {
    // Only the canonical text of an identifier equals the text it is read as.
    auto id = parse_canonical_uuid(text);
    return id ? count(*id) : 0;
  }
  auto it = texts_.find(text);
  return it == texts_.end() ? 0 : it->second;
}

size_t RecordIndex::count(const Uuid& id) const {
  if (!by_id_) {
    std::array<char, 36> text;
    id.write_text(text.data());
    return count(std::string_view(text.data(), 36));
  }
  auto it = ids_.find(id);
  return it == ids_.end() ? 0 : it->second;
}

namespace {

// The member a MemberAccess takes of `variable`, when it is one.
std::optional<std::string_view> member_of(const Expression& e, std::string_view variable) {
  const auto* m = e.as<expr::MemberAccess>();
  if (!m || m->object != variable) return std::nullopt;
  return std::string_view(m->member);
}

}  // namespace

std::optional<JoinShape> JoinShape::of(const expr::Quantifier& outer) {
  const auto* inner = outer.condition->as<expr::Quantifier>();
  if (!inner || inner->variable == outer.variable) return std::nullopt;
  const auto* test = inner->condition->as<expr::Binary>();
  if (!test || (test->op != BinaryOp::Equal && test->op != BinaryOp::NotEqual)) return std::nullopt;
  auto collection = RecordCollection::of(*inner->collection);
  if (!collection) return std::nullopt;
  JoinShape shape{inner, *collection, {}, {}, test->op == BinaryOp::Equal};
  auto inner_left = member_of(*test->left, inner->variable);
  auto outer_right = member_of(*test->right, outer.variable);
  auto inner_right = member_of(*test->right, inner->variable);
  auto outer_left = member_of(*test->left, outer.variable);
  if (inner_left && outer_right) {
    shape.inner_key = *inner_left;
    shape.outer_key = *outer_right;
  } else if (inner_right && outer_left) {
    shape.inner_key = *inner_right;
    shape.outer_key = *outer_left;
  } else {
    return std::nullopt;
  }
  return shape;
}

}  // namespace mq
