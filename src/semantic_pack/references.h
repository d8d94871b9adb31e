// Reference records: a stretch of a source document, one pack, the set of
// packs a validation used, and one expected-hash comparison.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json_record.h"

namespace mq::pack {

struct SourceRef {
  std::string uri;
  uint64_t start_byte = 0;
  uint64_t end_byte = 0;
  uint32_t start_line = 0;
  uint32_t start_col = 0;
  uint32_t end_line = 0;
  uint32_t end_col = 0;

  // A reference to a whole document: `uri` and every position 0.
  static SourceRef at_uri(std::string uri);
  bool operator==(const SourceRef&) const = default;
};

// "marrowquill://semantic-pack/" + pack_id, positions 0.
SourceRef pack_source_ref(std::string_view pack_id);

struct SemanticPack;

struct PackRef {
  std::string pack_id;
  std::string pack_content_hash;
  std::string path_or_uri;
  int32_t priority = 0;

  // The pack's id, content hash, "pack://" + id and priority 0.
  static PackRef for_pack(const SemanticPack& pack);
  bool operator==(const PackRef&) const = default;
};

struct PackSetRef {
  std::string merged_pack_hash;
  std::vector<PackRef> pack_refs;
  bool operator==(const PackSetRef&) const = default;
};

struct ExpectedHashCheck {
  std::string path;
  std::string expected_hash;
  std::optional<std::string> actual_hash;
  bool matched = false;
  bool operator==(const ExpectedHashCheck&) const = default;
};

const json::Record<SourceRef>& json_record(const SourceRef*);
const json::Record<PackRef>& json_record(const PackRef*);
const json::Record<PackSetRef>& json_record(const PackSetRef*);
const json::Record<ExpectedHashCheck>& json_record(const ExpectedHashCheck*);

}  // namespace mq::pack
