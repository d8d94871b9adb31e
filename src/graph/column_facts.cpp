#include "graph/column_facts.h"

#include <algorithm>
#include <string>
#include <vector>

#include "graph/attribute_columns.h"
#include "graph/record_columns.h"

namespace mq {
namespace {

template <class T>
size_t held(const std::vector<T>& v) {
  return v.capacity() * sizeof(T);
}

size_t held(const std::vector<std::string>& texts) {
  size_t total = texts.capacity() * sizeof(std::string);
  for (const std::string& t : texts)
    if (t.capacity() > 15) total += t.capacity() + 1;
  return total;
}

template <class T>
bool any_set(const std::vector<T>& v) {
  return std::any_of(v.begin(), v.end(), [](const T& x) { return x != T{}; });
}

}  // namespace

size_t column_bytes(const NumberColumn& c) { return sizeof c + held(c.values) + held(c.is_number); }
size_t column_bytes(const TextColumn& c) {
  // Texts read in place from the graph (`kept`) are the graph's.
  return sizeof c + held(c.values) + held(c.codes) + held(c.distinct);
}
size_t column_bytes(const KeyColumn& c) { return sizeof c + held(c.keys); }
size_t column_bytes(const ContentKeyColumn& c) { return sizeof c + held(c.keys); }
size_t column_bytes(const AttributeQuantityColumn& c) {
  return sizeof c + held(c.values) + held(c.units) + held(c.plain) + held(c.plain_numbers) + held(c.unit_names);
}
size_t column_bytes(const InstantColumn& c) { return sizeof c + held(c.instants) + held(c.stamped); }
size_t column_bytes(const RoleNameSet& s) {
  // A node per name (its text, the flag, the link and the cached hash) and
  // a bucket slot each.
  size_t total = sizeof s + s.lowered.bucket_count() * sizeof(void*);
  for (const auto& [name, _] : s.lowered)
    total += sizeof(std::string) + 3 * sizeof(void*) + (name.capacity() > 15 ? name.capacity() + 1 : 0);
  return total;
}

size_t column_bytes(const KeyIndexBuilt& m) { return sizeof m; }

// A member no record holds reads as absent for every record: no number, no
// text, one key and one content for all, no quantity, no stamp.
bool shows_value(const NumberColumn& c) { return any_set(c.is_number); }
bool shows_value(const TextColumn& c) {
  if (c.kept || !c.distinct.empty()) return true;
  return std::any_of(c.values.begin(), c.values.end(), [](const TextColumn::Text& t) { return t.is_text(); });
}
bool shows_value(const KeyColumn& c) { return (c.regular && c.distinct > 0) || c.distinct > 1; }
bool shows_value(const ContentKeyColumn& c) { return c.distinct > 1; }
bool shows_value(const AttributeQuantityColumn& c) {
  return any_set(c.plain_numbers) ||
         std::any_of(c.units.begin(), c.units.end(), [](uint16_t u) { return u != AttributeQuantityColumn::kNotHeld; });
}
bool shows_value(const InstantColumn& c) { return any_set(c.stamped); }
bool shows_value(const RoleNameSet& s) { return !s.lowered.empty(); }
bool shows_value(const KeyIndexBuilt&) { return false; }

}  // namespace mq
