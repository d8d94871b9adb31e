// The number and text columns of several attributes of one collection made
// in one pass over its records, for a reader about to ask for each: each
// column reads its own filed cells, and a value kept only in its record
// (an object, a long text) is read while that record is in cache for the
// others.
#pragma once

#include <string_view>
#include <vector>

#include "evaluation/records.h"

namespace mq {

// Makes and keeps with the graph the number columns of `numbers` and the
// text columns of `texts` (attributes of records of `kind`; other members
// are skipped) that the graph does not keep yet, when there are two or more
// such; each is what attribute_number_column or member_text_column would
// build.
void build_attribute_columns(const RecordReader& reader, RecordKind kind, const std::vector<std::string_view>& numbers,
                             const std::vector<std::string_view>& texts);

}  // namespace mq
