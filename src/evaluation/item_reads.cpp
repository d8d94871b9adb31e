#include "evaluation/item_reads.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "evaluation/key_numbers.h"
#include "evaluation/records_walk.h"
#include "evaluation/text_bytes.h"
#include "graph/graph.h"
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

namespace {

// A value's kind and bits, its text with its length, an array's or an
// object's size and then its parts in order (an object's keys with their
// members): two values write alike only when they are written alike, so
// items keep apart whatever their values would substitute as. Walked with a
// work list, since a value nests as deep as its input.
void write_exact(const json::Value& value, std::string& out) {
  auto put_word = [&](uint64_t word) {
    char raw[sizeof word];
    std::memcpy(raw, &word, sizeof word);
    out.append(raw, sizeof raw);
  };
  std::vector<const json::Value*> work{&value};
  while (!work.empty()) {
    const json::Value& v = *work.back();
    work.pop_back();
    const json::Kind kind = v.kind();
    out.push_back(static_cast<char>(kind));
    switch (kind) {
      case json::Kind::Null: break;
      case json::Kind::Bool: out.push_back(v.as_bool() ? '1' : '0'); break;
      case json::Kind::U64: put_word(v.as_u64()); break;
      case json::Kind::I64: put_word(static_cast<uint64_t>(v.as_i64())); break;
      case json::Kind::F64: put_word(std::bit_cast<uint64_t>(v.as_f64())); break;
      case json::Kind::String: {
        const std::string& s = v.as_string();
        put_word(s.size());
        out += s;
        break;
      }
      case json::Kind::Array: {
        const json::Array& items = v.as_array();
        put_word(items.size());
        for (auto it = items.rbegin(); it != items.rend(); ++it) work.push_back(&*it);
        break;
      }
      case json::Kind::Object: {
        const json::Object& members = v.as_object();
        put_word(members.size());
        for (const auto& [key, member] : members) {
          put_word(key.size());
          out += key;
        }
        for (auto it = members.rbegin(); it != members.rend(); ++it) work.push_back(&it->second);
        break;
      }
    }
  }
}

}  // namespace

ContentNumbering::ContentNumbering(size_t expected) { out_.keys.reserve(expected); }

void ContentNumbering::add(const json::Value& member) {
  text_.clear();
  write_exact(member, text_);
  uint32_t number = numbers_.find(TextKey{text_});
  if (number == numbers_.kNone) {
    // A new text: numbered by a view of a copy that outlives the table.
    texts_.push_back(text_);
    number = numbers_.number(TextKey{texts_.back()});
  }
  out_.keys.push_back(number);
}

ContentKeyColumn ContentNumbering::finish() {
  out_.distinct = static_cast<uint32_t>(numbers_.size());
  return std::move(out_);
}

// Each record numbered by the text write_exact gives its member, so that a
// number stands for exactly the items that text would.
std::shared_ptr<const ContentKeyColumn> content_column(const RecordReader& reader, RecordKind kind,
                                                       std::string_view key) {
  return reader.graph().attribute_columns().column<ContentKeyColumn>(static_cast<uint8_t>(kind), key, [&] {
    const RecordField field = record_field(kind, key);
    ContentNumbering numbering(record_count(reader.graph(), kind));
    each_record_loading_ahead(reader.graph(), kind, [&](const RecordRef& r) {
      numbering.add(reader.member(r, field, key));
      return true;
    });
    return numbering.finish();
  });
}

bool ItemReads::key(const Binding& b, std::string& out) const {
  out.clear();
  for (const std::string& member : members_) write_exact(b.member(member), out);
  return true;
}

std::vector<std::shared_ptr<const ContentKeyColumn>> ItemReads::columns(const RecordReader& reader,
                                                                        RecordKind kind) const {
  std::vector<std::shared_ptr<const ContentKeyColumn>> out;
  if (members_.empty() || record_count(reader.graph(), kind) == 0) return out;
  for (const std::string& key : members_) out.push_back(content_column(reader, kind, key));
  return out;
}

}  // namespace mq
