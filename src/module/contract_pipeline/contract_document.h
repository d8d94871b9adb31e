// The application-contract document: schema version, producer, the hashes
// of its inputs, its own hash, the semantic closure hash and the contract.
#pragma once

#include <string>
#include <string_view>

#include "identity/version.h"
#include "module/operation_contract.h"
#include "support/json_value.h"

namespace mq::modules {

struct ContractProducer {
  std::string name = "marrowquill-core";
  std::string version = mq::version();
};

struct ContractInputs {
  std::string source_set_hash;
  std::string semantic_pack_set_hash;
  std::string language_schema_version = "marrowquill-ast/v3";
  std::string interpretation_version = "marrowquill-interpretation/v1";
};

struct ApplicationContractDocument {
  std::string schema_version = "marrowquill-application-contract/v1";
  ContractProducer producer;
  ContractInputs inputs;
  std::string self_hash;
  std::string semantic_closure_hash;
  ApplicationContract contract;

  // Members in declaration order, compact.
  std::string to_json_text() const;
  json::Value to_json_value() const;
};

// The content hash of the document's JSON value without its "self_hash";
// `contract_text` is the canonical text of its contract.
std::string document_self_hash(const ApplicationContractDocument& doc, std::string_view contract_text);

}  // namespace mq::modules
