// One member of every record of a collection as a small number per
// record, equal numbers for equal keys, kept beside the graph so that a
// grouping by that member reads one number per record instead of finding,
// hashing and comparing the member's text.
#pragma once

#include <memory>
#include <string_view>

#include "evaluation/records.h"
#include "graph/record_columns.h"

namespace mq {

// The column of member `key` over every record of `kind`, built on first use.
std::shared_ptr<const KeyColumn> record_keys(const RecordReader& reader, RecordKind kind, std::string_view key);

}  // namespace mq
