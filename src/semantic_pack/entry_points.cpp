/*
 * Wraps the pack JSON reader for the module entry points. A read failure becomes an InvalidPack
 * argument error, and otherwise the parsed pack is hashed or self-validated.
 */
#include "semantic_pack/entry_points.h"

namespace mq::pack {

Expected<SemanticPack, PackArgumentError> read_pack_argument(std::string_view pack_json) {
  auto pack = SemanticPack::read_json(pack_json);
  if (!pack) return unexpected(PackArgumentError::of(PackArgumentError::Kind::InvalidPack, pack.error().message()));
  return std::move(*pack);
}

Expected<std::string, PackArgumentError> compute_pack_hash(std::string_view pack_json) {
  auto pack = read_pack_argument(pack_json);
  // The reader's error is passed on unchanged, so the caller sees InvalidPack with the reader's
  // message.
  if (!pack) return unexpected(std::move(pack.error()));
  return pack->content_hash();
}

Expected<std::vector<std::string>, PackArgumentError> validate_semantic_pack(std::string_view pack_json) {
  auto pack = read_pack_argument(pack_json);
  if (!pack) return unexpected(std::move(pack.error()));
  std::vector<std::string> out;
  // One compact text per finding is produced, so a pack with no findings gives an empty vector
  // rather than an error.
  for (const SemanticDiagnostic& d : pack->self_validate()) out.push_back(d.to_json());
  return out;
}

}  // namespace mq::pack
