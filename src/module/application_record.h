// A record of the application type model: a closed shape of typed fields,
// named by its qualified id.
#pragma once

#include <string>
#include <vector>

#include "graph/contract/contracts.h"
#include "support/json_value.h"

namespace mq {
namespace json { class Writer; }

struct ApplicationRecord {
  std::string id;    // qualified id
  std::string name;  // NFC
  std::vector<FieldDeclaration> fields;

  // Keys: id, name, fields.
  void write_json(json::Writer& w) const;
  json::Value to_json_value() const;
};

}  // namespace mq
