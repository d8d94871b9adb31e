#include "support/hash_tables.h"

#include <bit>
#include <vector>

namespace mq {
namespace {

void put_word(std::string& out, uint64_t word) {
  char bytes[8];
  std::memcpy(bytes, &word, 8);
  out.append(bytes, 8);
}

void put_text(std::string& out, std::string_view text) {
  put_word(out, text.size());
  out.append(text);
}

}  // namespace

// A mix of the parts in turn could be solved for its last part: the whole
// encoding goes through the keyed hash at once.
uint64_t value_hash(const json::Value& value) {
  std::string bytes;
  std::vector<const json::Value*> work{&value};
  while (!work.empty()) {
    const json::Value* v = work.back();
    work.pop_back();
    bytes.push_back(static_cast<char>(v->kind()));
    switch (v->kind()) {
      case json::Kind::Null: break;
      case json::Kind::Bool: bytes.push_back(v->as_bool() ? 1 : 0); break;
      case json::Kind::U64: put_word(bytes, v->as_u64()); break;
      case json::Kind::I64: put_word(bytes, static_cast<uint64_t>(v->as_i64())); break;
      case json::Kind::F64: put_word(bytes, std::bit_cast<uint64_t>(v->as_f64() == 0.0 ? 0.0 : v->as_f64())); break;
      case json::Kind::String: put_text(bytes, v->as_string()); break;
      case json::Kind::Array: {
        const json::Array& items = v->as_array();
        put_word(bytes, items.size());
        for (auto it = items.rbegin(); it != items.rend(); ++it) work.push_back(&*it);
        break;
      }
      case json::Kind::Object: {
        // The keys first, then the members in the same order.
        const json::Object& members = v->as_object();
        put_word(bytes, members.size());
        for (const auto& [key, member] : members) put_text(bytes, key);
        for (auto it = members.rbegin(); it != members.rend(); ++it) work.push_back(&it->second);
        break;
      }
    }
  }
  return keyed_hash(bytes);
}

}  // namespace mq
