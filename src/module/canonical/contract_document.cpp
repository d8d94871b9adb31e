/*
 * Serialises a contract document, either straight to text through a streaming writer or as a value
 * tree, with the same nested producer and inputs objects. document_self_hash hashes the value form
 * without its self_hash key. The hash therefore covers the contract and every other key, and can
 * be stored back into the document without changing its own input.
 */
#include "module/canonical/contract_document.h"

#include "support/content_hash.h"
#include "support/json_write.h"

namespace mq::modules {

std::string ApplicationContractDocument::to_json_text() const {
  json::Writer w;
  w.begin_object().key("schema_version").string(schema_version);
  w.key("producer").begin_object().key("name").string(producer.name).key("version").string(producer.version)
      .end_object();
  w.key("inputs").begin_object()
      .key("source_set_hash").string(inputs.source_set_hash)
      .key("semantic_pack_set_hash").string(inputs.semantic_pack_set_hash)
      .key("language_schema_version").string(inputs.language_schema_version)
      .key("interpretation_version").string(inputs.interpretation_version)
      .end_object();
  // The contract's own writer writes its value after the "contract" key. The closing end_object
  // then ends the document object opened first.
  w.key("self_hash").string(self_hash).key("semantic_closure_hash").string(semantic_closure_hash);
  w.key("contract");
  contract.write_json(w);
  w.end_object();
  return w.take();
}

json::Value ApplicationContractDocument::to_json_value() const {
  json::Object p;
  p.emplace("name", json::Value(producer.name));
  p.emplace("version", json::Value(producer.version));
  json::Object in;
  in.emplace("source_set_hash", json::Value(inputs.source_set_hash));
  in.emplace("semantic_pack_set_hash", json::Value(inputs.semantic_pack_set_hash));
  in.emplace("language_schema_version", json::Value(inputs.language_schema_version));
  in.emplace("interpretation_version", json::Value(inputs.interpretation_version));
  json::Object o;
  o.emplace("schema_version", json::Value(schema_version));
  o.emplace("producer", json::Value(std::move(p)));
  o.emplace("inputs", json::Value(std::move(in)));
  o.emplace("self_hash", json::Value(self_hash));
  o.emplace("semantic_closure_hash", json::Value(semantic_closure_hash));
  o.emplace("contract", contract.to_json_value());
  return json::Value(std::move(o));
}

std::string document_self_hash(const ApplicationContractDocument& doc) {
  json::Value v = doc.to_json_value();
  // The key is removed rather than blanked, so the hash does not depend on what self_hash holds:
  // empty or already filled gives the same result.
  v.as_object().erase("self_hash");
  return canonical_json_hash(v);
}

}  // namespace mq::modules
