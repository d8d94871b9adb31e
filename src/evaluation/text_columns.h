// Texts of one member of every record of a collection, kept with the
// graph's attribute columns: views of the records' own strings, so a test
// of the member against a text literal reads a compact column.
#pragma once

#include <memory>
#include <string_view>

#include "evaluation/records.h"

namespace mq {

struct TextColumn;

// Whether records of `kind` hold member `key` as a text of their own, or as
// an attribute that may be one: the members a text column covers.
// Identifiers are spelled afresh by each reader, so they have none.
bool has_text_column(RecordKind kind, std::string_view key);

// The graph's column of member `key` over every record of `kind`, as
// RecordReader::text reads each record's member; built on first use.
// Only for members has_text_column accepts.
std::shared_ptr<const TextColumn> member_text_column(const RecordReader& reader, RecordKind kind,
                                                     std::string_view key);

}  // namespace mq
