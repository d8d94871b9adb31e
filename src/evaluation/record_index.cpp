#include "evaluation/record_index.h"

#include <array>
#include <bit>

namespace mq {

std::optional<JoinKey> join_key(const RecordReader& reader, const RecordRef& r, RecordField field,
                                std::string_view key, char* buffer, bool& container) {
  container = false;
  if (const Uuid* id = reader.uuid(r, field)) return JoinKey{.kind = JoinKey::Kind::Id, .id = id};
  std::string_view text;
  if (reader.text(r, field, key, buffer, text)) return JoinKey{.kind = JoinKey::Kind::Text, .text = text};
  if (double number; reader.number(r, field, key, number))
    return JoinKey{.kind = JoinKey::Kind::Number, .bits = std::bit_cast<uint64_t>(number == 0.0 ? 0.0 : number)};
  // Members the record computes rather than stores are read whole.
  const json::Value* stored = reader.stored(r, field, key);
  json::Value computed;
  if (!stored && field != RecordField::Attribute) {
    computed = reader.member(r, field, key);
    stored = &computed;
  }
  if (!stored || stored->is_null()) return std::nullopt;
  if (stored->is_bool()) return JoinKey{.kind = JoinKey::Kind::Bool, .bits = stored->as_bool() ? 1u : 0u};
  // Texts and numbers (no member the record computes is a number but the
  // flow's quantity) are read above; what is left holds members.
  container = true;
  return std::nullopt;
}

std::optional<RecordIndex> RecordIndex::build(const Graph& graph, const RecordCollection& collection,
                                              std::string_view key) {
  RecordIndex index;
  RecordReader reader(graph);
  const RecordField field = record_field(collection.kind, key);
  bool regular = true;
  bool first = true;
  collection.each(graph, [&](const RecordRef& r) {
    std::array<char, 36> buffer;
    bool container;
    const std::optional<JoinKey> k = join_key(reader, r, field, key, buffer.data(), container);
    if (!k) return regular = false;
    if (first) index.by_id_ = k->kind == JoinKey::Kind::Id;
    first = false;
    ++index.size_;
    if (index.by_id_ != (k->kind == JoinKey::Kind::Id)) return regular = false;
    switch (k->kind) {
      case JoinKey::Kind::Id: ++index.ids_[*k->id]; break;
      case JoinKey::Kind::Text: {
        auto it = index.texts_.find(k->text);
        if (it == index.texts_.end()) it = index.texts_.emplace(std::string(k->text), 0).first;
        ++it->second;
        break;
      }
      case JoinKey::Kind::Number: ++index.numbers_[k->bits]; break;
      case JoinKey::Kind::Bool: ++index.bools_[k->bits]; break;
    }
    return true;
  }, false);
  if (!regular) return std::nullopt;
  return index;
}

size_t RecordIndex::count(const JoinKey& key) const {
  switch (key.kind) {
    case JoinKey::Kind::Id: return count(*key.id);
    case JoinKey::Kind::Text: return count(key.text);
    case JoinKey::Kind::Number: {
      if (by_id_) return 0;
      auto it = numbers_.find(key.bits);
      return it == numbers_.end() ? 0 : it->second;
    }
    default: return by_id_ ? 0 : bools_[key.bits];  // Bool
  }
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
