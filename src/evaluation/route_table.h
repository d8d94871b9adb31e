// Every route the evaluator can take, one row each: the name the trace
// gives it, what the plan checks before choosing it, the reason the trace
// gives, and the file that runs it. The plan names a row; the trace reads
// the row. Several rows share a name where one algorithm is taken for
// different reasons (a reason is then the row's own).
//
// A route taken at run time in place of the one chosen is one of two
// kinds, each under a name of its own so that the trace tells it from a
// chosen route: `WalkOnError` where a route meets an error and the walk
// runs instead so that the error met first is the walk's; `WalkGivenWay`
// where what the records hold (values no fold takes, too many outcomes)
// leaves the route no cheaper than the walk.
#pragma once

#include <cstdint>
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

struct RouteRow {
  Route route;
  const char* name;  // as the trace names it
  const char* when;  // what the plan checks (or, for a run-time row, what the strategy meets)
  const char* why;   // the reason the trace gives
  const char* file;  // the file that runs it
};

// Every row, in the order of `Route`.
std::span<const RouteRow> route_rows();
const RouteRow& route_row(Route route);
inline const char* route_name(Route route) { return route_row(route).name; }
inline const char* route_why(Route route) { return route_row(route).why; }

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
