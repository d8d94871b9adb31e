/*
 * Builds explanatory text fragments for keyed placements of a part or of a projection, adding or
 * choosing clauses according to the boolean flags.
 */
#include "evaluation/route_table.h"

namespace mq {

// The part's name always comes first, and other_parts chooses the decision clause. Only when
// counts is set does grouped choose between the per-group record-count clause and the plain one.
std::string by_key_place_why(const char* part, bool other_parts, bool counts, bool grouped) {
  std::string why = std::string(" distinct: ") + part +
                    ", no part on both sides: its expansion kept by where the item's key falls in its index and what "
                    "its parts on the names around expand to";
  why += other_parts ? ", each item's decision by those and what the other parts expand to"
                     : ", each item's decision kept by those, no other part reading the item";
  if (counts)
    why += grouped ? "; a group's answer read of the key test alone, places whose key meets as many records in each "
                     "group decided alike"
                   : "; its condition the key test alone, places whose key meets as many records decided alike";
  return why;
}

std::string projection_by_key_place_why(bool counts) {
  std::string why =
      " projection: an aggregation or comprehension keyed by the item, no part on the names around or on both "
      "sides: its value kept by where the item's key falls in its index";
  // The record-count clause is appended only when counts is set.
  if (counts) why += ", places whose key meets as many records given one value";
  return why;
}

}  // namespace mq
