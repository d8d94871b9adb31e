#include "evaluation/key_column.h"

#include <array>
#include <string>
#include <unordered_map>

#include "graph/graph.h"

namespace mq {
namespace {

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

KeyColumn build(const RecordReader& reader, RecordKind kind, std::string_view key) {
  const RecordField field = record_field(kind, key);
  KeyColumn column;
  std::unordered_map<Uuid, uint32_t> ids;
  std::unordered_map<std::string, uint32_t, TextHash, std::equal_to<>> texts;
  RecordCollection{kind, std::nullopt}.each(
      reader.graph(),
      [&](const RecordRef& r) {
        uint32_t number;
        if (const Uuid* id = reader.uuid(r, field)) {
          number = ids.try_emplace(*id, column.distinct).first->second;
        } else {
          std::array<char, 36> buffer;
          std::string_view text;
          if (!reader.text(r, field, key, buffer.data(), text)) return column.regular = false;
          auto it = texts.find(text);
          if (it == texts.end()) it = texts.emplace(std::string(text), column.distinct).first;
          number = it->second;
        }
        if (number == column.distinct) ++column.distinct;
        column.keys.push_back(number);
        return true;
      },
      true);
  if (!column.regular) column.keys = {};
  return column;
}

}  // namespace

std::shared_ptr<const KeyColumn> record_keys(const RecordReader& reader, RecordKind kind, std::string_view key) {
  // Apart from the other columns kept under a member's name.
  std::string name = "keys:";
  name += key;
  return reader.graph().attribute_columns().other<KeyColumn>(static_cast<uint8_t>(kind), name,
                                                             [&] { return build(reader, kind, key); });
}

}  // namespace mq
