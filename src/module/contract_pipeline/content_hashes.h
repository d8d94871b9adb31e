// The hashed documents that pin an application contract: the exact source
// set, the (always empty) semantic pack set and the semantic closure.
#pragma once

#include <string>

#include "module/diagnostic.h"
#include "module/semantic_closure/semantic_closure.h"
#include "module/source_map.h"
#include "support/expected.h"
#include "support/json_value.h"

namespace mq::modules {

// {"schema_version": "marrowquill-semantic-pack-set/v1", "packs": []}
json::Value semantic_pack_set_document();
std::string semantic_pack_set_hash();

// {"schema_version": "marrowquill-source-set/v1", "sources": [{"logical_id",
// "source_utf8"}]}: every entry of the source map (never a built-in), ids in
// NFC, sorted by id then text. Two equal ids cannot come from a source map;
// meeting them is reported as an internal artifact_schema_violation.
Expected<json::Value, Diagnostics> source_set_document(const SourceMap& sources);

// The content hash of the closure document, with `contract_text` the
// canonical text of its application contract.
std::string semantic_closure_hash(const SemanticClosure& closure, std::string_view contract_text);

}  // namespace mq::modules
