// Date-time fields of requests and facts: an RFC 3339 string, kept as its
// UTC instant.
#pragma once

#include "support/json_record.h"
#include "support/time.h"

namespace mq::authority {

inline constexpr std::string_view kDateTimeExpected = "an RFC 3339 formatted date and time string";

json::ReadStatus read_date_time(json::Source& s, DateTime& out);

}  // namespace mq::authority
