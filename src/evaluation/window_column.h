// The instant each record of a collection was stamped at, as a window
// reads it (its timestamp, else its created_at, when that is a text in
// RFC 3339 form), kept beside the graph so that a window over the
// collection parses each stamp once, not once per evaluation.
#pragma once

#include <memory>

#include "evaluation/records.h"
#include "graph/record_columns.h"

namespace mq {

// The column over every record of `kind`, built on first use.
std::shared_ptr<const InstantColumn> record_instants(const RecordReader& reader, RecordKind kind);

// Whether the item lies inside the window that starts at `cutoff`: a
// record by its stamp in `instants` (the column over its collection), a
// JSON value by its own (inside_window).
bool inside_window(const ItemRef& item, const InstantColumn* instants, const DateTime& cutoff);

}  // namespace mq
