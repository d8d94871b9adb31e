// Every route the evaluator can take, one row each: who records it (see
// RouteKind), the name the trace gives it, what the plan checks before
// choosing it, the reason the trace gives, and the file that runs it. The
// plan names a row; the trace reads the row. Several rows share a name
// where one algorithm is taken for different reasons (a reason is then the
// row's own).
//
// A route taken at run time in place of the one chosen is under a name of
// its own so that the trace tells it from a chosen route: `WalkOnError`
// where a route meets an error and the walk runs instead so that the error
// met first is the walk's; `WalkGivenWay` where what the records hold
// (values no fold takes, too many outcomes) leaves the route no cheaper
// than the walk; `KeyedPartsForKeyGroups` where the key groups' strategy
// meets a value it cannot decide by the groups holding its keys, or not as
// cheaply, and the parts a key decision keeps decide it instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>

namespace mq {

enum class Route : uint8_t {
  // Ways through a quantifier, aggregation, comprehension or grouping.
  Compiled,
  Join,
  Lookup,
  Keyed,
  InPlace,
  Once,
  Bound,
  Distinct,
  ItemByItem,
  // A node's answer kept for the evaluation.
  AnswerOnce,
  // How a keyed decision decides a value's records.
  ByGroupElseClass,
  ByGroupBoth,
  ByGroupNoBoth,
  ByGroupNoOuter,
  ByKeyNumbers,
  Expanded,
  ByClass,
  ByOrder,
  FirstRecordsPlanned,
  FirstRecordsRan,
  ByKeyPlaceDistinct,
  ByKeyPlaceProjection,
  // How a keyed aggregation or comprehension folds what it keeps.
  FoldByParts,
  FoldWalkNameTaken,
  FoldWalkProjectionApart,
  FoldWalkProjectionReadsNames,
  FoldWalkGivenWay,
  // Groupings.
  WalkFilterWalks,
  WalkNoKeyTest,
  WalkReadsNames,
  KeptByKeyFilter,
  KeptByKeyFewer,
  KeptByKeyAggregations,
  KeyShares,
  KeyedPartsFilter,
  KeyedPartsAggregations,
  KeyedPartsSeveralKeys,
  KeyedPartsByClasses,
  KeyGroupsWalked,
  KeyGroupsWalkedButOne,
  KeyGroupsByCandidates,
  KeyGroupsByCandidatesButOne,
  // The keyed parts in place of the key groups, at run time.
  KeyedPartsForKeyGroups,
  KeyQuantifiers,
  ButKeyOwnKey,
  ButKeyOneKeyGroups,
  FilterKeys,
  FirstGroups,
  // The walk in place of a route, at run time.
  WalkOnGroupingError,
  WalkOnRecordFilterError,
  WalkOnFilterError,
  WalkGivenWayNoKeyFold,
  WalkGivenWayClassApart,
  WalkGivenWayGroupPerRecord,
  WalkGivenWayTooManyOutcomes,
};

// Who records a row. A plan row is chosen for a node before its strategy
// runs, from the node and the names around (a strategy records it as the
// choice it runs); a run-time row is met by a strategy as it runs, in place
// of the route chosen or within it. The two are kept apart by type
// (traced_rows.h), so that a switch made at run time never traces as a
// choice the plan made.
enum class RouteKind : uint8_t { Plan, RunTime };

struct RouteRow {
  Route route;
  RouteKind kind;
  const char* name;  // as the trace names it
  const char* when;  // what the plan checks (or, for a run-time row, what the strategy meets)
  const char* why;   // the reason the trace gives
  const char* file;  // the file that runs it
};

namespace route_text {

inline constexpr RouteKind kPlan = RouteKind::Plan;
inline constexpr RouteKind kRunTime = RouteKind::RunTime;
inline constexpr const char* kWhileWalking = "the walk, in place of the route chosen";
// One reason for the keyed parts, chosen or given way to.
inline constexpr const char* kKeyedPartsWhy = "the parts a key decision keeps of the groups made once";

// Every row, in the order of `Route`.
inline constexpr RouteRow kRows[] = {
    {Route::Compiled, kPlan, "Compiled",
     "a quantifier whose condition compiles and holds no quantifier a key index answers",
     "", "bound_quantifiers.cpp"},
    {Route::Join, kPlan, "Join",
     "a quantifier over a graph collection joined to a keyed quantifier over another by a member, no binding naming "
     "either",
     "", "bound_quantifiers.cpp"},
    {Route::Lookup, kPlan, "Lookup", "a quantifier whose condition is a key test against the names around alone", "",
     "bound_quantifiers.cpp"},
    {Route::Keyed, kPlan, "Keyed",
     "a quantifier, aggregation, comprehension or grouping over a graph collection no binding names whose "
     "condition or filter holds a key test among conjuncts",
     "", "bound_quantifiers.cpp, bound_aggregations.cpp, bound_groupings.cpp"},
    {Route::InPlace, kPlan, "InPlace", "an aggregation, comprehension or grouping whose parts compile", "",
     "bound_aggregations.cpp, bound_groupings.cpp"},
    {Route::Once, kPlan, "Once", "an aggregation over a graph collection whose filter reads none of its items", "",
     "bound_aggregations.cpp"},
    {Route::Bound, kPlan, "Bound", "a part that does not compile walks a collection", "",
     "bound_aggregations.cpp, bound_groupings.cpp"},
    {Route::Distinct, kPlan, "Distinct",
     "a quantifier whose condition walks a collection or finds a record by name and reads its item only through "
     "members",
     "", "bound_quantifiers.cpp"},
    {Route::ItemByItem, kPlan, "ItemByItem", "any other", "", "bound_quantifiers.cpp"},
    {Route::AnswerOnce, kPlan, "Once", "some name is bound around a node none of whose parts mentions one", "",
     "bound_evaluator.cpp"},

    {Route::ByGroupElseClass, kPlan, "ByGroupElseClass", "a comparison on both sides of a keyed shape",
     "a comparison on both sides can give a group's records different bools: a group whose outcome they change "
     "decided by its classes",
     "keyed_walk.cpp"},
    {Route::ByGroupBoth, kPlan, "ByGroup", "parts on both sides, none a comparison",
     "every part on both sides reads a group's records alike: each group once per value", "keyed_walk.cpp"},
    {Route::ByGroupNoBoth, kPlan, "ByGroup", "parts on the names around, none on both sides",
     "no part reads both sides: each group once per value", "keyed_walk.cpp"},
    {Route::ByGroupNoOuter, kPlan, "ByGroup", "no part on the names around",
     "no part reads the names around: each group's outcome made once for the evaluation", "keyed_walk.cpp"},
    {Route::ByKeyNumbers, kPlan, "ByKeyNumbers", "every part on both sides a key test",
     " keyed, key tests on both sides: each decided by where the record's member and the value fall in that "
     "member's index, none expanded",
     "key_pairs.cpp"},
    {Route::Expanded, kPlan, "Expanded", "a key test on both sides beside another part on both sides",
     " keyed, key tests on both sides: another part on both sides is expanded on a record of each class a value "
     "reaches, the key tests with it",
     "keyed_walk.cpp"},
    {Route::ByClass, kRunTime, "ByClass", "met at run time: a group's outcome changed by a comparison's bools",
     " by class: the bools a comparison gives changed a group's outcome, or were unknown off its first record",
     "keyed_walk.cpp"},
    {Route::ByOrder, kRunTime, "ByOrder", "met at run time: an ordering's bools tell a group's records apart",
     " by order: a group whose records an ordering's bools tell apart counted on each side of where they change, "
     "its classes in the member's order",
     "keyed_walk.cpp"},
    {Route::FirstRecordsPlanned, kPlan, "FirstRecords", "an exactly-one keyed quantifier decided by group else class",
     " keyed, exactly one: a value's first records are walked first once the records are built, while its last "
     "value took a group by its classes and they answer four values in five, the key engine deciding where they "
     "leave it open",
     "bound_quantifiers.cpp"},
    {Route::FirstRecordsRan, kRunTime, "FirstRecords", "met at run time: a value's first records answered",
     " by its first records: one failed to expand, or two expanded to true and no record holds what could fail to "
     "expand",
     "bound_quantifiers.cpp"},
    {Route::ByKeyPlaceDistinct, kPlan, "ByKeyPlace",
     "a distinct quantifier reading its item through one keyed part whose key test reads the item's key", "",
     "by_key_place.cpp"},
    {Route::ByKeyPlaceProjection, kPlan, "ByKeyPlace",
     "a bound comprehension whose projection is a keyed part reading the item only through its key", "",
     "by_key_place.cpp"},

    {Route::FoldByParts, kPlan, "ByParts", "a keyed aggregation or comprehension whose values fold by key", "ByParts",
     "key_folds.cpp"},
    {Route::FoldWalkNameTaken, kPlan, "Walk", "a binding around takes the comprehension's variable",
     "Walk: a binding around takes the variable's name", "bound_aggregations.cpp"},
    {Route::FoldWalkProjectionApart, kPlan, "Walk", "the projection does not compile",
     "Walk: the projection does not compile", "bound_aggregations.cpp"},
    {Route::FoldWalkProjectionReadsNames, kPlan, "Walk", "the projection reads the names around",
     "Walk: the projection reads the names around", "bound_aggregations.cpp"},
    // The reason is the values': which of these they hold.
    {Route::FoldWalkGivenWay, kRunTime, "Walk",
     "met at run time: the values kept fold only in order (a projection that fails, a value read as no decimal, "
     "units apart, sums that may round or leave the range)",
     "", "bound_aggregations.cpp"},

    {Route::WalkFilterWalks, kPlan, "Walk", "the filter does not compile but walks a collection",
     "the filter walks a collection: each item bound", "bound_groupings.cpp"},
    {Route::WalkNoKeyTest, kPlan, "Walk", "no filter or aggregation holds a key test against the names around",
     "no key test ties the groups to the names around", "bound_groupings.cpp"},
    {Route::WalkReadsNames, kPlan, "Walk", "the key or the filter reads the names around",
     "the groups' key or filter reads the names around: grouped under each binding", "bound_groupings.cpp"},
    {Route::KeptByKeyFilter, kPlan, "KeptByKey", "the filter's key test, the groups not taken whole or filtered again",
     "the records the filter's key test keeps, grouped", "bound_groupings.cpp"},
    {Route::KeptByKeyFewer, kRunTime, "KeptByKey",
     "met at run time: the filter keeps only the key's records, fewer than the groups, past their square root",
     "the filter keeps only the value's key's records, fewer than the groups", "bound_groupings.cpp"},
    {Route::KeptByKeyAggregations, kRunTime, "KeptByKey",
     "met at run time: every aggregation's filter keeps only the key's records, fewer than the groups, past their "
     "square root",
     "every filter keeps only the value's key's records, fewer than the groups: those folded by group",
     "bound_groupings.cpp"},
    {Route::KeyShares, kPlan, "KeyShares",
     "every folded aggregation's filter a key test alone that compiles, the groups alike under every binding",
     "each key's share of the groups made once", "bound_groupings.cpp"},
    {Route::KeyedPartsFilter, kPlan, "KeyedParts",
     "the filter's key test, the groups taken whole and alike under every binding",
     "the filter's key decision folded by group, the groups made once",
     "bound_groupings.cpp, keyed_filter_answers.cpp"},
    {Route::KeyedPartsAggregations, kPlan, "KeyedParts",
     "every folded aggregation's filter keyed or reading no record, the groups alike under every binding",
     kKeyedPartsWhy, "bound_groupings.cpp"},
    {Route::KeyedPartsSeveralKeys, kRunTime, "KeyedParts",
     "met at run time: a filter `!=` alone, a group holding several keys",
     "a group holds records of several keys: the filter's key decision folded by group", "bound_groupings.cpp"},
    {Route::KeyedPartsByClasses, kRunTime, "KeyedParts",
     "met at run time: the keyed records' classes no more than the value's candidates",
     "the keyed records' classes fewer than deciding by the candidates costs: the value decided by them",
     "bound_groupings.cpp"},
    // The groups holding none of a value's keys decided once for what the
    // filters read; those holding one walked, or, where every fold can
    // take a record's part away, read from the candidates' parts.
    {Route::KeyGroupsWalked, kPlan, "KeyGroups",
     "every aggregation keyed, its filter and parts on both compiling or key tests",
     "the groups holding none of the values' keys decided once, those holding one walked", "key_groups_decision.cpp"},
    {Route::KeyGroupsWalkedButOne, kRunTime, "KeyGroups", "the same, one key's groups holding many records",
     "the groups holding none of the values' keys but one of many records decided once for it, those holding "
     "another walked",
     "key_groups_decision.cpp"},
    {Route::KeyGroupsByCandidates, kRunTime, "KeyGroups",
     "the same, every aggregation folding from a value's candidates, their parts measured",
     "the groups holding none of the values' keys decided once, those holding one from what they keep less their "
     "candidates' part, plus what the candidates keep under the value",
     "key_group_parts.cpp"},
    {Route::KeyGroupsByCandidatesButOne, kRunTime, "KeyGroups", "the same, one key's groups holding many records",
     "the groups holding none of the values' keys but one of many records decided once for it, those holding "
     "another from what they keep less their candidates' part, plus what the candidates keep under the value",
     "key_group_parts.cpp"},
    // The key groups' strategy giving way to the parts a key decision keeps
    // (the way KeyedPartsAggregations decides), where a value meets what it
    // cannot decide by the groups holding its keys or what makes that dearer.
    {Route::KeyedPartsForKeyGroups, kRunTime, "KeyedPartsForKeyGroups",
     "met at run time: under a binding, a part on both sides or a bound operand that does not compile or bind; "
     "every filter keeping only its value's key's records; an aggregation's keyed records not made; the groups "
     "holding a key of more records than there are groups; the groups holding none decided for more sets of what "
     "is read than the bindings allow; or a filter that fails to expand or does not compile",
     kKeyedPartsWhy, "bound_groupings.cpp"},
    {Route::KeyQuantifiers, kPlan, "KeyQuantifiers",
     "the condition reads a group only through quantifiers keyed against the names around",
     "each group's quantifiers decided from its records' keys, the groups made once", "bound_group_quantifiers.cpp"},
    {Route::ButKeyOwnKey, kPlan, "ButKey",
     "a filter `!=` alone on the member the grouping is keyed by, no aggregation filtered",
     "the filter keeps every group but the value's key's, each decided once", "bound_groupings.cpp"},
    {Route::ButKeyOneKeyGroups, kPlan, "ButKey", "a filter `!=` alone on another member, the groups taken whole",
     "the filter keeps every group but the value's key's, each decided once, each group of one key",
     "bound_groupings.cpp"},
    {Route::FilterKeys, kPlan, "FilterKeys",
     "the filter's parts on both key tests or comparisons, the groups read by count",
     "the groups holding none of the value's keys decided once, those holding them per value", "filter_key_groups.cpp"},
    {Route::FirstGroups, kPlan, "FirstGroups",
     "a literal kept as written in the condition, the groups alike under every binding",
     "a literal kept as written leaves no group's condition a literal: the groups made once, the first group's "
     "condition deciding",
     "bound_groupings.cpp"},

    {Route::WalkOnGroupingError, kRunTime, "WalkOnError", "met at run time: grouping the records fails",
     "the grouping fails: the walk meets its error", kWhileWalking},
    {Route::WalkOnRecordFilterError, kRunTime, "WalkOnError", "met at run time: a record's filter fails to expand",
     "a record's filter fails to expand: the walk meets the error", kWhileWalking},
    {Route::WalkOnFilterError, kRunTime, "WalkOnError", "met at run time: a filter reading no record fails to expand",
     "a filter fails to expand: the walk meets the error", kWhileWalking},
    {Route::WalkGivenWayNoKeyFold, kRunTime, "WalkGivenWay", "met at run time: a field's values no key fold takes",
     "a value no key fold takes", kWhileWalking},
    {Route::WalkGivenWayClassApart, kRunTime, "WalkGivenWay",
     "met at run time: a comparison with the names around tells a class's records apart",
     "a comparison with the names around tells a class's records apart: the walk", kWhileWalking},
    {Route::WalkGivenWayGroupPerRecord, kRunTime, "WalkGivenWay",
     "met at run time: each binding reads its own of the names around, a group per record or so",
     "each binding reads its own of the names around, a group per record or so: the walk", kWhileWalking},
    {Route::WalkGivenWayTooManyOutcomes, kRunTime, "WalkGivenWay",
     "met at run time: the parts on the names around meet too many outcomes",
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

}  // namespace route_text

// Every row, in the order of `Route`.
constexpr std::span<const RouteRow> route_rows() { return route_text::kRows; }
constexpr const RouteRow& route_row(Route route) { return route_text::kRows[static_cast<size_t>(route)]; }
constexpr const char* route_name(Route route) { return route_row(route).name; }
constexpr const char* route_why(Route route) { return route_row(route).why; }

// Whether a row is a keyed aggregation's or comprehension's fold, traced
// on "<node> fold" (the rows of that part of `Route`, in order).
constexpr bool fold_row(Route route) { return route >= Route::FoldByParts && route <= Route::FoldWalkGivenWay; }

// The reason a quantifier reading its item through one keyed part gives:
// what the part is (`part`), whether other parts read the item, and
// whether places meeting as many records (in each group, for a grouping)
// are decided alike.
std::string by_key_place_why(const char* part, bool other_parts, bool counts, bool grouped);
// The same for a comprehension's projection keyed by its item.
std::string projection_by_key_place_why(bool counts);

}  // namespace mq
