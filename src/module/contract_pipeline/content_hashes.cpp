/*
 * Builds the JSON documents whose hashes pin a contract's inputs, and hashes them. The pack set
 * document has fixed content, so its hash is the same on every call. The source set document lists
 * every source map entry with its id in NFC, sorted so that the map's own order cannot change the
 * hash. The closure hash is the tagged SHA-256 of the closure's canonical text.
 */
#include "module/contract_pipeline/content_hashes.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "support/content_hash.h"
#include "support/digests.h"
#include "support/unicode.h"

namespace mq::modules {

json::Value semantic_pack_set_document() {
  json::Object o;
  o.emplace("schema_version", json::Value("marrowquill-semantic-pack-set/v1"));
  o.emplace("packs", json::Value(json::Array{}));
  return json::Value(std::move(o));
}

std::string semantic_pack_set_hash() { return canonical_json_hash(semantic_pack_set_document()); }

Expected<json::Value, Diagnostics> source_set_document(const SourceMap& sources) {
  std::vector<std::pair<std::string, const std::string*>> entries;
  entries.reserve(sources.size());
  // Ids are normalised before sorting so that one id spelled in two Unicode forms sorts and
  // compares as one; the text is held by pointer, not copied.
  for (const auto& [id, text] : sources.entries()) entries.emplace_back(unicode::nfc(id), &text);
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    // Text breaks ties only between equal ids, which the loop below rejects; it keeps the order
    // fixed until that check runs.
    return a.first != b.first ? a.first < b.first : *a.second < *b.second;
  });
  json::Array list;
  list.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    // After sorting, equal ids sit next to each other, so checking each entry against its
    // neighbour finds every duplicate, including two keys that differ only in composed versus
    // decomposed form.
    if (i && entries[i].first == entries[i - 1].first)
      return unexpected(Diagnostics{ApplicationDiagnostic::make(
          DiagnosticKind::ArtifactSchemaViolation,
          "internal error: the source set holds the logical id '" + entries[i].first + "' twice")});
    json::Object o;
    o.emplace("logical_id", json::Value(entries[i].first));
    o.emplace("source_utf8", json::Value(*entries[i].second));
    list.push_back(json::Value(std::move(o)));
  }
  json::Object doc;
  doc.emplace("schema_version", json::Value("marrowquill-source-set/v1"));
  doc.emplace("sources", json::Value(std::move(list)));
  return json::Value(std::move(doc));
}

std::string semantic_closure_hash(const SemanticClosure& closure, std::string_view contract_text) {
  return sha256_tagged_hex(closure.canonical_text(contract_text));
}

}  // namespace mq::modules
