#include "support/content_hash.h"

#include "support/digests.h"
#include "support/json_write.h"

namespace mq {

std::string canonical_json_hash(const json::Value& v) { return sha256_tagged_hex(json::canonical_json_string(v)); }

}  // namespace mq
