/*
 * Builds and caches, once per record kind, the parsed instant of each record's timestamp or else
 * created_at member. Windows test records against this column. Items with no position are judged
 * by their own value instead.
 */
#include "evaluation/window_column.h"

#include "evaluation/reference/aggregate.h"
#include "graph/graph.h"

namespace mq {

std::shared_ptr<const InstantColumn> record_instants(const RecordReader& reader, RecordKind kind) {
  // Read from two members, not one: kept under no member's key.
  return reader.graph().attribute_columns().column<InstantColumn>(static_cast<uint8_t>(kind), {}, [&] {
    // Both fields are resolved once per build, not once per record.
    const RecordField timestamp = record_field(kind, "timestamp");
    const RecordField created_at = record_field(kind, "created_at");
    InstantColumn column;
    RecordCollection{kind, std::nullopt}.each(
        reader.graph(),
        [&](const RecordRef& r) {
          const json::Value* stamp = reader.stored(r, timestamp, "timestamp");
          if (!stamp) stamp = reader.stored(r, created_at, "created_at");
          std::optional<DateTime> instant;
          if (stamp && stamp->is_string())
            if (auto t = parse_rfc3339(stamp->as_string())) instant = *t;
          // A record without a parsable text stamp still gets a slot, holding a default DateTime
          // with stamped 0. This keeps slot i tied to the i-th record visited.
          column.instants.push_back(instant.value_or(DateTime{}));
          column.stamped.push_back(instant ? 1 : 0);
          return true;
        },
        true);
    return column;
  });
}

bool inside_window(const ItemRef& item, const InstantColumn* instants, const DateTime& cutoff) {
  // An item without a position is tested by its own value rather than through the column.
  if (const std::optional<uint32_t> position = item.position()) return instants->inside(*position, cutoff);
  return inside_window(*item.value(), cutoff);
}

}  // namespace mq
