// Content hashes of JSON values: SHA-256 over canonical JSON text.
#pragma once

#include <string>

#include "support/json_value.h"

namespace mq {

// "sha256:" + hex SHA-256 of canonical_json_string(v).
std::string canonical_json_hash(const json::Value& v);

}  // namespace mq
