/*
 * Reads a JSON string as an RFC 3339 date-time, reporting the parser's message.
 */
#include "authority/types/date_time.h"

namespace mq::authority {

json::ReadStatus read_date_time(json::Source& s, DateTime& out) {
  auto text = s.string(kDateTimeExpected);
  if (!text) return unexpected(std::move(text).error());
  auto t = parse_rfc3339(*text);
  if (!t) return unexpected(s.error(t.error().message()));
  out = *t;
  // Stored with a zero offset, as UTC.
  out.offset_seconds = 0;
  return {};
}

}  // namespace mq::authority
