// Identifier arguments: UUID text in any accepted form, with the failure
// message put behind the argument's own prefix.
#pragma once

#include "errors.h"
#include "support/uuid.h"

#include <string_view>

namespace mq::py {

// `ValueError` prefix + the parser's message on failure.
Result<Uuid> parse_uuid_argument(std::string_view text, std::string_view prefix);

}  // namespace mq::py
