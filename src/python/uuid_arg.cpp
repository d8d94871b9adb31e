#include "uuid_arg.h"

#include <string>

namespace mq::py {

Result<Uuid> parse_uuid_argument(std::string_view text, std::string_view prefix) {
  Expected<Uuid> id = parse_uuid(text);
  if (!id) return mq::unexpected(Failure::value(std::string(prefix) + id.error()));
  return *id;
}

}  // namespace mq::py
