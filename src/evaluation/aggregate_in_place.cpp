/*
 * Runs simple aggregations and comprehensions over a Source without resolving its items, taking
 * the cheapest path the inputs allow. aggregate_in_place answers unfiltered Counts from record or
 * group sizes, and hands filters the columns can decide to aggregate_by_columns. Otherwise it
 * walks the source with passes() and a DecimalFold. comprehend_in_place first sets up the window
 * cutoff and whichever graph columns suit the projection. It then sends each passing item through
 * one contribute lambda, which tries those columns before the projection walker or the bound
 * projection. Both record the walk's first error in an optional and return it once the walk ends.
 */
#include "evaluation/aggregate_in_place.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "evaluation/reference/aggregate.h"
#include "evaluation/column_aggregate.h"
#include "evaluation/column_selection.h"
#include "evaluation/contribution_fold.h"
#include "evaluation/decimal_fold.h"
#include "evaluation/part_outcomes.h"
#include "evaluation/quantity_column.h"
#include "evaluation/window_column.h"
#include "graph/graph.h"

namespace mq {
PolicyExpected<json::Value> aggregate_in_place(const expr::Aggregation& a, const Source& source,
                                               const CompiledCondition* compiled, CompiledCondition::Walker* filter,
                                               const RecordReader& reader, const BoundTest* bound) {
  const Graph& graph = reader.graph();
  // A field is read only for a non-Count function that names one; otherwise `field` stays Absent
  // and nothing is folded.
  const bool reads = a.function != AggregateFunction::Count && a.field;
  const RecordField field = reads ? record_field(source.kind(), *a.field) : RecordField::Absent;
  // Counting every record of a whole collection reads none of them.
  const bool filtered = filter || bound;
  // Records without an entity_type are the whole kind, so record_count answers. A group counts
  // both its records and its items.
  if (!filtered && a.function == AggregateFunction::Count && source.records && !source.records->entity_type)
    return json::Value(static_cast<uint64_t>(record_count(graph, source.records->kind)));
  if (!filtered && a.function == AggregateFunction::Count && source.group)
    return json::Value(static_cast<uint64_t>(source.group->records.size() + source.group->items.size()));
  // Records with no bound test, and either no filter or one the columns can decide, take the
  // column path; its result or error is returned as is.
  if (source.records && !bound && (!filter || filter->column_filter())) {
    auto value = aggregate_by_columns(a.function, a.field, *source.records, filter, reader);
    if (!value) return unexpected(std::move(value).error());
    return std::move(*value);
  }
  // Tells the walk whether records must be read: for a bound test, for a compiled filter that
  // reads more than a flow's quantities, or for a field other than the quantity.
  const bool reads_records = bound ||
                             (compiled && !(source.kind() == RecordKind::Flow && compiled->reads_only_quantities())) ||
                             (reads && field != RecordField::Quantity);
  size_t kept = 0;
  DecimalFold fold(a.function);
  std::optional<PolicyError> error;
  // Returning false stops the walk and true moves on; passes sets `error` when it returns no
  // value.
  source.each(graph, [&](const ItemRef& item) {
    auto pass = passes(filter, bound, item, error);
    if (!pass) return false;
    if (!*pass) return true;
    ++kept;
    if (!reads) return true;
    add_item_field(fold, reader, item, field, *a.field);
    return true;
  }, reads_records);
  if (error) return unexpected(std::move(*error));
  auto value = simple_aggregation_result(a.function, a.field.has_value(), kept, fold);
  if (!value) return unexpected(std::move(value).error());
  return std::move(*value);
}

PolicyExpected<json::Value> comprehend_in_place(const expr::AggregationComprehension& c, const Source& source,
                                                CompiledCondition::Walker* selects,
                                                CompiledCondition::Walker* projects, const RecordReader& reader,
                                                const BoundTest* bound, const BoundValue* bound_projection,
                                                bool projections_only) {
  const Graph& graph = reader.graph();
  std::optional<DateTime> cutoff;
  if (c.window) {
    auto from = window_cutoff(*c.window);
    if (!from) return unexpected(std::move(from).error());
    cutoff = *from;
  }
  // Records' stamps are read from the graph's column of instants.
  std::shared_ptr<const InstantColumn> instants;
  // Instants are fetched only when a window applies and the walk visits records.
  if (cutoff && source.visits_records()) instants = record_instants(reader, source.kind());

  // projections_only also counts, so no value is folded and the result is the number of
  // contributions.
  const bool counts = c.function == AggregateFunction::Count || projections_only;
  const auto* projected_member = c.projection->as<expr::MemberAccess>();
  // Only a member access on the comprehension's own variable, with a projection walker, can be
  // read from columns; any other projection is evaluated in full.
  if (!projects || (projected_member && projected_member->object != c.variable)) projected_member = nullptr;
  const RecordField projected_field =
      projected_member ? record_field(source.kind(), projected_member->member) : RecordField::Absent;
  // An attribute's quantities, read once for the graph rather than per item.
  std::shared_ptr<const AttributeQuantityColumn> quantities;
  // Loaded only when converting to a target unit, not counting, projecting an attribute, and
  // visiting records.
  if (c.target_unit && !counts && projected_field == RecordField::Attribute &&
      source.visits_records())
    quantities = record_quantities(reader, source.kind(), projected_member->member);
  // A flow's quantity, or without a target unit an integer attribute,
  // projected from a record is read from the graph's column.
  const double* quantity_column = nullptr;
  std::shared_ptr<const NumberColumn> number_column;
  if (source.records && projected_field == RecordField::Quantity)
    quantity_column = graph.flow_quantities();
  if (!c.target_unit && source.records && projected_field == RecordField::Attribute && !counts)
    number_column = attribute_number_column(reader, source.kind(), projected_member->member);
  size_t contributed = 0;
  ContributionFold fold(c.function, c.target_unit.get());
  std::optional<PolicyError> error;
  // The item's projection into the fold; false, with `error` set, when it
  // fails. Past a value that cannot be read only the walk's own errors
  // matter, so the values are no longer read.
  auto contribute = [&](const ItemRef& item) {
    // The graph's columns hold members of records only.
    if (const std::optional<uint32_t> position = item.position()) {
      // A flow quantity, or an attribute stored as an integer, is taken straight from the column
      // at the record's position. Once the fold is no longer readable the item still counts, but
      // its value is skipped.
      if (quantity_column || (number_column && number_column->is_number[*position] == NumberColumn::kInteger)) {
        ++contributed;
        if (counts || !fold.readable()) return true;
        if (number_column) fold.add_integer(static_cast<int64_t>(number_column->values[*position]));
        else fold.add_number(quantity_column[*position]);
        return true;
      }
      // A member the record keeps is projected where it is.
      if (c.target_unit && projected_member) {
        // A plain held quantity is folded from the column; otherwise the member stored on the
        // record is folded as it is.
        if (quantities && quantities->held_plain(*position)) {
          ++contributed;
          if (counts || !fold.readable()) return true;
          fold.add_held(*quantities, *position);
          return true;
        }
        if (const json::Value* stored = reader.stored(item, projected_field, projected_member->member)) {
          ++contributed;
          if (!counts) fold.add(*stored);
          return true;
        }
      }
    }
    // Off the column paths, the projection is evaluated by the walker or else the bound
    // projection. literal_of sets `error` and gives nothing for a non-literal, and returning false
    // then stops the walk.
    auto value = projects ? literal_of(*projects, item, PolicyError::Kind::ProjectionNotLiteral, error)
                          : literal_of((*bound_projection)(item), PolicyError::Kind::ProjectionNotLiteral, error);
    if (!value) return false;
    ++contributed;
    if (!counts) fold.add(*value);
    return true;
  };
  // When the columns can decide the predicate, each_selected_record applies both the window and
  // the predicate. Otherwise each item is checked against the window, then the predicate, and then
  // contributed.
  if (source.records && selects && selects->column_filter()) {
    auto walked = each_selected_record(graph, *source.records, instants.get(), cutoff, *selects,
                                       [&](const RecordRef& r) { return contribute(r); });
    // The walk's own failure takes the place of any error the lambda set.
    if (!walked) error = std::move(walked).error();
  } else {
    source.each(graph, [&](const ItemRef& item) {
      if (cutoff && !inside_window(item, instants.get(), *cutoff)) return true;
      auto pass = passes(selects, bound, item, error);
      if (!pass) return false;
      if (!*pass) return true;
      return contribute(item);
    });
  }
  if (error) return unexpected(std::move(*error));
  // Counting returns the number of contributions, and any folded values are discarded.
  if (counts) return json::Value(static_cast<uint64_t>(contributed));
  auto value = fold.result();
  if (!value) return unexpected(std::move(value).error());
  return std::move(*value);
}

}  // namespace mq
