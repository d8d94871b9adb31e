// Pack diff: the concept changes between two packs, classified by impact,
// and the comparison of meaning versions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "semantic_pack/pack.h"
#include "semantic_pack/pack_argument_error.h"
#include "support/expected.h"

namespace mq::pack {

enum class ChangeClassification : uint8_t {
  Additive,
  DefinitionalChange,
  Deprecating,
  Breaking,
  GovernanceCritical,
  SignatureOnly,
};

struct PackDiffEntry {
  std::string subject_type;  // "concept" or "pack"
  std::string subject_id;
  std::string detail;
  ChangeClassification classification = ChangeClassification::Additive;
};

struct PackDiff {
  std::string old_pack_id;
  std::string new_pack_id;
  std::vector<PackDiffEntry> entries;  // in report order
  std::string to_json() const;
};

// Dot-separated unsigned 32-bit segments, each ASCII digits after at most
// one "+"; none when any segment is not one.
std::optional<std::vector<uint32_t>> parse_numeric_version(std::string_view text);
// Missing positions count as 0; none when either version does not parse.
std::optional<bool> meaning_version_increased(std::string_view old_version, std::string_view new_version);

PackDiff diff_packs(const SemanticPack& old_pack, const SemanticPack& new_pack);
// The old pack is read first (InvalidOldPack), then the new (InvalidNewPack).
Expected<std::string, PackArgumentError> diff_packs_json(std::string_view old_json, std::string_view new_json);

}  // namespace mq::pack
