/*
 * Writes the application-contract document as compact JSON text or as a JSON value, and computes
 * its self hash. The value form and the self hash share the producer and inputs helpers, so both
 * spell those members the same way. The self hash covers every member except self_hash. It is
 * assembled by hand in key byte order, with the contract's canonical text spliced in so the
 * contract is not serialised a second time.
 */
#include "module/contract_pipeline/contract_document.h"

#include "support/digests.h"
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
  // Members here follow declaration order, not key order, so this text is not the canonical text
  // that document_self_hash hashes.
  w.key("self_hash").string(self_hash).key("semantic_closure_hash").string(semantic_closure_hash);
  w.key("contract");
  contract.write_json(w);
  w.end_object();
  return w.take();
}

namespace {

json::Value producer_value(const ContractProducer& producer) {
  json::Object p;
  p.emplace("name", json::Value(producer.name));
  p.emplace("version", json::Value(producer.version));
  return json::Value(std::move(p));
}

json::Value inputs_value(const ContractInputs& inputs) {
  json::Object in;
  in.emplace("source_set_hash", json::Value(inputs.source_set_hash));
  in.emplace("semantic_pack_set_hash", json::Value(inputs.semantic_pack_set_hash));
  in.emplace("language_schema_version", json::Value(inputs.language_schema_version));
  in.emplace("interpretation_version", json::Value(inputs.interpretation_version));
  return json::Value(std::move(in));
}

}  // namespace

json::Value ApplicationContractDocument::to_json_value() const {
  json::Object o;
  o.emplace("schema_version", json::Value(schema_version));
  o.emplace("producer", producer_value(producer));
  o.emplace("inputs", inputs_value(inputs));
  o.emplace("self_hash", json::Value(self_hash));
  o.emplace("semantic_closure_hash", json::Value(semantic_closure_hash));
  o.emplace("contract", contract.to_json_value());
  return json::Value(std::move(o));
}

// The canonical text written member by member in byte order of the keys
// (contract, inputs, producer, schema_version, semantic_closure_hash), the
// contract's text given.
std::string document_self_hash(const ApplicationContractDocument& doc, std::string_view contract_text) {
  // Keys come in byte order, 'c' < 'i' < 'p' < 's' and then "sc" < "se", with self_hash left out;
  // the result matches the canonical form only when contract_text is the canonical text of
  // doc.contract.
  std::string text = "{\"contract\":";
  text += contract_text;
  // Nested objects go through canonical_json_string, so their keys are ordered there as well.
  text += ",\"inputs\":" + json::canonical_json_string(inputs_value(doc.inputs));
  text += ",\"producer\":" + json::canonical_json_string(producer_value(doc.producer));
  text += ",\"schema_version\":";
  // Plain string members are written as JSON string literals straight into the text, with no
  // intermediate value.
  json::write_string(text, doc.schema_version);
  text += ",\"semantic_closure_hash\":";
  json::write_string(text, doc.semantic_closure_hash);
  text += '}';
  return sha256_tagged_hex(text);
}

}  // namespace mq::modules
