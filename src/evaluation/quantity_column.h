// One attribute of every record of a collection read as a quantity once,
// kept beside the graph, so that a test of that attribute against a
// quantity literal compares decimals instead of parsing each record's text
// on every evaluation.
#pragma once

#include <memory>
#include <string_view>

#include "evaluation/records.h"
#include "graph/record_columns.h"

namespace mq {

// The column of attribute `key` over every record of `kind`, built on first use.
std::shared_ptr<const AttributeQuantityColumn> record_quantities(const RecordReader& reader, RecordKind kind,
                                                        std::string_view key);

}  // namespace mq
