#include "evaluation/route_table.h"

namespace mq {
namespace {

constexpr const char* kWhileWalking = "the walk, in place of the route chosen";

constexpr RouteRow kRows[] = {
    {Route::Compiled, "Compiled", "a quantifier whose condition compiles and holds no quantifier a key index answers",
     "", "bound_quantifiers.cpp"},
    {Route::Join, "Join",
     "a quantifier over a graph collection joined to a keyed quantifier over another by a member, no binding naming "
     "either",
     "", "bound_quantifiers.cpp"},
    {Route::Lookup, "Lookup", "a quantifier whose condition is a key test against the names around alone", "",
     "bound_quantifiers.cpp"},
    {Route::Keyed, "Keyed",
     "a quantifier, aggregation, comprehension or grouping over a graph collection no binding names whose "
     "condition or filter holds a key test among conjuncts",
     "", "bound_quantifiers.cpp, bound_aggregations.cpp, bound_groupings.cpp"},
    {Route::InPlace, "InPlace", "an aggregation, comprehension or grouping whose parts compile", "",
     "bound_aggregations.cpp, bound_groupings.cpp"},
    {Route::Once, "Once", "an aggregation over a graph collection whose filter reads none of its items", "",
     "bound_aggregations.cpp"},
    {Route::Bound, "Bound", "a part that does not compile walks a collection", "",
     "bound_aggregations.cpp, bound_groupings.cpp"},
    {Route::Distinct, "Distinct",
     "a quantifier whose condition walks a collection or finds a record by name and reads its item only through "
     "members",
     "", "bound_quantifiers.cpp"},
    {Route::ItemByItem, "ItemByItem", "any other", "", "bound_quantifiers.cpp"},
    {Route::AnswerOnce, "Once", "some name is bound around a node none of whose parts mentions one", "",
     "bound_evaluator.cpp"},

    {Route::ByGroupElseClass, "ByGroupElseClass", "a comparison on both sides of a keyed shape",
     "a comparison on both sides can give a group's records different bools: a group whose outcome they change "
     "decided by its classes",
     "keyed_walk.cpp"},
    {Route::ByGroupBoth, "ByGroup", "parts on both sides, none a comparison",
     "every part on both sides reads a group's records alike: each group once per value", "keyed_walk.cpp"},
    {Route::ByGroupNoBoth, "ByGroup", "parts on the names around, none on both sides",
     "no part reads both sides: each group once per value", "keyed_walk.cpp"},
    {Route::ByGroupNoOuter, "ByGroup", "no part on the names around",
     "no part reads the names around: each group's outcome made once for the evaluation", "keyed_walk.cpp"},
    {Route::ByKeyNumbers, "ByKeyNumbers", "every part on both sides a key test",
     " keyed, key tests on both sides: each decided by where the record's member and the value fall in that "
     "member's index, none expanded",
     "key_pairs.cpp"},
    {Route::Expanded, "Expanded", "a key test on both sides beside another part on both sides",
     " keyed, key tests on both sides: another part on both sides is expanded on a record of each class a value "
     "reaches, the key tests with it",
     "keyed_walk.cpp"},
    {Route::ByClass, "ByClass", "met at run time: a group's outcome changed by a comparison's bools",
     " by class: the bools a comparison gives changed a group's outcome, or were unknown off its first record",
     "keyed_walk.cpp"},
    {Route::ByOrder, "ByOrder", "met at run time: an ordering's bools tell a group's records apart",
     " by order: a group whose records an ordering's bools tell apart counted on each side of where they change, "
     "its classes in the member's order",
     "keyed_walk.cpp"},
    {Route::FirstRecordsPlanned, "FirstRecords", "an exactly-one keyed quantifier decided by group else class",
     " keyed, exactly one: a value's first records are walked first once the records are built, while its last "
     "value took a group by its classes and they answer four values in five, the key engine deciding where they "
     "leave it open",
     "bound_quantifiers.cpp"},
    {Route::FirstRecordsRan, "FirstRecords", "met at run time: a value's first records answered",
     " by its first records: one failed to expand, or two expanded to true and no record holds what could fail to "
     "expand",
     "bound_quantifiers.cpp"},
    {Route::ByKeyPlaceDistinct, "ByKeyPlace",
     "a distinct quantifier reading its item through one keyed part whose key test reads the item's key", "",
     "by_key_place.cpp"},
    {Route::ByKeyPlaceProjection, "ByKeyPlace",
     "a bound comprehension whose projection is a keyed part reading the item only through its key", "",
     "by_key_place.cpp"},

    {Route::FoldByParts, "ByParts", "a keyed aggregation or comprehension whose values fold by key", "ByParts",
     "key_folds.cpp"},
    {Route::FoldWalkNameTaken, "Walk", "a binding around takes the comprehension's variable",
     "Walk: a binding around takes the variable's name", "bound_aggregations.cpp"},
    {Route::FoldWalkProjectionApart, "Walk", "the projection does not compile",
     "Walk: the projection does not compile", "bound_aggregations.cpp"},
    {Route::FoldWalkProjectionReadsNames, "Walk", "the projection reads the names around",
     "Walk: the projection reads the names around", "bound_aggregations.cpp"},
    // The reason is the values': which of these they hold.
    {Route::FoldWalkGivenWay, "Walk",
     "met at run time: the values kept fold only in order (a projection that fails, a value read as no decimal, "
     "units apart, sums that may round or leave the range)",
     "", "bound_aggregations.cpp"},

    {Route::WalkFilterWalks, "Walk", "the filter does not compile but walks a collection",
     "the filter walks a collection: each item bound", "bound_groupings.cpp"},
    {Route::WalkNoKeyTest, "Walk", "no filter or aggregation holds a key test against the names around",
     "no key test ties the groups to the names around", "bound_groupings.cpp"},
    {Route::WalkReadsNames, "Walk", "the key or the filter reads the names around",
     "the groups' key or filter reads the names around: grouped under each binding", "bound_groupings.cpp"},
    {Route::KeptByKeyFilter, "KeptByKey", "the filter's key test, the groups not taken whole or filtered again",
     "the records the filter's key test keeps, grouped", "bound_groupings.cpp"},
    {Route::KeptByKeyFewer, "KeptByKey",
     "met at run time: the filter keeps only the key's records, fewer than the groups, past their square root",
     "the filter keeps only the value's key's records, fewer than the groups", "bound_groupings.cpp"},
    {Route::KeptByKeyAggregations, "KeptByKey",
     "met at run time: every aggregation's filter keeps only the key's records, fewer than the groups, past their "
     "square root",
     "every filter keeps only the value's key's records, fewer than the groups: those folded by group",
     "bound_groupings.cpp"},
    {Route::KeyShares, "KeyShares",
     "every folded aggregation's filter a key test alone that compiles, the groups alike under every binding",
     "each key's share of the groups made once", "bound_groupings.cpp"},
    {Route::KeyedPartsFilter, "KeyedParts",
     "the filter's key test, the groups taken whole and alike under every binding",
     "the filter's key decision folded by group, the groups made once",
     "bound_groupings.cpp, keyed_filter_answers.cpp"},
    {Route::KeyedPartsAggregations, "KeyedParts",
     "every folded aggregation's filter keyed or reading no record, the groups alike under every binding",
     "the parts a key decision keeps of the groups made once", "bound_groupings.cpp"},
    {Route::KeyedPartsSeveralKeys, "KeyedParts", "met at run time: a filter `!=` alone, a group holding several keys",
     "a group holds records of several keys: the filter's key decision folded by group", "bound_groupings.cpp"},
    {Route::KeyedPartsByClasses, "KeyedParts",
     "met at run time: the keyed records' classes no more than the value's candidates",
     "the keyed records' classes fewer than deciding by the candidates costs: the value decided by them",
     "bound_groupings.cpp"},
    // The groups holding none of a value's keys decided once for what the
    // filters read; those holding one walked, or, where every fold can
    // take a record's part away, read from the candidates' parts.
    {Route::KeyGroupsWalked, "KeyGroups",
     "every aggregation keyed, its filter and parts on both compiling or key tests",
     "the groups holding none of the values' keys decided once, those holding one walked", "key_groups_decision.cpp"},
    {Route::KeyGroupsWalkedButOne, "KeyGroups", "the same, one key's groups holding many records",
     "the groups holding none of the values' keys but one of many records decided once for it, those holding "
     "another walked",
     "key_groups_decision.cpp"},
    {Route::KeyGroupsByCandidates, "KeyGroups",
     "the same, every aggregation folding from a value's candidates, their parts measured",
     "the groups holding none of the values' keys decided once, those holding one from what they keep less their "
     "candidates' part, plus what the candidates keep under the value",
     "key_group_parts.cpp"},
    {Route::KeyGroupsByCandidatesButOne, "KeyGroups", "the same, one key's groups holding many records",
     "the groups holding none of the values' keys but one of many records decided once for it, those holding "
     "another from what they keep less their candidates' part, plus what the candidates keep under the value",
     "key_group_parts.cpp"},
    {Route::KeyQuantifiers, "KeyQuantifiers",
     "the condition reads a group only through quantifiers keyed against the names around",
     "each group's quantifiers decided from its records' keys, the groups made once", "bound_group_quantifiers.cpp"},
    {Route::ButKeyOwnKey, "ButKey", "a filter `!=` alone on the member the grouping is keyed by, no aggregation filtered",
     "the filter keeps every group but the value's key's, each decided once", "bound_groupings.cpp"},
    {Route::ButKeyOneKeyGroups, "ButKey", "a filter `!=` alone on another member, the groups taken whole",
     "the filter keeps every group but the value's key's, each decided once, each group of one key",
     "bound_groupings.cpp"},
    {Route::FilterKeys, "FilterKeys", "the filter's parts on both key tests or comparisons, the groups read by count",
     "the groups holding none of the value's keys decided once, those holding them per value", "filter_key_groups.cpp"},
    {Route::FirstGroups, "FirstGroups",
     "a literal kept as written in the condition, the groups alike under every binding",
     "a literal kept as written leaves no group's condition a literal: the groups made once, the first group's "
     "condition deciding",
     "bound_groupings.cpp"},

    {Route::WalkOnGroupingError, "WalkOnError", "met at run time: grouping the records fails",
     "the grouping fails: the walk meets its error", kWhileWalking},
    {Route::WalkOnRecordFilterError, "WalkOnError", "met at run time: a record's filter fails to expand",
     "a record's filter fails to expand: the walk meets the error", kWhileWalking},
    {Route::WalkOnFilterError, "WalkOnError", "met at run time: a filter reading no record fails to expand",
     "a filter fails to expand: the walk meets the error", kWhileWalking},
    {Route::WalkGivenWayNoKeyFold, "WalkGivenWay", "met at run time: a field's values no key fold takes",
     "a value no key fold takes", kWhileWalking},
    {Route::WalkGivenWayClassApart, "WalkGivenWay",
     "met at run time: a comparison with the names around tells a class's records apart",
     "a comparison with the names around tells a class's records apart: the walk", kWhileWalking},
    {Route::WalkGivenWayGroupPerRecord, "WalkGivenWay",
     "met at run time: each binding reads its own of the names around, a group per record or so",
     "each binding reads its own of the names around, a group per record or so: the walk", kWhileWalking},
    {Route::WalkGivenWayTooManyOutcomes, "WalkGivenWay", "met at run time: the parts on the names around meet too "
     "many outcomes",
     "the parts on the names around meet too many outcomes: the walk", kWhileWalking},
};

// The rows stand in the order of the enum, so that a row is found by its
// route alone.
constexpr bool rows_in_order() {
  for (size_t i = 0; i < std::size(kRows); ++i)
    if (static_cast<size_t>(kRows[i].route) != i) return false;
  return true;
}
static_assert(rows_in_order(), "route rows out of the enum's order");
static_assert(std::size(kRows) == static_cast<size_t>(Route::WalkGivenWayTooManyOutcomes) + 1,
              "a route without a row");

}  // namespace

std::span<const RouteRow> route_rows() { return kRows; }

const RouteRow& route_row(Route route) { return kRows[static_cast<size_t>(route)]; }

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
  if (counts) why += ", places whose key meets as many records given one value";
  return why;
}

}  // namespace mq
