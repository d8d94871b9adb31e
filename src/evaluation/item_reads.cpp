#include "evaluation/item_reads.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "policy/expression_children.h"
#include "support/dotted_name.h"

namespace mq {

std::optional<ItemReads> ItemReads::of(const Expression& part, std::string_view variable) {
  ItemReads reads;
  std::vector<const Expression*> work{&part};
  while (!work.empty()) {
    const Expression* x = work.back();
    work.pop_back();
    if (const auto* v = x->as<expr::Variable>()) {
      if (v->name == variable) return std::nullopt;
      if (is_under_dotted(v->name, variable)) reads.members_.emplace_back(v->name.substr(variable.size() + 1));
    } else if (const auto* m = x->as<expr::MemberAccess>()) {
      if (m->object == variable) reads.members_.push_back(m->member);
      else if (is_under_dotted(m->object, variable)) return std::nullopt;
    }
    for (const ExprPtr* child : detail::child_slots(*x))
      if (*child) work.push_back(child->get());
  }
  std::sort(reads.members_.begin(), reads.members_.end());
  reads.members_.erase(std::unique(reads.members_.begin(), reads.members_.end()), reads.members_.end());
  return reads;
}

std::shared_ptr<const KeyColumn> ItemReads::column(const RecordReader& reader, RecordKind kind) const {
  if (members_.size() != 1) return nullptr;
  std::shared_ptr<const KeyColumn> keys = record_keys(reader, kind, members_.front());
  if (!keys->regular || keys->keys.empty()) return nullptr;
  return keys;
}

bool ItemReads::key(const Binding& b, std::string& out) const {
  out.clear();
  for (const std::string& member : members_) {
    const json::Value v = b.member(member);
    const json::Kind kind = v.kind();
    out.push_back(static_cast<char>(kind));
    switch (kind) {
      case json::Kind::Null: break;
      case json::Kind::Bool: out.push_back(v.as_bool() ? '1' : '0'); break;
      case json::Kind::U64:
      case json::Kind::I64:
      case json::Kind::F64: {
        const uint64_t bits = kind == json::Kind::U64   ? v.as_u64()
                              : kind == json::Kind::I64 ? static_cast<uint64_t>(v.as_i64())
                                                        : std::bit_cast<uint64_t>(v.as_f64());
        char raw[sizeof bits];
        std::memcpy(raw, &bits, sizeof bits);
        out.append(raw, sizeof raw);
        break;
      }
      case json::Kind::String: {
        const std::string& s = v.as_string();
        const uint64_t size = s.size();
        char raw[sizeof size];
        std::memcpy(raw, &size, sizeof size);
        out.append(raw, sizeof raw);
        out += s;
        break;
      }
      case json::Kind::Array:
      case json::Kind::Object: return false;
    }
  }
  return true;
}

}  // namespace mq
