/*
 * Sets the order and the Lean record syntax for flow and relation rows. The comparators give the
 * order `build_lean_package` sorts by. The row functions write each fact as a record literal, with
 * identifiers as dot-constructors and the predicate as an escaped string.
 */
#include "projection/lean/rows.h"

#include <tuple>

#include "projection/string_literal.h"

namespace mq::projection::lean {

// `std::tie` compares field by field. The strings compare with `char_traits<char>`, so by unsigned
// byte value, and the quantity compares as a signed number.
bool compare_lean_flows(const LeanFlow& a, const LeanFlow& b) {
  return std::tie(a.resource, a.source, a.target, a.quantity) < std::tie(b.resource, b.source, b.target, b.quantity);
}

bool compare_lean_relations(const LeanRelation& a, const LeanRelation& b) {
  return std::tie(a.subject, a.predicate, a.object) < std::tie(b.subject, b.predicate, b.object);
}

std::string lean_flow_row(const LeanFlow& f) {
  return "  { resource := ." + f.resource + ", source := ." + f.source + ", target := ." + f.target +
         ", quantity := " + int128_text(f.quantity) + " }";
}

// Only the predicate needs escaping: subject and object are already Lean identifiers, so they
// follow the "." without quoting.
std::string lean_relation_row(const LeanRelation& r) {
  return "  { subject := ." + r.subject + ", predicate := \"" + escape_string_literal_with_controls(r.predicate) +
         "\", object := ." + r.object + " }";
}

}  // namespace mq::projection::lean
