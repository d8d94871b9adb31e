// A graph collection's records counted by the text of one member, built
// once per evaluation so that a quantifier whose condition is a quantifier
// joining its item to that collection by equality of members decides each
// item by a lookup instead of a walk over the collection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "policy/expression.h"
#include "evaluation/records.h"
#include "support/text_hash.h"
#include "support/uuid.h"

namespace mq {

class RecordIndex {
 public:
  // None when some record's member is no text: equality with it is not a
  // plain true or false.
  static std::optional<RecordIndex> build(const Graph& graph, const RecordCollection& collection,
                                          std::string_view key);

  // How many records the collection has.
  size_t size() const { return size_; }
  // How many records' member is exactly this text.
  size_t count(std::string_view text) const;
  size_t count(const Uuid& id) const;

 private:
  bool by_id_ = false;  // the member is an identifier of every record
  std::unordered_map<Uuid, uint32_t> ids_;
  std::unordered_map<std::string, uint32_t, TextHash, std::equal_to<>> texts_;
  size_t size_ = 0;
};

// A quantifier whose condition is a quantifier over a graph collection
// testing `inner.variable.inner_key = outer.variable.outer_key` (or `!=`,
// either operand first), and nothing else.
struct JoinShape {
  const expr::Quantifier* inner = nullptr;
  RecordCollection collection;
  std::string_view inner_key, outer_key;
  bool equal = true;  // Equal, else NotEqual

  // None for any other quantifier. The caller still checks that no
  // enclosing binding captures the inner collection's name.
  static std::optional<JoinShape> of(const expr::Quantifier& outer);
};

}  // namespace mq
