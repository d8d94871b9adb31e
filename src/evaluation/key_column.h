// One member of every record of a collection as a small number per
// record, equal numbers for equal keys, kept beside the graph so that a
// grouping by that member reads one number per record instead of finding,
// hashing and comparing the member's text.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "evaluation/records.h"

namespace mq {

struct KeyColumn {
  // Per record position: the number of its key. Keys are the member's
  // identifier where the member is one, else its text.
  std::vector<uint32_t> keys;
  uint32_t distinct = 0;
  // Whether every record's member is an identifier or a text; when one is
  // not, the column is empty (a grouping then reads the records).
  bool regular = true;
};

// The column of member `key` over every record of `kind`, built on first use.
std::shared_ptr<const KeyColumn> record_keys(const RecordReader& reader, RecordKind kind, std::string_view key);

}  // namespace mq
